/*
 * Starts a real FTP server for a test and stops it again. Start creates a certificate authority,
 * chooses ports, writes the configuration, launches the program through a shell and returns once
 * the server has sent its greeting. The accessors then give a client what it needs to log on:
 * port, user, password and root certificate. Everything the server writes stays in one temporary
 * folder owned by the object, so the object has to outlive the connections made to it.
 */
#pragma once
// Debian's vsftpd and proftpd, each started by the test in the foreground as the test's own user,
// with a configuration, a home folder and a certificate of the test's own: explicit TLS, private
// data channel required, on 127.0.0.1 and high ports.
#include "support/ThrowAwayCa.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

class RealFtpServer
{
public:
    enum Kind { Vsftpd, Proftpd };

    explicit RealFtpServer(Kind kind) : m_kind(kind) {}
    // Runs before the members are destroyed, so the server has been told to end before m_dir
    // deletes the folder it works in.
    ~RealFtpServer() { Stop(); }

    // Where Debian puts the program; vsftpd may also be unpacked by scripts/deps.sh beside the
    // system's (both packages provide an FTP server and cannot be installed together).
    static QString Program(Kind kind)
    {
        // The first candidate that can be executed wins. With none the result is empty, which
        // Start turns into an error that names the package.
        const QStringList candidates = kind == Vsftpd
            ? QStringList{QStringLiteral("/usr/sbin/vsftpd"), QStringLiteral("/opt/vaultwyn-test/vsftpd/usr/sbin/vsftpd")}
            : QStringList{QStringLiteral("/usr/sbin/proftpd")};
        for (const QString &c : candidates)
            if (QFileInfo(c).isExecutable())
                return c;
        return {};
    }
    static QString Package(Kind kind) { return kind == Vsftpd ? QStringLiteral("vsftpd") : QStringLiteral("proftpd-core"); }

    QString User() const { return m_kind == Vsftpd ? QStringLiteral("anonymous") : QStringLiteral("anna"); }
    // For proftpd this has to fit the hash in the account line that ProftpdConfig writes; changing
    // one means changing the other.
    QString Password() const { return m_kind == Vsftpd ? QString() : QStringLiteral("secret"); }
    quint16 Port() const { return m_port; }
    // Path of the authority's certificate, which a client needs in order to accept the server. It
    // has a meaning only after Start, which makes the authority.
    QString Root() const { return m_ca.caCert; }
    // Without an argument this gives the home folder itself, which both configurations use as the
    // root or home of the user.
    QString HomePath(const QString &relative = QString()) const { return m_dir.filePath(QStringLiteral("home/") + relative); }
    QString Log() const
    {
        // Both configurations send the server's log to this name. As long as the file does not
        // exist, nothing is read and the result is empty.
        QFile f(m_dir.filePath(QStringLiteral("server.log")));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    // False with *error when the server could not be started.
    bool Start(QString *error)
    {
        const QString program = Program(m_kind);
        if (program.isEmpty()) {
            *error = QStringLiteral("%1 is not installed: run scripts/deps.sh").arg(Package(m_kind));
            return false;
        }
        // Both folders must exist first: the certificates are written into one, and the
        // configuration names the other as the user's home.
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        QDir(m_dir.path()).mkpath(QStringLiteral("tls"));
        if (!m_ca.Make(m_dir.filePath(QStringLiteral("tls")), error))
            return false;
        m_port = FreePort();
        // A range of passive ports; the first was free a moment ago, the rest are likely so.
        const quint16 passive = qMin<quint16>(FreePort(), 65000);
        const QString config = m_dir.filePath(QStringLiteral("server.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) {
            *error = f.errorString();
            return false;
        }
        f.write(m_kind == Vsftpd ? VsftpdConfig(passive) : ProftpdConfig(passive, error));
        // Closing flushes the text, so the server finds the complete configuration.
        f.close();
        // vsftpd writes its start-up errors to its standard input.
        m_process.setProgram(QStringLiteral("/bin/sh"));
        // exec replaces the shell, so the process that m_process watches and ends is the server
        // itself. Program and configuration are passed as $0 and $1, which keeps paths with blanks
        // intact. The vsftpd form makes standard input a copy of standard error, so its messages
        // arrive in the output read below; for proftpd, -n keeps it in the foreground.
        m_process.setArguments(m_kind == Vsftpd
                                   ? QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" 0<&2"), program, config}
                                   : QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" -n -q -c \"$1\""), program, config});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child before the shell is executed and stays in force after exec: if the
        // test crashes without reaching Stop, the kernel kills the server. Linux ties this to the
        // thread that started the child, so Start belongs on a thread that lives as long as the
        // server.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            if (m_process.state() == QProcess::NotRunning) {
                *error = QStringLiteral("%1 ended at once: %2 %3").arg(program, QString::fromUtf8(m_process.readAll()), Log());
                return false;
            }
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            // An accepted connection is not enough; the greeting 220 shows that the server is
            // answering. The probe closes at the end of each round, so it does not occupy a
            // session.
            if (probe.waitForConnected(500) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("220"))
                return true;
            // A pause between attempts, and also the call through which QProcess learns that the
            // child has ended: no event loop runs here, so state() would otherwise stay at
            // Running.
            m_process.waitForFinished(100);
        }
        *error = QStringLiteral("%1 did not answer on port %2 within 20 s: %3").arg(program).arg(m_port).arg(Log());
        return false;
    }

    // Does nothing if the server was not started or has already ended, so calling it before the
    // destructor does is fine. The server gets 5 seconds to end by itself before it is killed.
    void Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

private:
    // Listening without a port number lets the system pick a free one. It is released again on
    // return, so nothing reserves it until the server binds it.
    static quint16 FreePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // The first arg call fills %1, the second fills %2 to %8 in one pass, so a percent sign in a
    // path is not taken for a placeholder. Logon and data must both be encrypted, and
    // require_ssl_reuse makes the server refuse a data connection that does not resume the TLS
    // session of the control connection.
    QByteArray VsftpdConfig(quint16 passive) const
    {
        // As the launching user vsftpd takes anonymous logons only; they write into the test's folder.
        return QStringLiteral(
                   "listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                   "run_as_launching_user=YES\nanonymous_enable=YES\nlocal_enable=NO\nftp_username=%2\n"
                   "anon_root=%3\nno_anon_password=YES\nwrite_enable=YES\nanon_upload_enable=YES\n"
                   "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\nanon_world_readable_only=NO\n"
                   "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nconnect_from_port_20=NO\n"
                   "pasv_enable=YES\npasv_min_port=%4\npasv_max_port=%8\nssl_ciphers=HIGH\n"
                   "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                   "ssl_sslv2=NO\nssl_sslv3=NO\nrequire_ssl_reuse=YES\nrsa_cert_file=%5\nrsa_private_key_file=%6\n"
                   "vsftpd_log_file=%7\nxferlog_enable=YES\nlog_ftp_protocol=YES\ndual_log_enable=NO\n")
            .arg(m_port)
            .arg(RunningUserName(), HomePath(), QString::number(passive), m_ca.serverCert, m_ca.serverKey,
                 m_dir.filePath(QStringLiteral("server.log")), QString::number(passive + 20))
            .toUtf8();
    }

    // Asks the id command, by default for the user name; with -gn it gives the group's. Trimming
    // removes the line end that would otherwise break the configuration.
    static QString RunningUserName(const QString &option = QStringLiteral("-un"))
    {
        QProcess p;
        p.start(QStringLiteral("id"), {option});
        p.waitForFinished(5000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    QByteArray ProftpdConfig(quint16 passive, QString *error) const
    {
        // A user of the test's own, mapped to the running account (no switch of user or group).
        const QString passwd = m_dir.filePath(QStringLiteral("passwd")), group = m_dir.filePath(QStringLiteral("group"));
        QFile p(passwd), g(group);
        if (!p.open(QIODevice::WriteOnly) || !g.open(QIODevice::WriteOnly)) {
            *error = p.errorString();
            return {};
        }
        // The fields are name, password hash, user ID, group ID, an empty description, home folder
        // and shell. With the IDs of the running process, uploaded files belong to the account
        // that runs the test.
        p.write(QStringLiteral("anna:$6$vwtestsalt$7pGCrg9VQzvnNgD/gcjpoobdziJkgbR8KXBp2c/Xfq7HO4EMLdhN611kn6wZofUAoQxjU0VZ8lp2ksIIrPI9w/:%1:%2::%3:/bin/sh\n")
                    .arg(getuid())
                    .arg(getgid())
                    .arg(HomePath())
                    .toUtf8());
        g.write(QStringLiteral("anna:x:%1:\n").arg(getgid()).toUtf8());
        // Leaves the account files to their owner alone, whatever the umask. They are flushed and
        // closed when p and g go out of scope on return, which is before Start launches the
        // server.
        p.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        g.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QString d = m_dir.path();
        // Without User and Group proftpd sets the uid to root's; naming the running account
        // (as an ordinary user) keeps it where it is. Root needs neither.
        const QString account = getuid() == 0
            ? QString()
            : QStringLiteral("User %1\nGroup %2\n").arg(RunningUserName(), RunningUserName(QStringLiteral("-gn")));
        // The placeholders are filled in the literal only, not in the account lines put before it.
        // %3 occurs several times and each occurrence becomes the temporary folder. AuthOrder
        // limits logons to the account file written above, so accounts of the system do not count.
        return account.toUtf8() + QStringLiteral(
                   "ServerName \"test\"\nServerType standalone\nDefaultServer on\nDefaultAddress 127.0.0.1\n"
                   "SocketBindTight on\nPort %1\nPassivePorts %2 %8\nPidFile %3/proftpd.pid\n"
                   "ScoreboardFile %3/proftpd.scoreboard\nDelayTable none\nWtmpLog off\nUseReverseDNS off\n"
                   "SystemLog %3/server.log\nTransferLog none\nAuthOrder mod_auth_file.c\nAuthUserFile %4\n"
                   "AuthGroupFile %5\nRequireValidShell off\nRootLogin on\nUmask 077\nAllowOverwrite on\n"
                   "MaxInstances 8\nModulePath /usr/lib/proftpd\nLoadModule mod_tls.c\n"
                   "<IfModule mod_ctrls.c>\nControlsEngine off\n</IfModule>\n"
                   "<IfModule mod_tls.c>\nTLSEngine on\nTLSProtocol TLSv1.2\nTLSRequired on\n"
                   "TLSECCertificateFile %6\nTLSECCertificateKeyFile %7\nTLSVerifyClient off\nTLSLog %3/tls.log\n"
                   "</IfModule>\n<Directory />\nAllowOverwrite on\n</Directory>\n")
            .arg(m_port)
            .arg(passive)
            .arg(d, passwd, group, m_ca.serverCert, m_ca.serverKey, QString::number(passive + 20))
            .toUtf8();
    }

    Kind m_kind;
    // Declared before m_process and therefore destroyed after it.
    QTemporaryDir m_dir;
    ThrowAwayCa m_ca;
    QProcess m_process;
    // Stays 0 until Start has chosen a port.
    quint16 m_port = 0;
};
