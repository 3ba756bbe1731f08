// Deleting backups on an FTP server through TFTP, against a real server (pyftpdlib).
#include "FtpPeers.h"

#include "model/CommaText.h"
#include "model/FTPAddress.h"
#include "model/KesCommonW.h"
#include "model/KesEncrypt.h"
#include "model/TextFile.h"
#include "model/bmTranslator.h"
#include "net/FtpDeletion.h"
#include "net/TFTP.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

// The tests compare two views of a deletion: what is left on the server or which commands it
// received, and the messages TFTP passes to its log sink. Each message begins with its number, so
// the order of steps can be checked without depending on real wording.
class TestTFTP : public QObject
{
    Q_OBJECT

    QTemporaryDir m_program;
    // Built in initTestCase once the language files exist. Make() hands out the bare pointer, so
    // this must outlive the TFTP objects, which are local to the tests.
    std::unique_ptr<TTranslator> m_texts;

    struct Line
    {
        QString text;
        bool error, status;
    };

    // Messages whose text starts with their number, so that the log shows which one was used.
    void WriteMessages()
    {
        QStringList lines;
        const QList<std::pair<int, QString>> messages = {
            {401, u"%s"_qs}, {402, u"%s %d"_qs}, {403, u"%s %d"_qs}, {404, u"%s %d %s"_qs}, {405, u"%s"_qs},
            {408, u"%s"_qs}, {409, u"%s %s"_qs}, {413, u"%s"_qs}, {414, u"%s"_qs}, {432, u"%s"_qs},
            {433, u"%s %s"_qs}, {434, u"%s"_qs}, {435, u"%s"_qs}, {436, u"%s %s"_qs}, {437, u"%d"_qs},
            {438, u"%s"_qs}, {820, u"%s %s"_qs}, {821, u"%s"_qs}, {822, u"%s %d"_qs}};
        // arg(id) replaces both %1 at once, and the pattern goes in last: 402 gives "402=M402 %s
        // %d", where %s and %d are left for the program to fill.
        for (const auto &[id, pattern] : messages)
            lines << QStringLiteral("%1=M%1 %2").arg(id).arg(pattern);
        QDir(m_program.path()).mkpath(u"Languages"_qs);
        WriteTextFile(m_program.filePath(u"Languages/english.kms"_qs), lines);
        WriteTextFile(m_program.filePath(u"Languages/english.kui"_qs), QStringList{});
    }

    // Gives the encoded form that DeleteBackups() and SetDestination() take. The password has to
    // be encrypted before it goes into the address; mlsd chooses the listing command.
    static QString Address(const FtpServerPeer &server, const QString &workingDirectory, bool mlsd = false)
    {
        TFTPAddress a;
        a.Host = u"127.0.0.1"_qs;
        a.Port = server.Peer.Port();
        a.UserName = u"anna"_qs;
        a.Password = EncryptPassword(u"secret"_qs);
        a.WorkingDirectory = workingDirectory;
        a.Passive = true;
        a.UseMLIS = mlsd;
        return a.EncodeAddress();
    }

    // Creates missing parent folders as well. A failing QVERIFY returns only from this helper: the
    // test is marked as failed, but its caller carries on.
    static void MakeFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("backup data");
    }

    // Takes the text before the first space, so "M437 4" becomes "M437".
    static QStringList Numbers(const QList<Line> &log)
    {
        QStringList numbers;
        for (const Line &l : log)
            numbers << l.text.section(QLatin1Char(' '), 0, 0);
        return numbers;
    }

    // The sink keeps the pointer to the caller's list, so the list has to be declared before the
    // client and outlive it.
    std::unique_ptr<TFTP> Make(QList<Line> *log)
    {
        TFTPParameters p;
        p.Texts = m_texts.get();
        auto ftp = std::make_unique<TFTP>(p);
        ftp->SetLogSink([log](const QString &text, bool error, bool status) { log->append({text, error, status}); });
        return ftp;
    }

private slots:
    void initTestCase()
    {
        WriteMessages();
        m_texts = std::make_unique<TTranslator>(m_program.filePath(u"Languages/"_qs), m_program.path() + u"/"_qs);
    }

    void deleteBackups_data()
    {
        QTest::addColumn<bool>("mlsd");
        QTest::newRow("LIST with . and ..") << false;
        QTest::newRow("MLSD with . and ..") << true;
    }

    void deleteBackups()
    {
        QFETCH(bool, mlsd);
        FtpServerPeer server;
        // Makes the server list "." and ".." too, which a recursive deletion must not follow.
        START_SERVER(server, u"plain"_qs, QString(), QStringList{u"--dot-entries"_qs});
        MakeFile(server.Path(u"backups/set1/a.txt"_qs));
        MakeFile(server.Path(u"backups/set1/deep/b.txt"_qs));
        MakeFile(server.Path(u"backups/set1/deep/deeper/c.txt"_qs));
        QDir().mkpath(server.Path(u"backups/set1/empty"_qs));
        MakeFile(server.Path(u"backups/single.zip"_qs));
        MakeFile(server.Path(u"backups/kept.zip"_qs));

        // The comma texts are nested: one outer entry per backup, each a list of locations. 1
        // marks a folder, here with its full path; 0 marks a file, found in the working directory
        // /backups.
        const QString items = ToCommaText({ToCommaText({MakeLocationItem(1, u"/backups/set1"_qs)}),
                                           ToCommaText({MakeLocationItem(0, u"single.zip"_qs),
                                                        MakeLocationItem(0, u"missing.zip"_qs)})});
        QList<Line> log;
        auto ftp = Make(&log);
        ftp->DeleteBackups(Address(server, u"/backups"_qs, mlsd), items);

        QVERIFY(!QFileInfo::exists(server.Path(u"backups/set1"_qs)));
        QVERIFY(!QFileInfo::exists(server.Path(u"backups/single.zip"_qs)));
        QVERIFY(QFileInfo::exists(server.Path(u"backups/kept.zip"_qs)));
        // Only deleted files count: a.txt, b.txt, c.txt and single.zip. The folders and the
        // missing file do not.
        QCOMPARE(ftp->FileCounter(), 4);
        const QStringList numbers = Numbers(log);
        QCOMPARE(numbers.first(), u"M402"_qs);
        QCOMPARE(numbers.last(), u"M437"_qs);
        QCOMPARE(log.last().text, u"M437 4"_qs);
        QVERIFY(numbers.contains(u"M413"_qs));
        QVERIFY(numbers.contains(u"M405"_qs));
        // The folder: status-only 438 from the tree deletion, then the logged one.
        int logged438 = 0;
        for (const Line &l : log)
            if (l.text == u"M438 /backups/set1"_qs && !l.status)
                ++logged438;
        QCOMPARE(logged438, 1);
        // The missing file is one error; the other deletions went on.
        int errors = 0;
        for (const Line &l : log)
            if (l.error) {
                ++errors;
                // The message carries the name and then the server's own 550 reply.
                QVERIFY2(l.text.startsWith(u"M433 missing.zip 550"_qs), qPrintable(l.text));
            }
        QCOMPARE(errors, 1);
        // Had a dot entry been entered as a folder, its path would show up in a message as /./ or
        // /../.
        for (const Line &l : log)
            QVERIFY2(!l.text.contains(u"/./"_qs) && !l.text.contains(u"/../"_qs), qPrintable(l.text));
    }

    void unreachableHost()
    {
        // A port nobody listens on: refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        TFTPAddress a;
        a.Host = u"127.0.0.1"_qs;
        a.Port = probe.serverPort();
        a.ConnectionTimeout = 2000;
        // Closed only after the port has been read, since serverPort() gives 0 once the server no
        // longer listens.
        probe.close();
        QList<Line> log;
        auto ftp = Make(&log);
        ftp->DeleteBackups(a.EncodeAddress(), ToCommaText({ToCommaText({MakeLocationItem(0, u"x.zip"_qs)})}));
        // The attempt and its failure, nothing more: without a connection there is no attempt on
        // x.zip and no closing M437.
        QCOMPARE(log.size(), 2);
        QCOMPARE(Numbers(log), (QStringList{u"M402"_qs, u"M404"_qs}));
        QVERIFY(log[0].status && !log[0].error);
        QVERIFY(log[1].error);
        QVERIFY2(log[1].text.contains(u"refused"_qs, Qt::CaseInsensitive), qPrintable(log[1].text));
        QVERIFY(!ftp->IsConnected());
    }

    void cancelDuringTreeStillDisconnects()
    {
        FtpServerPeer server;
        START_SERVER(server, u"plain"_qs, QString());
        for (int i = 0; i < 6; ++i)
            MakeFile(server.Path(QStringLiteral("backups/set/f%1.txt").arg(i)));
        QList<Line> log;
        auto ftp = Make(&log);
        bool stop = false;
        ftp->SetCancelQuery([&] { return stop; });
        // Cancel once the first file is gone.
        ftp->SetLogSink([&](const QString &text, bool error, bool status) {
            // This sink replaces the one set by Make(), so it has to fill the log itself.
            log.append({text, error, status});
            // Once set, the flag stays set, whatever messages follow. M434 is logged during the
            // deletion, so the next cancel query already answers yes.
            stop = stop || text.startsWith(u"M434"_qs);
        });
        ftp->DeleteBackups(Address(server, u"/backups"_qs),
                           ToCommaText({ToCommaText({MakeLocationItem(1, u"/backups/set"_qs)}),
                                        ToCommaText({MakeLocationItem(0, u"later.zip"_qs)})}));
        QCOMPARE(ftp->FileCounter(), 1);
        // Six files less the one deleted. Only the number is checked, as the server decides the
        // order of the listing.
        QCOMPARE(QDir(server.Path(u"backups/set"_qs)).entryList(QDir::Files).size(), 5);
        const QStringList numbers = Numbers(log);
        QVERIFY2(numbers.contains(u"M405"_qs), qPrintable(numbers.join(u' ')));
        QVERIFY(!numbers.contains(u"M432"_qs) || !log.last().text.contains(u"later.zip"_qs));
        // Cancelling still ends with the count, and the second backup is not started.
        QCOMPARE(log.last().text, u"M437 1"_qs);
        QVERIFY(!ftp->IsConnected());
    }

    // A link to a folder outside the backup, which MLSD lists as a folder: the link goes, what it
    // points to stays.
    void mlsdLinkIsNotEntered()
    {
        FtpServerPeer server;
        START_SERVER(server, u"plain"_qs, QString());
        MakeFile(server.Path(u"keep/precious.txt"_qs));
        MakeFile(server.Path(u"backups/set/a.txt"_qs));
        // The link lies inside the backup and points to keep, outside it. Following it would
        // delete precious.txt.
        QVERIFY(QFile::link(server.Path(u"keep"_qs), server.Path(u"backups/set/link"_qs)));
        QList<Line> log;
        auto ftp = Make(&log);
        ftp->DeleteBackups(Address(server, u"/backups"_qs, true),
                           ToCommaText({ToCommaText({MakeLocationItem(1, u"/backups/set"_qs)})}));
        QVERIFY(QFileInfo::exists(server.Path(u"keep/precious.txt"_qs)));
        // A folder must be empty before it can be removed, so this also proves that the link
        // itself was deleted.
        QVERIFY(!QFileInfo::exists(server.Path(u"backups/set"_qs)));
        QVERIFY2(Numbers(log).contains(u"M821"_qs), qPrintable(Numbers(log).join(u' ')));
    }

    // Listings that name other folders, hold line breaks, or nest without end.
    void hostileListings_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("mlsd");
        QTest::newRow("names, LIST") << u"names"_qs << false;
        QTest::newRow("names, MLSD") << u"names"_qs << true;
        QTest::newRow("endless depth, LIST") << u"depth"_qs << false;
        QTest::newRow("endless depth, MLSD") << u"depth"_qs << true;
    }

    void hostileListings()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, mlsd);
        // A scripted peer, because a real server would not send such listings. It prints the
        // commands it receives, and Lines() returns them.
        PythonPeer server;
        QString error;
        QVERIFY2(server.Start(u"ftp_hostile.py"_qs, {u"--scenario"_qs, scenario}, &error), qPrintable(error));
        TFTPAddress a;
        a.Host = u"127.0.0.1"_qs;
        a.Port = server.Port();
        a.UserName = u"anna"_qs;
        a.Password = EncryptPassword(u"secret"_qs);
        a.WorkingDirectory = u"/"_qs;
        a.Passive = true;
        a.UseMLIS = mlsd;
        QList<Line> log;
        auto ftp = Make(&log);
        ftp->DeleteBackups(a.EncodeAddress(), ToCommaText({ToCommaText({MakeLocationItem(1, u"/b"_qs)})}));
        QCOMPARE(log.last().text.section(u' ', 0, 0), u"M437"_qs);
        QStringList changes;
        // The peer is another process, and its output may arrive after DeleteBackups() has
        // returned, so it is read again for up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!(changes = server.Lines().filter(u"CMD RMD /b"_qs)).isEmpty(), 5000);
        // Keeps only the commands that change something, in the order received: files before their
        // folder, /b/sub before /b.
        changes = server.Lines().filter(QRegularExpression(u"^CMD (DELE|RMD) "_qs));
        if (scenario == u"names"_qs) {
            // Only the plain names were deleted; the others were reported, "." and ".." silently skipped.
            QCOMPARE(changes, (QStringList{u"CMD DELE ok.txt"_qs, u"CMD DELE inner.txt"_qs, u"CMD RMD /b/sub"_qs,
                                           u"CMD RMD /b"_qs}));
            QStringList refused;
            for (const Line &l : log)
                if (l.text.startsWith(u"M820"_qs))
                    refused << l.text;
            // An absolute path, two ways upwards and a name with a line break. The break is logged
            // as a backslash and an r, so a name cannot start a log line of its own.
            QCOMPARE(refused, (QStringList{u"M820 /etc/passwd /b"_qs, u"M820 ../up.txt /b"_qs,
                                           u"M820 bad\\rname /b"_qs, u"M820 ../escape /b"_qs}));
            // Refusing the deletion is not enough: the client must not even change into such a
            // folder.
            for (const QString &cwd : server.Lines().filter(u"CMD CWD"_qs))
                QVERIFY2(!cwd.contains(u".."_qs) && !cwd.contains(u"etc"_qs), qPrintable(cwd));
        } else {
            // One folder per level down to the limit, then it stops.
            const int entered = int(server.Lines().filter(QRegularExpression(u"^CMD CWD /b(/sub)+$"_qs)).size());
            // Counts changes into /b/sub, /b/sub/sub and so on. The lower bound shows that the
            // limit was reached; the upper one allows up to three changes per level but no endless
            // descent.
            QVERIFY2(entered >= vw::net::MaxDeletionDepth && entered <= 3 * vw::net::MaxDeletionDepth,
                     qPrintable(QString::number(entered)));
            QVERIFY2(Numbers(log).contains(u"M822"_qs), qPrintable(Numbers(log).join(u' ')));
        }
    }

    void changeDirectoryFlags()
    {
        FtpServerPeer server;
        START_SERVER(server, u"plain"_qs, QString());
        QList<Line> log;
        auto ftp = Make(&log);
        QVERIFY(ftp->SetDestination(Address(server, u"/"_qs)));
        QVERIFY(ftp->Connect());
        // Drops the messages from connecting, so that the sizes and indexes below count from here.
        log.clear();
        // An empty path returns false without a message, even with both flags set.
        QVERIFY(!ftp->ChangeDirectory(QString(), true, true));
        QVERIFY(log.isEmpty());
        QVERIFY(!ftp->ChangeDirectory(u"/missing"_qs, false, true));
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].text.startsWith(u"M409 /missing 550"_qs));
        // With the flags false and true, a failed change is reported as status and not as an
        // error.
        QVERIFY(!log[0].error && log[0].status);
        QVERIFY(ftp->ChangeDirectory(u"/"_qs, true, false));
        // Index 1, because the M409 from the failed change is still in the log.
        QCOMPARE(log[1].text, u"M408 /"_qs);
        QVERIFY(!log[1].status);
        ftp->Disconnect();
        QVERIFY(!ftp->IsConnected());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestTFTP)
#include "tst_tftp.moc"
