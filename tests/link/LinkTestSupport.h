#pragma once
// Shared pieces of the engine-link tests: a private IPC folder, the peer helper process, and an
// owner that records every call it gets.

#include "link/EngineOwner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

// Points VW_IPC_DIR at a fresh temporary folder for the lifetime of the object.
class TIpcDir
{
public:
    TIpcDir()
    {
        m_dir.setAutoRemove(true);
        qputenv("VW_IPC_DIR", QFile::encodeName(m_dir.path()));
    }
    ~TIpcDir() { qunsetenv("VW_IPC_DIR"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

inline QString pct(const QString &s)
{
    return QString::fromLatin1(s.toUtf8().toPercentEncoding());
}

inline QString unpct(const QByteArray &s)
{
    return QUrl::fromPercentEncoding(s);
}

// helper_linkpeer, started as a real process. Lines it prints are collected as they come.
class TPeer
{
public:
    TPeer() { m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~TPeer() { stop(); }

    static QString program() { return QStringLiteral(VW_TEST_HELPER_DIR "/helper_linkpeer"); }

    // Starts the helper with args; `wrapper` runs it through another program (e.g. setpriv).
    bool start(const QStringList &args, const QStringList &wrapper = {})
    {
        if (wrapper.isEmpty()) {
            m_process.start(program(), args);
        } else {
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{program()} + args);
        }
        return m_process.waitForStarted(5000);
    }

    // Waits for a line that starts with prefix (lines before it stay available in lines()).
    bool waitForLine(const QByteArray &prefix, int timeoutMs = 5000, QByteArray *found = nullptr)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            collect();
            for (int i = m_scan; i < m_lines.size(); ++i) {
                if (m_lines.at(i).startsWith(prefix)) {
                    m_scan = i + 1;
                    if (found)
                        *found = m_lines.at(i);
                    return true;
                }
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            // Keep the test's own event loop running: readers call into it.
            QTest::qWait(10);
        }
    }

    QList<QByteArray> lines()
    {
        collect();
        return m_lines;
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // Closes standard input (the helper ends) and waits for the end.
    bool finish(int timeoutMs = 5000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.closeWriteChannel();
        QDeadlineTimer deadline(timeoutMs);
        while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(10);
        return m_process.state() == QProcess::NotRunning;
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning && !finish(3000))
            kill();
    }

    QProcess &process() { return m_process; }

private:
    void collect()
    {
        m_process.waitForReadyRead(0);
        m_buffer += m_process.readAllStandardOutput();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
    int m_scan = 0;
};

// Records every call of the link as one text, and whether it came on its own thread.
class TRecordingOwner : public QObject, public IEngineOwner
{
public:
    QStringList calls;
    bool wrongThread = false;
    // Set by RunAndWaitRequest; the test decides when the program "ends".
    TRequestDone pendingDone;

    void EnginePresent() override { record(QStringLiteral("present")); }
    void EngineAbsent() override { record(QStringLiteral("absent")); }
    void BackupStarted() override { record(QStringLiteral("started")); }
    void BackupFinished() override { record(QStringLiteral("finished")); }
    void ShowProgress(const QString &task, const QString &text, int partial, int total, int kind) override
    {
        record(QStringLiteral("progress|%1|%2|%3|%4|%5").arg(task, text).arg(partial).arg(total).arg(kind));
    }
    void CloseRequest() override { record(QStringLiteral("close")); }
    void RunRequest(const QString &program, const QString &parameters) override
    {
        record(QStringLiteral("run|%1|%2").arg(program, parameters));
    }
    void RunAndWaitRequest(const QString &program, const QString &parameters, TRequestDone done) override
    {
        record(QStringLiteral("runwait|%1|%2").arg(program, parameters));
        pendingDone = std::move(done);
    }
    void CloseWindowRequest(const QString &window, bool force) override
    {
        record(QStringLiteral("closewindow|%1|%2").arg(window).arg(force ? 1 : 0));
    }
    void WriteLogLine(const QString &line, bool isError) override
    {
        record(QStringLiteral("log|%1|%2").arg(line).arg(isError ? 1 : 0));
    }
    void LinkProblem(const QString &reason) override { record(QStringLiteral("problem|%1").arg(reason)); }

private:
    void record(const QString &call)
    {
        if (QThread::currentThread() != thread())
            wrongThread = true;
        calls.append(call);
    }
};
