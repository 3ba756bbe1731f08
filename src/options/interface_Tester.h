#pragma once
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <QList>
#include <QSslCertificate>
#include <atomic>
#include <functional>

class QTextEdit;

namespace vw::options {

// What a connection test running on the worker thread gets from its window.
struct TTesterJob
{
    std::function<void(const QString &text, bool error)> Line;   // one log line, from any thread
    std::function<bool()> Cancelled;                              // the window is closing
    std::function<void()> StepsDone;                              // the steps are over
    QString EngineSettingsFile;                                   // stored time-outs, temporary folder
    QList<QSslCertificate> ExtraCaCertificates;

    // Says the steps are over, then blocks until the window closes (the connection lives as
    // long as the window).
    void WaitForClose() const;
};

// The steps of each test, run on the worker thread. Each returns when its steps are done and
// its connection is closed; they keep the connection until Cancelled() turns true.
void RunMailTest(const TTesterJob &job, const QString &mailParameters);
// In interface_Tester_FTP.cpp.
void RunFtpTest(const TTesterJob &job, const QString &ftpParameters);

// Stored engine settings a test uses ("Connection timeout", "Read timeout", "Temporary
// directory"), read from the settings file; missing values keep their defaults.
struct TTesterSettings
{
    int ConnectionTimeout = 10000;
    int ReadTimeout = 10000;
    QString TemporaryDirectory;
    static TTesterSettings Read(const QString &file);
};

} // namespace vw::options

// The connection tester: runs one FTP or mail test as soon as it is visible and writes what
// happens into a coloured log. The network work runs on a worker thread; closing the window
// stops it and waits for it while events keep flowing.
class Tform_Tester : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FtpMode = 2001;
    static constexpr int MailMode = 2002;
    // The private message that starts the test once the window shows.
    static constexpr int StartTestMessage = 8678;

    explicit Tform_Tester(QWidget *parent = nullptr);
    ~Tform_Tester() override;

    // Set by the opener before showing the window.
    int Mode = MailMode;
    QString FTPParameters;     // an FTP address string
    QString MailParameters;    // comma text of "key=value" lines
    // The stored engine settings; the program's own file unless the opener says otherwise.
    QString EngineSettingsFile;
    // Trusted besides the system store when a mail server offers STARTTLS.
    QList<QSslCertificate> ExtraCaCertificates;

    QTextEdit *m_Log;

    // Adds one line: "ERR" in red for errors, "   " in blue otherwise.
    void AddLine(const QString &text, bool error);
    // True once the test's steps are done (its connection stays open until the window closes).
    bool TestDone() const { return m_done; }
    bool TestStarted() const { return m_started; }

signals:
    void LineAdded(const QString &line, bool error);
    void TestFinished();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void StartTest();
    void StopWorker();
    void MarkDone();

    vw::ui::TBackgroundWork m_work{this};   // the connection test; its waits poll the cancel flag
    bool m_firstShow = true;
    bool m_started = false;
    bool m_done = false;
    bool m_stopping = false;
};

namespace vw::options {

// Opens the tester modally in mail mode on the mail parameters (comma text of "key=value" lines
// with the "SMTP ..." keys), as the options dialog does.
void ShowMailTester(QWidget *owner, const QString &mailParameters);
// Opens the tester modally in FTP mode on an FTP address string.
void ShowFtpTester(QWidget *owner, const QString &ftpParameters);

} // namespace vw::options
