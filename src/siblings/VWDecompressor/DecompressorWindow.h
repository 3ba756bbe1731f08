#pragma once
#include "RestoreLog.h"
#include "RestoreSource.h"
#include "ui/BackgroundWork.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TTranslator;

// The decompressor's window: a backup (Zip archive or plain-copy folder, either of them
// encrypted too) listed with sizes and dates, extracted whole or in part to a folder on a worker
// thread, with progress and Cancel. The passphrase of an encrypted backup is asked with an input
// box; the backup is decrypted and listed on the worker.
class Tform_Decompressor : public QWidget
{
    Q_OBJECT
public:
    explicit Tform_Decompressor(TTranslator &translator, QWidget *parent = nullptr);
    ~Tform_Decompressor() override;

    // Opens a backup on the worker; with a protected archive the password field is used, an
    // encrypted backup asks for its passphrase. BackupOpened tells the end of every opening.
    // False when the window is busy and nothing was started.
    bool OpenBackup(const QString &path);
    bool IsBusy() const { return m_work.Busy(); }

signals:
    void BackupOpened(bool ok);
    void ExtractionDone(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool askPassphrase();
    void unlock(const QString &passphrase);
    bool showEntries();
    bool notOpened(const QString &status);
    void workerEnded();
    void chooseArchive();
    void chooseFolder();
    void chooseTarget();
    void extract(bool selectedOnly);
    void setBusy(bool busy);
    void showStatus(const QString &text);

    TTranslator &m_tr;
    TRestoreSource m_source;
    TRestoreLog m_log;
    vw::ui::TBackgroundWork m_work{this};   // opening and extracting; Cancel sets its flag
    bool m_placed = false;
    bool m_closeWhenIdle = false;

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
