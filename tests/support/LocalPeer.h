#pragma once
// A peer for network tests: a script of tests/support/peers run by the system's Python
// (/usr/bin/python3, where the distribution's packages put their modules). The script prints
// "READY <port>" once it listens on 127.0.0.1, or "MISSING <package>" when a module is missing;
// the peer is killed when this object goes.
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

class LocalPeer
{
public:
    LocalPeer() = default;
    ~LocalPeer() { Stop(); }
    LocalPeer(const LocalPeer &) = delete;
    LocalPeer &operator=(const LocalPeer &) = delete;

    static QString Script(const QString &name)
    {
        return QStringLiteral(VW_TEST_DATA_DIR "/../support/peers/") + name;
    }

    // False with *error saying why (naming the package to install when a module is missing).
    bool Start(const QString &script, const QStringList &arguments, QString *error, int timeoutMs = 20000)
    {
        Stop();
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{QStringLiteral("-u"), Script(script)} + arguments);
        m_process.start();
        const QDeadlineTimer deadline(timeoutMs);
        QByteArray out;
        while (!deadline.hasExpired()) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
            for (qsizetype eol; (eol = out.indexOf('\n')) >= 0; out.remove(0, eol + 1)) {
                const QByteArray line = out.left(eol).trimmed();
                if (line.startsWith("READY ")) {
                    m_port = quint16(line.mid(6).toUInt());
                    return m_port != 0;
                }
                if (line.startsWith("MISSING ")) {
                    *error = script + QStringLiteral(" needs the package ") + QString::fromUtf8(line.mid(8));
                    Stop();
                    return false;
                }
            }
            if (m_process.state() == QProcess::NotRunning) {
                *error = script + QStringLiteral(" ended: ")
                         + QString::fromUtf8(m_process.readAllStandardError()) + m_process.errorString();
                return false;
            }
        }
        *error = script + QStringLiteral(" was not ready in time: ") + QString::fromUtf8(m_process.readAllStandardError());
        Stop();
        return false;
    }

    quint16 Port() const { return m_port; }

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
    quint16 m_port = 0;
};
