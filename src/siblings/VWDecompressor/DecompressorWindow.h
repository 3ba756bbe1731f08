#pragma once
#include "RestoreSource.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTreeWidget;
class TTranslator;

// The decompressor's window: a backup (Zip archive or plain-copy folder) listed with sizes and
// dates, extracted whole or in part to a folder on a worker thread, with progress and Cancel.
class Tform_Decompressor : public QWidget
{
    Q_OBJECT
public:
    explicit Tform_Decompressor(TTranslator &translator, QWidget *parent = nullptr);
    ~Tform_Decompressor() override;

    // Opens a backup; with a protected archive the password field is used.
    bool OpenBackup(const QString &path);
    bool IsBusy() const { return m_worker != nullptr; }

signals:
    void ExtractionDone(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void chooseArchive();
    void chooseFolder();
    void chooseTarget();
    void extract(bool selectedOnly);
    void setBusy(bool busy);
    void showStatus(const QString &text);

    TTranslator &m_tr;
    TRestoreSource m_source;
    std::atomic_bool m_cancel{false};
    QThread *m_worker = nullptr;

    QLineEdit *e_Archive;
    QPushButton *b_OpenArchive;
    QPushButton *b_OpenFolder;
    QLineEdit *e_Password;
    QTreeWidget *lv_Files;
    QLineEdit *e_Target;
    QPushButton *b_Target;
    QPushButton *b_ExtractAll;
    QPushButton *b_ExtractSelected;
    QProgressBar *pb_Progress;
    QPushButton *b_Cancel;
    QLabel *l_Status;
};
