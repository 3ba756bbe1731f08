// The connection tester in FTP mode against a local FTP server, step by step.

#include "model/KesCommonW.h"
#include "model/FTPAddress.h"
#include "model/StoredPassword.h"
#include "model/TextFile.h"
#include "options/interface_Tester.h"
#include "support/FormFixture.h"
#include "support/PythonPeer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Message N is "M<N>" followed by its placeholders, so a line shows its number and arguments.
QMap<QString, QString> Messages()
{
    QMap<QString, QString> t;
    const QMap<int, QString> formats{{477, u" %s"_qs}, {478, u" %s %d"_qs}, {479, u" %s"_qs}, {481, u" %s"_qs},
                                     {483, u" %s"_qs}, {484, u" %s %s"_qs}, {487, u" %s %s"_qs}, {489, u" %s"_qs},
                                     {490, u" %s"_qs}, {491, u" %s"_qs}, {402, u" %s %d"_qs}, {408, u" %s"_qs},
                                     {409, u" %s %s"_qs}, {422, u" %s"_qs}, {423, u" %s %s"_qs}, {664, u" %s"_qs}, {414, u" %s"_qs}};
    // Ids without a format, such as 480, 482, 485 and 823, become the bare number text: value()
    // returns an empty string for them.
    for (int id : {402, 408, 409, 414, 422, 423, 477, 478, 479, 480, 481, 482, 483, 484, 485, 486, 487, 489, 490, 491,
                   492, 664, 823})
        t.insert(QString::number(id), u"M"_qs + QString::number(id) + formats.value(id));
    return t;
}

QStringList LogLines(const Tform_Tester &form)
{
    return form.m_Log->toPlainText().split(u'\n', Qt::SkipEmptyParts);
}

// The log as prefix and message number per line: "   402", "ERR409".
QStringList Numbers(const QStringList &lines)
{
    QStringList numbers;
    static const QRegularExpression number(u"^(ERR|   ) M(\\d+)"_qs);
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = number.match(line);
        numbers << (m.hasMatch() ? m.captured(1) + m.captured(2) : line);
    }
    return numbers;
}

} // namespace

class TestTesterFtp : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFormFixture> m_fixture;
    // Rewritten for each data row, because the temporary directory it names is new each time.
    QString m_settingsFile;

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<TFormFixture>(QMap<QString, QString>{}, Messages());
        m_settingsFile = m_fixture->Path(u"Settings/engine.ini"_qs);
    }
    void cleanupTestCase() { m_fixture.reset(); }

    // The FTP test against the local FTP server, step by step.
    void ftpTest_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<int>("tlsMode");
        // Message 481 carries text from the server. It is expected both before and after 480, the
        // login line.
        const QString banner = u"   481"_qs, in = u"   480"_qs;
        QTest::newRow("plain") << QStringList() << u"/"_qs << u"secret"_qs << true
                               << QStringList{u"   478"_qs, u"   402"_qs, banner, in, banner, u"   408"_qs, u"   483"_qs,
                                              u"   422"_qs, u"   482"_qs, u"   485"_qs} << 0;
        // The test ends at the failed change of folder. None of the later steps may be logged, nor
        // 482.
        QTest::newRow("missing working directory")
            << QStringList() << u"/nothere"_qs << u"secret"_qs << true
            << QStringList{u"   478"_qs, u"   402"_qs, banner, in, banner, u"ERR409"_qs} << 0;
        // An empty welcome text gives no 481 line before the login, while the one after the login
        // stays.
        QTest::newRow("empty banner") << QStringList{u"--banner="_qs} << u"/"_qs << u"secret"_qs << true
                                      << QStringList{u"   478"_qs, u"   402"_qs, in, banner, u"   408"_qs,
                                                     u"   483"_qs, u"   422"_qs, u"   482"_qs, u"   485"_qs} << 0;
        // The welcome text still appears, so the connection worked and the login failed. In the
        // next row the 481 line is missing, as nothing answers there.
        QTest::newRow("wrong password") << QStringList() << u"/"_qs << u"wrong"_qs << true
                                        << QStringList{u"   478"_qs, u"   402"_qs, banner, u"   482"_qs,
                                                       u"ERR479"_qs, u"ERR486"_qs} << 0;
        QTest::newRow("refused connection") << QStringList() << u"/"_qs << u"secret"_qs << false
                                            << QStringList{u"   478"_qs, u"   402"_qs, u"ERR479"_qs, u"ERR486"_qs} << 0;
        // Explicit TLS asked, the server offers none: the test says so and ends with a warning.
        QTest::newRow("explicit TLS, clear-text fallback")
            << QStringList() << u"/"_qs << u"secret"_qs << true
            << QStringList{u"   478"_qs, u"   402"_qs, banner, u"   414"_qs, in, banner, u"   408"_qs, u"   483"_qs,
                           u"   422"_qs, u"   482"_qs, u"   485"_qs, u"ERR823"_qs}
            << 1;
    }
    void ftpTest()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(QString, folder);
        QFETCH(QString, password);
        QFETCH(bool, reachable);
        QFETCH(QStringList, numbers);
        QFETCH(int, tlsMode);

        // One folder belongs to the server and the other to the tester, so a leftover file can be
        // traced to its side.
        QTemporaryDir home, temp;
        QVERIFY(home.isValid() && temp.isValid());
        QVERIFY(WriteTextFile(m_settingsFile, {u"Temporary directory="_qs + temp.path()}));
        PythonPeer peer;
        QString error;
        QVERIFY2(peer.Start(u"ftp_server.py"_qs, QStringList{u"--home"_qs, home.path(), u"--user"_qs, u"anna"_qs,
                                                             u"--password"_qs, u"secret"_qs} + serverArgs, &error),
                 qPrintable(error));
        // The port is read while the server runs. When it is then stopped, the form still gets a
        // real port number on which nothing listens any more.
        const quint16 port = peer.Port();
        if (!reachable)
            peer.Stop();

        TFTPAddress address;
        address.Host = u"127.0.0.1"_qs;
        address.Port = port;
        address.UserName = u"anna"_qs;
        // The address holds the password in its stored form, so the plain text from the row is
        // converted first.
        address.Password = StorePassword(password);
        address.WorkingDirectory = folder;
        address.Passive = true;
        // The rows use 0 for a plain connection and 1 for explicit TLS.
        address.TLSMode = tlsMode;
        Tform_Tester form;
        form.Mode = Tform_Tester::FtpMode;
        form.FTPParameters = address.EncodeAddress();
        form.EngineSettingsFile = m_settingsFile;
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(form.TestDone(), 30000);
        const QStringList lines = LogLines(form);
        QCOMPARE(form.windowTitle(), u"M477 127.0.0.1"_qs);
        // Only prefixes and numbers are compared, since some arguments, such as the folder name,
        // differ from run to run. On failure the full lines are printed.
        QVERIFY2(Numbers(lines) == numbers, qPrintable(lines.join(u"\n"_qs)));
        QCOMPARE(lines.first(), u"    M478 127.0.0.1 %1"_qs.arg(port));
        form.reject();

        // The local test file is gone; on success the folder and the file stay on the server.
        QCOMPARE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // Message 485 in the expected list marks a row that runs to success. The other rows leave
        // nothing on the server to look at.
        if (!numbers.contains(u"   485"_qs))
            return;
        const QStringList dirs = QDir(home.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const QStringList files = QDir(home.path()).entryList(QDir::Files);
        // The server's folder was new, so exactly one folder and one file means that the test made
        // each of them once.
        QCOMPARE(dirs.size(), 1);
        QCOMPARE(files.size(), 1);
        // The name is message 484 with its blanks turned into underscores: "M484 Vaultwyn 5.3
        // Server ..." becomes "M484_Vaultwyn_5.3_Server_...". The end varies, so only the start is
        // compared.
        QVERIFY2(dirs[0].startsWith(u"M484_Vaultwyn_5.3_Server_"_qs) && !dirs[0].contains(u' '), qPrintable(dirs[0]));
        // Message 422 has to report the folder under the very name found on the server.
        QVERIFY2(lines.contains(u"    M422 "_qs + dirs[0]), qPrintable(lines.join(u'\n')));
        QVERIFY2(files[0].startsWith(u"M487_Vaultwyn_5.3_Server_"_qs) && files[0].endsWith(u".txt"_qs),
                 qPrintable(files[0]));
        QStringList content;
        QVERIFY(ReadTextFile(QDir(home.path()).filePath(files[0]), content));
        // The uploaded file holds one line, its own title. With underscores for blanks and ".txt"
        // added, that line must give the file name, so name and content come from the same text.
        QCOMPARE(content.size(), 1);
        QCOMPARE(SpacesToUnderscores(content[0]) + u".txt"_qs, files[0]);
    }

};

// Creates the QApplication that the tester form needs.
QTEST_MAIN(TestTesterFtp)
#include "tst_testerftp.moc"
