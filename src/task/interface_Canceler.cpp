/*
 * Runs one of three long operations behind a small modal window with a Cancel button. The first
 * show posts StartMessage to the window, event() receives it and calls Run, and Run picks the
 * operation by Mode and then closes the window. Deleting a tree and setting attributes work on the
 * window's own thread and handle pending events as they go, while the FTP deletion runs on a
 * worker that queues its lines back. Cancel sets m_Cancel, which each operation consults. Mode and
 * its inputs must be set before the window is shown.
 */
#include "task/interface_Canceler.h"

#include "model/History.h"
#include "model/Settings.h"
#include "net/TFTP.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "platform/FileSystem.h"
#include "ui/LongOperationHost.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace {

// The name part of a path: what follows the last folder separator.
QString NamePart(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b.txt" gives "b.txt"; a path without a slash comes back whole, and one that ends in a
    // slash gives an empty text.
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

Tform_Canceler::Tform_Canceler(ILongOperationHost *host, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , l_Caption(new QLabel(this))
    , b_Cancel(new QPushButton(this))
    , m_Host(host)
{
    setObjectName(u"form_Canceler"_qs);
    l_Caption->setObjectName(u"l_Caption"_qs);
    b_Cancel->setObjectName(u"b_Cancel"_qs);
    Forms::ApplySettings(this);

    setFixedSize(428, 72);
    l_Caption->setGeometry(14, 10, 400, 18);
    l_Caption->setFixedSize(400, 18);
    l_Caption->setTextFormat(Qt::PlainText);
    b_Cancel->setGeometry(176, 38, 75, 25);
    // Keeps Enter from pressing Cancel merely because the button has the focus.
    b_Cancel->setAutoDefault(false);
    connect(b_Cancel, &QPushButton::clicked, this, &Tform_Canceler::b_CancelClick);
}

void Tform_Canceler::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the window again must not post a second start.
    if (!m_FirstShow)
        return;
    m_FirstShow = false;
    setWindowTitle(Forms::Texts().InterfaceText(597));
    b_Cancel->setText(Forms::Texts().InterfaceText(u"B_CANCEL"_qs));
    // Start only once the window is on screen.
    QApplication::postEvent(this, new QEvent(QEvent::Type(StartMessage)));
}

bool Tform_Canceler::event(QEvent *event)
{
    if (event->type() == QEvent::Type(StartMessage)) {
        Run();
        return true;
    }
    return QDialog::event(event);
}

void Tform_Canceler::Run()
{
    // The operations handle events while they run, so another StartMessage could arrive inside
    // this call; it is ignored.
    if (m_Running)
        return;
    m_Running = true;
    switch (Mode) {
    case ModeDeleteFtpBackup: DeleteFtpBackup(); break;
    case ModeDeleteTree: DeleteTree(); break;
    // The path is converted once, here: the recursion builds the paths below from the converted
    // one.
    case ModeSetArchive: SetArchiveAttributes(LongPath(Path)); break;
    default: break;
    }
    m_Running = false;
    // The result tells only whether Cancel was pressed. An operation that failed without being
    // cancelled still ends as Accepted.
    done(m_Cancel ? QDialog::Rejected : QDialog::Accepted);
}

// Each kind of work is told in its own way: loops on this thread read m_Cancel, the worker reads
// the flag of m_work, and the host gets its own call. The window stays open until the operation
// returns.
void Tform_Canceler::b_CancelClick()
{
    m_Cancel = true;
    m_work.Cancel();
    if (m_Host)
        m_Host->AbortLongOperation();
    QApplication::processEvents();
}

void Tform_Canceler::reject()
{
    // The window closes by itself when the operation returns; until then Escape cancels it.
    if (m_Running)
        b_CancelClick();
    else
        QDialog::reject();
}

void Tform_Canceler::Report(const QString &text, bool logged, bool isError)
{
    l_Caption->setText(text);
    emit Reported(text);
    // For work on the window thread this is where a click on Cancel gets through, so m_Cancel may
    // have changed when Report returns.
    QApplication::processEvents();
    if (logged && m_Host)
        m_Host->LogLine(text, isError);
}

void Tform_Canceler::DeleteFtpBackup()
{
    // Without a record nothing runs, and Succeeded() stays false.
    if (!History)
        return;
    int kind = 0;
    QString destination;
    ParseLocationItem(History->Destination, kind, destination);
    if (kind != 2) {
        Report(FormatMessage(Forms::Texts(), 431, destination), true, true);
        return;
    }
    TFTPParameters parameters;
    parameters.Texts = &Forms::Texts();
    parameters.LimitSpeed = false;   // the settings' initial values
    parameters.MaxSpeed = 28672;
    if (const TSettings *settings = m_Host ? m_Host->EngineSettings() : nullptr) {
        parameters.LimitSpeed = settings->GetLimitFTPSpeed();
        parameters.MaxSpeed = settings->GetMaxFTPSpeed();
    }
    parameters.SlowMode = false;
    // Taken out of the record here, so the worker never reads History itself.
    const QString items = History->Files;

    // The network work runs on a thread of its own; its lines come back here as they are made.
    QPointer<Tform_Canceler> self(this);
    // The worker refers to this local variable, so the function must not return before the job has
    // ended; the wait below holds it here.
    std::atomic_bool failed{false};
    m_work.Start([&, parameters, destination, items](const vw::ui::TJobControl &job) {
        TFTP ftp(parameters);
        ftp.SetCancelQuery([&job] { return job.Cancelled(); });
        ftp.SetLogSink([&](const QString &text, bool isError, bool statusOnly) {
            if (isError)
                failed = true;
            // The sink is called on the worker, where widgets must not be touched. The text is
            // queued to the window's thread, and self is tested again there.
            QMetaObject::invokeMethod(
                self, [self, text, isError, statusOnly] {
                    if (self)
                        self->Report(text, !statusOnly, isError);
                },
                Qt::QueuedConnection);
        });
        ftp.DeleteBackups(destination, items);
    });
    // Hands on a Cancel that was pressed before the job was started.
    if (m_Cancel)
        m_work.Cancel();
    m_work.WaitWithEvents();
    // The lines still queued are shown before the window closes.
    QCoreApplication::sendPostedEvents(this);
    QApplication::processEvents();
    // Read after the last events are handled, so a late Cancel still counts. Errors need no such
    // wait, as the worker sets failed directly.
    m_Succeeded = !failed && !m_Cancel;
}

void Tform_Canceler::DeleteTree()
{
    TKesTools tools;
    tools.OnAbortQuery = [this] { return m_Cancel; };
    // Reporting each file also handles events, which is how a click on Cancel reaches the abort
    // query above.
    tools.OnFileNotify = [this](const QString &file) {
        Report(FormatMessage(Forms::Texts(), 473, NamePart(file)), false, false);
    };
    if (tools.DeleteDirectoryTree(LongPath(Path)))
        Report(FormatMessage(Forms::Texts(), 429, Path), true, false);
    else
        Report(FormatMessage(Forms::Texts(), 430, Path), true, true);
}

void Tform_Canceler::SetArchiveAttributes(const QString &folder)
{
    // A folder that cannot be listed is skipped without a message, and the walk goes on with its
    // siblings.
    QList<vw::platform::TFolderEntry> entries;
    if (!vw::platform::ListFolder(folder, entries, false))
        return;
    // The root "/" already ends in a slash; adding another would give "//name".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int i = 0; i < entries.size(); ++i) {
        const vw::platform::TFolderEntry &entry = entries[i];
        const QString path = prefix + entry.name;
        if (entry.isDir) {
            // Links to folders are not followed: a link may lead back up the tree.
            if (Recursive && !entry.isLink)
                SetArchiveAttributes(path);
        } else {
            SetArchiveAttribute(path, true);
            Report(FormatMessage(Forms::Texts(), 474, entry.name), false, false);
        }
        // The first entry is checked only if it is a folder. That case matters: when a subfolder's
        // walk stops on Cancel, its parent must notice and stop too, even if the subfolder was its
        // first entry.
        if (i > 0 || entry.isDir) {
            if (m_Cancel)
                return;
            QApplication::processEvents();
        }
    }
}
