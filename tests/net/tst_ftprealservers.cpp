// The FTP client and the FTP object against the servers users run (Debian's vsftpd and proftpd),
// with explicit TLS and a private data channel: both servers close the TLS session of a data
// connection and wait for the client's close before they send the transfer's reply.
#include "RealFtpServers.h"

#include "model/CommaText.h"
#include "model/FTPAddress.h"
#include "model/KesCommonW.h"
#include "model/KesEncrypt.h"
#include "model/TextFile.h"
#include "model/bmTranslator.h"
#include "net/FtpClient.h"
#include "net/TFTP.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTest>

using namespace vw::net;

// Both clients work on the same server in turn: FtpClient builds a tree and reads it back, then
// TFTP deletes it over a connection of its own. TFTP takes its texts from a translator, for which
// initTestCase writes small language files into m_program.
class TestFtpRealServers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_program;
    // TFTP gets this as a plain pointer, so it must outlive each TFTP object; as a member it lasts
    // for the whole run.
    std::unique_ptr<TTranslator> m_texts;

    static FtpSettings Settings(const RealFtpServer &server)
    {
        FtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.Port();
        s.user = server.User();
        s.password = server.Password();
        // Mode 1 would go on without TLS if the server refused it, so the test must check
        // IsTlsActive itself.
        s.tlsMode = 1;
        s.authCommand = 1;
        s.privateDataChannel = true;
        s.passive = true;
        s.rootCertificate = server.Root();
        // Both time-outs are longer than the 8 s the test allows for its transfers, so a transfer
        // that ends only by time-out is noticed.
        s.connectTimeoutMs = 10000;
        s.transferTimeoutMs = 10000;
        return s;
    }

private slots:
    void initTestCase()
    {
        QDir(m_program.path()).mkpath(u"Languages"_qs);
        QStringList lines;
        // The marker is replaced in both places, so number 401 gives the line "401=M401 %s %s".
        // The number in the text shows which message was logged when a test fails.
        for (int id : {401, 402, 403, 404, 405, 408, 409, 413, 414, 432, 433, 434, 435, 436, 437, 438, 820, 821, 822})
            lines << QStringLiteral("%1=M%1 %s %s").arg(id);
        WriteTextFile(m_program.filePath(u"Languages/english.kms"_qs), lines);
        WriteTextFile(m_program.filePath(u"Languages/english.kui"_qs), QStringList{});
        // The translator is created after the files it is pointed to have been written.
        m_texts = std::make_unique<TTranslator>(m_program.filePath(u"Languages/"_qs), m_program.path() + u"/"_qs);
    }

    void privateDataChannel_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("vsftpd") << int(RealFtpServer::Vsftpd);
        QTest::newRow("proftpd") << int(RealFtpServer::Proftpd);
    }

    // Upload, list, download and delete a tree, each well within the transfer time-out.
    void privateDataChannel()
    {
        QFETCH(int, kind);
        RealFtpServer server{RealFtpServer::Kind(kind)};
        QString error;
        QVERIFY2(server.Start(&error), qPrintable(error));
        FtpClient client(Settings(server));
        QVERIFY2(client.Connect(), qPrintable(client.LastError() + u"\n"_qs + server.Log()));
        QVERIFY(client.IsTlsActive());

        QByteArray payload(200 * 1024 + 5, Qt::Uninitialized);
        // The pattern repeats every 251 bytes. As 251 is prime, it does not line up with block
        // sizes that are powers of two, so a lost or swapped block changes the content.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 7 % 251);
        // The outer folder has to exist before the inner one can be made in it.
        QVERIFY2(client.MakeDirectory(u"set"_qs), qPrintable(client.LastError()));
        QVERIFY2(client.MakeDirectory(u"set/deep"_qs), qPrintable(client.LastError()));
        QElapsedTimer clock;
        // The clock covers both uploads, the listing and the download together, so even one wait
        // of 10 s breaks the limit.
        clock.start();
        for (const QString &name : {u"set/a.bin"_qs, u"set/deep/b.bin"_qs}) {
            QBuffer source;
            source.setData(payload);
            source.open(QIODevice::ReadOnly);
            QVERIFY2(client.Upload(&source, name), qPrintable(client.LastError() + u"\n"_qs + server.Log()));
        }
        QFile stored(server.HomePath(u"set/a.bin"_qs));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), payload);

        QList<FtpEntry> entries;
        QVERIFY2(client.List(&entries, u"set"_qs), qPrintable(client.LastError()));
        QStringList names;
        for (const FtpEntry &e : entries)
            names << e.name;
        // The order of a listing is up to the server, so the names are sorted before they are
        // compared.
        names.sort();
        QCOMPARE(names, (QStringList{u"a.bin"_qs, u"deep"_qs}));

        QByteArray back;
        QBuffer target(&back);
        target.open(QIODevice::WriteOnly);
        QVERIFY2(client.Download(u"set/a.bin"_qs, &target), qPrintable(client.LastError()));
        QCOMPARE(back, payload);
        QVERIFY2(clock.elapsed() < 8000, "a transfer waited for its time-out");
        client.Disconnect();

        // The FTP object deletes the tree. Neither server runs in a changed root here: remote paths
        // are the machine's.
        TFTPAddress a;
        a.Host = u"127.0.0.1"_qs;
        a.Port = server.Port();
        a.UserName = server.User();
        // The address holds the password in encrypted form, unlike FtpSettings, which takes it as
        // it is.
        a.Password = EncryptPassword(server.Password());
        const QString home = QDir::cleanPath(server.HomePath());
        a.WorkingDirectory = home;
        a.Passive = true;
        // These three fields and the root certificate ask for the same kind of session as Settings
        // does for FtpClient.
        a.TLSMode = 1;
        a.AuthenticationType = 1;
        a.DataProtection = 1;
        a.RootCertificate = server.Root();
        TFTPParameters p;
        p.Texts = m_texts.get();
        TFTP ftp(p);
        QStringList errors;
        // Only messages marked as errors are kept; the deletion must finish without one.
        ftp.SetLogSink([&](const QString &text, bool isError, bool) {
            if (isError)
                errors << text;
        });
        clock.restart();
        // The lists are nested: the location is an item of an inner list, and that list as text is
        // the single item of the outer one.
        ftp.DeleteBackups(a.EncodeAddress(), ToCommaText({ToCommaText({MakeLocationItem(1, home + u"/set"_qs)})}));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        // The count covers the two files, a.bin and deep/b.bin, and not the folders "set" and
        // "deep". That the folders are gone too is checked on the disk below.
        QCOMPARE(ftp.FileCounter(), 2);
        QVERIFY(!QFileInfo::exists(server.HomePath(u"set"_qs)));
        QVERIFY2(clock.elapsed() < 8000, "a listing waited for its time-out");
    }
};

QTEST_GUILESS_MAIN(TestFtpRealServers)
#include "tst_ftprealservers.moc"
