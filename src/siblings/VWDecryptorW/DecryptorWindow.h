#pragma once
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <QList>
#include <QPair>

#include <atomic>

class QListWidget;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TTranslator;

// Decrypts encrypted backup files into a folder given their passphrase. Each file is written
// only when it has been authenticated whole: a wrong passphrase or a changed byte is reported
// and nothing of that file is written.
class Tform_Decryptor : public QDialog
{
public:
    Tform_Decryptor(TTranslator &translator, bool errorsOnly, QWidget *parent = nullptr);
    ~Tform_Decryptor() override;

    // A file goes to the folder under its name without ".vwenc"; a folder's files keep their
    // places below it.
    void AddFile(const QString &path);
    void AddFolder(const QString &path);
    bool IsBusy() const { return m_work.Busy(); }

    void reject() override;

private:
    void decrypt();
    void log(const QString &line);
    void setBusy(bool busy);

    TTranslator &m_tr;
    bool m_errorsOnly;
    QList<QPair<QString, QString>> m_files; // source, name below the target folder
    vw::ui::TBackgroundWork m_work{this};   // the decryption; Close cancels it

    QListWidget *lv_Files;
    QPushButton *b_AddFiles;
    QPushButton *b_AddFolder;
    QLineEdit *e_Target;
    QPushButton *b_Target;
    QLineEdit *e_Passphrase;
    QPushButton *b_Decrypt;
    QProgressBar *pb_Progress;
    QPushButton *b_Close;
    QPlainTextEdit *m_Log;
};
