// The update check against a local server, its gate with a controlled clock, and the check for
// missed backups with real history files.
#include "main/UpdateChecks.h"
#include "main/LogPage.h"
#include "main/Updater.h"
#include "main/WindowFolder.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/History.h"
#include "model/TextFile.h"
#include "model/bmTranslator.h"
#include "support/ScriptedPrompts.h"
#include "ui/Clock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>

namespace {

// A one-line update server: reads the request line, answers with the given line (nothing when
// it is null: a silent server), closes the connection after it when told, and keeps count of
// the requests.
class TUpdateServer : public QObject
{
public:
    explicit TUpdateServer(const QByteArray &answer, bool closeAfter = false) : m_answer(answer)
    {
        // No port is given, so the system picks a free one; the tests read it back through Port().
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen");
        connect(&m_server, &QTcpServer::newConnection, this, [this, closeAfter] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The socket is also the context object, so this connection ends with it and the
                // lambda cannot run on a deleted socket.
                connect(s, &QTcpSocket::readyRead, s, [this, s, closeAfter] {
                    // A request can arrive in pieces. Without a line end yet, the slot returns and
                    // the next readyRead tries again, so Requests holds whole lines.
                    if (!s->canReadLine())
                        return;
                    Requests << s->readLine();
                    // isNull tells QByteArray() from an empty but non-null array: the null one
                    // means that nothing is sent back.
                    if (!m_answer.isNull()) {
                        s->write(m_answer);
                        s->flush();
                    }
                    // disconnectFromHost lets bytes still waiting go out before it closes, so the
                    // answer is not cut short.
                    if (closeAfter)
                        s->disconnectFromHost();
                });
            }
        });
    }
    quint16 Port() const { return m_server.serverPort(); }
    QList<QByteArray> Requests;

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

// A port where nobody listens.
quint16 ClosedPort()
{
    // Listening first makes the system name a port that was free; closing it again leaves a number
    // at which a connection is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init and cleanup around each test function and, for those with data, around each
    // row, so each row gets its own folder, prompts and clock.
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void versionComparison_data();
    void versionComparison();
    void answerShape_data();
    void answerShape();
    void refusedConnection();
    void silentServer();
    void interactiveNewVersionOpensWebSite();
    void gate();
    void overdue_data();
    void overdue();

private:
    // Builds the main window and keeps the event loop running until it has counted two presence
    // reports, for at most 10 seconds. A time-out is a warning, not a failure: the test goes on
    // and its own checks decide.
    std::unique_ptr<Tform_KB8_Main> MakeWindow()
    {
        auto w = std::make_unique<Tform_KB8_Main>(TCommandLine{});
        if (!QTest::qWaitFor([&w] { return w->PresenceReports() >= 2; }, 10000))
            qWarning("the status reader made no report");
        return w;
    }
    // Names the local server as the update host. gate() calls this again while its window is open
    // and expects the next check to go to the new port, so host and port must be read for each
    // check and not kept from start-up.
    void ServeAt(quint16 port)
    {
        m_folder->WriteProductIni({u"Update host=127.0.0.1"_qs, u"Update port=%1"_qs.arg(port),
                                   u"Web address=https://www.example.test/download"_qs});
    }
    QString UpdateFile() const { return m_folder->Utils().settingsFolder() + u"kbUpdates.ini"_qs; }
    // Stores the moment as the file's one line: the day number as a double, spelled out bit by
    // bit. UpdateFileDate reads it back the same way.
    void WriteUpdateFile(const QDateTime &when)
    {
        QVERIFY(WriteTextFile(UpdateFile(), {DateToBits(DateTimeToDouble(when))}));
    }
    // Gives an invalid date when the file is missing, empty or holds no date. That never equals
    // m_now, so a comparison with the expected moment fails in these cases too.
    QDateTime UpdateFileDate()
    {
        QStringList lines;
        double d = 0;
        if (!ReadTextFile(UpdateFile(), lines) || lines.isEmpty() || !BitsToDate(lines.first(), d))
            return {};
        return DoubleToDateTime(d);
    }
    // Runs one timer tick; true when it started a check (which is then waited for).
    bool Tick(Tform_KB8_Main &w)
    {
        // The spy is connected before the tick, and the tick must leave the check running: wait()
        // counts signals that arrive while it waits. Waiting here also means the next Tick does
        // not find this worker still at work and take it for a new check.
        QSignalSpy ended(&w, &Tform_KB8_Main::UpdateCheckEnded);
        w.tim_AutoLUTimer();
        if (w.RunningWorkers() == 0)
            return false;
        if (!ended.wait(15000))
            qWarning("the update check did not end");
        return true;
    }

    std::unique_ptr<TWindowFolder> m_folder;
    std::unique_ptr<TScriptedPrompts> m_prompts;
    // The time the program sees. Changing it moves the installed clock at once, so days pass
    // without waiting.
    QDateTime m_now;
};

void TestUpdater::init()
{
    m_folder = std::make_unique<TWindowFolder>();
    m_prompts = std::make_unique<TScriptedPrompts>();
    m_now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    // The lambda captures this and not a copy of the time, which is what lets gate() move the
    // clock under an open window.
    vw::ui::SetClock([this] { return m_now; });
}

void TestUpdater::cleanup()
{
    // Takes out the clock that points into this object. The test's window was a local variable and
    // is already gone here, so the folder is removed after everything that used it.
    vw::ui::SetClock({});
    m_prompts.reset();
    m_folder.reset();
}

void TestUpdater::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("newVersion");

    QTest::newRow("a newer version") << QByteArray("5.4.0.0,x,\"Version 5.4 is out\"\r\n") << true;
    QTest::newRow("the same version") << QByteArray("5.3.0.0,x,nothing\n") << false;
    QTest::newRow("a leading zero") << QByteArray("05.3.0.0,x,\"Version 05\"\n") << true;
    QTest::newRow("two items") << QByteArray("5.4.0.0,x\r\n") << false;
    QTest::newRow("four items") << QByteArray("5.4.0.0,x,y,z\n") << false;
}

// A check through the menu with the engine away: the command for the engine, the log, the file.
void TestUpdater::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, newVersion);
    TUpdateServer server(answer);
    ServeAt(server.Port());
    auto w = MakeWindow();
    QSignalSpy ended(w.get(), &Tform_KB8_Main::UpdateCheckEnded);
    w->m_Tools_UpdateClick();
    // The log page is already in front when the click returns, before the check has ended.
    QCOMPARE(w->pc_Main->currentWidget(), w->tab_Log);
    QVERIFY(ended.wait(15000));
    // One request, and its exact text: the header word, the product with its short version, and CR
    // LF.
    QCOMPARE(server.Requests, QList<QByteArray>{"*@KESWINHEADER@*Vaultwyn 5.3\r\n"});
    const TTranslator &tr = *w->Translator();
    const QString log = LogOf(*w);
    QVERIFY(log.contains(tr.Message(503)));
    QVERIFY(!LoggedError(*w, tr.Message(504).left(20)));
    const QStringList last = w->RecentCommands().constLast();
    if (newVersion) {
        QCOMPARE(last.at(0), u"CMD_LUNEWVERSIONWARNING"_qs);
        // trimmed() takes off the line end, then the third item is the message. It must reach the
        // engine without its quotes.
        QCOMPARE(last.at(1), FromCommaText(QString::fromLatin1(answer.trimmed())).at(2));
        QVERIFY(LoggedError(*w, tr.Message(9)));
        // The message goes to the log item by item, as comma text.
        for (const QString &item : FromCommaText(last.at(1)))
            QVERIFY(log.contains(item));
        // Interactive: the question; the cautious answer opens nothing.
        QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).size(), 1);
    } else {
        QCOMPARE(last.at(0), u"CMD_LUNONEWVERSION"_qs);
        QVERIFY(log.contains(tr.Message(8)));
        QVERIFY(m_prompts->Records().isEmpty());
    }
    // The file is dated whether or not there was a new version, and also after an answer with the
    // wrong number of items: the check counts as completed.
    QCOMPARE(UpdateFileDate(), m_now);
    QVERIFY(m_folder->Opened().isEmpty());
}

void TestUpdater::versionComparison_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("newVersion");
    QTest::addColumn<QString>("message");

    QTest::newRow("equal") << u"5.3.0.0b"_qs << u"5.3.0.0b,,m"_qs << false << u"m"_qs;
    // b and B differ, so the comparison is case-sensitive.
    QTest::newRow("letter case differs") << u"5.3.0.0b"_qs << u"5.3.0.0B,,m"_qs << true << u"m"_qs;
    QTest::newRow("leading zero") << u"5.3.0.0"_qs << u"5.03.0.0,,m"_qs << true << u"m"_qs;
    QTest::newRow("quoted message with commas") << u"5.3.0.0"_qs << u"6.0.0.0,s,\"a, b\""_qs << true
                                                << u"a, b"_qs;
    // With an item missing, the message stays empty as well as the version being ignored.
    QTest::newRow("two items") << u"5.3.0.0"_qs << u"6.0.0.0,s"_qs << false << QString();
    QTest::newRow("empty") << u"5.3.0.0"_qs << QString() << false << QString();
}

void TestUpdater::versionComparison()
{
    QFETCH(QString, own);
    QFETCH(QString, line);
    QFETCH(bool, newVersion);
    QFETCH(QString, message);
    // The answer is handed straight to TakeAnswer, without a server; the host and port 1 just fill
    // the constructor.
    TUpdater u(false, u"localhost"_qs, 1, own);
    u.TakeAnswer(line);
    QCOMPARE(u.NewVersion, newVersion);
    QCOMPARE(u.MessageText, message);
}

// The answer is one line of at most a few KiB: one without its line end, or longer, is an error
// and changes nothing; a server that keeps sending without a line end is not waited out.
void TestUpdater::answerShape_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QString>("error"); // empty: a good answer (a new version)

    const QByteArray head = "5.4.0.0,x,\"";
    // The limit includes the line end. The head has 11 bytes and the closing quote with CR LF has
    // 3, so with a limit of 4096 there are 4082 letters and the line fills the limit exactly.
    const QByteArray longest = head + QByteArray(TUpdater::MaxAnswerBytes - head.size() - 3, 'a') + "\"\r\n";
    QTest::newRow("good, then closed") << QByteArray("5.4.0.0,x,\"Version 5.4\"\r\n") << true << QString();
    QTest::newRow("longest taken") << longest << false << QString();
    QTest::newRow("no line end") << QByteArray("5.4.0.0,x,\"Version 5.4\"") << true << u"no line end"_qs;
    QTest::newRow("one byte too long") << QByteArray("a" + longest) << true << u"longer than 4096 bytes"_qs;
    // Three times the limit with no line end and the connection left open: the check must stop at
    // the limit, since neither a line end nor a close will come.
    QTest::newRow("endless line, kept open") << QByteArray(3 * TUpdater::MaxAnswerBytes, 'a') << false
                                             << u"longer than 4096 bytes"_qs;
}

void TestUpdater::answerShape()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, closeAfter);
    QFETCH(QString, error);
    TUpdateServer server(answer, closeAfter);
    ServeAt(server.Port());
    // An old date, so that the end of the test can tell a file that was rewritten from one left
    // alone.
    WriteUpdateFile(m_now.addDays(-30));
    auto w = MakeWindow();
    QSignalSpy ended(w.get(), &Tform_KB8_Main::UpdateCheckEnded);
    // This measures real time; the controlled clock stands still meanwhile.
    QElapsedTimer clock;
    clock.start();
    w->StartUpdateCheck(false);
    QVERIFY(ended.wait(15000));
    // Half the time-out is the bound: a check that ended by waiting for more data would take the
    // full time and fail here.
    QVERIFY2(clock.elapsed() < TUpdater::ReadTimeoutMs / 2, "the check waited for the read time-out");
    QCOMPARE(server.Requests.size(), 1);
    // Other commands may be among the recent ones, so those of the update check are picked out by
    // their prefix.
    QStringList updateCommands;
    for (const QStringList &c : w->RecentCommands())
        if (c.first().startsWith(u"CMD_LU"_qs))
            updateCommands << c.first();
    // Message 504 is cut at its first percent sign, so the part before any placeholder is found in
    // the log whatever was filled in.
    const QString failed = w->Translator()->Message(504).section(u'%', 0, 0);
    if (error.isEmpty()) {
        QVERIFY(!LoggedError(*w, failed));
        QCOMPARE(updateCommands, QStringList{u"CMD_LUNEWVERSIONWARNING"_qs});
        QCOMPARE(UpdateFileDate(), m_now);
    } else {
        // Both the general failure and its particular reason must be logged; the general text
        // alone would accept the wrong error.
        QVERIFY2(LoggedError(*w, failed) && LoggedError(*w, error), qPrintable(LogOf(*w)));
        QVERIFY(updateCommands.isEmpty());
        QCOMPARE(UpdateFileDate(), m_now.addDays(-30));
    }
}

void TestUpdater::refusedConnection()
{
    ServeAt(ClosedPort());
    WriteUpdateFile(m_now.addDays(-30));
    auto w = MakeWindow();
    QSignalSpy ended(w.get(), &Tform_KB8_Main::UpdateCheckEnded);
    w->m_Tools_UpdateClick();
    QVERIFY(ended.wait(15000));
    QVERIFY(LoggedError(*w, w->Translator()->Message(504).left(30)));
    for (const QStringList &c : w->RecentCommands())
        QVERIFY(!c.first().startsWith(u"CMD_LU"_qs));
    // A failed check keeps the old date, so the next one stays due instead of being put off for
    // seven days.
    QCOMPARE(UpdateFileDate(), m_now.addDays(-30));
}

// A server that accepts and never answers: after the read time-out, no new version and no error.
void TestUpdater::silentServer()
{
    // The braces matter: with round brackets this line would declare a function instead of a
    // server.
    TUpdateServer server{QByteArray()};
    ServeAt(server.Port());
    auto w = MakeWindow();
    QSignalSpy ended(w.get(), &Tform_KB8_Main::UpdateCheckEnded);
    QElapsedTimer clock;
    clock.start();
    w->StartUpdateCheck(false);
    QVERIFY(ended.wait(25000));
    // Half a second of slack for timers that fire a little early.
    QVERIFY(clock.elapsed() >= TUpdater::ReadTimeoutMs - 500);
    QCOMPARE(server.Requests.size(), 1);
    QCOMPARE(w->RecentCommands().constLast().first(), u"CMD_LUNONEWVERSION"_qs);
    // Silence counts as a completed check and dates the file, unlike a refused connection.
    QCOMPARE(UpdateFileDate(), m_now);
}

void TestUpdater::interactiveNewVersionOpensWebSite()
{
    // The second item is empty but still counts, so the answer has its three items.
    TUpdateServer server("5.9.0.0,,\"Download it\"\n");
    ServeAt(server.Port());
    // The answer must be queued before the click, because the question comes up while the check is
    // being waited for.
    m_prompts->QueueQuestion(KesBox::IdYes);
    auto w = MakeWindow();
    QSignalSpy ended(w.get(), &Tform_KB8_Main::UpdateCheckEnded);
    w->m_Tools_UpdateClick();
    QVERIFY(ended.wait(15000));
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).constFirst().Text, w->Translator()->Message(505));
    // The page may be opened after the signal, so the list is polled for up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->Opened(), QStringList{u"https://www.example.test/download"_qs}, 10000);
}

// The timer's gate: seven days after the last completed check, and at most one automatic try a day.
void TestUpdater::gate()
{
    auto server = std::make_unique<TUpdateServer>("5.3.0.0,,same\n");
    ServeAt(server->Port());
    auto w = MakeWindow();
    QVERIFY(w->Checks()->tim_AutoLU->isActive());
    // Ten minutes in milliseconds. The test does not wait for it: Tick calls the timer's slot
    // itself.
    QCOMPARE(w->Checks()->tim_AutoLU->interval(), 600000);

    // No file: a check (repeated at every tick while there is none).
    QVERIFY(Tick(*w));
    QCOMPARE(UpdateFileDate(), m_now);

    WriteUpdateFile(m_now.addDays(-3));
    QVERIFY(!Tick(*w));
    WriteUpdateFile(m_now.addDays(-8));
    // A failing check leaves the file as it was; the next automatic one comes a day later.
    ServeAt(ClosedPort());
    // Eight days is past the seven, so a check starts, although another one was completed at this
    // same moment of the clock.
    QVERIFY(Tick(*w));
    QCOMPARE(UpdateFileDate(), m_now.addDays(-8));
    // The file is now almost nine days old, so it is the failed try 23 hours ago that holds the
    // check off.
    m_now = m_now.addSecs(23 * 3600);
    QVERIFY(!Tick(*w));
    // Another hour and a minute makes 24 hours and one minute since the failed try.
    m_now = m_now.addSecs(3600 + 60);
    ServeAt(server->Port());
    QVERIFY(Tick(*w));
    QCOMPARE(UpdateFileDate(), m_now);
    // A completed check holds the next one off for seven days.
    const QDateTime done = m_now;
    m_now = done.addDays(6).addSecs(23 * 3600);
    QVERIFY(!Tick(*w));
    m_now = done.addDays(7).addSecs(60);
    QVERIFY(Tick(*w));
    // The three that reached this server: the one without a file, the one a day after the failure
    // and the one after seven days. The failed try went to the closed port.
    QCOMPARE(server->Requests.size(), 3);

    // The setting off: no checks, timer stopped.
    w.reset();
    m_folder->EditSettings([](TSettings &s) { s.SetAutomaticallyCheckForNewVersions(false); });
    // The file alone would make a check due, so what holds it off below is the setting.
    WriteUpdateFile(m_now.addDays(-30));
    w = MakeWindow();
    QVERIFY(!w->Checks()->tim_AutoLU->isActive());
    // The slot is called directly, so it has to respect the setting itself; a stopped timer would
    // not be enough.
    QVERIFY(!Tick(*w));
}

// Missed backups at start-up: which tasks are offered, the question, the command.
void TestUpdater::overdue_data()
{
    QTest::addColumn<bool>("withoutAsking");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("runs");

    QTest::newRow("asked, yes") << false << int(KesBox::IdYes) << true;
    QTest::newRow("asked, no") << false << int(KesBox::IdNo) << false;
    // Answer 0 queues nothing: no question may come up.
    QTest::newRow("without asking") << true << 0 << true;
}

void TestUpdater::overdue()
{
    QFETCH(bool, withoutAsking);
    QFETCH(int, answer);
    QFETCH(bool, runs);

    const double now = DateTimeToDouble(m_now);
    const QStringList ids = m_folder->WriteTasks({
        [](TTask &t) { t.ScheduleType = 1; },                    // daily, overdue
        [](TTask &t) { t.ScheduleType = 1; t.Disabled = true; }, // disabled
        [](TTask &t) { t.ScheduleType = 5; },                    // timer
        [](TTask &t) { t.ScheduleType = 0; },                    // by hand
        [](TTask &t) { t.ScheduleType = 2; },                    // weekly, not yet due
        [](TTask &t) { t.ScheduleType = 4; },                    // yearly, overdue by its last record
        [](TTask &t) { t.ScheduleType = 3; },                    // monthly, no history
    });
    // One list of due dates for each task above. The disabled, timer and by-hand tasks are past
    // due as well and must still be left out. The yearly one has a future date followed by one
    // about 14 minutes ago (0.01 of a day), so its last record decides.
    const QList<QList<double>> dues = {{now - 1}, {now - 1}, {now - 1}, {now - 1}, {now + 1}, {now + 5, now - 0.01}, {}};
    for (int i = 0; i < ids.size(); ++i) {
        TBackupList history;
        for (double due : dues.at(i)) {
            auto b = std::make_unique<TBackup>();
            b->TaskID = ids.at(i);
            b->BackupTime = due - 2;
            b->NextDueTime = due;
            history.Append(std::move(b));
        }
        QVERIFY(history.Save(m_folder->Utils().dbFolder(), ids.at(i), m_folder->Program()));
    }
    m_folder->EditSettings([withoutAsking](TSettings &s) {
        s.SetRunOldBackups(true);
        s.SetRunOldBackupsWithoutAsking(withoutAsking);
    });
    if (answer)
        m_prompts->QueueQuestion(answer);

    // MakeWindow is not used here: it runs the event loop, and the overdue check could end before
    // the spy is connected.
    auto w = std::make_unique<Tform_KB8_Main>(TCommandLine{});
    QSignalSpy ended(w.get(), &Tform_KB8_Main::OverdueCheckEnded);
    QVERIFY(ended.wait(10000));
    const TTranslator &tr = *w->Translator();
    QVERIFY(LogOf(*w).contains(tr.Message(506)));
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).size(), withoutAsking ? 0 : 1);
    if (!withoutAsking)
        QCOMPARE(m_prompts->Records().constFirst().Text, tr.Message(507));
    QStringList run;
    for (const QStringList &c : w->RecentCommands())
        if (c.first() == u"CMD_BACKUPSELECTED"_qs)
            run << c.at(1);
    // The first and the sixth task go to the engine in one command, their IDs joined as comma text
    // in list order.
    QCOMPARE(run, runs ? QStringList{ToCommaText({ids.at(0), ids.at(5)})} : QStringList());
    QCOMPARE(LogOf(*w).contains(tr.Message(510)), runs);
}

// The tests open real windows, so the program needs the full application object.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
