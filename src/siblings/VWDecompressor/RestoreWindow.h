#pragma once
#include "RestoreLog.h"
#include "RestorePlan.h"
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <QWidget>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTranslator;

// The question for a file that is already where a restored one goes.
class Tform_Existing : public QDialog
{
    Q_OBJECT
public:
    Tform_Existing(TTranslator &translator, const QString &path, QWidget *parent = nullptr);
    TExistingAnswer Answer() const { return m_answer; }
    bool ToAll() const;

private:
    TExistingAnswer m_answer = TExistingAnswer::Skip;
    QCheckBox *cb_ApplyToAll;
};

// Restores one backup of a task's history: its files (with those of its full base and the
// backups between) as a tree with check boxes, restored to their original places or to a
// folder on a worker thread, with progress, Cancel and a summary. The passphrase of an encrypted
// backup and the password of a protected archive are asked once.
class Tform_Restore : public QWidget
{
    Q_OBJECT
public:
    Tform_Restore(TTranslator &translator, const QString &historyFile, const QString &backupID, QWidget *parent = nullptr);
    ~Tform_Restore() override;

    // Reads the backup on the worker; Loaded tells the end.
    void Start();
    bool IsBusy() const { return m_work.Busy(); }

signals:
    void Loaded(bool ok);
    void RestoreDone(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void runWorker(std::function<void(const vw::ui::TJobControl &)> work, std::function<void()> done);
    void opened(TRestorePlan::Status status, const QString &error);
    // A failure of opening the backup, for the log (written off the window thread).
    void logFailure(const QString &why);
    void showTree();
    void restore();
    void chooseFolder();
    void setBusy(bool busy);
    TExistingAnswer askExisting(const QString &path, bool *toAll);

    TTranslator &m_tr;
    QString m_history, m_backupID;
    TRestorePlan m_plan;
    TRestoreLog m_log;
    vw::ui::TBackgroundWork m_work{this};   // loading and restoring; Cancel sets its flag
    bool m_closeWhenIdle = false;
    bool m_placed = false;

    QTreeWidget *tv_Files;
    QRadioButton *rb_Original;
    QRadioButton *rb_Folder;
    QLineEdit *e_Folder;
    QPushButton *b_Folder;
    QProgressBar *pb_Progress;
    QLabel *l_Progress;
    QPushButton *b_Restore;
    QPushButton *b_Cancel;
    QPushButton *b_Close;
    QPlainTextEdit *m_Summary;
};
