#pragma once
// A network peer for tests: a Python script from tests/support/peers started with the system's
// Python (/usr/bin/python3, where the Debian packages put their modules). The script prints
// "READY <port>" once it listens, or "MISSING <package>" when a module is missing. The peer is
// killed when this object goes.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

#ifndef VW_PEER_DIR
#define VW_PEER_DIR VW_TEST_SUPPORT_DIR "/peers"
#endif

class PythonPeer
{
public:
    PythonPeer() = default;
    ~PythonPeer() { Stop(); }
    PythonPeer(const PythonPeer &) = delete;
    PythonPeer &operator=(const PythonPeer &) = delete;

    static QString Interpreter() { return QStringLiteral("/usr/bin/python3"); }
    static QString Script(const QString &name) { return QStringLiteral(VW_PEER_DIR "/") + name; }

    // Starts the script and waits for its READY line. False with a message naming the reason
    // (and the Debian package to install when a module is missing).
    bool Start(const QString &script, const QStringList &arguments, QString *error, int timeoutMs = 20000)
    {
        Stop();
        m_output.clear();
        m_lines.clear();
        m_process.setProgram(Interpreter());
        m_process.setArguments(QStringList{QStringLiteral("-u"), Script(script)} + arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // The peer dies with the test, even when the test crashes.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            *error = QStringLiteral("%1 could not be started: %2").arg(Interpreter(), m_process.errorString());
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAllStandardOutput();
            m_errors += m_process.readAllStandardError();
            qsizetype eol;
            while ((eol = m_output.indexOf('\n')) >= 0) {
                const QByteArray line = m_output.left(eol).trimmed();
                m_output.remove(0, eol + 1);
                if (line.startsWith("READY ")) {
                    m_port = quint16(line.mid(6).toUInt());
                    return m_port != 0;
                }
                if (line.startsWith("MISSING ")) {
                    *error = QStringLiteral("%1 needs a Python module: install the Debian package %2")
                                 .arg(script, QString::fromUtf8(line.mid(8)));
                    Stop();
                    return false;
                }
            }
            if (m_process.state() == QProcess::NotRunning) {
                *error = QStringLiteral("%1 ended before it was ready: %2").arg(script, QString::fromUtf8(m_errors));
                return false;
            }
        }
        *error = QStringLiteral("%1 was not ready within %2 ms: %3").arg(script).arg(timeoutMs).arg(QString::fromUtf8(m_errors));
        Stop();
        return false;
    }

    quint16 Port() const { return m_port; }
    // The lines the script printed after its READY line, so far.
    QStringList Lines()
    {
        m_output += m_process.readAllStandardOutput();
        m_lines += QString::fromUtf8(m_output.left(m_output.lastIndexOf('\n') + 1)).split(u'\n', Qt::SkipEmptyParts);
        m_output.remove(0, m_output.lastIndexOf('\n') + 1);
        return m_lines;
    }
    QString Errors() { m_errors += m_process.readAllStandardError(); return QString::fromUtf8(m_errors); }

    void Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_port = 0;
    }

private:
    QProcess m_process;
    QByteArray m_output, m_errors;
    QStringList m_lines;
    quint16 m_port = 0;
};
