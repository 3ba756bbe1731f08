#pragma once
// A real mail server for tests: Debian's exim4 (package exim4-daemon-light) run as a foreground
// daemon by the test's own account, with a configuration, spool and log of its own in a folder
// of the test, listening on 127.0.0.1 only. Received mail stays queued in that spool, where
// the test reads it. The machine's own mail setup is never read or touched.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

class EximPeer
{
public:
    struct Options
    {
        bool startTls = true;   // offer STARTTLS with the certificate and key below
        QString certificate, key;
        QString user, password; // PLAIN and LOGIN accept this pair (both offered with or without TLS)
    };

    EximPeer() = default;
    ~EximPeer() { Stop(); }
    EximPeer(const EximPeer &) = delete;
    EximPeer &operator=(const EximPeer &) = delete;

    static QString Program() { return QStringLiteral("/usr/sbin/exim4"); }

    // Writes the configuration into folder and starts the daemon; false with *error.
    bool Start(const QString &folder, const Options &o, QString *error)
    {
        Stop();
        if (!QFile::exists(Program())) {
            *error = QStringLiteral("%1 is missing: install exim4-daemon-light (scripts/deps.sh)").arg(Program());
            return false;
        }
        m_folder = folder;
        QDir(folder).mkpath(QStringLiteral("spool"));
        QDir(folder).mkpath(QStringLiteral("log"));
        {
            QTcpServer probe;   // a free port, given back just before the daemon takes it
            if (!probe.listen(QHostAddress::LocalHost)) {
                *error = probe.errorString();
                return false;
            }
            m_port = probe.serverPort();
        }
        const passwd *pw = getpwuid(geteuid());
        const group *gr = getgrgid(getegid());
        if (!pw || !gr) {
            *error = QStringLiteral("The test's account has no name");
            return false;
        }
        QString conf;
        conf += QStringLiteral("primary_hostname = mail.test\n");
        conf += QStringLiteral("daemon_smtp_ports = %1\nlocal_interfaces = 127.0.0.1\n").arg(m_port);
        conf += QStringLiteral("spool_directory = %1/spool\n").arg(folder);
        conf += QStringLiteral("log_file_path = %1/log/%slog\n").arg(folder);
        conf += QStringLiteral("pid_file_path = %1/exim.pid\n").arg(folder);
        conf += QStringLiteral("exim_user = %1\nexim_group = %2\n")
                    .arg(QString::fromLocal8Bit(pw->pw_name), QString::fromLocal8Bit(gr->gr_name));
        conf += QStringLiteral("keep_environment =\nhost_lookup =\nrfc1413_hosts =\nqueue_only = true\n");
        conf += QStringLiteral("acl_smtp_rcpt = accept\n");
        if (o.startTls)
            conf += QStringLiteral("tls_advertise_hosts = *\ntls_certificate = %1\ntls_privatekey = %2\n")
                        .arg(o.certificate, o.key);
        else
            conf += QStringLiteral("tls_advertise_hosts =\n");
        conf += QStringLiteral("begin authenticators\n");
        if (!o.user.isEmpty()) {
            const QString check = QStringLiteral("${if and {{eq{$auth%1}{%2}}{eq{$auth%3}{%4}}}}");
            conf += QStringLiteral("plain:\n  driver = plaintext\n  public_name = PLAIN\n  server_prompts = :\n"
                                   "  server_condition = %1\n  server_set_id = $auth2\n")
                        .arg(check.arg(2).arg(o.user).arg(3).arg(o.password));
            conf += QStringLiteral("login:\n  driver = plaintext\n  public_name = LOGIN\n"
                                   "  server_prompts = Username:: : Password::\n"
                                   "  server_condition = %1\n  server_set_id = $auth1\n")
                        .arg(check.arg(1).arg(o.user).arg(2).arg(o.password));
        }
        QFile file(folder + QStringLiteral("/exim.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0) {
            *error = file.errorString();
            return false;
        }
        file.close();

        m_process.setProgram(Program());
        m_process.setArguments({QStringLiteral("-C"), file.fileName(), QStringLiteral("-bdf")});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        // Ready when it takes a connection and greets.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            if (m_process.state() != QProcess::Running) {
                *error = QStringLiteral("exim4 ended: ") + QString::fromLocal8Bit(m_process.readAll());
                return false;
            }
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(500) && s.waitForReadyRead(3000) && s.readAll().startsWith("220")) {
                s.write("QUIT\r\n");
                s.waitForBytesWritten(1000);
                return true;
            }
            QThread::msleep(100);
        }
        *error = QStringLiteral("exim4 did not greet within 15 s: ") + QString::fromLocal8Bit(m_process.readAll());
        return false;
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    quint16 Port() const { return m_port; }

    // The header files of the queued messages: envelope, authentication, TLS and headers.
    QStringList Queued() const
    {
        QStringList headers;
        const QDir input(m_folder + QStringLiteral("/spool/input"));
        for (const QString &name : input.entryList({QStringLiteral("*-H")}, QDir::Files, QDir::Name)) {
            QFile f(input.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                headers << QString::fromUtf8(f.read(1 << 20));
        }
        return headers;
    }

private:
    QProcess m_process;
    QString m_folder;
    quint16 m_port = 0;
};
