/*
 * Each Make runs the openssl command three times: a self-signed root with its key, a server key
 * with a signing request, then the server certificate signed by that root. The three path members
 * tell the caller where the results are, and Authority loads the root so that a client can be told
 * to trust it. Make has to succeed before the paths or Authority are used.
 */
#pragma once
// A certificate authority made for one test run, and a server certificate it signed for
// 127.0.0.1, written with the openssl command into a folder of the test.
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

struct ThrowAwayCa
{
    QString caCert, serverCert, serverKey;

    // False with *error when openssl failed.
    bool Make(const QString &folder, QString *error)
    {
        // The paths are set before anything runs, so after a false return they can name files that
        // do not exist.
        caCert = folder + QStringLiteral("/ca.pem");
        serverCert = folder + QStringLiteral("/server.pem");
        serverKey = folder + QStringLiteral("/server.key");
        const QString caKey = folder + QStringLiteral("/ca.key"), csr = folder + QStringLiteral("/server.csr"),
                      ext = folder + QStringLiteral("/server.ext");
        // Clients match an IP address against the subjectAltName, not the common name, so the
        // signing step has to add this extension.
        QFile e(ext);
        if (!e.open(QIODevice::WriteOnly)
            || e.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n") < 0) {
            *error = e.errorString();
            return false;
        }
        // Closing flushes the text to disk before openssl reads the file by name.
        e.close();
        // With -nodes the keys are written unencrypted, so openssl never stops to ask for a
        // passphrase.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The order matters: the last step reads the root, its key and the request that the first
        // two steps write.
        const QList<QStringList> steps{
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                + QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caCert,
                              QStringLiteral("-subj"), QStringLiteral("/CN=Test CA"), QStringLiteral("-days"),
                              QStringLiteral("2")},
            QStringList{QStringLiteral("req")} + ec
                + QStringList{QStringLiteral("-keyout"), serverKey, QStringLiteral("-out"), csr,
                              QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
            QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                        QStringLiteral("-CA"), caCert, QStringLiteral("-CAkey"), caKey,
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), serverCert,
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext},
        };
        for (const QStringList &args : steps) {
            QProcess p;
            p.start(QStringLiteral("openssl"), args);
            // The wait also returns false when openssl could not be started. The exit code means
            // something only after a normal exit, hence the order of the tests.
            if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
                *error = QStringLiteral("openssl ") + args.join(u' ') + QStringLiteral(": ")
                         + QString::fromUtf8(p.readAllStandardError()) + p.errorString();
                // After a timeout openssl is still running, so it is ended before p is destroyed.
                p.kill();
                p.waitForFinished(1000);
                return false;
            }
        }
        return true;
    }

    QList<QSslCertificate> Authority() const { return QSslCertificate::fromPath(caCert); }
};
