#pragma once
// A pyftpdlib server with its own home folder and, for the TLS forms, a throw-away certificate
// authority shared by the tests of one run.
#include "support/PythonPeer.h"
#include "net/FtpClient.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class FtpServerPeer
{
public:
    // mode: plain, explicit or implicit; extra: further options of ftp_server.py.
    bool Start(const QString &mode, const QString &tlsDir, const QStringList &extra = {})
    {
        QStringList args{QStringLiteral("--mode"), mode, QStringLiteral("--home"), Home.path()};
        if (!tlsDir.isEmpty())
            args << QStringLiteral("--tls-dir") << tlsDir;
        args += extra;
        return Peer.Start(QStringLiteral("ftp_server.py"), args, &Error);
    }

    vw::net::FtpSettings Settings(const QString &tlsDir = QString()) const
    {
        vw::net::FtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = Peer.Port();
        s.user = QStringLiteral("anna");
        s.password = QStringLiteral("secret");
        s.passive = true;
        s.connectTimeoutMs = 10000;
        s.transferTimeoutMs = 10000;
        if (!tlsDir.isEmpty())
            s.rootCertificate = QDir(tlsDir).filePath(QStringLiteral("ca.pem"));
        return s;
    }

    QString Path(const QString &relative) const { return Home.filePath(relative); }

    QTemporaryDir Home;
    PythonPeer Peer;
    QString Error;
};

#define START_SERVER(server, ...) \
    QVERIFY2((server).Start(__VA_ARGS__), qPrintable((server).Error))
