// The services dialog and the listing of the service library, with a fake "systemctl" first on
// PATH: the machine's real services are never asked.

#include "model/CommaText.h"
#include "options/FeatureDialogs.h"
#include "options/ServiceList.h"
#include "options/interface_Services.h"
#include "support/FormFixture.h"
#include "support/ModalDriver.h"
#include "ui/FeatureDialogs.h"
#include "ui/ListViewW.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <dlfcn.h>
#include <memory>

namespace {

// Shorter than the 20 s the fake can hold (400 rounds of 0.05 s), so a hold that is left in place
// fails the wait before the script gives up.
constexpr int ListDeadlineMs = 15000;

// Prints units.txt of its folder, logs its arguments, holds while the file "hold" exists (at
// most 20 s) and ends with the code in the file "exit".
const char FakeSystemctl[] = R"SH(#!/bin/sh
d="$(dirname "$0")"
printf '%s\n' "$*" >> "$d/args.log"
i=0
while [ -e "$d/hold" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
[ -e "$d/units.txt" ] && cat "$d/units.txt"
exit "$(cat "$d/exit" 2>/dev/null || echo 0)"
)SH";

// Each number maps to a text that contains it, such as 241 to "I241", so a comparison shows which
// text id the dialog took.
QMap<QString, QString> InterfaceTexts()
{
    QMap<QString, QString> t{{u"B_OK"_qs, u"OK!"_qs}, {u"B_CANCEL"_qs, u"Cancel!"_qs}};
    for (int id = 241; id <= 245; ++id)
        t.insert(QString::number(id), u"I"_qs + QString::number(id));
    return t;
}

// The same scheme for the state texts: 43 becomes "M43".
QMap<QString, QString> Messages()
{
    QMap<QString, QString> t;
    for (int id = 43; id <= 46; ++id)
        t.insert(QString::number(id), u"M"_qs + QString::number(id));
    return t;
}

// Columns are unit, load state, active state, sub-state and description. The ten lines give nine
// services, since the not-found one is dropped. The others cover quotes, inner and trailing
// blanks, an instance name and UTF-8. A \x escape swallows any hex digits that follow it, so take
// care when changing the letters after one.
const char SampleUnits[] =
    "cron.service loaded active running Regular background program processing daemon\n"
    "ssh.service loaded inactive dead OpenBSD Secure Shell server\n"
    "\xE2\x97\x8F gone.service not-found inactive dead gone.service\n"
    "slow.service loaded deactivating stop-sigterm Slow, \"quoted\" service\n"
    "boot.service loaded activating start Start-up   work  \n"
    "broken.service loaded failed failed Broken service\n"
    "odd.service loaded maintenance dead Odd state\n"
    "getty@tty1.service loaded active running Getty on tty1\n"
    "data.mount.service loaded active exited Looks like a mount\n"
    "caf\xC3\xA9.service loaded reloading reload Caf\xC3\xA9 d\xC3\xA6mon\n";

} // namespace

// The fake script is written once for the whole run, while its state files, the fixture and PATH
// are renewed for each test. A test writes units.txt first and then calls the library or opens the
// dialog.
class TestServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void libraryListing();
    void libraryBufferRules();
    void libraryFailures_data();
    void libraryFailures();
    void parseSkipsMalformedEntries();
    void states_data();
    void states();
    void captionByStartFlag_data();
    void captionByStartFlag();
    void okNeedsASelection();
    void cancelAfterSelection();
    void doubleClickIsOk();
    void listedOffTheWindowThread();
    void missingLibraryGivesAnEmptyList();
    void positionsAndButtons();
    void pickedByOtherWindows();

private:
    // Must run before the library is called or the dialog is shown, because the fake reads the
    // file when it is started. The old content is replaced.
    void WriteUnits(const QByteArray &units)
    {
        QFile f(m_fake.filePath(u"units.txt"_qs));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(units);
    }
    // The library's listing through dlopen, as its callers see it: size first, then the text.
    static int CallGetServices(char16_t *buffer, unsigned int *size)
    {
        // Loads the library from the build folder, not the fixture's copy. A failure ends the run
        // with qFatal, since QVERIFY cannot be used in a function that returns a value.
        void *lib = ::dlopen(VW_BIN_DIR "/libVWNTW.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            qFatal("cannot load libVWNTW.so: %s", ::dlerror());
        auto fn = reinterpret_cast<int (*)(char16_t *, unsigned int *)>(::dlsym(lib, "GetServices"));
        if (!fn)
            qFatal("libVWNTW.so has no GetServices");
        // The result is a number and the text lies in the caller's buffer, so nothing points into
        // the library once it is closed.
        const int r = fn(buffer, size);
        ::dlclose(lib);
        return r;
    }
    // Opens the dialog (not modal) and waits until its list is filled.
    std::unique_ptr<Tform_Services> OpenListed(bool start = true)
    {
        // Start is set and the spy connected before show, because showing the form begins the
        // listing. A timeout only warns here; the row counts that tests compare afterwards then
        // fail.
        auto form = std::make_unique<Tform_Services>();
        form->Start = start;
        QSignalSpy listed(form.get(), &Tform_Services::ServicesListed);
        form->show();
        if (!listed.wait(ListDeadlineMs))
            qWarning("the list was not filled in time");
        return form;
    }

    // One folder for the whole run, holding the script and its state files; it is deleted together
    // with the test object.
    QTemporaryDir m_fake;
    // The original PATH, saved once. init builds the variable from it each time, so it does not
    // grow.
    QByteArray m_path;
    std::unique_ptr<TFormFixture> m_fixture;
};

// Runs once before all tests. The script must be executable, or the PATH search would pass over it
// and find the machine's systemctl.
void TestServices::initTestCase()
{
    QVERIFY(m_fake.isValid());
    QFile script(m_fake.filePath(u"systemctl"_qs));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(FakeSystemctl);
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_fake.path()) + ':' + m_path);
}

// Brings every test back to the same start: no units, exit code 0, no hold and an empty log, which
// is how the fake behaves when its files are missing.
void TestServices::init()
{
    for (const char *f : {"units.txt", "exit", "hold", "args.log"})
        QFile::remove(m_fake.filePath(QString::fromLatin1(f)));
    // Needed for each test because libraryFailures can point PATH at an empty folder.
    qputenv("PATH", QFile::encodeName(m_fake.path()) + ':' + m_path);
    m_fixture = std::make_unique<TFormFixture>(InterfaceTexts(), Messages());
    m_fixture->UISettings->ResetWindowPositions();
    // The program folder holds the service library, as an installed program's does.
    QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/libVWNTW.so"), m_fixture->Path(u"libVWNTW.so"_qs)));
    // The dialog finds the library through this folder unless a test sets LibraryFolder.
    qputenv("VW_PROGRAM_DIR", QFile::encodeName(m_fixture->Dir.path() + u'/'));
}

// The hold file goes first, so that a test that failed midway does not leave the fake waiting for
// up to 20 s.
void TestServices::cleanup()
{
    QFile::remove(m_fake.filePath(u"hold"_qs));
    m_fixture.reset();
    qunsetenv("VW_PROGRAM_DIR");
}

// Calls the library twice, first for the size and then for the text, and checks each service's
// name, description and state.
void TestServices::libraryListing()
{
    WriteUnits(SampleUnits);
    unsigned int size = 0;
    QCOMPARE(CallGetServices(nullptr, &size), 1);
    QVERIFY(size > 0);
    // Filled with '#', so the zero found at the end must have been written by the library.
    std::vector<char16_t> buffer(size + 1, u'#');
    // The room passed in counts the final null, while the size that comes back does not; hence the
    // added 1.
    unsigned int room = size + 1;
    QCOMPARE(CallGetServices(buffer.data(), &room), 1);
    QCOMPARE(room, size);
    QVERIFY(buffer[size] == 0);
    const QString text = QString::fromUtf16(buffer.data(), size);

    QStringList rows;
    // The text is comma text inside comma text: the outer level separates services, the inner one
    // the three fields. This lets a description contain commas and quotes.
    for (const QString &entry : FromCommaText(text)) {
        const QStringList fields = FromCommaText(entry);
        QCOMPARE(fields.size(), 3);
        rows << fields.join(u'|');
    }
    // Active and reloading give RUNING, whatever the sub-state; inactive and failed give STOPPED;
    // an unlisted state such as maintenance gives UNKNOWN. The ".service" ending is cut, but
    // data.mount.service keeps it, as the rest would look like a mount unit. Inner blanks stay and
    // trailing ones go.
    const QStringList expected{
        u"cron|Regular background program processing daemon|RUNING"_qs,
        u"ssh|OpenBSD Secure Shell server|STOPPED"_qs,
        u"slow|Slow, \"quoted\" service|STOPPENDING"_qs,
        u"boot|Start-up   work|STARTPENDING"_qs,
        u"broken|Broken service|STOPPED"_qs,
        u"odd|Odd state|UNKNOWN"_qs,
        u"getty@tty1|Getty on tty1|RUNING"_qs,
        u"data.mount.service|Looks like a mount|RUNING"_qs,
        QString::fromUtf8("caf\xC3\xA9|Caf\xC3\xA9 d\xC3\xA6mon|RUNING"),
    };
    QCOMPARE(rows, expected);

    QFile log(m_fake.filePath(u"args.log"_qs));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray args = log.readAll();
    QVERIFY2(args.startsWith("list-units --type=service --all --no-legend --plain"), args.constData());
}

// Checks the limits of the size argument with a single service, whose exact text is known
// beforehand.
void TestServices::libraryBufferRules()
{
    WriteUnits("cron.service loaded active running Cron\n");
    const QString expected = ToCommaText({ToCommaText({u"cron"_qs, u"Cron"_qs, u"RUNING"_qs})});
    // Too small: nothing written, the size needed comes back.
    std::vector<char16_t> buffer(64, u'#');
    // One character short: the text would fit, but not its final null, so the call must return 0
    // and leave the buffer alone.
    unsigned int room = unsigned(expected.size()); // no room for the final null
    QCOMPARE(CallGetServices(buffer.data(), &room), 0);
    // The size reported leaves out the null here too, so it equals the room that was just refused;
    // a caller has to add one.
    QCOMPARE(room, unsigned(expected.size()));
    QVERIFY(buffer[0] == u'#');
    // No size at all is a failure, not a crash.
    QCOMPARE(CallGetServices(buffer.data(), nullptr), 0);

    // The interface's reader does both calls.
    QCOMPARE(vw::options::ServicesText(m_fixture->Dir.path()), expected);
}

// An empty listing is a success with result 1, as is one with nothing but missing units. A failing
// systemctl gives 0 even if it printed a valid line first.
void TestServices::libraryFailures_data()
{
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<bool>("withSystemctl");
    QTest::addColumn<int>("result");

    QTest::newRow("empty listing") << QByteArray() << QByteArray("0") << true << 1;
    QTest::newRow("only units that are not found")
        << QByteArray("\xE2\x97\x8F x.service not-found inactive dead x.service\n") << QByteArray("0") << true << 1;
    QTest::newRow("systemctl fails") << QByteArray("cron.service loaded active running Cron\n") << QByteArray("1")
                                     << true << 0;
    QTest::newRow("no systemctl") << QByteArray() << QByteArray("0") << false << 0;
}

// Runs each case through the library, the reader and the dialog. Only the library's result tells
// failure from an empty list; the reader and the dialog show both as empty.
void TestServices::libraryFailures()
{
    QFETCH(QByteArray, units);
    QFETCH(QByteArray, exitCode);
    QFETCH(bool, withSystemctl);
    QFETCH(int, result);
    WriteUnits(units);
    QFile e(m_fake.filePath(u"exit"_qs));
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.write(exitCode);
    // Closing writes the code out to the file before the fake reads it.
    e.close();
    QTemporaryDir empty;
    // With only an empty folder in PATH, neither the fake nor a real systemctl can be found.
    if (!withSystemctl)
        qputenv("PATH", QFile::encodeName(empty.path()));

    // Starts at a value other than 0, so the zero below proves that the library sets the size on
    // failure too.
    unsigned int size = 123;
    QCOMPARE(CallGetServices(nullptr, &size), result);
    QCOMPARE(size, 0u);
    QCOMPARE(vw::options::ServicesText(m_fixture->Dir.path()), QString());

    auto form = OpenListed();
    QCOMPARE(form->lv_Services->RowCount(), 0);
    QVERIFY(!form->b_OK->isEnabled());
}

// An entry counts only with exactly three fields. Of the five here, "b" has two, "c" has four and
// one is empty, which leaves "a" and "d, e". An empty display name is allowed.
void TestServices::parseSkipsMalformedEntries()
{
    const QString text = ToCommaText({ToCommaText({u"a"_qs, u"A"_qs, u"RUNING"_qs}), ToCommaText({u"b"_qs, u"B"_qs}),
                                      ToCommaText({u"c"_qs, u"C"_qs, u"STOPPED"_qs, u"extra"_qs}), QString(),
                                      ToCommaText({u"d, e"_qs, u""_qs, u"PAUSED"_qs})});
    const QList<vw::options::TServiceEntry> list = vw::options::ParseServices(text);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].Name, u"a"_qs);
    QCOMPARE(list[1].Name, u"d, e"_qs);
    QCOMPARE(list[1].DisplayName, QString());
    QCOMPARE(list[1].State, u"PAUSED"_qs);
}

// Starting and stopping share one text and one icon, so both rows expect M46 and 3.
void TestServices::states_data()
{
    QTest::addColumn<QByteArray>("active");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("running") << QByteArray("active running") << u"M43"_qs << 0;
    QTest::newRow("stopped") << QByteArray("inactive dead") << u"M44"_qs << 1;
    QTest::newRow("stopping") << QByteArray("deactivating stop") << u"M46"_qs << 3;
    QTest::newRow("starting") << QByteArray("activating start") << u"M46"_qs << 3;
}

// The row's two words fill the active and sub-state columns of a single unit line; the dialog must
// turn the library's state word into a text and an icon.
void TestServices::states()
{
    QFETCH(QByteArray, active);
    QFETCH(QString, text);
    QFETCH(int, icon);
    WriteUnits("one.service loaded " + active + " The one\n");
    auto form = OpenListed();
    QCOMPARE(form->lv_Services->RowCount(), 1);
    QCOMPARE(form->lv_Services->Text(0, 0), u"one"_qs);
    QCOMPARE(form->lv_Services->Text(0, 1), u"The one"_qs);
    QCOMPARE(form->lv_Services->Text(0, 2), text);
    QCOMPARE(form->lv_Services->RowImage(0), icon);
}

void TestServices::captionByStartFlag_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("caption");
    QTest::newRow("start") << true << u"I241"_qs;
    QTest::newRow("stop") << false << u"I245"_qs;
}

// No units are written, so the list stays empty; only the texts matter here. The flag selects
// nothing but the caption among those checked.
void TestServices::captionByStartFlag()
{
    QFETCH(bool, start);
    QFETCH(QString, caption);
    auto form = OpenListed(start);
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->lv_Services->Model()->headerData(0, Qt::Horizontal).toString(), u"I242"_qs);
    QCOMPARE(form->lv_Services->Model()->headerData(2, Qt::Horizontal).toString(), u"I244"_qs);
    QCOMPARE(form->b_OK->text(), u"OK!"_qs);
    QCOMPARE(form->b_Cancel->text(), u"Cancel!"_qs);
}

void TestServices::okNeedsASelection()
{
    WriteUnits(SampleUnits);
    auto form = OpenListed();
    // Ten sample lines less the one that is not found.
    QCOMPARE(form->lv_Services->RowCount(), 9);
    QVERIFY(!form->b_OK->isEnabled());
    form->b_OK->click(); // a disabled button does nothing
    QVERIFY(form->isVisible());
    // OK follows the selection both ways: it is enabled with a row and disabled again when the
    // selection is cleared.
    form->lv_Services->SelectRow(2);
    QVERIFY(form->b_OK->isEnabled());
    form->lv_Services->ClearSelection();
    QVERIFY(!form->b_OK->isEnabled());

    form->lv_Services->SelectRow(1);
    form->b_OK->click();
    // OK leaves 8080 in Tag; cancelling or closing leaves -1. Row 1 is ssh, the second sample
    // line.
    QCOMPARE(form->Tag, 8080);
    QCOMPARE(form->ResultName, u"ssh"_qs);
    QVERIFY(!form->isVisible());
}

// A selected row must not leak out of a cancelled dialog: the name stays empty.
void TestServices::cancelAfterSelection()
{
    WriteUnits(SampleUnits);
    auto form = OpenListed();
    form->lv_Services->SelectRow(0);
    form->b_Cancel->click();
    QCOMPARE(form->Tag, -1);
    QCOMPARE(form->ResultName, QString());
    QVERIFY(!form->isVisible());
}

void TestServices::doubleClickIsOk()
{
    WriteUnits(SampleUnits);
    auto form = OpenListed();
    QTreeView *view = form->lv_Services->ReportView();
    // Empty space below the rows does nothing.
    const QPoint below(10, view->viewport()->height() - 3);
    QVERIFY(!view->indexAt(below).isValid());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, below);
    QVERIFY(form->isVisible());
    QCOMPARE(form->Tag, -1);

    // The index comes from the model the view shows, which visualRect needs. Row 6 is getty@tty1,
    // as the missing unit takes up no row.
    const QRect row = view->visualRect(form->lv_Services->ShownModel()->index(6, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(form->Tag, 8080);
    QCOMPARE(form->ResultName, u"getty@tty1"_qs);
}

// The hold file keeps systemctl from finishing, which gives the test time to prove that show
// returns, the window is usable and the list is still empty.
void TestServices::listedOffTheWindowThread()
{
    WriteUnits(SampleUnits);
    QFile hold(m_fake.filePath(u"hold"_qs));
    QVERIFY(hold.open(QIODevice::WriteOnly));
    hold.close();

    Tform_Services form;
    QSignalSpy listed(&form, &Tform_Services::ServicesListed);
    form.show(); // returns while systemctl is held
    QVERIFY(form.isVisible());
    QVERIFY(form.Listing());
    QCOMPARE(form.lv_Services->RowCount(), 0);
    QVERIFY(!form.b_OK->isEnabled());
    // Runs the event loop for a moment, so a signal sent too early would be delivered and counted.
    QTest::qWait(100);
    QCOMPARE(listed.count(), 0);

    // The fake looks for the file every 0.05 s, so it goes on soon after this and the list fills.
    QVERIFY(QFile::remove(m_fake.filePath(u"hold"_qs)));
    QVERIFY(listed.wait(ListDeadlineMs));
    QVERIFY(!form.Listing());
    QCOMPARE(form.lv_Services->RowCount(), 9);
    QVERIFY(!form.b_OK->isEnabled());
}

void TestServices::missingLibraryGivesAnEmptyList()
{
    WriteUnits(SampleUnits);
    QTemporaryDir empty;
    auto form = std::make_unique<Tform_Services>();
    // Set before show, since the listing starts there. ServicesListed must come even when no
    // library can be loaded, or a caller would wait for it in vain.
    form->LibraryFolder = empty.path();
    QSignalSpy listed(form.get(), &Tform_Services::ServicesListed);
    form->show();
    QVERIFY(listed.wait(ListDeadlineMs));
    QCOMPARE(form->lv_Services->RowCount(), 0);
    QVERIFY(!QFile::exists(m_fake.filePath(u"args.log"_qs))); // systemctl never ran
}

// Checks that saved sizes are applied on opening, that the buttons keep their place around the
// middle at several widths, and that closing saves the new values.
void TestServices::positionsAndButtons()
{
    WriteUnits(SampleUnits);
    TUISettings &ui = *m_fixture->UISettings;
    // The settings must be filled in before the form opens.
    ui.ServiceWidth = 640;
    ui.ServiceHeight = 420;
    ui.ServiceLeft = 30;
    ui.ServiceTop = 40;
    ui.ServiceColumn0Width = 150;
    ui.ServiceColumn1Width = 260;
    ui.ServiceColumn2Width = 90;
    auto form = OpenListed();
    QCOMPARE(form->size(), QSize(640, 420));
    QCOMPARE(form->lv_Services->ColumnWidth(0), 150);
    QCOMPARE(form->lv_Services->ColumnWidth(1), 260);
    QCOMPARE(form->lv_Services->ColumnWidth(2), 90);

    for (int width : {640, 800, 420}) {
        form->resize(width, 400);
        // The window system may apply a resize later, so the width is awaited before the buttons
        // are measured.
        QTRY_COMPARE_WITH_TIMEOUT(form->width(), width, 5000);
        const int middle = width / 2;
        const QRect ok(form->b_OK->mapTo(form.get(), QPoint()), form->b_OK->size());
        const QRect cancel(form->b_Cancel->mapTo(form.get(), QPoint()), form->b_Cancel->size());
        // At width 640 the middle is 320, so OK ends at 270 and Cancel begins at 370. The sum is
        // used because QRect::right() is one pixel less.
        QCOMPARE(ok.x() + ok.width(), middle - 50);
        QCOMPARE(cancel.x(), middle + 50);
        QVERIFY(ok.bottom() < form->height());
    }

    form->resize(700, 450);
    QTRY_COMPARE_WITH_TIMEOUT(form->width(), 700, 5000);
    form->lv_Services->SetColumnWidth(1, 222);
    form->close(); // the close box
    QCOMPARE(form->Tag, -1);
    QCOMPARE(ui.ServiceWidth, 700);
    QCOMPARE(ui.ServiceHeight, 450);
    // Compared with the form's own position, because a window manager may have moved it from the
    // 30 and 40 asked for.
    QCOMPARE(ui.ServiceLeft, form->x());
    QCOMPARE(ui.ServiceTop, form->y());
    QCOMPARE(ui.ServiceColumn1Width, 222);
}

// Uses the dialog as other windows do, through the PickService hook that InstallFeatureDialogs
// fills in; its flag selects the start or stop caption.
void TestServices::pickedByOtherWindows()
{
    WriteUnits(SampleUnits);
    vw::options::InstallFeatureDialogs();
    QString name = u"unchanged"_qs;
    // Starts as true, so that the false after Cancel must come from the call; the name has to keep
    // its old value.
    bool ok = true;
    if (!DriveModal<Tform_Services>(
            "the services dialog", [&] { ok = vw::ui::FeatureDialogs().PickService(nullptr, false, name); },
            [](Tform_Services *form) {
                QCOMPARE(form->windowTitle(), u"I245"_qs);
                // The list is filled in the background, so the rows must be awaited before one can
                // be selected.
                QTRY_COMPARE_WITH_TIMEOUT(form->lv_Services->RowCount(), 9, ListDeadlineMs);
                form->lv_Services->SelectRow(4);
                form->b_Cancel->click();
            }))
        return;
    QVERIFY(!ok);
    QCOMPARE(name, u"unchanged"_qs);

    if (!DriveModal<Tform_Services>(
            "the services dialog", [&] { ok = vw::ui::FeatureDialogs().PickService(nullptr, true, name); },
            [](Tform_Services *form) {
                QCOMPARE(form->windowTitle(), u"I241"_qs);
                QTRY_COMPARE_WITH_TIMEOUT(form->lv_Services->RowCount(), 9, ListDeadlineMs);
                // The same row as in the cancelled round; this time OK must hand its name,
                // "broken", to the caller.
                form->lv_Services->SelectRow(4);
                form->b_OK->click();
            }))
        return;
    QVERIFY(ok);
    QCOMPARE(name, u"broken"_qs);
}

QTEST_MAIN(TestServices)
#include "tst_services.moc"
