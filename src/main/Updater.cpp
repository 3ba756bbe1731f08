// The update check and the check for missed backups: workers of the main window.
#include "main/Updater.h"

#include "model/CommaText.h"
#include "model/History.h"
#include "model/Task.h"
#include "model/TextFile.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace {

const char RequestMagic[] = "*@KESWINHEADER@*";
const char ProductWithVersion[] = "Vaultwyn 5.3";

} // namespace

TUpdater::TUpdater(bool interactive, const QString &host, quint16 port, const QString &ownVersion, QObject *parent)
    : QThread(parent), Interactive(interactive), m_host(host), m_port(port), m_ownVersion(ownVersion)
{
}

QByteArray TUpdater::Request()
{
    return QByteArray(RequestMagic) + ProductWithVersion + "\r\n";
}

void TUpdater::TakeAnswer(const QString &line)
{
    // With the own version "5.3", three items starting with "5.4" set NewVersion, and so would
    // "5.2": the texts are compared for difference, not for order. With another count the fields
    // keep their earlier values.
    const QStringList items = FromCommaText(line);
    if (items.size() != 3)
        return;
    LatestVersion = items.at(0);
    Second = items.at(1);
    MessageText = items.at(2);
    NewVersion = LatestVersion != m_ownVersion;
}

void TUpdater::run()
{
    // Created inside run, so the socket belongs to this thread; the blocking waits below do
    // without an event loop. The results go to plain members with no lock, so they are to be read
    // once the thread has finished.
    QTcpSocket socket;
    auto fail = [&](const QString &text) {
        Error = true;
        ErrorText = text;
    };

    // Connect, in slices so that a stop request is seen.
    socket.connectToHost(m_host, m_port);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::ConnectedState) {
        if (socket.waitForConnected(SliceMs))
            break;
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            fail(socket.errorString());
            return;
        }
        if (isInterruptionRequested()) {
            fail(QStringLiteral("The check was stopped"));
            return;
        }
        if (clock.elapsed() >= ConnectTimeoutMs) {
            socket.abort();
            fail(QStringLiteral("Connection to %1:%2 timed out").arg(m_host).arg(m_port));
            return;
        }
    }

    socket.write(Request());
    clock.restart();
    while (socket.bytesToWrite() > 0) {
        socket.waitForBytesWritten(SliceMs);
        if (socket.state() != QAbstractSocket::ConnectedState) {
            fail(socket.errorString());
            return;
        }
        // Leaving here sets no error. The read loop below still makes one pass, and a stop request
        // seen there ends it, with Error still false if nothing came.
        if (isInterruptionRequested() || clock.elapsed() >= ReadTimeoutMs)
            break;
    }

    // One line, ended by LF, of at most MaxAnswerBytes with its end. A read that times out before
    // anything came gives an empty line; an answer cut off before its end, or longer, is an error.
    clock.restart();
    QByteArray answer;
    qsizetype end = -1;
    for (;;) {
        // Asks for one byte more than the limit in total, so that an answer that is too long can
        // be told from one that just fits: with 4096 bytes held, one more is read.
        answer += socket.read(MaxAnswerBytes + 1 - answer.size());
        end = answer.indexOf('\n');
        if (end >= 0 || answer.size() > MaxAnswerBytes)
            break;
        // A closed connection counts only once its buffer is empty, so an answer sent just before
        // the close is still read.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            if (answer.isEmpty()) {
                fail(socket.error() == QAbstractSocket::RemoteHostClosedError || socket.errorString().isEmpty()
                         ? QStringLiteral("The update server closed the connection")
                         : socket.errorString());
                return;
            }
            break;
        }
        if (isInterruptionRequested() || clock.elapsed() >= ReadTimeoutMs)
            break;
        socket.waitForReadyRead(SliceMs);
    }
    socket.abort();
    // The limit includes the LF: at index 4095 the line has 4096 bytes and is taken, at index 4096
    // it has 4097 and is refused.
    if (end >= MaxAnswerBytes || (end < 0 && answer.size() > MaxAnswerBytes)) {
        fail(QStringLiteral("The update server's answer is longer than %1 bytes").arg(MaxAnswerBytes));
        return;
    }
    if (end < 0) {
        if (!answer.isEmpty())
            fail(QStringLiteral("The update server's answer has no line end"));
        return;
    }
    QByteArray line = answer.left(end);
    // The CR is optional, so lines ended by CR LF and by LF alone give the same text. An empty
    // line leaves the fields as they were.
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.isEmpty())
        TakeAnswer(DecodeAnsi(line));
}

// ---------------------------------------------------------------------------------------------

TBackupForcer::TBackupForcer(const TTaskList &list, double now, QObject *parent)
    : QThread(parent), m_list(list), m_now(now)
{
}

QString TBackupForcer::FindOverdue(const TTaskList &list, double now, const QThread *stopper)
{
    QStringList overdue;
    for (const QString &id : FromCommaText(list.TaskIDs())) {
        // A stop request ends the pass early, and the tasks found so far are still returned.
        if (stopper && stopper->isInterruptionRequested())
            break;
        TTask task;
        // The IDs were listed beforehand, so a task that can no longer be copied is passed over
        // like a disabled one.
        if (!list.CopyTask(id, task) || task.Disabled)
            continue;
        if (task.ScheduleType < 1 || task.ScheduleType > 4)
            continue;
        TBackupList history;
        history.Load(list.DBFolder(), id, list.ProgramFolder());
        // Without a record there is no due time to compare, and the index Count() - 1 below would
        // be -1.
        if (history.Count() == 0)
            continue;
        // Only the last record counts, and the test is strict: due at 100.25, a task is overdue at
        // 100.5 but not at exactly 100.25.
        if (now > history.Get(history.Count() - 1)->NextDueTime)
            overdue << id;
    }
    return ToCommaText(overdue);
}

void TBackupForcer::run()
{
    Result = FindOverdue(m_list, m_now, this);
}
