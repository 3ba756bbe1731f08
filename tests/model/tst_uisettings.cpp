/*
 * Checks the two files TUISettings keeps for each user name, interface settings and window
 * positions: their exact bytes when new, and how they load and save when lines are missing, bad,
 * repeated or out of order. The constructor writes a file that does not exist yet and leaves an
 * existing one alone; values from a file reach the fields only through the Load methods. init()
 * gives each test an empty folder, which must exist before the object is built, as the constructor
 * reports an error otherwise. Tests often write their own file after construction, to replace the
 * one just created.
 */
#include "model/StorageFixtures.h"
#include "model/TextFile.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestUISettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void newFilesAreByteExact();
    void defaultUserName();
    void screenSizeDefaults_data();
    void screenSizeDefaults();
    void oldPositionsLayoutLoads();
    void missingAndBadValues();
    void anyOrderAnyCaseRewrittenInOrder();
    void existingFilesAreKeptAndErrorsReported();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dir;
};

void TestUISettings::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    qputenv("VW_IPC_DIR", m_tmp->filePath(u"ipc"_qs).toLocal8Bit());
    m_dir = m_tmp->filePath(u"Settings"_qs);
    QDir().mkpath(m_dir);
}

void TestUISettings::newFilesAreByteExact()
{
    TUISettings s(m_dir, QString(), 1024, 768, u"anna"_qs);
    QVERIFY2(s.CreateError().isEmpty(), qPrintable(s.CreateError()));
    QCOMPARE(s.InterfaceSettingsPath(), QDir(m_dir).filePath(u"anna Settings.ini"_qs));
    QCOMPARE(s.WindowPositionsPath(), QDir(m_dir).filePath(u"anna Positions.ini"_qs));
    // Whole files are compared as bytes, so a change in line order, line ends or number format
    // fails here even if the file would still load.
    QCOMPARE(readAll(s.InterfaceSettingsPath()), fixtureBytes(u"ui_settings_new.txt"_qs));
    QCOMPARE(readAll(s.WindowPositionsPath()), fixtureBytes(u"positions_1024x768.txt"_qs));
    QVERIFY(s.LoadInterfaceSettings());
    QVERIFY(s.LoadWindowPositions());
    QCOMPARE(s.FontNameLog, u"Courier New"_qs);
    QCOMPARE(s.FontCharSetLog, 1);
    QCOMPARE(s.HintColor, 14811135);
    QCOMPARE(s.ServiceLeft, 112);
}

void TestUISettings::defaultUserName()
{
    // An empty user name is replaced by "DefaultUser" in both file names.
    TUISettings s(m_dir, QString(), 800, 600, QString());
    QCOMPARE(QFileInfo(s.InterfaceSettingsPath()).fileName(), u"DefaultUser Settings.ini"_qs);
    QCOMPARE(QFileInfo(s.WindowPositionsPath()).fileName(), u"DefaultUser Positions.ini"_qs);
    QVERIFY(QFileInfo::exists(s.InterfaceSettingsPath()) && QFileInfo::exists(s.WindowPositionsPath()));
}

// The defaults centre an 800 by 600 window using whole-number halves: 1367 / 2 = 683, minus 400
// gives 283, and 769 / 2 = 384, minus 300 gives 84. On a screen smaller than the window the result
// is negative and is kept so: 640 / 2 - 400 = -80.
void TestUISettings::screenSizeDefaults_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("leftLine");
    QTest::newRow("1024x768") << 1024 << 768 << 112 << 84 << u"Left=112"_qs;
    QTest::newRow("640x480") << 640 << 480 << -80 << -60 << u"Left=-80"_qs;
    QTest::newRow("odd size") << 1367 << 769 << 283 << 84 << u"Left=283"_qs;
}

void TestUISettings::screenSizeDefaults()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(QString, leftLine);
    TUISettings s(m_dir, QString(), width, height, u"u"_qs);
    QStringList lines;
    QVERIFY(ReadTextFile(s.WindowPositionsPath(), lines));
    QCOMPARE(lines.first(), leftLine);
    // Puts in a value that no row expects, so the comparisons below can pass only if the load
    // really sets these fields.
    s.Left = s.Top = s.BackupWindowLeft = s.ServiceTop = 1;
    QVERIFY(s.LoadWindowPositions());
    // A new file gives the main, backup and services windows the same position.
    for (int v : {s.Left, s.BackupWindowLeft, s.ServiceLeft})
        QCOMPARE(v, left);
    for (int v : {s.Top, s.BackupWindowTop, s.ServiceTop})
        QCOMPARE(v, top);
}

void TestUISettings::oldPositionsLayoutLoads()
{
    TUISettings s(m_dir, QString(), 1024, 768, u"old"_qs);
    // Replaces the file the constructor has just written, so the load sees only the old layout.
    QVERIFY(writeBytes(s.WindowPositionsPath(), fixtureBytes(u"positions_old_layout.txt"_qs)));
    QVERIFY(s.LoadWindowPositions());
    QCOMPARE(s.Left, -80);
    // In the old layout the key "Property column 0" occurs twice. The first line belongs to the
    // property list, the second to the history list, so here the order of lines matters.
    QCOMPARE(s.PropertyColumn0, 210);
    QCOMPARE(s.PropertyColumn1, 211);
    QCOMPARE(s.HistoryColumn0, 90); // the second "Property column 0" line
    QCOMPARE(s.HistoryColumn1, 91);
    QCOMPARE(s.PropertyColumn2, 92);
    QCOMPARE(s.MainListView, 3);
    // The services dialog's missing lines take defaults from the width and height just read.
    QCOMPARE(s.ServiceLeft, 1024 / 2 - 250);
    QCOMPARE(s.ServiceTop, 768 / 2 - 150);
    QCOMPARE(s.ServiceColumn0Width, 100);
    QCOMPARE(s.ServiceColumn1Width, 166);
    QCOMPARE(s.ServiceColumn2Width, 166);

    // Saved again, the history widths get their own keys and read back.
    QVERIFY(s.SaveWindowPositions(false));
    // Clears the fields so that 90 and 91 can only come from the saved file.
    s.HistoryColumn0 = s.HistoryColumn1 = 0;
    QVERIFY(s.LoadWindowPositions());
    QCOMPARE(s.HistoryColumn0, 90);
    QCOMPARE(s.HistoryColumn1, 91);
    QCOMPARE(s.PropertyColumn0, 210);
}

void TestUISettings::missingAndBadValues()
{
    TUISettings s(m_dir, QString(), 1024, 768, u"m"_qs);
    // One line for each kind of number: text that is no number, a negative number, which is
    // accepted, and a hexadecimal form, which is not and gives the default.
    QVERIFY(WriteTextFile(s.InterfaceSettingsPath(), {u"Hot key=abc"_qs, u"Font size=-3"_qs, u"Hint color=0x10"_qs}));
    QVERIFY(s.LoadInterfaceSettings());
    QCOMPARE(s.ShowHints, false); // a new file writes TRUE, a missing line reads false
    QCOMPARE(s.ShowWelcomeScreen, false);
    QCOMPARE(s.HotKey, 1);
    QCOMPARE(s.FontSize, -3);
    QCOMPARE(s.HintColor, 14811135);
    QCOMPARE(s.FontName, QString());

    QVERIFY(WriteTextFile(s.WindowPositionsPath(), {u"Width=wide"_qs}));
    QVERIFY(s.LoadWindowPositions());
    // A missing Left reads as 0, not as the centred 112 that a new file would hold. An unreadable
    // Width gives its default of 800.
    QCOMPARE(s.Left, 0);
    QCOMPARE(s.Width, 800);
    QCOMPARE(s.BackupWindowColumn1, 180);
    // Without lines of its own the services dialog counts as 600 wide: half of that is taken off
    // the screen's middle, and a third is the column width.
    QCOMPARE(s.ServiceLeft, 512 - 300);
    QCOMPARE(s.ServiceColumn2Width, 200);
}

void TestUISettings::anyOrderAnyCaseRewrittenInOrder()
{
    TUISettings s(m_dir, QString(), 1024, 768, u"c"_qs);
    // Keys match in any case, the first of two equal keys wins, and a value is split off at the
    // first equals sign only, so "/snd/a=b.wav" stays whole.
    QVERIFY(WriteTextFile(s.InterfaceSettingsPath(),
                          {u"unknown key=1"_qs, u"SHOW GRID=true"_qs, u"font name=Noto Sans"_qs,
                           u"Show grid=FALSE"_qs, u"File to play=/snd/a=b.wav"_qs}));
    QVERIFY(s.LoadInterfaceSettings());
    QCOMPARE(s.ShowGrid, true);
    QCOMPARE(s.FontName, u"Noto Sans"_qs);
    QCOMPARE(s.FileToPlay, u"/snd/a=b.wav"_qs);
    // A line break inside a value would cut its line in two and spoil the file, so saving turns it
    // into a space.
    s.FileToPlay = u"/snd/line\nbreak.wav"_qs;
    QVERIFY(s.SaveInterfaceSettings(false));
    QStringList lines;
    QVERIFY(ReadTextFile(s.InterfaceSettingsPath(), lines));
    // Saving writes the full fixed set of 30 lines in its own order; the unknown key is dropped.
    QCOMPARE(lines.size(), 30);
    QCOMPARE(lines[2], u"Font name=Noto Sans"_qs);
    QCOMPARE(lines[21], u"File to play=/snd/line break.wav"_qs);
    QCOMPARE(lines[29], u"Show grid=TRUE"_qs);

    // With true, the defaults are put into the fields as well as into the file, which ends up
    // identical to a new one.
    QVERIFY(s.SaveInterfaceSettings(true));
    QCOMPARE(s.FontName, u"Tahoma"_qs);
    QCOMPARE(readAll(s.InterfaceSettingsPath()), fixtureBytes(u"ui_settings_new.txt"_qs));
}

void TestUISettings::existingFilesAreKeptAndErrorsReported()
{
    // The file is there before the object, so this shows that construction does not overwrite it
    // or add the missing lines.
    const QString path = QDir(m_dir).filePath(u"k Settings.ini"_qs);
    QVERIFY(WriteTextFile(path, {u"Show grid=TRUE"_qs}));
    {
        TUISettings s(m_dir, QString(), 1024, 768, u"k"_qs);
        QCOMPARE(s.ShowGrid, false); // creation reads nothing
        QVERIFY(s.LoadInterfaceSettings());
        QCOMPARE(s.ShowGrid, true);
    }
    QStringList lines;
    QVERIFY(ReadTextFile(path, lines));
    QCOMPARE(lines, QStringList{u"Show grid=TRUE"_qs}); // destruction writes nothing

    // The folder is not created on demand. Construction still finishes, and the error is kept for
    // CreateError().
    TUISettings s(m_tmp->filePath(u"no such folder"_qs), QString(), 1024, 768, u"k"_qs);
    QVERIFY(!s.CreateError().isEmpty());
    QString error;
    QVERIFY(!s.LoadInterfaceSettings(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!s.SaveWindowPositions(false, &error));
    // Comes after a failed construction, load and save, because those early exits are where a held
    // mutex could be left behind.
    QVERIFY(mutexIsFree(bm::UISettingsMutexName())); // released in every case
}

QTEST_GUILESS_MAIN(TestUISettings)
#include "tst_uisettings.moc"
