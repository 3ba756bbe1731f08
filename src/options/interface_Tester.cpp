#include "options/interface_Tester.h"

#include "model/CommaText.h"
#include "model/FTPAddress.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/KeyValueFile.h"
#include "model/ProgramFolder.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "net/SmtpClient.h"
#include "ui/FormEnvironment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

namespace vw::options {

// StepsDone may be left empty, but Cancelled must be set, since it is called unchecked. The flag
// is polled every 50 ms, which bounds how long closing the window waits for this loop.
void TTesterJob::WaitForClose() const
{
    if (StepsDone)
        StepsDone();
    while (!Cancelled())
        QThread::msleep(50);
}

// Works without a settings file: an empty path or an unreadable file gives 10000 for both
// time-outs and the system's temporary folder. A stored temporary directory replaces that folder
// only when it is not empty.
TTesterSettings TTesterSettings::Read(const QString &file)
{
    TTesterSettings s;
    s.TemporaryDirectory = TemporaryFolder();
    QStringList lines;
    if (file.isEmpty() || !ReadTextFile(file, lines))
        return s;
    const TKeyValueReader reader(lines);
    s.ConnectionTimeout = reader.Int(u"Connection timeout"_qs, s.ConnectionTimeout);
    s.ReadTimeout = reader.Int(u"Read timeout"_qs, s.ReadTimeout);
    const QString temp = reader.Text(u"Temporary directory"_qs);
    if (!temp.isEmpty())
        s.TemporaryDirectory = temp;
    return s;
}

void RunMailTest(const TTesterJob &job, const QString &mailParameters)
{
    TTranslator &texts = Forms::Texts();
    const QString title = QString::fromUtf16(bm::ProductTitle);
    const TKeyValueReader values(FromCommaText(mailParameters));
    const auto flag = [&](const QString &key) { return values.Text(key).compare(u"TRUE"_qs, Qt::CaseInsensitive) == 0; };

    const QString portText = values.Text(u"SMTP Port"_qs);
    bool portOk = false;
    const int port = portText.trimmed().toInt(&portOk);
    if (!portOk) {
        job.Line(FormatMessage(texts, 489, u"\"%1\" is not a valid port number."_qs.arg(portText)), true);
        job.WaitForClose();
        return;
    }

    const TTesterSettings stored = TTesterSettings::Read(job.EngineSettingsFile);
    net::SmtpSettings settings;
    settings.host = values.Text(u"SMTP Host"_qs).trimmed();
    settings.port = port;
    settings.authenticate = flag(u"SMTP Authentication"_qs);
    settings.user = values.Text(u"SMTP ID"_qs);
    settings.password = values.Text(u"SMTP Password"_qs);
    settings.connectTimeoutMs = stored.ConnectionTimeout;
    settings.readTimeoutMs = stored.ReadTimeout;
    settings.useEhlo = flag(u"SMTP Use Ehlo"_qs);
    settings.pipelining = flag(u"SMTP Pipeline"_qs);
    settings.heloName = values.Text(u"SMTP Helo Name"_qs);
    settings.mailer = title;
    settings.rootCertificate = values.Text(u"SMTP Root certificate"_qs).trimmed();
    settings.extraCaCertificates = job.ExtraCaCertificates;

    // The recipients are the comma text of the list's entries, each an address or "Name <address>".
    net::SmtpMessage message;
    message.subject = FormatMessage(texts, 490, title);
    message.recipients = FromCommaText(values.Text(u"SMTP Destinatary"_qs)).join(u", "_qs);
    message.senderName = title;
    message.senderAddress = values.Text(u"SMTP Sender Address"_qs);
    message.body = FormatMessage(texts, 491, title);

    net::SmtpClient client(settings);
    client.SetCancelQuery(job.Cancelled);
    client.SetEventSink([&](net::SmtpEvent event, const QString &text) {
        // The protection rule, said for each case: verified, unverified, clear, password withheld.
        switch (event) {
        case net::SmtpEvent::TlsStarted: job.Line(FormatMessage(texts, 837, settings.host), false); break;
        case net::SmtpEvent::TlsUnverified: job.Line(FormatMessage(texts, 835, settings.host, text), false); break;
        case net::SmtpEvent::NoEncryption: job.Line(FormatMessage(texts, 836, settings.host), false); break;
        case net::SmtpEvent::PasswordWithheld: job.Line(FormatMessage(texts, 664, text), true); break;
        default: break;
        }
    });
    if (client.Connect() && client.Send(message))
        job.Line(texts.Message(492), false);
    else if (!job.Cancelled())
        job.Line(FormatMessage(texts, 489, client.LastError()), true);
    job.WaitForClose();
    client.Disconnect();
}

void ShowMailTester(QWidget *owner, const QString &mailParameters)
{
    Tform_Tester form(owner);
    form.Mode = Tform_Tester::MailMode;
    form.MailParameters = mailParameters;
    form.exec();
}

void ShowFtpTester(QWidget *owner, const QString &ftpParameters)
{
    Tform_Tester form(owner);
    form.Mode = Tform_Tester::FtpMode;
    form.FTPParameters = ftpParameters;
    form.exec();
}

} // namespace vw::options

// Builds the log window only; no test starts here, so the opener can still set the mode, the
// parameters and the settings file before showing it.
Tform_Tester::Tform_Tester(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"form_Tester"_qs);
    Forms::ApplySettings(this);
    resize(560, 360);
    EngineSettingsFile = ProgramFolderPath() + u"Settings/"_qs + TGlobalUtils::EngineSettingsFileName();

    m_Log = new QTextEdit(this);
    m_Log->setObjectName(u"m_Log"_qs);
    m_Log->setReadOnly(true);
    m_Log->setLineWrapMode(QTextEdit::NoWrap);
    m_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont logFont = m_Log->font();
    logFont.setStyleHint(QFont::Monospace);
    // An empty font name or a size of 0 leaves the default font's own value in place.
    if (const TUISettings *ui = Forms::UISettings()) {
        if (!ui->FontNameLog.isEmpty())
            logFont.setFamily(ui->FontNameLog);
        if (ui->FontSizeLog > 0)
            logFont.setPointSize(ui->FontSizeLog);
    }
    m_Log->setFont(logFont);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_Log);
}

Tform_Tester::~Tform_Tester()
{
    m_work.Close();   // its waits poll the cancel flag
}

void Tform_Tester::AddLine(const QString &text, bool error)
{
    QTextCharFormat format;
    format.setForeground(error ? QColor(255, 0, 0) : QColor(0, 0, 255));
    QTextCursor cursor(m_Log->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, so the first line goes into it; adding a block then
    // would leave a blank line at the top.
    if (!m_Log->document()->isEmpty())
        cursor.insertBlock();
    const QString line = (error ? u"ERR"_qs : u"   "_qs) + u' ' + text;
    cursor.insertText(line, format);
    // Keep the last lines in view.
    m_Log->verticalScrollBar()->setValue(m_Log->verticalScrollBar()->maximum());
    emit LineAdded(line, error);
}

void Tform_Tester::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // Posted, not called, so that showing the window completes before the test begins. The event
    // queue takes ownership of the event.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(StartTestMessage)));
}

bool Tform_Tester::event(QEvent *e)
{
    if (e->type() == QEvent::Type(StartTestMessage)) {
        if (isVisible())   // not when the window closed before the message came
            StartTest();
        return true;
    }
    return QDialog::event(e);
}

void Tform_Tester::StartTest()
{
    if (m_started || m_stopping)
        return;
    m_started = true;
    m_Log->clear();
    TTranslator &texts = Forms::Texts();

    QString parameters;
    const bool ftp = Mode == FtpMode;
    if (ftp) {
        TFTPAddress address;
        address.ParseAddress(FTPParameters);
        setWindowTitle(FormatMessage(texts, 477, address.Host));
        parameters = FTPParameters;
    } else {
        const TKeyValueReader values(FromCommaText(MailParameters));
        setWindowTitle(FormatMessage(texts, 477, values.Text(u"SMTP Host"_qs)));
        parameters = MailParameters;
    }

    vw::options::TTesterJob job;
    job.Line = [this](const QString &text, bool error) {
        QMetaObject::invokeMethod(this, [this, text, error] { AddLine(text, error); }, Qt::QueuedConnection);
    };
    job.StepsDone = [this] {
        QMetaObject::invokeMethod(this, [this] { MarkDone(); }, Qt::QueuedConnection);
    };
    job.EngineSettingsFile = EngineSettingsFile;
    job.ExtraCaCertificates = ExtraCaCertificates;

    m_work.Start(
        [job, parameters, ftp](const vw::ui::TJobControl &control) mutable {
            job.Cancelled = [&control] { return control.Cancelled(); };
            if (!ftp) {
                vw::options::RunMailTest(job, parameters);
                return;
            }
            vw::options::RunFtpTest(job, parameters);
        },
        [this] { MarkDone(); });
}

void Tform_Tester::StopWorker()
{
    m_work.Cancel();
    if (!m_started)
        return;
    // The worker's waits poll the flag; meanwhile the window keeps painting.
    m_work.WaitWithEvents(QDeadlineTimer(QDeadlineTimer::Forever), QEventLoop::ExcludeUserInputEvents);
    MarkDone();
}

// Reached from StepsDone, from the thread's finished signal and from StopWorker; the guard lets
// only the first one emit TestFinished.
void Tform_Tester::MarkDone()
{
    if (m_done)
        return;
    m_done = true;
    emit TestFinished();
}

// StopWorker handles events, so done() can be entered again; m_stopping makes that call return and
// also bars StartTest. The dialog closes only after the worker has ended.
void Tform_Tester::done(int result)
{
    if (m_stopping)
        return;
    m_stopping = true;
    StopWorker();
    QDialog::done(result);
    m_stopping = false;
}
