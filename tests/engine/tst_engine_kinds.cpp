// The kinds of operation the engine reports and the texts the interface's main window shows for
// them: every record the engine sends must read as what the engine is doing.
#include "engine/BackupJob.h"
#include "engine/EngineLog.h"
#include "engine/EventRunner.h"
#include "main/interface_Main.h"
#include "model/CommaText.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace vw::engine;

namespace {

// Records each progress report with what the engine was doing when it made it.
class KindSink : public IProgressSink, public IEventHost
{
public:
    // The test sets this label before each run, and each record is filed under it unless the
    // record counts as a deletion. The labels are the left-hand names of the expected list.
    QString doing;
    QString deleting; // records about an item below this folder are deletions
    QList<std::pair<QString, int>> seen; // what the engine did, kind sent

    // Reports that name an item. The isEmpty test has to come first: startsWith with an empty
    // prefix is true for every text, so before the folder is set all records would turn into
    // "prune".
    void Progress(const QString &, const QString &text, int kind, int, int) override
    {
        seen.append({!deleting.isEmpty() && text.startsWith(deleting) ? u"prune"_qs : doing, kind});
    }
    // Reports without an item path can't be matched against the deleting folder, so they stay
    // under the current label.
    void Progress(int kind, const QString &) override { seen.append({doing, kind}); }
    bool SendRequest(int, const QString &, const QString &, QString *) override { return true; }
    std::optional<int> WaitForUiResponse() override { return 0; }
    int CloseProgram(const QString &, bool) override { return 1; }
};

} // namespace

class TestEngineKinds : public QObject
{
    Q_OBJECT

private slots:
    void kindsReadAsTheirWork();
};

// Works in two halves: real backup runs fill sink.seen with pairs of label and kind, then the main
// window is fed those kinds one after another and its status text is compared with the label's
// expected word.
void TestEngineKinds::kindsReadAsTheirWork()
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString src = root + u"/data"_qs;
    QDir().mkpath(src);
    QFile f(src + u"/a.txt"_qs);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("alpha");
    f.close();
    QDir().mkpath(root + u"/DB"_qs);

    TEngineOptions options;
    options.dbFolder = root + u"/DB"_qs;
    options.parkFirstBackup = false;
    TEngineLog log(options.dbFolder);
    KindSink sink;
    std::atomic_bool abort{false};
    // The task is taken by value and each run gets its own event runner and job, while the sink is
    // shared, so the records of all the runs add up in one list.
    auto run = [&](TTask t) {
        TEventRunner events(options, log, sink, abort);
        TBackupJob job(t, options, log, sink, events, abort);
        TPowerRequest power;
        return job.Run(power);
    };
    // Each call makes a task with a new ID and its own destination below the temporary folder, so
    // the runs don't meet each other's files.
    auto task = [&](const QString &dest) {
        TTask t;
        t.Name = u"Kinds"_qs;
        t.ID = NewID();
        t.IncludeSubdirectories = true;
        t.Source = ToCommaText({MakeLocationItem(1, src)});
        t.Destination = ToCommaText({MakeLocationItem(1, root + dest)});
        t.ScheduleType = 6;
        return t;
    };

    // What the engine does, and the text the interface must show for it.
    const QList<std::pair<QString, QString>> expected{{u"copy"_qs, u"Copying"_qs},
                                                      {u"archive"_qs, u"Compressing"_qs},
                                                      {u"prune"_qs, u"Deleting"_qs},
                                                      {u"events"_qs, u"Working"_qs}};
    sink.doing = u"copy"_qs;
    QVERIFY(!run(task(u"/copy"_qs)).failed);
    sink.doing = u"archive"_qs;
    TTask zip = task(u"/zip"_qs);
    zip.Compress = 1;
    QVERIFY(!run(zip).failed);
    sink.doing = u"events"_qs;
    TTask events = task(u"/events"_qs);
    events.BackupType = 3;
    // The inner call packs one event of three fields, the outer one packs the list of events, here
    // with a single entry.
    events.BeforeBackupEvents = ToCommaText({ToCommaText({u"PAUSE"_qs, u"1"_qs, QString()})});
    QVERIFY(!run(events).failed);
    // This one task runs twice under the same ID. With one full copy to keep, the second run has
    // the first run's folder to remove, and that yields the "prune" records.
    TTask separated = task(u"/separated"_qs);
    separated.SeparatedBackups = true;
    separated.FullCopiesToKeep = 1;
    sink.doing = u"copy"_qs;
    QVERIFY(!run(separated).failed);
    QTest::qWait(1100); // a new folder name
    // Set only for the second run, whose label is still "copy". Records about items below this
    // folder now count as deletions, the others still as copying.
    sink.deleting = root + u"/separated/"_qs;
    QVERIFY(!run(separated).failed);

    // The interface's main window shows each record.
    const QString program = root + u"/prog/"_qs;
    QDir().mkpath(program + u"Languages"_qs);
    for (const QString &lang : {u"english.kui"_qs, u"english.kms"_qs})
        QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + lang, program + u"Languages/"_qs + lang));
    // The window built below gets an empty command line and no folder, so these variables must be
    // set before it is constructed.
    qputenv("VW_PROGRAM_DIR", program.toUtf8());
    qputenv("VW_IPC_DIR", (root + u"/ipc"_qs).toUtf8());
    qputenv("XDG_RUNTIME_DIR", root.toUtf8());
    TGlobalUtils utils(program, false);
    utils.EnsureFolders();
    {
        // The block saves the changed setting and destroys this object before the window is
        // created. Loading first keeps the other settings as they were.
        TUISettings ui(utils.settingsFolder(), program, 1024, 768);
        ui.LoadInterfaceSettings();
        ui.ShowWelcomeScreen = false;
        ui.SaveInterfaceSettings(false);
    }
    TScriptedPrompts prompts;
    Tform_KB8_Main w{TCommandLine{}};
    QVERIFY(w.Initialized());
    w.BackupStarted();
    // Labels that were seen with their own text. Since "Working" is accepted for each record, a
    // window that showed nothing else would pass the loop; the check after it needs this set to
    // catch that.
    QSet<QString> covered;
    for (const auto &[doing, kind] : sink.seen) {
        // A record may also read "Working" (looking through the sources, between steps).
        w.ShowProgress(u"task"_qs, u"/x/item"_qs, 0, 0, kind);
        // Only the part before the first colon is compared, so "Copying: /x/item" would give
        // "Copying".
        const QString shown = w.status_Left->text().section(u':', 0, 0);
        QString want = u"Working"_qs;
        for (const auto &[what, text] : expected)
            if (what == doing)
                want = text;
        if (shown != want && shown != u"Working"_qs)
            QFAIL(qPrintable(u"kind %1 sent while doing \"%2\" reads \"%3\""_qs.arg(kind).arg(doing, shown)));
        if (shown == want)
            covered.insert(doing);
    }
    for (const auto &[what, text] : expected)
        QVERIFY2(covered.contains(what), qPrintable(u"no record reads \"%1\" while doing \"%2\""_qs.arg(text, what)));
}

QTEST_MAIN(TestEngineKinds)
#include "tst_engine_kinds.moc"
