// The FTP client against a real server (pyftpdlib) in each of its forms, through the test proxy
// for each logon method, and its parsers on their own.
#include "FtpPeers.h"
#include "net/FtpDeletion.h"
#include "support/ThrowAwayCa.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

using namespace vw::net;

// Each test slot with a matching _data slot runs once per row of that table, and the row's columns
// reach it through QFETCH and QTEST. The tests start their own server and client, so they can run
// alone or in another order. What they share is m_tls: its path goes to the servers that speak TLS
// and, through Settings, to the clients that are to know the authority.
class TestFtpClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tls;   // certificate authority and server certificate, made by the first TLS server

    // The generator starts from a fixed seed, so each call with the same size gives the same bytes
    // and a failure can be repeated. The values span the whole byte range, line ends and zero
    // bytes included, so a transfer that converts text would change the content.
    static QByteArray Payload(qsizetype size)
    {
        // The bytes may start uninitialized because the loop below writes each of them.
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator gen(7);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(gen.bounded(256));
        return bytes;
    }

private slots:
    void takeReply_data();
    void takeReply();
    void listLines_data();
    void listLines();
    void mlsdLines_data();
    void mlsdLines();
    void passiveReplies();

    void serverForms_data();
    void serverForms();
    void explicitTlsRefusedGoesOnInTheClear();
    void connectFailures_data();
    void connectFailures();
    void silentServerFailsWithinConnectTimeout();
    void emptyBannerAndMissingDirectory();
    void proxyMethods_data();
    void proxyMethods();
    void throttleOnlyWithLimit_data();
    void throttleOnlyWithLimit();
    void cancelDuringUpload();
    void tlsWithRelayingProxy();
    void hostileServers_data();
    void hostileServers();
    void deletionPlan_data();
    void deletionPlan();
};

// A code of 0 marks input that holds no complete reply. The rest column is what must still be in
// the buffer after the call, whether a reply was taken or not.
void TestFtpClient::takeReply_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("rest");
    // Only the first reply is taken; the second stays in the buffer for the next call.
    QTest::newRow("single") << QByteArray("220 Ready\r\n230 x\r\n") << 220 << u"Ready"_qs << QByteArray("230 x\r\n");
    QTest::newRow("empty text") << QByteArray("220 \r\n") << 220 << QString() << QByteArray();
    // A code with no space after it and a lone line feed still make a complete reply.
    QTest::newRow("bare code") << QByteArray("200\n") << 200 << QString() << QByteArray();
    // The reply ends at the line with the same code followed by a space. A line such as "230-more"
    // loses its code, while "  rules" has none and keeps its indentation; the lines are joined
    // with a plain line feed.
    QTest::newRow("multi-line") << QByteArray("230-Welcome\r\n  rules\r\n230-more\r\n230 End\r\n") << 230
                                << u"Welcome\n  rules\nmore\nEnd"_qs << QByteArray();
    // The inner line holds the same code but starts with a space, so it is text and does not end
    // the reply.
    QTest::newRow("other code inside") << QByteArray("211-Features\r\n 211 not the end\r\n211 End\r\n") << 211
                                       << u"Features\n 211 not the end\nEnd"_qs << QByteArray();
    // Without a line end nothing may be consumed, or the bytes that arrive later could not
    // complete the reply.
    QTest::newRow("incomplete line") << QByteArray("220 Rea") << 0 << QString() << QByteArray("220 Rea");
    // The first line is whole, but the closing line has no line end yet. Both must stay in the
    // buffer, since a reply is taken as a whole or not at all.
    QTest::newRow("incomplete multi-line") << QByteArray("230-a\r\n230 b") << 0 << QString()
                                           << QByteArray("230-a\r\n230 b");
    // Lines that do not start with a valid code are skipped and consumed. "022" is among them:
    // three digits are not enough when the first is 0.
    QTest::newRow("garbage first") << QByteArray("hello\r\nXYZ 1\r\n022 x\r\n550 No\r\n") << 550 << u"No"_qs << QByteArray();
}

void TestFtpClient::takeReply()
{
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QByteArray buffer = input;
    FtpReply reply;
    // The return value says whether a complete reply was found, which the table expresses as a
    // code other than 0.
    QCOMPARE(TakeReply(buffer, &reply), code != 0);
    // The buffer is compared in the failing rows too, where it must equal the input.
    QTEST(buffer, "rest");
    if (code) {
        QCOMPARE(reply.code, code);
        QTEST(reply.text, "text");
    }
}

// In rows with parsed false the remaining columns are only fillers, because listLines compares the
// entry's fields after a success only. A size of -1 stands for a size that the line does not give.
void TestFtpClient::listLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QDateTime>("modified");
    const QDateTime none;
    // The Unix rows carry a year instead of a time of day, so the expected dates do not depend on
    // the day the test runs. The time is then midnight.
    QTest::newRow("unix file, year") << u"-rw-r--r--   1 anna  staff   1234 Mar  5  2021 notes.txt"_qs << true
                                     << u"notes.txt"_qs << false << qint64(1234) << QDateTime(QDate(2021, 3, 5), QTime(0, 0));
    // With the group column missing, each later field moves one place to the left; 4096 must still
    // be found as the size, and not be taken for a group.
    QTest::newRow("unix folder, no group") << u"drwxr-xr-x 3 anna 4096 Jan 10  2020 backups"_qs << true
                                           << u"backups"_qs << true << qint64(4096)
                                           << QDateTime(QDate(2020, 1, 10), QTime(0, 0));
    // The owner and group are numbers like the size, so the first number in the line is not the
    // size. The two spaces in the name must survive, which rules out splitting the line at blanks
    // and joining it again.
    QTest::newRow("unix numeric owner, spaces in name") << u"-rw------- 1 1000 1000 7 Dec 24  2019 a  b c"_qs << true
                                                        << u"a  b c"_qs << false << qint64(7)
                                                        << QDateTime(QDate(2019, 12, 24), QTime(0, 0));
    // The name ends before the arrow and the link's target is dropped. A link is not reported as a
    // directory, even if it may point to one.
    QTest::newRow("unix link") << u"lrwxrwxrwx 1 root root 11 Feb  1  2022 latest -> backups/x"_qs << true
                               << u"latest"_qs << false << qint64(11) << QDateTime(QDate(2022, 2, 1), QTime(0, 0));
    // The parser passes the current folder on as an ordinary entry; leaving it out is up to the
    // callers, as PlanDeletion does.
    QTest::newRow("unix dot") << u"drwxr-xr-x 2 anna staff 4096 Jan 10  2020 ."_qs << true << u"."_qs << true
                              << qint64(4096) << QDateTime(QDate(2020, 1, 10), QTime(0, 0));
    // The month comes first and the two-digit year 24 means 2024. A folder shows <DIR> in place of
    // a size, hence -1.
    QTest::newRow("dos folder") << u"03-15-24  10:05AM       <DIR>          Backup 1"_qs << true << u"Backup 1"_qs
                                << true << qint64(-1) << QDateTime(QDate(2024, 3, 15), QTime(10, 5));
    // 12:30PM is half past twelve at noon, so 12 must not be added to the hour as it is for 1PM to
    // 11PM. The year may also have four digits.
    QTest::newRow("dos file pm") << u"12-01-1999  12:30PM            52341 data.zip"_qs << true << u"data.zip"_qs
                                 << false << qint64(52341) << QDateTime(QDate(1999, 12, 1), QTime(12, 30));
    QTest::newRow("total") << u"total 12"_qs << false << QString() << false << qint64(-1) << none;
    QTest::newRow("blank") << u"   "_qs << false << QString() << false << qint64(-1) << none;
    // All columns are there but nothing follows the last blank. An entry with an empty name must
    // not come out of this.
    QTest::newRow("no name") << u"-rw-r--r-- 1 a b 1 Mar  5  2021 "_qs << false << QString() << false << qint64(-1)
                             << none;
}

void TestFtpClient::listLines()
{
    QFETCH(QString, line);
    FtpEntry entry;
    QFETCH(bool, parsed);
    // The result is compared in all rows; the fields below are meaningful only when the line was
    // accepted.
    QCOMPARE(ParseListLine(line, &entry), parsed);
    if (parsed) {
        QTEST(entry.name, "name");
        QTEST(entry.directory, "directory");
        QTEST(entry.size, "size");
        QTEST(entry.modified, "modified");
    }
}

// Unlike those of listLines, the name, directory and size columns count in the rejected row as
// well: they are then the values of an untouched entry.
void TestFtpClient::mlsdLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<qint64>("size");
    QTest::newRow("file") << u"type=file;size=12;modify=20240102030405; report 1.txt"_qs << true << u"report 1.txt"_qs
                          << false << qint64(12);
    // Neither the fact names nor their values depend on case. The line has no size fact, so the
    // size stays -1.
    QTest::newRow("folder, upper case") << u"Type=DIR;Modify=20240102030405; sub"_qs << true << u"sub"_qs << true
                                        << qint64(-1);
    // The type cdir, the listed folder itself, counts as a directory and keeps its name ".".
    QTest::newRow("current folder") << u"type=cdir;perm=el; ."_qs << true << u"."_qs << true << qint64(-1);
    // A line that starts with the separating space has an empty list of facts and is still valid.
    QTest::newRow("no facts") << u" bare"_qs << true << u"bare"_qs << false << qint64(-1);
    // Without a space after the facts there is no name, so the line is rejected. The size must
    // stay -1 although the line says 3.
    QTest::newRow("no separator") << u"type=file;size=3"_qs << false << QString() << false << qint64(-1);
    // A negative size is ignored without rejecting the line, as the name is still usable.
    QTest::newRow("bad size") << u"type=file;size=-4; x"_qs << true << u"x"_qs << false << qint64(-1);
}

void TestFtpClient::mlsdLines()
{
    QFETCH(QString, line);
    FtpEntry entry;
    // The fields are compared after a failure too, so the parser must not leave a half-filled
    // entry behind.
    QTEST(ParseMlsdLine(line, &entry), "parsed");
    QTEST(entry.name, "name");
    QTEST(entry.directory, "directory");
    QTEST(entry.size, "size");
}

// The parsers get the reply's text without its code. A refused reply must return false, as the
// caller would otherwise connect to a wrong port.
void TestFtpClient::passiveReplies()
{
    QString host;
    quint16 port = 0;
    QVERIFY(ParsePassiveReply(u"Entering Passive Mode (127,0,0,1,195,80)."_qs, &host, &port));
    QCOMPARE(host, u"127.0.0.1"_qs);
    // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000.
    QCOMPARE(port, quint16(195 * 256 + 80));
    QVERIFY(ParsePassiveReply(u"=10,1,2,3,0,21"_qs, &host, &port));   // no parentheses
    // 300 does not fit in a byte.
    QVERIFY(!ParsePassiveReply(u"(127,0,0,1,300,1)"_qs, &host, &port));
    // Six valid numbers, but they give port 0, to which nothing can connect.
    QVERIFY(!ParsePassiveReply(u"(127,0,0,1,0,0)"_qs, &host, &port));
    // The address alone, without the two port numbers, is not enough.
    QVERIFY(!ParsePassiveReply(u"(127,0,0,1)"_qs, &host, &port));
    // The extended reply names only a port, and the data connection goes to the host of the
    // control connection.
    QVERIFY(ParseExtendedPassiveReply(u"Entering extended passive mode (|||6446|)"_qs, &port));
    QCOMPARE(port, quint16(6446));
    // The delimiter is whatever character the server chose, here an exclamation mark.
    QVERIFY(ParseExtendedPassiveReply(u"(!!!21!)"_qs, &port));
    // 70000 is above 65535 and must be refused, not cut down to 16 bits, which would give 4464.
    QVERIFY(!ParseExtendedPassiveReply(u"(|||70000|)"_qs, &port));
    // Only two delimiters stand before the port instead of three.
    QVERIFY(!ParseExtendedPassiveReply(u"(||6446|)"_qs, &port));
    // The closing delimiter is missing, so the number may have been cut short.
    QVERIFY(!ParseExtendedPassiveReply(u"(|||6446"_qs, &port));
}

// The rows vary the TLS form, the AUTH command, the protection of the data channel, the direction
// of the data connection, its commands (PASV and PORT, or EPSV and EPRT) and the listing command.
// They do not form a full product; each row mixes several settings. A tlsMode of 0 is plain, 1
// explicit, 2 implicit and 3 explicit with no way back to plain.
void TestFtpClient::serverForms_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("tlsMode");
    QTest::addColumn<int>("auth");
    QTest::addColumn<bool>("privateData");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("mlsd");
    const QStringList none;
    // With these options the server itself insists on TLS for the control and the data connection,
    // so the last row passes only if the client protects both.
    const QStringList required{u"--tls-required"_qs, u"--data-private-required"_qs};
    QTest::newRow("plain, passive, LIST") << u"plain"_qs << none << 0 << 4 << false << true << false << false;
    QTest::newRow("plain, active, LIST") << u"plain"_qs << none << 0 << 4 << false << false << false << false;
    QTest::newRow("plain, EPSV, MLSD") << u"plain"_qs << none << 0 << 4 << false << true << true << true;
    QTest::newRow("plain, EPRT, MLSD") << u"plain"_qs << none << 0 << 4 << false << false << true << true;
    QTest::newRow("explicit, automatic, private, passive") << u"explicit"_qs << none << 1 << 4 << true << true << false << false;
    QTest::newRow("explicit, AUTH SSL, clear, active") << u"explicit"_qs << none << 1 << 0 << false << false << false << true;
    QTest::newRow("explicit, AUTH TLS-C, private, active") << u"explicit"_qs << none << 1 << 2 << true << false << true << false;
    QTest::newRow("explicit, AUTH TLS-P, private, EPSV") << u"explicit"_qs << none << 1 << 3 << true << true << true << true;
    QTest::newRow("implicit, private, passive") << u"implicit"_qs << none << 2 << 4 << true << true << false << false;
    QTest::newRow("implicit, clear, active") << u"implicit"_qs << none << 2 << 4 << false << false << false << true;
    QTest::newRow("required, private required") << u"explicit"_qs << required << 3 << 1 << true << true << false << true;
}

void TestFtpClient::serverForms()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, options);
    QFETCH(int, tlsMode);
    FtpServerPeer server;
    // A plain server gets no certificate directory, and the client's settings then name no
    // authority.
    const QString tls = mode == u"plain"_qs ? QString() : m_tls.path();
    START_SERVER(server, mode, tls, options);

    FtpSettings s = server.Settings(tls);
    s.tlsMode = tlsMode;
    QFETCH(int, auth);
    s.authCommand = auth;
    QFETCH(bool, privateData);
    s.privateDataChannel = privateData;
    QFETCH(bool, passive);
    s.passive = passive;
    QFETCH(bool, extended);
    s.extendedDataPort = extended;
    QFETCH(bool, mlsd);
    s.machineListings = mlsd;
    s.nagle = !passive;   // both socket options in use across the table

    FtpClient client(s);
    QStringList events;
    // The sink records events in order, so the checks below also cover their sequence and repeated
    // or unexpected ones.
    client.SetEventSink([&](FtpEvent e, const QString &text) {
        if (e == FtpEvent::Banner)
            events << u"banner "_qs + text;
        else if (e == FtpEvent::LoggedIn)
            events << u"logged in"_qs;
        else if (e == FtpEvent::Disconnected)
            events << u"disconnected"_qs;
    });
    QVERIFY2(client.Connect(), qPrintable(client.LastError()));
    // Mode 1 could go on without TLS, but each server in this table that is used with it offers
    // TLS, so TLS must be active in all modes but 0.
    QCOMPARE(client.IsTlsActive(), tlsMode != 0);
    // The banner comes before the logon, each exactly once, and no disconnection was reported in
    // between.
    QCOMPARE(events, (QStringList{u"banner Test server ready."_qs, u"logged in"_qs}));

    // 300 * 1024 + 17 = 307217 bytes.
    const QByteArray payload = Payload(300 * 1024 + 17);   // several chunks and a partial one
    QVERIFY2(client.MakeDirectory(u"sub"_qs), qPrintable(client.LastError()));
    QBuffer source;
    source.setData(payload);
    source.open(QIODevice::ReadOnly);
    QVERIFY2(client.Upload(&source, u"sub/data.bin"_qs), qPrintable(client.LastError()));
    // The file is read from the server's disk and not through the client, so a fault that upload
    // and download have in common cannot cancel itself out.
    QFile stored(server.Path(u"sub/data.bin"_qs));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.size(), payload.size());
    QCOMPARE(stored.readAll(), payload);

    QList<FtpEntry> entries;
    QVERIFY2(client.List(&entries, u"sub"_qs), qPrintable(client.LastError()));
    // The listing must hold the uploaded file and nothing else.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].name, u"data.bin"_qs);
    QCOMPARE(entries[0].size, payload.size());
    QVERIFY(!entries[0].directory);

    QByteArray back;
    QBuffer target(&back);
    target.open(QIODevice::WriteOnly);
    QVERIFY2(client.Download(u"sub/data.bin"_qs, &target), qPrintable(client.LastError()));
    QCOMPARE(back, payload);

    // The following names are relative to the current folder. The order matters: the file must be
    // gone before the folder can be removed, and the client must be back in the parent for "sub"
    // to name that folder.
    QVERIFY2(client.ChangeDirectory(u"sub"_qs), qPrintable(client.LastError()));
    QCOMPARE(client.CurrentDirectory(), u"/sub"_qs);
    QVERIFY(client.Rename(u"data.bin"_qs, u"moved.bin"_qs));
    QCOMPARE(client.Size(u"moved.bin"_qs), payload.size());
    QVERIFY(client.DeleteFile(u"moved.bin"_qs));
    QVERIFY(client.ChangeToParent());
    QVERIFY(client.RemoveDirectory(u"sub"_qs));
    QVERIFY(!QFile::exists(server.Path(u"sub"_qs)));

    // An error carries the server's reply.
    QVERIFY(!client.DeleteFile(u"nothing.here"_qs));
    QVERIFY2(client.LastError().startsWith(u"550"_qs), qPrintable(client.LastError()));
    // A refused command is an error of that command only; the session stays usable.
    QVERIFY(client.IsConnected());

    client.Disconnect();
    QVERIFY(!client.IsConnected());
    // The disconnection is reported after the earlier events, by the time Disconnect returns.
    QCOMPARE(events.last(), u"disconnected"_qs);
}

// With tlsMode 1 a refused AUTH does not end the connection: the client reports TlsNotOffered and
// logs on without TLS. The same server with tlsMode 3 is a row of connectFailures and must fail.
void TestFtpClient::explicitTlsRefusedGoesOnInTheClear()
{
    FtpServerPeer server;
    START_SERVER(server, u"plain"_qs, QString());
    FtpSettings s = server.Settings();
    s.tlsMode = 1;
    FtpClient client(s);
    QString refusal;
    client.SetEventSink([&](FtpEvent e, const QString &text) {
        if (e == FtpEvent::TlsNotOffered)
            refusal = text;
    });
    QVERIFY2(client.Connect(), qPrintable(client.LastError()));
    QVERIFY(!client.IsTlsActive());
    // The event carries the server's reply, which for a refused command starts with a 5.
    QVERIFY2(refusal.startsWith(u"5"_qs), qPrintable(refusal));
    QList<FtpEntry> entries;
    // The listing needs a data connection, which must do without TLS as well.
    QVERIFY2(client.List(&entries), qPrintable(client.LastError()));
}

// An empty mode means that no server is started. The root column says whether the client is told
// the authority that signed the server's certificate. The error column tells the causes apart, so
// a connection that fails for another reason does not pass.
void TestFtpClient::connectFailures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("tlsMode");
    QTest::addColumn<bool>("root");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");   // a part of the error text
    const QStringList none;
    QTest::newRow("wrong password") << u"plain"_qs << none << 0 << false << u"wrong"_qs << u"530"_qs;
    // The same server is accepted with tlsMode 1 in explicitTlsRefusedGoesOnInTheClear; mode 3
    // makes the refusal an error.
    QTest::newRow("TLS required, server has none") << u"plain"_qs << none << 3 << false << u"secret"_qs
                                                   << u"refuses TLS"_qs;
    // The reverse case: the client never asks for TLS, and the server's refusal must reach the
    // error text.
    QTest::newRow("server requires TLS, client plain") << u"explicit"_qs << QStringList{u"--tls-required"_qs} << 0
                                                       << true << u"secret"_qs << u"550"_qs;
    // The certificate itself is in order, but without the root the client cannot trace it to a
    // known authority and must refuse it.
    QTest::newRow("unknown authority") << u"explicit"_qs << none << 1 << false << u"secret"_qs << u"certificate"_qs;
    QTest::newRow("implicit, unknown authority") << u"implicit"_qs << none << 2 << false << u"secret"_qs
                                                 << u"certificate"_qs;
    QTest::newRow("refused connection") << QString() << none << 0 << false << u"secret"_qs << u"refused"_qs;
}

void TestFtpClient::connectFailures()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, options);
    QFETCH(bool, root);
    FtpServerPeer server;
    FtpSettings s;
    if (mode.isEmpty()) {
        // A port that nobody listens on.
        QTcpServer probe;
        // Listening without a port number lets the system pick a free one. It must be read before
        // close, because a closed QTcpServer reports port 0.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        s = server.Settings();
        s.port = probe.serverPort();
        probe.close();
    } else {
        const QString tls = mode == u"plain"_qs ? QString() : m_tls.path();
        START_SERVER(server, mode, tls, options);
        // Without the directory the settings name no root certificate, which makes the two rows
        // with an unknown authority fail.
        s = server.Settings(root ? tls : QString());
    }
    QFETCH(int, tlsMode);
    s.tlsMode = tlsMode;
    QFETCH(QString, password);
    // This replaces the password the test server accepts; only the first row holds a different
    // one.
    s.password = password;
    FtpClient client(s);
    QVERIFY(!client.Connect());
    QVERIFY(!client.IsConnected());
    QFETCH(QString, error);
    QVERIFY2(client.LastError().contains(error, Qt::CaseInsensitive), qPrintable(client.LastError()));
}

void TestFtpClient::silentServerFailsWithinConnectTimeout()
{
    // The kernel completes the connection, but nobody ever greets.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // This peer is never started; it only supplies the usual settings, whose port is then
    // replaced.
    FtpServerPeer unused;
    FtpSettings s = unused.Settings();
    s.port = silent.serverPort();
    // The two time-outs lie far apart so that the elapsed time shows which one applied: about 0.6
    // s for the right one and 60 s for the other. The limit of 30 s between them leaves room for a
    // slow machine.
    s.connectTimeoutMs = 600;
    s.transferTimeoutMs = 60000;
    FtpClient client(s);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!client.Connect());
    QVERIFY2(clock.elapsed() < 30000, "the transfer time-out applied instead of the connect time-out");
    QVERIFY2(!client.LastError().isEmpty(), "no error text");
    QVERIFY(!client.IsConnected());
}

void TestFtpClient::emptyBannerAndMissingDirectory()
{
    FtpServerPeer server;
    // The option sets an empty banner, so the greeting is a code without text.
    START_SERVER(server, u"plain"_qs, QString(), QStringList{u"--banner="_qs});
    FtpClient client(server.Settings());
    QStringList banners;
    client.SetEventSink([&](FtpEvent e, const QString &text) {
        if (e == FtpEvent::Banner)
            banners << text;
    });
    QVERIFY2(client.Connect(), qPrintable(client.LastError()));
    // The list expected here has one empty string and is not an empty list: the event must be sent
    // even when there is no text.
    QCOMPARE(banners, QStringList{QString()});
    QVERIFY(!client.ChangeDirectory(u"/no/such/folder"_qs));
    QVERIFY2(client.LastError().startsWith(u"550"_qs), qPrintable(client.LastError()));
    QList<FtpEntry> entries;
    // A missing folder must be an error, not a successful listing with no entries.
    QVERIFY(!client.List(&entries, u"/no/such/folder"_qs));
    QVERIFY(client.IsConnected());
    // The failed change must not have altered the folder the client takes as current.
    QCOMPARE(client.CurrentDirectory(), u"/"_qs);
}

void TestFtpClient::proxyMethods_data()
{
    QTest::addColumn<int>("proxyMethod");
    QTest::addColumn<int>("clientMethod");
    QTest::addColumn<bool>("passive");
    // Client and proxy use the same method here. Odd methods run with passive and even ones with
    // active data connections, so 1 is passive and 2 is active.
    for (int m = 1; m <= 9; ++m)
        QTest::addRow("method %d", m) << m << m << (m % 2 == 1);
    // In this row and the next two the client logs on by another method than the proxy expects,
    // and proxyMethods then requires a failure. Without them a proxy that accepts any logon would
    // go unnoticed.
    QTest::newRow("OPEN proxy, SITE logon") << 2 << 3 << true;
    QTest::newRow("user pairs proxy, user@site logon") << 5 << 6 << true;
    QTest::newRow("host and firewall ID proxy, transparent logon") << 9 << 4 << true;
}

void TestFtpClient::proxyMethods()
{
    QFETCH(int, proxyMethod);
    QFETCH(int, clientMethod);
    FtpServerPeer server;
    // The server must be running first, because the proxy is given its port on the command line.
    START_SERVER(server, u"plain"_qs, QString());
    PythonPeer proxy;
    QString error;
    QVERIFY2(proxy.Start(u"ftp_proxy.py"_qs,
                         {u"--method"_qs, QString::number(proxyMethod), u"--upstream-port"_qs,
                          QString::number(server.Peer.Port()), u"--proxy-user"_qs, u"gate"_qs,
                          u"--proxy-password"_qs, u"gate pw"_qs},
                         &error),
             qPrintable(error));
    FtpSettings s = server.Settings();
    s.proxyType = clientMethod;
    s.proxyHost = u"127.0.0.1"_qs;
    s.proxyPort = proxy.Port();
    s.proxyUser = u"gate"_qs;
    // The blank in the password checks that it reaches the proxy in one piece.
    s.proxyPassword = u"gate pw"_qs;
    QFETCH(bool, passive);
    s.passive = passive || clientMethod == 1;   // an HTTP tunnel carries passive connections only
    FtpClient client(s);
    const bool connected = client.Connect();
    // With mismatched methods the connection must fail with a 530 reply and not hang or break off,
    // and there is nothing to transfer.
    if (proxyMethod != clientMethod) {
        QVERIFY(!connected);
        QVERIFY2(client.LastError().startsWith(u"530"_qs), qPrintable(client.LastError()));
        return;
    }
    QVERIFY2(connected, qPrintable(client.LastError() + u" / "_qs + proxy.Errors()));
    QBuffer source;
    source.setData("through the proxy");
    source.open(QIODevice::ReadOnly);
    // The logon uses only the control connection. The upload and the listing show that data
    // connections work by this route too, one in each direction.
    QVERIFY2(client.Upload(&source, u"via.txt"_qs), qPrintable(client.LastError()));
    QList<FtpEntry> entries;
    QVERIFY2(client.List(&entries), qPrintable(client.LastError()));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].name, u"via.txt"_qs);
    client.Disconnect();
}

void TestFtpClient::throttleOnlyWithLimit_data()
{
    QTest::addColumn<bool>("limit");
    QTest::addColumn<bool>("slow");
    QTest::newRow("no limit") << false << false;
    QTest::newRow("limit") << true << false;
    QTest::newRow("limit, slow mode") << true << true;
}

void TestFtpClient::throttleOnlyWithLimit()
{
    FtpServerPeer server;
    START_SERVER(server, u"plain"_qs, QString());
    FtpSettings s = server.Settings();
    QFETCH(bool, limit);
    QFETCH(bool, slow);
    s.limitSpeed = limit;
    // The rate is set in all rows, so in the row without a limit it must have no effect. It is 8
    // MiB/s, at which the 200 KiB below take about 25 ms.
    s.maxBitsPerSecond = 64 * 1024 * 1024;
    s.slowMode = slow;
    FtpClient client(s);
    QList<qint64> progress;
    client.SetProgressSink([&](qint64 done, qint64) { progress << done; });
    QVERIFY2(client.Connect(), qPrintable(client.LastError()));
    const QByteArray payload = Payload(200 * 1024);
    QBuffer source;
    source.setData(payload);
    source.open(QIODevice::ReadOnly);
    QVERIFY2(client.Upload(&source, u"t.bin"_qs), qPrintable(client.LastError()));
    // The throttle must be there exactly when a limit is set, so that an unlimited transfer does
    // not go through it.
    QCOMPARE(client.ThrottleAttached(), limit);
    QVERIFY(!progress.isEmpty());
    // The last report must be the full 204800 bytes; a count that stops one chunk short would
    // leave a progress display unfinished.
    QCOMPARE(progress.last(), payload.size());
    QCOMPARE(QFileInfo(server.Path(u"t.bin"_qs)).size(), payload.size());
}

void TestFtpClient::cancelDuringUpload()
{
    FtpServerPeer server;
    START_SERVER(server, u"plain"_qs, QString());
    FtpSettings s = server.Settings();
    s.limitSpeed = true;
    // At this rate 2 MiB take about 8 seconds, so the cancel surely falls into the transfer.
    s.maxBitsPerSecond = 8 * 256 * 1024;   // 256 KiB/s: the upload takes seconds
    FtpClient client(s);
    // The first progress report above zero sets stop, which the cancel query then returns, so the
    // upload is cancelled after some data has gone out. Clearing armed later keeps progress
    // reports from setting stop again during the listing.
    bool stop = false, armed = true;
    client.SetCancelQuery([&] { return stop; });
    client.SetProgressSink([&](qint64 done, qint64) { stop = armed && done > 0; });
    QVERIFY2(client.Connect(), qPrintable(client.LastError()));
    QBuffer source;
    source.setData(Payload(2 * 1024 * 1024));
    source.open(QIODevice::ReadOnly);
    QVERIFY(!client.Upload(&source, u"big.bin"_qs));
    QVERIFY2(client.LastError().contains(u"Cancel"_qs), qPrintable(client.LastError()));
    // The file on the server must be incomplete, which shows that the upload was cut off and not
    // merely reported as cancelled.
    QVERIFY(QFileInfo(server.Path(u"big.bin"_qs)).size() < source.size());
    // The server takes the abort: the session survives it and goes on.
    stop = armed = false;
    QVERIFY2(client.IsConnected(), "the session did not survive the abort");
    QList<FtpEntry> entries;
    QVERIFY2(client.List(&entries), qPrintable(client.LastError()));
    // The part that was sent stays on the server under its name; cancelling does not delete it.
    QVERIFY(std::any_of(entries.cbegin(), entries.cend(), [](const FtpEntry &e) { return e.name == u"big.bin"_qs; }));
}

// Explicit TLS through a proxy that relays the control connection: the TLS peer is the proxy, and
// its certificate (made for 127.0.0.1 only) is checked against the proxy's name, not the server's.
void TestFtpClient::tlsWithRelayingProxy()
{
    FtpServerPeer server;
    // The server itself has no TLS, so the session can only be encrypted between client and proxy.
    START_SERVER(server, u"plain"_qs, QString());
    // This authority is separate from the one in m_tls, since the proxy needs the certificate and
    // key files by name.
    QTemporaryDir tls;
    ThrowAwayCa ca;
    QString error;
    QVERIFY2(ca.Make(tls.path(), &error), qPrintable(error));
    PythonPeer proxy;
    QVERIFY2(proxy.Start(u"ftp_proxy.py"_qs,
                         {u"--method"_qs, u"6"_qs, u"--upstream-port"_qs, QString::number(server.Peer.Port()),
                          u"--site"_qs, u"localhost"_qs, u"--cert"_qs, ca.serverCert, u"--key"_qs, ca.serverKey},
                         &error),
             qPrintable(error));
    FtpSettings s = server.Settings();
    // The server's name must differ from the proxy's. The certificate does not hold "localhost",
    // so a client that checked it against the server's name would fail here.
    s.host = u"localhost"_qs;
    s.proxyType = 6;
    s.proxyHost = u"127.0.0.1"_qs;
    s.proxyPort = proxy.Port();
    // Mode 3 turns a refused TLS into an error, so the test cannot pass by going on in the clear.
    s.tlsMode = 3;
    s.authCommand = 1;
    s.rootCertificate = ca.caCert;
    FtpClient client(s);
    QVERIFY2(client.Connect(), qPrintable(client.LastError() + u" / "_qs + proxy.Errors()));
    QVERIFY(client.IsTlsActive());
    QBuffer source;
    source.setData("through a TLS proxy");
    source.open(QIODevice::ReadOnly);
    QVERIFY2(client.Upload(&source, u"tls.txt"_qs), qPrintable(client.LastError()));
    QList<FtpEntry> entries;
    QVERIFY2(client.List(&entries), qPrintable(client.LastError()));
    QCOMPARE(entries.size(), 1);
    client.Disconnect();

    // The same proxy named by a name its certificate does not hold fails.
    s.proxyHost = u"localhost"_qs;
    // Only the proxy's name differs from the first client's settings, so the failure must come
    // from the name check.
    FtpClient wrongName(s);
    QVERIFY(!wrongName.Connect());
    QVERIFY2(wrongName.LastError().contains(u"host name"_qs, Qt::CaseInsensitive), qPrintable(wrongName.LastError()));
}

// Servers that send what they like: nothing they send may take the data elsewhere or make the
// client buffer without end.
void TestFtpClient::hostileServers_data()
{
    // The lists column counts only where connects is true. An empty error means that none is
    // expected.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<bool>("lists");
    QTest::addColumn<QString>("error");
    // The client must ignore the address in the reply and connect to the host it already talks to,
    // so the listing succeeds.
    QTest::newRow("PASV names another host") << u"pasv-elsewhere"_qs << true << true << QString();
    // The greeting is a single line that never ends, so the limit on a line's length must stop it.
    QTest::newRow("greeting without line end") << u"endless-greeting"_qs << false << false
                                               << u"line of the server's reply is longer than"_qs;
    // Here each line may be short; the limit on the whole reply must stop it.
    QTest::newRow("multi-line reply without end") << u"endless-reply"_qs << false << false
                                                  << u"reply is longer than"_qs;
    // Logon works, and the limit on the data of a listing must end the call.
    QTest::newRow("listing without end") << u"endless-list"_qs << true << false << u"listing of"_qs;
}

void TestFtpClient::hostileServers()
{
    QFETCH(QString, scenario);
    PythonPeer server;
    QString startError;
    QVERIFY2(server.Start(u"ftp_hostile.py"_qs, {u"--scenario"_qs, scenario}, &startError), qPrintable(startError));
    FtpServerPeer unused;
    FtpSettings s = unused.Settings();
    s.port = server.Port();
    // Both time-outs are above the 15 s checked below, so a call that only ended by a time-out
    // fails the test.
    s.transferTimeoutMs = 20000;
    s.connectTimeoutMs = 20000;
    FtpClient client(s);
    QElapsedTimer clock;
    clock.start();
    QFETCH(bool, connects);
    QCOMPARE(client.Connect(), connects);
    QList<FtpEntry> entries;
    QFETCH(bool, lists);
    if (connects)
        QCOMPARE(client.List(&entries), lists);
    QFETCH(QString, error);
    if (!error.isEmpty())
        QVERIFY2(client.LastError().contains(error), qPrintable(client.LastError()));
    QVERIFY2(clock.elapsed() < 15000, "the cap was not what ended the call");
    if (lists) {
        // The server's output comes from another process and may arrive after List has returned,
        // so the check below waits for it.
        QCOMPARE(entries.size(), 1);
        // The data connection went to the server the client is connected to.
        QTRY_COMPARE_WITH_TIMEOUT(server.Lines().filter(u"DATA"_qs), QStringList{u"DATA 127.0.0.1"_qs}, 5000);
    }
}

// How a folder's listing is used for deleting it: no entry whose name could reach another folder or
// another command, and no folder entered that may be a link.
void TestFtpClient::deletionPlan_data()
{
    QTest::addColumn<QStringList>("mlsd");       // "d name", "l name" or "f name"; empty: a LIST listing
    QTest::addColumn<QStringList>("list");       // the same folder by LIST; "-": the LIST failed
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("refused");
    // "." and ".." are dropped without a trace, while names with a path or a line end are reported
    // as refused: a line end would finish the command and start another one. The link goes to the
    // files, so it is deleted itself and never entered.
    QTest::newRow("names that are no plain names")
        << QStringList() << QStringList{u"d ."_qs, u"d .."_qs, u"f a"_qs, u"f /etc/passwd"_qs, u"d ../up"_qs,
                                        u"f x\ry"_qs, u"f x\ny"_qs, u"d sub"_qs, u"l link"_qs}
        << QStringList{u"a"_qs, u"link"_qs} << QStringList{u"sub"_qs} << QStringList()
        << QStringList{u"/etc/passwd"_qs, u"../up"_qs, u"x\ry"_qs, u"x\ny"_qs};
    // MLSD may report a link to a folder as a folder. LIST shows the difference, so "link" moves
    // to the links and only "real" may be entered.
    QTest::newRow("MLSD folder that LIST shows as a link")
        << QStringList{u"d real"_qs, u"d link"_qs, u"f file"_qs} << QStringList{u"d real"_qs, u"l link"_qs, u"f file"_qs}
        << QStringList{u"file"_qs} << QStringList{u"real"_qs} << QStringList{u"link"_qs} << QStringList();
    // When MLSD itself says link, that is enough: the entry is deleted like a file, although LIST
    // calls it a folder.
    QTest::newRow("MLSD link fact") << QStringList{u"l link"_qs} << QStringList{u"d link"_qs}
                                    << QStringList{u"link"_qs} << QStringList() << QStringList() << QStringList();
    // LIST may leave out hidden names. A folder it does not confirm may be a link, so it is not
    // entered.
    QTest::newRow("MLSD folder missing from LIST") << QStringList{u"d .hidden"_qs} << QStringList()
                                                   << QStringList() << QStringList() << QStringList{u".hidden"_qs}
                                                   << QStringList();
    // With no listing to compare, no folder is confirmed and "sub" is treated as a possible link.
    QTest::newRow("LIST cross-check failed") << QStringList{u"d sub"_qs} << QStringList{u"-"_qs} << QStringList()
                                             << QStringList() << QStringList{u"sub"_qs} << QStringList();
}

void TestFtpClient::deletionPlan()
{
    // The first letter sets the flags and the name starts at the third character: "d sub" gives a
    // directory named "sub". An "f" sets neither flag.
    const auto entries = [](const QStringList &lines) {
        QList<FtpEntry> list;
        for (const QString &l : lines) {
            FtpEntry e;
            e.name = l.mid(2);
            e.directory = l.startsWith(u'd');
            e.link = l.startsWith(u'l');
            list << e;
        }
        return list;
    };
    QFETCH(QStringList, mlsd);
    QFETCH(QStringList, list);
    const bool byMlsd = !mlsd.isEmpty();
    const QList<FtpEntry> cross = entries(list);
    const bool failed = list == QStringList{u"-"_qs};
    // The second listing is passed only when the first came from MLSD and the LIST worked. A null
    // pointer thus has two meanings, told apart by byMlsd: no check needed, or the check failed.
    const DeletionPlan plan = PlanDeletion(entries(byMlsd ? mlsd : list), byMlsd, byMlsd && !failed ? &cross : nullptr);
    QTEST(plan.files, "files");
    QTEST(plan.folders, "folders");
    QTEST(plan.links, "links");
    QTEST(plan.refused, "refused");
}

// The main function creates an application object without a GUI. The class is declared in this
// source file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
