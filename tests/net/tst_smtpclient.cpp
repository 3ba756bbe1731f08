// The mail client against real local mail servers: exim4 and tests/support/peers/smtp_server.py.
#include "net/SmtpClient.h"

#include "support/EximPeer.h"
#include "support/PythonPeer.h"
#include "support/ThrowAwayCa.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace vw::net;

// The tests that talk to a peer follow one pattern: start it, take Settings(), change the fields
// under test, build the client from them, then compare what the client reports with what the
// server recorded. socketErrors and endlessReply open sockets of their own, because they need
// servers that misbehave; addressList needs no server.
class TestSmtpClient : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    ThrowAwayCa m_ca;
    // Raised before use, so the first file is record1.jsonl. The data rows run on one test object,
    // and a new number per start keeps a row from reading messages that an earlier row recorded.
    int m_run = 0;

    // Starts a server recording into a file of its own; extra arguments as the script takes them.
    bool StartServer(PythonPeer &peer, const QStringList &args, QString *record)
    {
        *record = m_dir.filePath(u"record%1.jsonl"_qs.arg(++m_run));
        QString error;
        // The caller's arguments follow --record. The reason for a failed start is printed here,
        // since callers see only false.
        if (!peer.Start(u"smtp_server.py"_qs, QStringList{u"--record"_qs, *record} + args, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }

    // Reads one JSON object per line. The piece after the last line break is blank and skipped, so
    // "a\nb\n" splits into three pieces and gives two messages. A file that cannot be opened gives
    // an empty list, the same as no mail, while a line that does not parse still counts, as an
    // empty object.
    static QList<QJsonObject> Received(const QString &record)
    {
        QList<QJsonObject> messages;
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return messages;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                messages << QJsonDocument::fromJson(line).object();
        return messages;
    }

    // The common starting point: no login is asked for and no certificate is named. Tests change
    // the returned settings before they construct the client.
    static SmtpSettings Settings(quint16 port)
    {
        SmtpSettings s;
        s.host = u"127.0.0.1"_qs;
        s.port = port;
        s.heloName = u"tester.example"_qs;
        s.mailer = u"Vaultwyn 5.3 Server"_qs;
        s.connectTimeoutMs = 10000;
        s.readTimeoutMs = 10000;
        return s;
    }

    // messageAsReceived compares the sender and subject literally, so a change here must be made
    // there too.
    static SmtpMessage Message()
    {
        SmtpMessage m;
        m.senderName = u"Vaultwyn 5.3 Server"_qs;
        m.senderAddress = u"backup@example.com"_qs;
        m.recipients = u"ops@example.com"_qs;
        m.subject = u"Test mail"_qs;
        m.body = u"One line."_qs;
        return m;
    }

private slots:
    // Qt Test runs this before the other tests and runs none of them if it fails, so they can rely
    // on the certificate files.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(m_ca.Make(m_dir.path(), &error), qPrintable(error));
    }

    void greetingWord_data()
    {
        QTest::addColumn<bool>("ehlo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("EHLO") << true << u"EHLO"_qs;
        QTest::newRow("HELO") << false << u"HELO"_qs;
    }
    void greetingWord()
    {
        QFETCH(bool, ehlo);
        QFETCH(QString, expected);
        PythonPeer peer;
        QString record;
        QVERIFY(StartServer(peer, {}, &record));
        SmtpSettings s = Settings(peer.Port());
        s.useEhlo = ehlo;
        SmtpClient client(s);
        QVERIFY2(client.Connect(), qPrintable(client.LastError()));
        QVERIFY2(client.Send(Message()), qPrintable(client.LastError()));
        // The record is read once, without waiting, so the test counts on the server having
        // written the line by the time Send() returns.
        const QList<QJsonObject> got = Received(record);
        // QCOMPARE leaves the test on a mismatch, so got[0] is not reached with an empty list.
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0][u"greeting"].toString(), expected);
        QCOMPARE(got[0][u"helo_name"].toString(), u"tester.example"_qs);
    }

    // What the server received: envelope, headers and the one-line body; with and without
    // pipelining (the server offers it), so the batched replies are read in step.
    void messageAsReceived_data()
    {
        QTest::addColumn<bool>("pipelining");
        QTest::newRow("one by one") << false;
        QTest::newRow("pipelined") << true;
    }
    void messageAsReceived()
    {
        QFETCH(bool, pipelining);
        PythonPeer peer;
        QString record;
        QVERIFY(StartServer(peer, {u"--pipelining"_qs}, &record));
        SmtpSettings s = Settings(peer.Port());
        s.pipelining = pipelining;
        SmtpClient client(s);
        QVERIFY2(client.Connect(), qPrintable(client.LastError()));
        // Without this check the pipelined row could pass against a server that never offered the
        // extension.
        QVERIFY(client.Extensions().contains(u"PIPELINING"_qs));
        SmtpMessage m = Message();
        // Covers a named address, a bare one and a quoted name, with both separators. The comma
        // inside "Last, First" must not split the entry: three recipients are expected, not four.
        m.recipients = u"Ops Team <ops@example.com>; night@example.com, \"Last, First\" <lf@example.com>"_qs;
        // In SMTP a line holding a single dot ends the message, so a sender doubles a leading dot
        // and the receiver removes one. The record must show exactly one dot again.
        m.body = u".a line starting with a dot"_qs;
        QVERIFY2(client.Send(m), qPrintable(client.LastError()));
        // A second message on the same session.
        QVERIFY2(client.Send(Message()), qPrintable(client.LastError()));

        const QList<QJsonObject> got = Received(record);
        // One record per Send(): the first message must leave the session ready for another.
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0][u"mail_from"].toString(), u"backup@example.com"_qs);
        QCOMPARE(got[0][u"rcpt_tos"].toArray().toVariantList(),
                 QVariantList({u"ops@example.com"_qs, u"night@example.com"_qs, u"lf@example.com"_qs}));
        const QString content = got[0][u"content"].toString();
        // The display name has to be in quotes because the dot in "5.3" is not allowed in an
        // unquoted one.
        QVERIFY2(content.contains(u"From: \"Vaultwyn 5.3 Server\" <backup@example.com>\r\n"_qs), qPrintable(content));
        QVERIFY2(content.contains(u"Subject: Test mail\r\n"_qs), qPrintable(content));
        QVERIFY2(content.contains(u"X-Mailer: Vaultwyn 5.3 Server\r\n"_qs), qPrintable(content));
        QVERIFY2(content.contains(u"\"Last, First\" <lf@example.com>"_qs), qPrintable(content));
        // The blank line ends the headers. Matching at the end also proves that nothing follows
        // the body.
        QVERIFY2(content.endsWith(u"\r\n\r\n.a line starting with a dot\r\n"_qs), qPrintable(content));
        // Recipients of the first message must not carry over into the second.
        QCOMPARE(got[1][u"rcpt_tos"].toArray().toVariantList(), QVariantList({u"ops@example.com"_qs}));
    }

    // The best offered method is used; a wrong password is refused with the server's reply.
    void login_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("used");   // empty: refused
        // CRAM-MD5 is offered last and still chosen, so the client goes by its own ranking and not
        // by the server's order. With the next two rows the ranking is CRAM-MD5, LOGIN, PLAIN.
        QTest::newRow("all three") << u"PLAIN,LOGIN,CRAM-MD5"_qs << u"s3cret"_qs << u"CRAM-MD5"_qs;
        QTest::newRow("login and plain") << u"PLAIN,LOGIN"_qs << u"s3cret"_qs << u"LOGIN"_qs;
        QTest::newRow("plain only") << u"PLAIN"_qs << u"s3cret"_qs << u"PLAIN"_qs;
        QTest::newRow("cram-md5 refused") << u"PLAIN,LOGIN,CRAM-MD5"_qs << u"wrong"_qs << QString();
        QTest::newRow("login refused") << u"LOGIN"_qs << u"wrong"_qs << QString();
        QTest::newRow("plain refused") << u"PLAIN"_qs << u"wrong"_qs << QString();
    }
    void login()
    {
        QFETCH(QString, offered);
        QFETCH(QString, password);
        QFETCH(QString, used);
        PythonPeer peer;
        QString record;
        // The certificate is needed even though TLS is not the subject here: the client gives its
        // password only to a verified server, as protectionRule shows.
        QVERIFY(StartServer(peer, {u"--user"_qs, u"mailer"_qs, u"--password"_qs, u"s3cret"_qs, u"--mechanisms"_qs,
                                   offered, u"--cert"_qs, m_ca.serverCert, u"--key"_qs, m_ca.serverKey}, &record));
        SmtpSettings s = Settings(peer.Port());
        s.authenticate = true;
        s.user = u"mailer"_qs;
        s.password = password;
        s.extraCaCertificates = m_ca.Authority();
        SmtpClient client(s);
        const bool ok = client.Connect();
        // Checked before the result, so it holds for the refused rows too: a login the server
        // rejects leaves the session marked as verified, unlike a password that was withheld.
        QVERIFY(client.IsTlsVerified());
        if (used.isEmpty()) {
            QVERIFY(!ok);
            // Login is part of Connect(), so a wrong password already fails there. 535 is the SMTP
            // reply for rejected credentials.
            QVERIFY2(client.LastError().startsWith(u"535"_qs), qPrintable(client.LastError()));
            return;
        }
        QVERIFY2(ok, qPrintable(client.LastError()));
        QCOMPARE(client.AuthMethodUsed(), used);
        QVERIFY2(client.Send(Message()), qPrintable(client.LastError()));
        const QList<QJsonObject> got = Received(record);
        QCOMPARE(got.size(), 1);
        // The method as the server saw it, against the client's own account above.
        QCOMPARE(got[0][u"auth"].toString(), used);
    }

    // A server that wants a login refuses mail from a client that does not log in.
    void loginRequired()
    {
        PythonPeer peer;
        QString record;
        QVERIFY(StartServer(peer, {u"--user"_qs, u"mailer"_qs, u"--password"_qs, u"s3cret"_qs}, &record));
        SmtpClient client(Settings(peer.Port()));
        // Connecting succeeds, because without a login the client has nothing to be refused yet;
        // the 530 comes only when mail is sent.
        QVERIFY2(client.Connect(), qPrintable(client.LastError()));
        QVERIFY(!client.Send(Message()));
        QVERIFY2(client.LastError().startsWith(u"530"_qs), qPrintable(client.LastError()));
        QVERIFY(Received(record).isEmpty());
    }

    // The protection rule against a real mail server (exim4): a password only over STARTTLS
    // with a verified certificate (trusted here through the root certificate file); without
    // a login, an unverifiable server is used unverified and one without STARTTLS in the clear.
    void protectionRule_data()
    {
        QTest::addColumn<bool>("startTls");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("login");
        QTest::addColumn<int>("event");   // the rule's event
        QTest::addColumn<bool>("sent");
        QTest::newRow("verified, password") << true << true << true << int(SmtpEvent::TlsStarted) << true;
        QTest::newRow("verified, no password") << true << true << false << int(SmtpEvent::TlsStarted) << true;
        QTest::newRow("unverifiable, password") << true << false << true << int(SmtpEvent::PasswordWithheld) << false;
        QTest::newRow("unverifiable, no password") << true << false << false << int(SmtpEvent::TlsUnverified) << true;
        QTest::newRow("no STARTTLS, password") << false << false << true << int(SmtpEvent::PasswordWithheld) << false;
        QTest::newRow("no STARTTLS, no password") << false << false << false << int(SmtpEvent::NoEncryption) << true;
    }
    void protectionRule()
    {
        QFETCH(bool, startTls);
        QFETCH(bool, trusted);
        QFETCH(bool, login);
        QFETCH(int, event);
        QFETCH(bool, sent);
        // Declared before the peer and therefore destroyed after it, so the folder outlasts the
        // server object that was started in it.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        EximPeer exim;
        EximPeer::Options o;
        o.startTls = startTls;
        o.certificate = m_ca.serverCert;
        o.key = m_ca.serverKey;
        o.user = u"mailer"_qs;
        o.password = u"s3cret"_qs;
        QString error;
        QVERIFY2(exim.Start(folder.path(), o, &error), qPrintable(error));

        SmtpSettings s = Settings(exim.Port());
        // User and password are filled in for every row; this flag alone decides whether they may
        // be used.
        s.authenticate = login;
        s.user = u"mailer"_qs;
        s.password = u"s3cret"_qs;
        if (trusted)
            s.rootCertificate = m_ca.caCert;
        SmtpClient client(s);
        QList<int> events;
        QStringList commands;
        // Commands are kept apart, and replies and greetings dropped, so that events holds just
        // what the protection rule reports. The comparison below then also fails if the rule
        // reports twice.
        client.SetEventSink([&](SmtpEvent e, const QString &text) {
            if (e == SmtpEvent::Command)
                commands << text;
            else if (e != SmtpEvent::Reply && e != SmtpEvent::Greeting)
                events << int(e);
        });
        const bool ok = client.Connect() && client.Send(Message());
        QCOMPARE(events, QList<int>{event});
        QCOMPARE(ok, sent);
        // A withheld password ends the session: in "unverifiable, password" STARTTLS is offered
        // but sent is false, so TLS must no longer be active.
        QCOMPARE(client.IsTlsActive(), sent && startTls);
        // This works because no row sets trusted without startTls; such a row would need another
        // expectation.
        QCOMPARE(client.IsTlsVerified(), sent && trusted);
        // When the password is withheld, not even the AUTH command may go out.
        QCOMPARE(commands.join(u'\n').contains(u"AUTH"_qs), login && sent);
        if (!sent)
            QVERIFY2(client.LastError().contains(u"password is not sent"_qs), qPrintable(client.LastError()));

        // What the server saw: the message, over TLS or not, logged in or not.
        const QStringList queued = exim.Queued();
        QCOMPARE(queued.size(), sent ? 1 : 0);
        if (sent) {
            // The leading line break ties each match to the start of a line in the queued text.
            QCOMPARE(queued[0].contains(u"\n-tls_cipher "_qs), startTls);
            QCOMPARE(queued[0].contains(u"\n--auth_id mailer\n"_qs), login);
        }
    }

    // A root certificate file that cannot be read ends the session before any login.
    void unreadableRootCertificate()
    {
        PythonPeer peer;
        QString record;
        QVERIFY(StartServer(peer, {u"--cert"_qs, m_ca.serverCert, u"--key"_qs, m_ca.serverKey}, &record));
        SmtpSettings s = Settings(peer.Port());
        // No login is asked for here, and protectionRule shows that mail without one goes even to
        // an unverifiable server. A named root file that cannot be read must fail all the same.
        s.rootCertificate = m_dir.filePath(u"missing.pem"_qs);
        SmtpClient client(s);
        QVERIFY(!client.Connect());
        QVERIFY2(client.LastError().contains(u"missing.pem could not be read"_qs), qPrintable(client.LastError()));
    }

    void socketErrors()
    {
        // Nothing listens on a port just released.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closed = probe.serverPort();
        probe.close();
        SmtpClient refused(Settings(closed));
        QVERIFY(!refused.Connect());
        QVERIFY2(refused.LastError().contains(u"refused"_qs, Qt::CaseInsensitive), qPrintable(refused.LastError()));

        // A server that never greets: the cancel query ends the wait long before the read time-out.
        QTcpServer silent;
        // The system completes the connection from the listen queue although nobody accepts it, so
        // the client gets as far as waiting for a greeting.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        SmtpSettings s = Settings(silent.serverPort());
        // Ten minutes, so that only the cancel query can end the wait in reasonable time.
        s.readTimeoutMs = 600000;
        SmtpClient client(s);
        int polls = 0;
        // Answers no 20 times and yes from the 21st call on, so the client has to keep asking
        // while it waits.
        client.SetCancelQuery([&] { return ++polls > 20; });
        QVERIFY(!client.Connect());
        QCOMPARE(client.LastError(), u"Cancelled."_qs);

        // ... and without a cancel, the read time-out ends it.
        s.readTimeoutMs = 300;
        // A new client, so no cancel query is set; the silent server is still listening on the
        // same port.
        SmtpClient timed(s);
        QVERIFY(!timed.Connect());
        QVERIFY2(timed.LastError().contains(u"Timed out"_qs), qPrintable(timed.LastError()));
    }

    // A server that sends one endless multi-line reply: the client stops at the reply cap, long
    // before the read time-out, instead of collecting it.
    void endlessReply()
    {
        std::atomic_bool stop{false};
        // A plain socket server on its own thread keeps writing while the client reads.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0);
        // The address was bound with port 0, so the system chose one; it has to be read back for
        // the client.
        QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0);
        const quint16 port = ntohs(addr.sin_port);
        std::thread writer([&] {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            // A send that cannot go on gives up after a moment, so the stop flag is seen even
            // while the client holds the connection open without reading.
            const timeval wait{0, 100 * 1000};
            ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            // A hyphen after the code announces a further line, and the closing "220 " never
            // comes. Each line is 4 + 200 + 2 = 206 bytes.
            const QByteArray line = "220-" + QByteArray(200, 'x') + "\r\n";
            QElapsedTimer clock;
            clock.start();
            // The time limit lets the thread end by itself even if the stop flag were never set.
            while (!stop && clock.elapsed() < 20000) {
                // Without MSG_NOSIGNAL, writing after the client has closed would raise SIGPIPE
                // and end the whole test program.
                const ssize_t sent = ::send(c, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    break;
            }
            ::close(c);
        });
        SmtpSettings s = Settings(port);
        s.readTimeoutMs = 30000;
        // Results are kept here and checked only after the join. A failing QVERIFY returns at
        // once, and destroying a thread that has not been joined terminates the program.
        bool ok = true;
        QString error;
        qint64 elapsed = 0;
        {
            SmtpClient client(s);
            QElapsedTimer clock;
            clock.start();
            ok = client.Connect();
            elapsed = clock.elapsed();
            error = client.LastError();
        }
        // The flag ends the send loop, and the shutdown wakes an accept() that no client ever
        // reached. The descriptor is closed only after the join, as the thread may still be using
        // it.
        stop = true;
        ::shutdown(fd, SHUT_RDWR);
        writer.join();
        ::close(fd);
        QVERIFY(!ok);
        QCOMPARE(error, u"The server's reply is too long."_qs);
        // 15 s lies below the writer's 20 s and the 30 s read time-out, so neither of them can be
        // what ended the session.
        QVERIFY2(elapsed < 15000, qPrintable(u"%1 ms"_qs.arg(elapsed)));
    }

    void addressList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("addresses");   // empty: refused
        QTest::newRow("plain") << u"a@b.c"_qs << QStringList{u"a@b.c"_qs};
        // Blanks around an address are trimmed, and the empty entry after the last comma is
        // ignored.
        QTest::newRow("separators")
            << u" a@b.c ; d@e.f,g@h.i ,"_qs << QStringList{u"a@b.c"_qs, u"d@e.f"_qs, u"g@h.i"_qs};
        // The semicolon in the quoted name does not separate, and an address in angle brackets
        // needs no name.
        QTest::newRow("names") << u"Ann <a@b.c>, \"Doe; John\" <j@d.e>, <x@y.z>"_qs
                               << QStringList{u"a@b.c"_qs, u"j@d.e"_qs, u"x@y.z"_qs};
        QTest::newRow("empty") << u" , ; "_qs << QStringList();
        QTest::newRow("no at") << u"a@b.c, nobody"_qs << QStringList();
        QTest::newRow("unclosed") << u"Ann <a@b.c"_qs << QStringList();
        QTest::newRow("space inside") << u"a b@c.d"_qs << QStringList();
    }
    void addressList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, addresses);
        QList<MailAddress> parsed;
        QString error;
        const bool ok = ParseAddressList(text, &parsed, &error);
        // An empty expected list stands for refusal, so a successful parse to no addresses would
        // fail here.
        QCOMPARE(ok, !addresses.isEmpty());
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QStringList got;
        for (const MailAddress &a : parsed)
            got << a.address;
        QCOMPARE(got, addresses);
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
