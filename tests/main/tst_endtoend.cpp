// The real engine stand-in and the real main window: a task runs through the engine and the
// window shows the start, the progress, the end, the new history record and the engine's log.
#include "ui/ListViewW.h"
#include "main/TaskListPage.h"
#include "main/HistoryPage.h"
#include "main/LogPage.h"
#include "main/interface_Main.h"
#include "main/TrayIcon.h"
#include "task/interface_Backup.h"
#include "support/ModalDriver.h"
#include "model/CommaText.h"
#include "model/bmTranslator.h"
#include "model/TextFormat.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/DateTimeText.h"
#include "model/TextFile.h"
#include "main/interface_Balloon.h"
#include "support/ScriptedPrompts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include <QTextEdit>
#include <QScopeGuard>

// Runs the engine program and the main window side by side and compares what the window shows with
// what the engine wrote: copied files, history records and log lines. Each test builds its own
// temporary program folder with settings and one task, points the environment at it, starts the
// engine and then makes the window. A run is followed through BusyChanged, which says true at its
// start and false at its end, and the results are read after that. The plain run and the failed
// run are repeated for pipes and for shared memory.
class tst_EndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void runTaskThroughEngine_data();
    void runTaskThroughEngine();
    void historyOfTwoBackups();
    void failedRunShowsAllItsLines_data();
    void failedRunShowsAllItsLines();
};

// The flag is saved in the settings before the engine starts, so each row gets an engine and a
// window of its own on that channel. The failed-run test borrows these rows.
void tst_EndToEnd::runTaskThroughEngine_data()
{
    QTest::addColumn<bool>("usePipes");
    QTest::newRow("pipes") << true;
    QTest::newRow("shared memory") << false;
}

// Follows one good run from the click to the copied files. Everything is made anew for each data
// row, so the second row finds no settings, history or backups of the first.
void tst_EndToEnd::runTaskThroughEngine()
{
    QFETCH(bool, usePipes);
    QVERIFY2(QFile::exists(QStringLiteral(VW_BIN_DIR "/Vaultwyn")), "the engine stand-in is not built");
    QTemporaryDir dir;
    const QString program = dir.path() + u"/prog/"_qs;
    QDir().mkpath(program + u"Languages"_qs);
    for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
        QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, program + u"Languages/"_qs + f));
    // The data rows share one process, so these calls replace the values of the row before. They
    // must come before the engine, which inherits them when it starts.
    qputenv("VW_PROGRAM_DIR", program.toUtf8());
    qputenv("VW_IPC_DIR", (dir.path() + u"/ipc"_qs).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    qputenv("VW_SHUTDOWN_COMMAND", "/bin/true");

    // A sample folder and a task that copies it.
    const QString source = dir.path() + u"/sample"_qs;
    const QString target = dir.path() + u"/backups"_qs;
    QDir().mkpath(source + u"/sub"_qs);
    QDir().mkpath(target);
    // Even numbers go to the top folder and odd ones into sub, with sizes from 20000 to 20019
    // bytes: number 3 becomes sub/f3.txt with 20003 bytes. As no two sizes are equal, a mixed-up
    // or shortened copy shows in the comparison below.
    for (int i = 0; i < 20; ++i) {
        QFile f(source + (i % 2 ? u"/sub/f%1.txt"_qs : u"/f%1.txt"_qs).arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000 + i, char('a' + i % 26)));
    }
    QString taskID;
    {
        TGlobalUtils utils(program, false);
        QVERIFY(utils.EnsureFolders());
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
        QVERIFY(settings.LoadSettings());
        settings.SetUsePipes(usePipes);
        QVERIFY(settings.SaveSettings(false));
        QVERIFY(settings.LoadList());
        auto t = std::make_unique<TTask>();
        t->Name = u"End to end"_qs;
        // The id is kept apart because the task itself is moved into the settings below, after
        // which t is empty.
        t->ID = taskID = NewID();
        t->IncludeSubdirectories = true;
        t->ScheduleType = 6;
        t->Timer = 180;
        t->SplitCustomSize = 2147483647;
        t->Source = ToCommaText({MakeLocationItem(1, source)});
        t->Destination = ToCommaText({MakeLocationItem(1, target)});
        settings.AddTask(std::move(t));
        // Saved before the engine starts, so that the task is already in the list file then and no
        // reload has to be asked for.
        QVERIFY(settings.SaveList());
        TUISettings ui(utils.settingsFolder(), program, 1024, 768);
        QVERIFY(ui.LoadInterfaceSettings());
        ui.ShowWelcomeScreen = false;
        ui.ConfirmRun = false;
        ui.ClearLogTabWhenABackupBegins = false;
        QVERIFY(ui.SaveInterfaceSettings(false));
    }

    QProcess engine;
    engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    engine.start(QStringLiteral(VW_BIN_DIR "/Vaultwyn"), {});
    QVERIFY2(engine.waitForStarted(), qPrintable(engine.errorString()));

    TScriptedPrompts prompts;
    {
        // The window has a block of its own, so that it is gone before the engine is told to stop.
        Tform_KB8_Main window(TCommandLine{});
        // Both spies are connected before the run is asked for, or its first signals could be
        // missed.
        QSignalSpy busy(&window, &Tform_KB8_Main::BusyChanged);
        QSignalSpy progress(&window, &Tform_KB8_Main::ProgressShown);
        QTRY_VERIFY_WITH_TIMEOUT(window.EngineIsPresent(), 15000);
        QCOMPARE(window.findChild<TTrayIcon *>(u"tray_Main"_qs)->ImageIndex(), 0);

        window.panel_Left->lv_List->SelectRow(0);
        window.m_Task_RunSelectedClick();
        // A box at this point would mean that the window objected to the run. Looking for it first
        // gives the cause at once instead of a timeout after thirty seconds.
        QVERIFY(prompts.Records(TScriptedPrompts::InfoPrompt).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(busy.size() >= 2, 30000);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
        QVERIFY(!progress.isEmpty());
        // The progress signal carries the task's id first, which ties the progress shown to the
        // task that was run.
        QCOMPARE(progress.first().at(0).toString(), taskID);
        QVERIFY(!window.IsBusy());
        QCOMPARE(window.panel_Left->lv_List->RowImage(0), 0);

        // The engine wrote a history record and copied the files.
        TBackupList history;
        history.Load(window.GlobalUtils()->dbFolder(), taskID, program);
        // The comma expression loads the history again at each try and then counts. Without the
        // reload, the same old count would be tested until the time ran out. The extra parentheses
        // keep the macro from taking the commas as its own.
        QTRY_VERIFY_WITH_TIMEOUT((history.Load(window.GlobalUtils()->dbFolder(), taskID, program), history.Count() == 1), 5000);
        QCOMPARE(history.Get(0)->TaskID, taskID);
        QStringList copied;
        QDirIterator it(target, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            // Path and size go into one text, such as "sample/sub/f3.txt 20003", so a single list
            // comparison covers names, places and lengths. The source folder's own name is part of
            // the path under the target.
            copied << u"%1 %2"_qs.arg(QDir(target).relativeFilePath(info.filePath())).arg(info.size());
        }
        // Both lists are sorted as text, which puts f10 before f2 in either, so neither the walk's
        // order nor the number order matters.
        copied.sort();
        QStringList expected;
        for (int i = 0; i < 20; ++i)
            expected << (i % 2 ? u"sample/sub/f%1.txt %2"_qs : u"sample/f%1.txt %2"_qs).arg(i).arg(20000 + i);
        expected.sort();
        QCOMPARE(copied, expected);

        // The engine's own log lines reach the Log page.
        QTRY_VERIFY_WITH_TIMEOUT(window.tab_Log->Text().contains(u"End to end"_qs), 5000);
    }
    // The engine must also end by itself when asked; here, one that hangs fails the test.
    engine.terminate();
    QVERIFY(engine.waitForFinished(10000));
}

// Two backups of a task on the History page: their rows, parking, properties, deleting one with its
// files, and the engine's copy of its log opened through the desktop handler.
void tst_EndToEnd::historyOfTwoBackups()
{
    QVERIFY2(QFile::exists(QStringLiteral(VW_BIN_DIR "/Vaultwyn")), "the engine stand-in is not built");
    QTemporaryDir dir;
    const QString program = dir.path() + u"/prog/"_qs;
    QDir().mkpath(program + u"Languages"_qs);
    for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
        QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, program + u"Languages/"_qs + f));
    qputenv("VW_PROGRAM_DIR", program.toUtf8());
    qputenv("VW_IPC_DIR", (dir.path() + u"/ipc"_qs).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    qputenv("VW_SHUTDOWN_COMMAND", "/bin/true");
    // A desktop handler that notes what it opens.
    const QString bin = dir.path() + u"/bin"_qs;
    QDir().mkpath(bin);
    {
        QFile script(bin + u"/xdg-open"_qs);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Appends its first argument as a line to a file named opened beside the script. The
        // script finds that folder from its own path, so no path has to be written into it.
        script.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit 0\n");
        script.close();
        // Without the execute bit, a search along PATH would pass the script over.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    // The test's folder comes first, so its xdg-open is found before one installed on the system.
    // The guard puts the old value back on every way out, a failed check included.
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });

    const QString source = dir.path() + u"/sample"_qs;
    const QString target = dir.path() + u"/backups"_qs;
    QDir().mkpath(source);
    QDir().mkpath(target);
    for (int i = 0; i < 3; ++i) {
        QFile f(source + u"/f%1.txt"_qs.arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000 + i, 'x'));
    }
    QString taskID;
    {
        TGlobalUtils utils(program, false);
        QVERIFY(utils.EnsureFolders());
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
        QVERIFY(settings.LoadSettings());
        settings.SetParkFirstBackup(false); // the page parks, not the engine
        QVERIFY(settings.SaveSettings(false));
        QVERIFY(settings.LoadList());
        auto t = std::make_unique<TTask>();
        t->Name = u"Twice"_qs;
        // The id is needed for the history long after the task has been moved into the settings.
        t->ID = taskID = NewID();
        t->ScheduleType = 6;
        t->SeparatedBackups = true; // each backup in a folder of its own
        t->Source = ToCommaText({MakeLocationItem(1, source)});
        t->Destination = ToCommaText({MakeLocationItem(1, target)});
        settings.AddTask(std::move(t));
        QVERIFY(settings.SaveList());
        TUISettings ui(utils.settingsFolder(), program, 1024, 768);
        QVERIFY(ui.LoadInterfaceSettings());
        ui.ShowWelcomeScreen = false;
        ui.ConfirmRun = false;
        ui.ShowBackupHints = false;
        QVERIFY(ui.SaveInterfaceSettings(false));
    }

    QProcess engine;
    engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    engine.start(QStringLiteral(VW_BIN_DIR "/Vaultwyn"), {});
    QVERIFY2(engine.waitForStarted(), qPrintable(engine.errorString()));
    // A failed check returns early, so stopping the engine is left to a guard. It is declared
    // before the window and therefore runs after the window is gone.
    auto stopEngine = qScopeGuard([&] {
        engine.terminate();
        engine.waitForFinished(10000);
    });

    TScriptedPrompts prompts;
    Tform_KB8_Main window(TCommandLine{});
    const TTranslator &tr = *window.Translator();
    const QString db = window.GlobalUtils()->dbFolder();
    QTRY_VERIFY_WITH_TIMEOUT(window.EngineIsPresent(), 15000);
    QSignalSpy busy(&window, &Tform_KB8_Main::BusyChanged);
    window.panel_Left->lv_List->SelectRow(0);
    // The row was selected from code, so the signal that goes with a click is sent by hand.
    emit window.panel_Left->lv_List->SelectionClicked();
    for (int run = 1; run <= 2; ++run) {
        window.m_Task_RunSelectedClick();
        // Each run gives two signals, so the first round waits for 2 and the second for 4. The
        // next click thus comes after the earlier backup has ended.
        QTRY_VERIFY_WITH_TIMEOUT(busy.size() >= 2 * run, 30000);
    }

    // Two rows, refreshed when the backup ended.
    TListViewW *lv = window.tab_History->View();
    QTRY_COMPARE_WITH_TIMEOUT(lv->RowCount(), 2, 5000);
    TBackupList history;
    history.Load(db, taskID, program);
    QCOMPARE(history.Count(), 2);
    QStringList folders;
    // Row r of the page and record r of the history must be the same backup, matched by the id in
    // column 2. The steps below rely on this when they act on a row and then look at the record.
    for (int r = 0; r < 2; ++r) {
        QCOMPARE(lv->Text(r, 2), history.Get(r)->BackupID);
        QCOMPARE(lv->Text(r, 0), u"Full,\"No compression\",\"No encryption\""_qs);
        // Image 9 marks a backup that is not parked; the same row shows 11 once it is.
        QCOMPARE(lv->RowImage(r), 9);
        // Starts at -1, so that an item which leaves it unset cannot pass for kind 1.
        int kind = -1;
        QString folder;
        ParseLocationItem(FromCommaText(history.Get(r)->Files).value(0), kind, folder);
        QCOMPARE(kind, 1);
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        folders << folder;
    }
    // The deletion below depends on this: if both backups shared a folder, removing the second
    // would take the files of the parked one with it.
    QVERIFY(folders.at(0) != folders.at(1));

    // Park the first: field 10 is written and survives a reload of the list.
    lv->SelectRow(0);
    window.m_History_ParkClick();
    history.Load(db, taskID, program);
    QVERIFY(history.Get(0)->Parked);
    QVERIFY(!history.Get(1)->Parked);
    window.RefreshTaskList(taskID);
    QCOMPARE(lv->RowImage(0), 11);
    QCOMPARE(lv->RowImage(1), 9);

    // Properties of the second.
    lv->ClearSelection();
    lv->SelectRow(1);
    QStringList values;
    QList<int> images;
    if (!DriveModal<Tform_Backup>("the backup properties window", [&] { window.m_History_PropertiesClick(); },
                                  [&](Tform_Backup *form) {
                                      // Texts and images are copied while the form is open and
                                      // compared after it has closed, when the form may no longer
                                      // exist.
                                      for (int r = 0; r < form->lv_Backup->RowCount(); ++r) {
                                          values << form->lv_Backup->Text(r, 1);
                                          images << form->lv_Backup->RowImage(r);
                                      }
                                      form->close();
                                  }))
        return;
    QCOMPARE(values.value(0), history.Get(1)->BackupID);
    QCOMPARE(values.value(1), taskID);
    QCOMPARE(values.value(2), u"Twice"_qs); // under "Task name:"
    // The folder stands in the last row, so it is read from the end, whatever number of rows comes
    // before it.
    QCOMPARE(values.constLast(), folders.at(1));
    QCOMPARE(images.constLast(), 1);

    // Delete both with their files: the parked one is refused, the other goes with its folder.
    lv->SelectRow(0);
    // Queued before the click, which asks its question while it is being handled.
    prompts.QueueCondition(true, true);
    window.m_History_DeleteClick();
    QVERIFY(QFileInfo(folders.at(0)).isDir());
    QVERIFY(!QFileInfo::exists(folders.at(1)));
    // The source has to be untouched: the deletion may take the backup's copy, not the files it
    // was made from.
    QVERIFY(QFileInfo::exists(source + u"/f0.txt"_qs));
    history.Load(db, taskID, program);
    QCOMPARE(history.Count(), 1);
    QVERIFY(history.Get(0)->Parked);
    const QString log = window.tab_Log->Text();
    // After the reload, record 0 is the parked backup that was kept, and the log must carry
    // message 471 with its id.
    QVERIFY(log.contains(FormatMessage(tr, 471, history.Get(0)->BackupID)));
    QCOMPARE(lv->RowCount(), 1);

    // Open log file: the engine copies its log, and the copy is opened.
    QVERIFY(QFileInfo::exists(db + u"log.txt"_qs));
    window.m_Log_OpenClick();
    // The engine makes the copy and the script notes the opening, both in other processes, so the
    // result has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bin + u"/opened"_qs), 15000);
    QFile opened(bin + u"/opened"_qs);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // Trimming takes off the line end that echo added.
    QCOMPARE(QString::fromLocal8Bit(opened.readAll()).trimmed(), db + u"log_copy.txt"_qs);
    // The copy is the log as it stood: what the engine logged since only follows it.
    QFile copy(db + u"log_copy.txt"_qs), engineLog(db + u"log.txt"_qs);
    QVERIFY(copy.open(QIODevice::ReadOnly) && engineLog.open(QIODevice::ReadOnly));
    const QByteArray copied = copy.readAll();
    // Guards the next comparison, which an empty copy would pass.
    QVERIFY(copied.size() > 2);
    // Reads as many bytes of the log as the copy has: a copy of 900 bytes is held against the
    // first 900, and whatever was logged later is left out.
    QCOMPARE(engineLog.read(copied.size()), copied);
    QVERIFY(prompts.Records(TScriptedPrompts::InfoPrompt).isEmpty());
}

void tst_EndToEnd::failedRunShowsAllItsLines_data()
{
    // Uses the rows of the plain run, so a channel kind added there is tested here too.
    runTaskThroughEngine_data();
}

// A backup that fails at once: its start, its lines and its end reach the window within the same
// second. The Log page, cleared when the backup begins, keeps every line the engine logged for it,
// in order, in the interface's own line form, and the end notice counts its errors.
void tst_EndToEnd::failedRunShowsAllItsLines()
{
    QFETCH(bool, usePipes);
    if (!QFile::exists(QStringLiteral(VW_BIN_DIR "/Vaultwyn")))
        QSKIP("the engine stand-in is not built");
    QTemporaryDir dir;
    const QString program = dir.path() + u"/prog/"_qs;
    QDir().mkpath(program + u"Languages"_qs);
    for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
        QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, program + u"Languages/"_qs + f));
    qputenv("VW_PROGRAM_DIR", program.toUtf8());
    qputenv("VW_IPC_DIR", (dir.path() + u"/ipc"_qs).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    qputenv("VW_SHUTDOWN_COMMAND", "/bin/true");
    const QString target = dir.path() + u"/backups"_qs;
    QDir().mkpath(target);
    {
        TGlobalUtils utils(program, false);
        QVERIFY(utils.EnsureFolders());
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
        QVERIFY(settings.LoadSettings());
        settings.SetUsePipes(usePipes);
        QVERIFY(settings.SaveSettings(false));
        QVERIFY(settings.LoadList());
        auto t = std::make_unique<TTask>();
        t->Name = u"Gone"_qs;
        t->ID = NewID();
        t->ScheduleType = 6;
        // Nothing creates this folder, so the source is missing and the backup must fail.
        t->Source = ToCommaText({MakeLocationItem(1, dir.path() + u"/no such folder"_qs)});
        t->Destination = ToCommaText({MakeLocationItem(1, target)});
        settings.AddTask(std::move(t));
        QVERIFY(settings.SaveList());
        TUISettings ui(utils.settingsFolder(), program, 1024, 768);
        QVERIFY(ui.LoadInterfaceSettings());
        ui.ShowWelcomeScreen = false;
        ui.ConfirmRun = false;
        ui.ClearLogTabWhenABackupBegins = true;
        // Switched on because the last check reads the text of the tray's balloon.
        ui.ShowBackupHints = true;
        QVERIFY(ui.SaveInterfaceSettings(false));
    }
    // Taken before the engine starts, so that the earliest line it can log still falls within the
    // time stamps listed below.
    const QDateTime began = QDateTime::currentDateTime();

    QProcess engine;
    engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    engine.start(QStringLiteral(VW_BIN_DIR "/Vaultwyn"), {});
    QVERIFY2(engine.waitForStarted(), qPrintable(engine.errorString()));
    auto stopEngine = qScopeGuard([&] {
        engine.terminate();
        engine.waitForFinished(10000);
    });

    TScriptedPrompts prompts;
    Tform_KB8_Main window(TCommandLine{});
    QSignalSpy busy(&window, &Tform_KB8_Main::BusyChanged);
    QTRY_VERIFY_WITH_TIMEOUT(window.EngineIsPresent(), 15000);
    const QString logFile = window.GlobalUtils()->dbFolder() + u"log.txt"_qs;
    auto engineLog = [&] {
        QStringList lines;
        ReadTextFile(logFile, lines);
        return lines;
    };
    // What the engine logged before the run stays out of the comparison.
    QStringList before = engineLog();
    // Reads the log every 1.2 seconds until two readings agree: after 4, 6 and 6 lines, before
    // holds 6 and the loop ends. The deadline is tested just after a change, so a log that has
    // come to rest passes even when the time is up.
    for (QDeadlineTimer quiet(15000);;) {
        QTest::qWait(1200);
        const QStringList now = engineLog();
        if (now == before)
            break;
        before = now;
        QVERIFY2(!quiet.hasExpired(), "the engine's log does not settle");
    }

    window.panel_Left->lv_List->SelectRow(0);
    window.m_Task_RunSelectedClick();
    QTRY_VERIFY_WITH_TIMEOUT(busy.size() >= 2, 30000);
    // The lines past the count noted before the run belong to it: with 6 before and 11 now, the
    // last 5. This holds because the log grows at its end.
    const QStringList run = engineLog().mid(before.size());
    QVERIFY(!run.isEmpty());
    // The end signal and the log lines may arrive apart. The last line is awaited before the page
    // is read, as the lines before it should have come by then.
    QTRY_VERIFY2_WITH_TIMEOUT(window.tab_Log->Text().contains(run.constLast()),
                              qPrintable(u"the Log page lacks the run's last line \"%1\":\n%2"_qs.arg(run.constLast(), window.tab_Log->Text())),
                              10000);

    const QStringList page = window.tab_Log->Text().split(u'\n');
    // The search goes on behind each line found, so the order counts, and two equal lines in the
    // log need two on the page. Other lines may stand between them.
    qsizetype at = 0;
    for (const QString &line : run) {
        const qsizetype found = page.indexOf(line, at);
        if (found < 0)
            QFAIL(qPrintable(u"the Log page lacks the engine's line \"%1\" (or shows it out of order):\n%2"_qs.arg(
                line, page.join(u'\n'))));
        at = found + 1;
    }

    // One line form: "ERR" or three spaces, the date and time as the window writes them, the text.
    QStringList stamps;
    // Lists each second from one before the start to one after the present, in the window's own
    // format. A test that has lasted 10 seconds gives about 13 stamps, and a line on the page must
    // carry one of them.
    for (QDateTime t = began.addSecs(-1); t <= QDateTime::currentDateTime().addSecs(1); t = t.addSecs(1))
        stamps << DateTimeText(t);
    for (const QString &line : page) {
        // Skips the four characters in front and takes as many words as a stamp has. With one
        // space in the stamp, that is words 0 and 1; a format with more spaces takes more.
        const QString stamp = line.mid(4).section(u' ', 0, stamps.constFirst().count(u' '));
        QVERIFY2((line.startsWith(u"ERR "_qs) || line.startsWith(u"    "_qs)) && stamps.contains(stamp),
                 qPrintable(u"not in the log page's line form: \"%1\""_qs.arg(line)));
    }

    // The end notice says how many errors the engine reported.
    const int errors = int(run.filter(QRegularExpression(u"^ERR "_qs)).size());
    QVERIFY(errors >= 2); // the missing source and the failed backup
    // The notice must match exactly: message 158 with the product title, a line break, then
    // message 770 with the count. The count comes from the engine's log file, so the window's own
    // tally has to agree with it.
    QCOMPARE(window.findChild<TTrayIcon *>(u"tray_Main"_qs)->Balloon()->l_Message->text(),
             FormatMessage(*window.Translator(), 158, QString::fromUtf16(bm::ProductTitle)) + u'\n'
                 + FormatMessage(*window.Translator(), 770, errors));
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
