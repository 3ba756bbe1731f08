// The real engine stand-in and the real main window: a task runs through the engine and the
// window shows the start, the progress, the end, the new history record and the engine's log.
#include "ui/ListViewW.h"
#include "main/interface_Main.h"
#include "main/TrayIcon.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

class tst_EndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void runTaskThroughEngine_data();
    void runTaskThroughEngine();
};

void tst_EndToEnd::runTaskThroughEngine_data()
{
    QTest::addColumn<bool>("usePipes");
    QTest::newRow("pipes") << true;
    QTest::newRow("shared memory") << false;
}

void tst_EndToEnd::runTaskThroughEngine()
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

    // A sample folder and a task that copies it.
    const QString source = dir.path() + u"/sample"_qs;
    const QString target = dir.path() + u"/backups"_qs;
    QDir().mkpath(source + u"/sub"_qs);
    QDir().mkpath(target);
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
        t->ID = taskID = NewID();
        t->IncludeSubdirectories = true;
        t->ScheduleType = 6;
        t->Timer = 180;
        t->SplitCustomSize = 2147483647;
        t->Source = ToCommaText({MakeLocationItem(1, source)});
        t->Destination = ToCommaText({MakeLocationItem(1, target)});
        settings.AddTask(std::move(t));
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
        Tform_KB8_Main window(TCommandLine{});
        QSignalSpy busy(&window, &Tform_KB8_Main::BusyChanged);
        QSignalSpy progress(&window, &Tform_KB8_Main::ProgressShown);
        QTRY_VERIFY_WITH_TIMEOUT(window.EngineIsPresent(), 15000);
        QCOMPARE(window.findChild<TTrayIcon *>(u"tray_Main"_qs)->ImageIndex(), 0);

        window.lv_List->SelectRow(0);
        window.m_Task_RunSelectedClick();
        QVERIFY(prompts.Records(TScriptedPrompts::InfoPrompt).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(busy.size() >= 2, 30000);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().at(0).toString(), taskID);
        QVERIFY(!window.IsBusy());
        QCOMPARE(window.lv_List->RowImage(0), 0);

        // The engine wrote a history record and copied the files.
        TBackupList history;
        history.Load(window.GlobalUtils()->dbFolder(), taskID, program);
        QTRY_VERIFY_WITH_TIMEOUT((history.Load(window.GlobalUtils()->dbFolder(), taskID, program), history.Count() == 1), 5000);
        QCOMPARE(history.Get(0)->TaskID, taskID);
        int copied = 0;
        QDirIterator it(target, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++copied;
        }
        QVERIFY(copied > 0);

        // The engine's own log lines reach the Log page.
        QTRY_VERIFY_WITH_TIMEOUT(window.re_Log->toPlainText().contains(u"End to end"_qs), 5000);
    }
    engine.terminate();
    QVERIFY(engine.waitForFinished(10000));
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
