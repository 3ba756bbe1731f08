#pragma once
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <QString>

#include <atomic>

class QLabel;
class QPushButton;
class TBackup;
class ILongOperationHost;

// A small modal window that runs one long file operation for the main window, shows what it
// is doing and offers Cancel. It starts the operation once it is on screen and closes itself
// when the operation returns, finished or cancelled.
//
//     Tform_Canceler canceler(&host);
//     canceler.Mode = Tform_Canceler::ModeDeleteTree;
//     canceler.Path = folder;
//     host.LockTrayMenu(); canceler.exec(); host.UnlockTrayMenu();
class Tform_Canceler : public QDialog
{
    Q_OBJECT
public:
    enum : int {
        ModeDeleteFtpBackup = 1000, // delete a backup on an FTP server (History)
        ModeDeleteTree = 1001,      // delete a directory tree (Path)
        ModeSetArchive = 1002       // set the archive attribute in a directory tree (Path, Recursive)
    };
    // Posted to itself at the first show; the operation runs when it arrives.
    static constexpr int StartMessage = 8713;

    explicit Tform_Canceler(ILongOperationHost *host, QWidget *parent = nullptr);

    QLabel *l_Caption;
    QPushButton *b_Cancel;

    int Mode = ModeDeleteTree;
    const TBackup *History = nullptr; // not owned
    QString Path;
    bool Recursive = false;

    bool Cancelled() const { return m_Cancel; }
    // Mode 1000: every file and folder of the record was deleted (no step failed or was cancelled).
    bool Succeeded() const { return m_Succeeded; }

signals:
    // Every progress text, as it is shown.
    void Reported(const QString &text);

public slots:
    void reject() override; // Escape acts as Cancel; the window closes when the operation returns

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private slots:
    void b_CancelClick();

private:
    void Run();
    void Report(const QString &text, bool logged, bool isError);
    void DeleteFtpBackup();
    void DeleteTree();
    void SetArchiveAttributes(const QString &folder);

    ILongOperationHost *m_Host;
    bool m_Cancel = false;
    vw::ui::TBackgroundWork m_work{this};      // the network work; Cancel sets its flag
    bool m_Succeeded = false;
    bool m_FirstShow = true;
    bool m_Running = false;
};
