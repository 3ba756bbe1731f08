// Backups the engine (a real process) sends to a real FTP server, and the FTP object deleting
// them again from what their records name.
#include "EngineTestSupport.h"

#include "model/FTPAddress.h"
#include "model/StoredPassword.h"
#include "model/bmTranslator.h"
#include "net/TFTP.h"
#include "engine/FtpDestination.h"
#include "net/FtpDeletion.h"
#include "support/PythonPeer.h"
#include "net/RealFtpServers.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

class TestEngineFtp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void backupsOnServer_data();
    void backupsOnServer();
    void unreachableServerFailsTheDestination();
    void secondRunDeletesFirstOnRealServer_data();
    void secondRunDeletesFirstOnRealServer();
    void deleteTreeStaysInItsFolder_data();
    void deleteTreeStaysInItsFolder();

private:
    QString Address(const QString &folder, int port = 0) const;
    // Remote absolute path -> the file in the server's home folder.
    QString Local(const QString &remote) const { return m_home.path() + remote; }

    QTemporaryDir m_home;
    PythonPeer m_server;
};

QString TestEngineFtp::Address(const QString &folder, int port) const
{
    TFTPAddress a;
    a.Host = u"127.0.0.1"_qs;
    a.Port = port ? port : m_server.Port();
    a.UserName = u"anna"_qs;
    a.Password = StorePassword(u"secret"_qs);
    a.WorkingDirectory = folder;
    a.Passive = true;
    return a.EncodeAddress();
}

void TestEngineFtp::initTestCase()
{
    QString error;
    QVERIFY2(m_server.Start(u"ftp_server.py"_qs, {u"--home"_qs, m_home.path()}, &error), qPrintable(error));
}

void TestEngineFtp::backupsOnServer_data()
{
    QTest::addColumn<bool>("separated");
    QTest::addColumn<int>("compress");
    QTest::newRow("copies") << false << 0;
    QTest::newRow("separated copies") << true << 0;
    QTest::newRow("archive") << false << 1;
    QTest::newRow("separated archive") << true << 1;
}

void TestEngineFtp::backupsOnServer()
{
    QFETCH(bool, separated);
    QFETCH(int, compress);
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    fx.WriteData(u"docs/sub/b.txt"_qs, QByteArray(300000, 'b'));
    QVERIFY(QFile::link(fx.Data(u"docs/a.txt"_qs), fx.Data(u"docs/link"_qs)));
    const QString folder = u"/backups/"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    auto task = fx.NewTask(u"Remote"_qs, {fx.Data(u"docs"_qs)}, QString());
    task->Destination = ToCommaText({MakeLocationItem(2, Address(folder))});
    task->SeparatedBackups = separated;
    task->Compress = compress;
    const QString id = fx.AddTask(std::move(task));

    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    ui.Post(CMD_BACKUPSELECTED, ToCommaText({id}));
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);

    // One record; its files are one entry naming what lies on the server.
    const QList<TBackup> history = historyOf(fx.DBFolder(), id);
    QCOMPARE(history.size(), 1);
    const TBackup &b = history.first();
    // Copies leave the link out (a server holds no links); an archive keeps it as an entry.
    QCOMPARE(b.EngineText, u"Remote"_qs);
    // The result is in the log: an error line when the backup is incomplete.
    const QString result = compress == 1 ? u"^ +\\S.* Task \"Remote\": 3 files, [^,]+ to ftp://anna:\\*@127\\.0\\.0\\.1:[0-9]+/backups/[a-z_]+$"_qs
                                         : u"^ERR.* Task \"Remote\": 2 files, [^,]+ to ftp://anna:\\*@127\\.0\\.0\\.1:[0-9]+/backups/[a-z_]+, incomplete \\(1 errors\\)$"_qs;
    QTRY_VERIFY2_WITH_TIMEOUT(!owner.logLines.filter(QRegularExpression(result)).isEmpty(), qPrintable(owner.logLines.join(u'\n')), Slow);
    const QStringList entries = FromCommaText(b.Files);
    QCOMPARE(entries.size(), 1);
    QStringList items = FromCommaText(entries.first());
    QVERIFY(!items.isEmpty());
    bool progressUploading = false;
    for (const QString &p : owner.progress)
        progressUploading = progressUploading || p.section(u'|', 2, 2) == u"4"_qs;
    QVERIFY(progressUploading);

    // What the server holds: nothing unfinished, and the files where the record says.
    const QStringList onServer = filesBelow(Local(folder));
    for (const QString &f : onServer)
        QVERIFY2(!f.contains(u".vwpart"_qs), qPrintable(f));
    QString root = Local(folder);
    if (separated) {
        QCOMPARE(items.size(), 1);
        int kind = -1;
        QString remote;
        ParseLocationItem(items.first(), kind, remote);
        QCOMPARE(kind, 1);
        QVERIFY(remote.startsWith(folder + u'/'));
        root = Local(remote);
        QVERIFY(QFileInfo(root).isDir());
    }
    if (compress == 1) {
        QVERIFY(QFileInfo::exists(root + u"/Backup.zip"_qs));
        if (!QStandardPaths::findExecutable(u"unzip"_qs).isEmpty()) {
            QProcess unzip;
            unzip.start(u"unzip"_qs, {u"-t"_qs, root + u"/Backup.zip"_qs});
            QVERIFY(unzip.waitForFinished(Slow));
            QCOMPARE(unzip.exitCode(), 0);
        }
    } else {
        QCOMPARE(readAll(root + u"/docs/a.txt"_qs), QByteArray("alpha"));
        QCOMPARE(readAll(root + u"/docs/sub/b.txt"_qs).size(), 300000);
        QVERIFY(!QFileInfo::exists(root + u"/docs/link"_qs));
    }
    if (!separated) {
        for (const QString &item : items) {
            int kind = -1;
            QString remote;
            ParseLocationItem(item, kind, remote);
            QCOMPARE(kind, 0);
            QVERIFY2(QFileInfo::exists(Local(remote)), qPrintable(remote));
        }
    }

    // The FTP object deletes exactly what the record names.
    // The English texts, as the interface reads them.
    QDir().mkpath(fx.ProgramFolder() + u"Languages"_qs);
    for (const QString &lang : {u"english.kui"_qs, u"english.kms"_qs})
        QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + lang, fx.ProgramFolder() + u"Languages/"_qs + lang);
    TTranslator texts(fx.ProgramFolder() + u"Languages/"_qs, fx.ProgramFolder());
    TFTPParameters p;
    p.Texts = &texts;
    TFTP ftp(p);
    QStringList errors;
    ftp.SetLogSink([&](const QString &text, bool isError, bool) {
        if (isError)
            errors << text;
    });
    int destinationKind = -1;
    QString address;
    ParseLocationItem(b.Destination, destinationKind, address);
    QCOMPARE(destinationKind, 2);
    ftp.DeleteBackups(address, b.Files);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    QCOMPARE(ftp.FileCounter(), qint64(compress == 1 ? 1 : 2)); // the archive, or both copies
    QVERIFY2(filesBelow(Local(folder)).isEmpty(), qPrintable(filesBelow(Local(folder)).join(u' ')));
}

void TestEngineFtp::unreachableServerFailsTheDestination()
{
    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    int closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    auto task = fx.NewTask(u"Nowhere"_qs, {fx.Data(u"docs"_qs)}, QString());
    task->Destination = ToCommaText({MakeLocationItem(2, Address(u"/x"_qs, closedPort))});
    const QString id = fx.AddTask(std::move(task));
    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    ui.Post(CMD_BACKUPSELECTED, ToCommaText({id}));
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    // Nothing is recorded, the log says why, and the password never shows.
    QVERIFY(historyOf(fx.DBFolder(), id).isEmpty());
    const QString log = owner.errorLines().join(u'\n');
    QVERIFY2(log.contains(u"Cannot connect to"_qs), qPrintable(log));
    QVERIFY(!log.contains(u"secret"_qs));
}

// Separated backups on vsftpd and proftpd with explicit TLS and a private data channel, one full
// copy kept: the second run lists the folder and deletes the first backup.
void TestEngineFtp::secondRunDeletesFirstOnRealServer_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("vsftpd") << int(RealFtpServer::Vsftpd);
    QTest::newRow("proftpd") << int(RealFtpServer::Proftpd);
}

void TestEngineFtp::secondRunDeletesFirstOnRealServer()
{
    QFETCH(int, kind);
    RealFtpServer server{RealFtpServer::Kind(kind)};
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    const QString folder = QDir::cleanPath(server.HomePath(u"backups"_qs));
    TFTPAddress a;
    a.Host = u"127.0.0.1"_qs;
    a.Port = server.Port();
    a.UserName = server.User();
    a.Password = StorePassword(server.Password());
    a.WorkingDirectory = folder;
    a.Passive = true;
    a.TLSMode = 1;
    a.AuthenticationType = 1;
    a.DataProtection = 1;
    a.RootCertificate = server.Root();

    TEngineFixture fx(true);
    fx.WriteData(u"docs/a.txt"_qs, "alpha");
    auto task = fx.NewTask(u"Kept once"_qs, {fx.Data(u"docs"_qs)}, QString());
    task->Destination = ToCommaText({MakeLocationItem(2, a.EncodeAddress())});
    task->SeparatedBackups = true;
    task->FullCopiesToKeep = 1;
    const QString id = fx.AddTask(std::move(task));
    TRecordingOwner owner;
    TInterfaceSide ui(true, &owner);
    QVERIFY(fx.StartEngine());
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
    for (int run = 1; run <= 2; ++run) {
        ui.Post(CMD_BACKUPSELECTED, ToCommaText({id}));
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), run, Slow);
    }
    QVERIFY2(owner.errorLines().isEmpty(), qPrintable(owner.errorLines().join(u'\n') + u"\n"_qs + server.Log()));
    QCOMPARE(historyOf(fx.DBFolder(), id).size(), 1);
    const QStringList left = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), 1);
    QCOMPARE(readAll(folder + u'/' + left.first() + u"/docs/a.txt"_qs), QByteArray("alpha"));
}

// Deleting an old backup on the server: a link to a folder that MLSD calls a folder is deleted, not
// entered; names from the listing that are no plain names are left alone; no endless descent.
void TestEngineFtp::deleteTreeStaysInItsFolder_data()
{
    QTest::addColumn<QString>("scenario");   // empty: the real server with a link
    QTest::newRow("link listed as folder") << QString();
    QTest::newRow("names") << u"names"_qs;
    QTest::newRow("endless depth") << u"depth"_qs;
}

void TestEngineFtp::deleteTreeStaysInItsFolder()
{
    QFETCH(QString, scenario);
    PythonPeer hostile;
    int port = 0;
    if (scenario.isEmpty()) {
        QDir().mkpath(Local(u"/keep"_qs));
        QFile precious(Local(u"/keep/precious.txt"_qs));
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.close();
        QDir().mkpath(Local(u"/b/old"_qs));
        QVERIFY(QFile::link(Local(u"/keep"_qs), Local(u"/b/old/link"_qs)));
    } else {
        QString error;
        QVERIFY2(hostile.Start(u"ftp_hostile.py"_qs, {u"--scenario"_qs, scenario}, &error), qPrintable(error));
        port = hostile.Port();
    }
    TFTPAddress a;
    QVERIFY(a.ParseAddress(Address(u"/"_qs, port)));
    a.UseMLIS = true;
    std::atomic_bool abort = false;
    vw::engine::TFtpDestination ftp(a.EncodeAddress(), {}, abort);
    QString error;
    QVERIFY2(ftp.Open(&error), qPrintable(error));
    const bool deleted = ftp.DeleteTree(u"/b"_qs, &error);
    const QStringList notes = ftp.TakeNotes();
    ftp.Close();
    if (scenario.isEmpty()) {
        QVERIFY2(deleted, qPrintable(error));
        QVERIFY(QFileInfo::exists(Local(u"/keep/precious.txt"_qs)));
        QVERIFY(!QFileInfo::exists(Local(u"/b"_qs)));
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().startsWith(u"/b/old/link is a link"_qs), qPrintable(notes.first()));
        return;
    }
    QVERIFY(!deleted);
    QTRY_VERIFY_WITH_TIMEOUT(!hostile.Lines().filter(u"CMD RMD /b"_qs).isEmpty(), 5000);
    const QStringList lines = hostile.Lines();
    if (scenario == u"names"_qs) {
        QCOMPARE(lines.filter(QRegularExpression(u"^CMD (DELE|RMD) "_qs)),
                 (QStringList{u"CMD DELE /b/ok.txt"_qs, u"CMD DELE /b/sub/inner.txt"_qs, u"CMD RMD /b/sub"_qs,
                              u"CMD RMD /b"_qs}));
        QVERIFY2(error.contains(u"no plain name"_qs), qPrintable(error));
    } else {
        const qsizetype removed = lines.filter(QRegularExpression(u"^CMD RMD /b(/sub)*$"_qs)).size();
        QCOMPARE(removed, qsizetype(vw::net::MaxDeletionDepth + 1));
        QVERIFY2(error.contains(u"levels deep"_qs), qPrintable(error));
    }
}

QTEST_MAIN(TestEngineFtp)
#include "tst_engine_ftp.moc"
