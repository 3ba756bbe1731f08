// The connection tester: its log, the mail test against a local mail server, and stopping a
// test that waits on the network when the window closes.

#include "model/CommaText.h"
#include "model/TextFile.h"
#include "options/interface_Tester.h"
#include "support/FormFixture.h"
#include "support/PythonPeer.h"
#include "support/ThrowAwayCa.h"
#include "support/ModalDriver.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Message N is "M<N>" followed by its placeholders, so a line shows its number and arguments.
QMap<QString, QString> Messages()
{
    // Tests compare log lines with these texts, so the right message number and the right
    // arguments are checked together, apart from any real wording.
    QMap<QString, QString> t;
    const QMap<int, QString> formats{{477, u" %s"_qs}, {478, u" %s %d"_qs}, {479, u" %s"_qs}, {481, u" %s"_qs},
                                     {483, u" %s"_qs}, {484, u" %s %s"_qs}, {487, u" %s %s"_qs}, {489, u" %s"_qs},
                                     {490, u" %s"_qs}, {491, u" %s"_qs}, {402, u" %s %d"_qs}, {408, u" %s"_qs},
                                     {409, u" %s %s"_qs}, {422, u" %s"_qs}, {423, u" %s %s"_qs}, {664, u" %s"_qs},
                                     {835, u" %s %s"_qs}, {836, u" %s"_qs}, {837, u" %s"_qs}};
    // An id without an entry in formats gets an empty string from value(). So 492 becomes the bare
    // "M492", while 836 becomes "M836 %s".
    for (int id : {402, 408, 409, 422, 423, 477, 478, 479, 480, 481, 482, 483, 484, 485, 486, 487, 489, 490, 491,
                   492, 664, 835, 836, 837})
        t.insert(QString::number(id), u"M"_qs + QString::number(id) + formats.value(id));
    return t;
}

// Builds the parameter string a form takes: the defaults below, changed by the overrides, written
// as key=value items and packed as comma text. QMap iterates in key order, so equal overrides give
// an equal string.
QString MailParameters(const QMap<QString, QString> &overrides)
{
    // The recipient list is comma text itself and is packed a second time with the other items, so
    // a reader has to unpack twice to get at the two addresses.
    QMap<QString, QString> v{{u"SMTP Sender"_qs, u"Sender name"_qs},
                             {u"SMTP Sender Address"_qs, u"backup@example.com"_qs},
                             {u"SMTP Host"_qs, u"127.0.0.1"_qs},
                             {u"SMTP Port"_qs, u"25"_qs},
                             {u"SMTP Destinatary"_qs, ToCommaText({u"Ops <ops@example.com>"_qs, u"night@example.com"_qs})},
                             {u"SMTP Authentication"_qs, u"FALSE"_qs},
                             {u"SMTP ID"_qs, u"mailer"_qs},
                             {u"SMTP Password"_qs, u"s3cret"_qs},
                             {u"SMTP Pipeline"_qs, u"false"_qs},
                             {u"SMTP Use Ehlo"_qs, u"TRUE"_qs},
                             {u"SMTP Helo Name"_qs, u"tester.example"_qs}};
    // operator[] replaces a default or adds a new key. "SMTP Root certificate" has no default and
    // gets in only this way.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        v[it.key()] = it.value();
    QStringList lines;
    for (auto it = v.begin(); it != v.end(); ++it)
        lines << it.key() + u'=' + it.value();
    return ToCommaText(lines);
}

// Empty parts are skipped, so an empty log gives an empty list and not a list holding one empty
// string. storedTimeoutAndClosing() relies on that.
QStringList LogLines(const Tform_Tester &form)
{
    return form.m_Log->toPlainText().split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// The tests share one fixture and one engine settings file. A test that depends on time-outs
// writes that file before it shows its form.
class TestTester : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFormFixture> m_fixture;
    QString m_settingsFile;
    // Numbers the server's record files, from mail1.jsonl on, so a data row can't read the mail of
    // an earlier row.
    int m_run = 0;
    // Holds the certificate files for the whole run. The folder is deleted with this object, and
    // the server and the mail test are given paths into it.
    QTemporaryDir m_caFolder;
    ThrowAwayCa m_ca;

    void WriteEngineSettings(int connectTimeout, int readTimeout)
    {
        QVERIFY(WriteTextFile(m_settingsFile, {u"Connection timeout=%1"_qs.arg(connectTimeout),
                                               u"Read timeout=%1"_qs.arg(readTimeout)}));
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<TFormFixture>(QMap<QString, QString>{}, Messages());
        // The log and window fonts differ in family and size, so logLines() can tell which setting
        // reached which widget.
        m_fixture->UISettings->FontNameLog = u"Log Face"_qs;
        m_fixture->UISettings->FontSizeLog = 13;
        m_fixture->UISettings->FontName = u"Window Face"_qs;
        m_fixture->UISettings->FontSize = 11;
        m_settingsFile = m_fixture->Path(u"Settings/engine.ini"_qs);
        QString error;
        // Qt Test runs initTestCase() before the data functions, and mailTest_data() puts the
        // certificate paths made here into its rows.
        QVERIFY2(m_ca.Make(m_caFolder.path(), &error), qPrintable(error));
    }
    void cleanupTestCase() { m_fixture.reset(); }

    // Lines: a prefix, a space and the text; errors red, the rest blue; log and window fonts.
    void logLines()
    {
        // The form is never shown here, so no connection test starts and the log holds just the
        // two lines added below.
        Tform_Tester form;
        form.AddLine(u"first"_qs, false);
        form.AddLine(u"second"_qs, true);
        QCOMPARE(LogLines(form), QStringList({u"    first"_qs, u"ERR second"_qs}));
        // A log line is one text block. Its first fragment starts at the prefix, so the colour is
        // checked from the start of the line.
        const QTextBlock first = form.m_Log->document()->firstBlock();
        QCOMPARE(first.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
        QCOMPARE(first.next().begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
        QVERIFY(form.m_Log->isReadOnly());
        QCOMPARE(form.m_Log->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(form.m_Log->font().family(), u"Log Face"_qs);
        QCOMPARE(form.m_Log->font().pointSize(), 13);
        QCOMPARE(form.font().family(), u"Window Face"_qs);
    }

    // The mail test against the local server: the lines written, and what the server received.
    void mailTest_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QStringList>("parameters");   // key=value overrides
        QTest::addColumn<QStringList>("lines");        // the log after the caption
        QTest::addColumn<QString>("greeting");         // what the server saw; empty: nothing received
        const QStringList login{u"--user"_qs, u"mailer"_qs, u"--password"_qs, u"s3cret"_qs};
        const QStringList tls{u"--cert"_qs, m_ca.serverCert, u"--key"_qs, m_ca.serverKey};
        const QString root = u"SMTP Root certificate="_qs + m_ca.caCert;
        // Expected first line of a session that stays in clear text. The rows whose server has a
        // certificate expect 837 in its place.
        const QString clear = u"    M836 127.0.0.1"_qs;
        QTest::newRow("EHLO") << QStringList() << QStringList() << QStringList{clear, u"    M492"_qs} << u"EHLO"_qs;
        QTest::newRow("HELO") << QStringList() << QStringList{u"SMTP Use Ehlo=false"_qs}
                              << QStringList{clear, u"    M492"_qs} << u"HELO"_qs;
        // Pipelining is switched on at both ends, in the server's arguments and in the setting.
        // The log and the greeting must be the same as without it.
        QTest::newRow("pipelined") << QStringList{u"--pipelining"_qs} << QStringList{u"SMTP Pipeline=True"_qs}
                                   << QStringList{clear, u"    M492"_qs} << u"EHLO"_qs;
        // The root certificate of the page makes the server verifiable, so the password may go.
        QTest::newRow("login, verified")
            << login + tls << QStringList{u"SMTP Authentication=TRUE"_qs, root}
            << QStringList{u"    M837 127.0.0.1"_qs, u"    M492"_qs} << u"EHLO"_qs;
        // The 837 line comes first, so the refusal happens after encryption is up. The server's
        // own reply is the argument of message 489, and no mail may be recorded.
        QTest::newRow("login refused")
            << login + tls << QStringList{u"SMTP Authentication=TRUE"_qs, u"SMTP Password=wrong"_qs, root}
            << QStringList{u"    M837 127.0.0.1"_qs, u"ERR M489 535 5.7.8 Authentication credentials invalid"_qs}
            << QString();
        // The server asks for a login but gets no certificate, so it can't offer STARTTLS. The
        // test has to give up before the password is sent.
        QTest::newRow("login, no encryption offered")
            << login << QStringList{u"SMTP Authentication=TRUE"_qs}
            << QStringList{u"ERR M664 127.0.0.1"_qs,
                           u"ERR M489 The server offers no encryption (STARTTLS), so the password is not sent."_qs}
            << QString();
        // This port replaces the real one. There is no 836 line, because the test ends on the bad
        // number before it reports a connection.
        QTest::newRow("port with a letter")
            << QStringList() << QStringList{u"SMTP Port=2x5"_qs}
            << QStringList{u"ERR M489 \"2x5\" is not a valid port number."_qs} << QString();
    }
    // Starts a fresh server for the row, runs the form until TestDone(), compares the whole log
    // and then reads what the server recorded.
    void mailTest()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(QStringList, parameters);
        QFETCH(QStringList, lines);
        QFETCH(QString, greeting);
        WriteEngineSettings(10000, 10000);
        const QString record = m_fixture->Path(u"mail%1.jsonl"_qs.arg(++m_run));
        PythonPeer peer;
        QString error;
        QVERIFY2(peer.Start(u"smtp_server.py"_qs, QStringList{u"--record"_qs, record} + serverArgs, &error),
                 qPrintable(error));

        // The server's real port goes in first and the row's own values after it. As insert()
        // replaces, the row with "SMTP Port=2x5" ends up with 2x5.
        QMap<QString, QString> overrides{{u"SMTP Port"_qs, QString::number(peer.Port())}};
        // Splits at the first equals sign only: the second section() call takes the rest of the
        // text, so a value may contain further equals signs.
        for (const QString &p : parameters)
            overrides.insert(p.section(u'=', 0, 0), p.section(u'=', 1));
        Tform_Tester form;
        form.Mode = Tform_Tester::MailMode;
        form.MailParameters = MailParameters(overrides);
        form.EngineSettingsFile = m_settingsFile;
        // Runs whatever construction and the assignments above have queued. A test started too
        // early would show up in the next check.
        QCoreApplication::processEvents();
        QVERIFY(!form.TestStarted());   // only once the window shows
        form.show();
        // The macro keeps the event loop running while it polls, which the form needs to show
        // itself and start its test.
        QTRY_VERIFY_WITH_TIMEOUT(form.TestDone(), 30000);
        QCOMPARE(form.windowTitle(), u"M477 127.0.0.1"_qs);
        QCOMPARE(LogLines(form), lines);
        form.reject();

        QFile f(record);
        // A row without a greeting expects that no mail arrived. The server may or may not have
        // created its record file, so both an absent and an empty file pass.
        if (greeting.isEmpty()) {
            QVERIFY(!f.exists() || f.size() == 0);
            return;
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The record has one JSON object per line, and this run sends one mail, so the first line
        // is enough.
        const QJsonObject got = QJsonDocument::fromJson(f.readLine()).object();
        QCOMPARE(got[u"greeting"].toString(), greeting);
        QCOMPARE(got[u"mail_from"].toString(), u"backup@example.com"_qs);
        QCOMPARE(got[u"rcpt_tos"].toVariant().toStringList(),
                 QStringList({u"ops@example.com"_qs, u"night@example.com"_qs}));
        const QString content = got[u"content"].toString();
        QVERIFY2(content.contains(u"Subject: M490 Vaultwyn 5.3 Server\r\n"_qs), qPrintable(content));
        QVERIFY2(content.contains(u"From: \"Vaultwyn 5.3 Server\" <backup@example.com>\r\n"_qs), qPrintable(content));
        QVERIFY2(content.contains(u"X-Mailer: Vaultwyn 5.3 Server\r\n"_qs), qPrintable(content));
        // The blank line ends the headers, so this pins the body to the single line made from
        // message 491.
        QVERIFY2(content.endsWith(u"\r\n\r\nM491 Vaultwyn 5.3 Server\r\n"_qs), qPrintable(content));
    }

    // The read time-out is the stored engine setting; closing the window stops a test that
    // waits on a silent server long before any time-out.
    void storedTimeoutAndClosing()
    {
        // Listens but never sends a byte. A client gets its connection and then waits for a
        // greeting that doesn't come.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString parameters = MailParameters({{u"SMTP Port"_qs, QString::number(silent.serverPort())}});

        // The read time-out is far shorter than the connect time-out, and the expected text names
        // the missing reply, so the stored read value is what ends the test.
        WriteEngineSettings(10000, 300);
        {
            Tform_Tester form;
            form.MailParameters = parameters;
            form.EngineSettingsFile = m_settingsFile;
            form.show();
            QTRY_VERIFY_WITH_TIMEOUT(form.TestDone(), 30000);
            QCOMPARE(LogLines(form), QStringList({u"ERR M489 Timed out waiting for the server's reply."_qs}));
            form.reject();
        }

        // Now the read time-out is far beyond the limit checked below, so only closing the window
        // can end the test in time.
        WriteEngineSettings(10000, 600000);
        Tform_Tester form;
        form.MailParameters = parameters;
        form.EngineSettingsFile = m_settingsFile;
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 20000);
        QTest::qWait(200);
        QVERIFY(!form.TestDone());
        QElapsedTimer clock;
        clock.start();
        // reject() has to stop the running test before it returns: no events are processed between
        // this call and the TestDone() check.
        form.reject();
        QVERIFY(clock.elapsed() < 60000);
        QVERIFY(form.TestDone());
        QVERIFY(form.isHidden());
        // A test stopped by closing the window leaves no line behind, not even an error.
        QVERIFY(LogLines(form).isEmpty());
    }

    // The opener the options dialog calls: a modal tester in mail mode on the given parameters.
    void openedForMail()
    {
        // A port that isn't a number ends the test without any server, which is enough to show
        // that the opener passed its parameters on.
        const QString parameters = MailParameters({{u"SMTP Port"_qs, u"x"_qs}});
        // The second function works on the form while the opener is still inside its modal call.
        // The reject() at its end lets that call return.
        QVERIFY(DriveModal<Tform_Tester>(
            "the connection tester", [&] { vw::options::ShowMailTester(nullptr, parameters); },
            [&](Tform_Tester *form) {
                QCOMPARE(form->Mode, Tform_Tester::MailMode);
                QCOMPARE(form->MailParameters, parameters);
                QTRY_VERIFY_WITH_TIMEOUT(form->TestDone(), 20000);
                QCOMPARE(LogLines(*form), QStringList({u"ERR M489 \"x\" is not a valid port number."_qs}));
                form->reject();
            }));
    }
};

// The form is a widget, so the test needs the QApplication this macro creates. The moc file is
// included because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTester)
#include "tst_tester.moc"
