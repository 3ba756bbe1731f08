// Pieces of the main window that stand on their own: balloon, list view, command line, layout.
#include "main/CommandLine.h"
#include "main/HotKey.h"
#include "ui/Images.h"
#include "ui/ListViewW.h"
#include "main/interface_Balloon.h"
#include "main/LogPage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QListView>
#include <QTreeView>
#include <QTextDocument>
#include <QTextEdit>

// Exercises widgets and helper functions of the main window without building the window itself.
// Each test slot makes the one object it needs, or calls one function, and then reads its public
// state: text, geometry, timers, selection. QtTest runs a slot once, or once per row when a slot
// of the same name ending in _data exists; columns are fetched by name, so a renamed column must
// change in both slots. The slots share no members and can run alone or in a different order.
class tst_MainParts : public QObject
{
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void progressBarLayout_data();
    void progressBarLayout();
    void trayImages();
    void balloonPlacement();
    void balloonReplacesNotice();
    void balloonHidesOnClick();
    void listViewSortIsStableAndKeepsSelection();
    void listViewStyles();
    void hotKeyTable_data();
    void hotKeyTable();
    void logPageKeepsNewestLines_data();
    void logPageKeepsNewestLines();
};

void tst_MainParts::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("mainWindow");
    QTest::newRow("none") << QStringList{u"prog"_qs} << false << false;
    QTest::newRow("lower m") << QStringList{u"prog"_qs, u"/m"_qs} << false << true;
    QTest::newRow("dash M and service") << QStringList{u"prog"_qs, u"-M"_qs, u"-service"_qs} << true << true;
    QTest::newRow("slash service") << QStringList{u"prog"_qs, u"/Service"_qs} << true << false;
    // The first argument is the program's own name and is skipped, so a switch in that place sets
    // nothing.
    QTest::newRow("program name alone is no switch") << QStringList{u"/M"_qs} << false << false;
    // A switch is a whole word after one slash or dash: /MM is too long, SERVICE has no prefix,
    // --m has a dash too many.
    QTest::newRow("partial words ignored") << QStringList{u"prog"_qs, u"/MM"_qs, u"SERVICE"_qs, u"--m"_qs} << false << false;
}

void tst_MainParts::commandLine()
{
    QFETCH(QStringList, args);
    const TCommandLine flags = ParseCommandLine(args);
    QTEST(flags.serviceMode, "service");
    QTEST(flags.mainWindowMode, "mainWindow");
}

void tst_MainParts::progressBarLayout_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QRect>("partial");
    QTest::addColumn<QRect>("total");
    // Half of 300 is 150 and each bar stops one pixel short of the middle: 149 + 2 + 149 = 300,
    // with the second bar starting at 151.
    QTest::newRow("300") << 300 << 18 << QRect(0, 0, 149, 18) << QRect(151, 0, 149, 18);
    // Integer division gives 150 again, so the rectangles equal those for 300 and the odd pixel
    // stays empty at the right end.
    QTest::newRow("odd 301") << 301 << 20 << QRect(0, 0, 149, 20) << QRect(151, 0, 149, 20);
    // Half of 3 is 1, less one pixel is 0: the bars become empty but their width does not go
    // negative.
    QTest::newRow("tiny 3") << 3 << 10 << QRect(0, 0, 0, 10) << QRect(2, 0, 0, 10);
}

void tst_MainParts::progressBarLayout()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QRect p, t;
    LayoutProgressBars(w, h, p, t);
    QTEST(p, "partial");
    QTEST(t, "total");
}

void tst_MainParts::trayImages()
{
    const QList<QIcon> tray = vw::ui::MakeTrayImages();
    // The main window's tests show the use of the indexes: 0 for an idle engine, 1 for an absent
    // one, 2 to 5 for the animation.
    QCOMPARE(tray.size(), 6);
    // Every frame is a different picture, so the animation shows movement.
    QList<QImage> images;
    for (const QIcon &i : tray) {
        QVERIFY(!i.isNull());
        // QIcon has no comparison of its content, so each icon is drawn to pixels first.
        images << i.pixmap(48, 48).toImage();
    }
    for (int a = 0; a < images.size(); ++a)
        for (int b = a + 1; b < images.size(); ++b)
            QVERIFY2(images.at(a) != images.at(b), qPrintable(QStringLiteral("%1 vs %2").arg(a).arg(b)));
    const QList<QIcon> tasks = vw::ui::MakeTaskImages();
    QVERIFY(tasks.size() > vw::ui::imgRunning);
    QVERIFY(!tasks.at(vw::ui::imgRunning).isNull());
}

void tst_MainParts::balloonPlacement()
{
    Tform_Balloon b;
    b.ShowBalloon(u"Backup started"_qs, 5000);
    QVERIFY(b.isVisible());
    QVERIFY(b.timer_Hide->isActive());
    QCOMPARE(b.timer_Hide->interval(), 5000);
    QCOMPARE(b.height(), 50);
    QCOMPARE(b.width(), b.l_Message->width() + 32);
    QCOMPARE(b.l_Message->x(), 8);
    // Each height is halved by itself, which matters for odd values: 50 and 17 give 25 - 8 = 17,
    // while (50 - 17) / 2 would give 16.
    QCOMPARE(b.l_Message->y(), b.p_Main->height() / 2 - b.l_Message->height() / 2);
    // The available area need not start at 0,0 when a panel takes an edge, so its origin enters
    // both sums below.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(b.x(), work.x() + work.width() - b.width() - 20);
    QCOMPARE(b.y(), work.y() + work.height() - b.height() - 25);
    QVERIFY(b.l_Message->font().bold());
    QCOMPARE(b.palette().color(QPalette::Window), QColor(168, 230, 253));
}

void tst_MainParts::balloonReplacesNotice()
{
    Tform_Balloon b;
    b.ShowBalloon(u"first notice"_qs, 5000);
    const int firstWidth = b.width();
    b.ShowBalloon(u"a second, much longer notice that replaces the first one"_qs, 300);
    QCOMPARE(b.l_Message->text(), u"a second, much longer notice that replaces the first one"_qs);
    QVERIFY(b.width() > firstWidth);
    QCOMPARE(b.timer_Hide->interval(), 300);
    QVERIFY(b.isVisible());
    // The balloon is hidden by its timer, which needs a running event loop; the macro runs one
    // while it polls, with ample room for the 300 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!b.isVisible(), 3000);
    QVERIFY(!b.timer_Hide->isActive());
}

void tst_MainParts::balloonHidesOnClick()
{
    Tform_Balloon b;
    // A minute is far longer than the test takes, so that a hidden balloon can be due to the click
    // alone.
    b.ShowBalloon(u"click me"_qs, 60000);
    QTest::mouseClick(b.l_Message, Qt::LeftButton);
    QVERIFY(!b.isVisible());
    QVERIFY(!b.timer_Hide->isActive());
    b.ShowBalloon(u"again"_qs, 60000);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!b.isVisible());
    b.ShowBalloon(u"closing stops the timer"_qs, 60000);
    b.close();
    QVERIFY(!b.timer_Hide->isActive());
}

void tst_MainParts::listViewSortIsStableAndKeepsSelection()
{
    TListViewW lv(3);
    lv.AddRow({u"b"_qs, u"{2}"_qs, u""_qs}, 0);
    lv.AddRow({u"A"_qs, u"{1}"_qs, u""_qs}, 1);
    lv.AddRow({u"a"_qs, u"{3}"_qs, u""_qs}, 0);
    lv.SelectRow(0);
    // "A" and "a" compare equal here, so their former order decides: {1} stays before {3}, and "b"
    // moves from row 0 to row 2. The selection must follow it there.
    lv.SortRows([&](int x, int y) { return QString::compare(lv.Text(x, 0), lv.Text(y, 0), Qt::CaseInsensitive); });
    QCOMPARE(lv.Text(0, 1), u"{1}"_qs);
    QCOMPARE(lv.Text(1, 1), u"{3}"_qs);
    QCOMPARE(lv.Text(2, 1), u"{2}"_qs);
    QCOMPARE(lv.RowImage(0), 1);
    QCOMPARE(lv.SelectedRows(), QList<int>{2});
}

void tst_MainParts::listViewStyles()
{
    TListViewW lv(3);
    lv.AddRow({u"x"_qs, u"{1}"_qs, u""_qs}, 0);
    lv.SetViewStyle(TListViewW::vsReport);
    QCOMPARE(lv.currentWidget(), static_cast<QWidget *>(lv.ReportView()));
    lv.SetViewStyle(TListViewW::vsIcon);
    QCOMPARE(lv.currentWidget(), static_cast<QWidget *>(lv.IconView()));
    QCOMPARE(lv.ViewStyle(), int(TListViewW::vsIcon));
    // 9 is not a view style; the call is ignored and the icon view stays.
    lv.SetViewStyle(9);
    QCOMPARE(lv.ViewStyle(), int(TListViewW::vsIcon));
    // Both views share one selection.
    lv.SelectRow(0);
    QVERIFY(lv.IconView()->selectionModel()->isRowSelected(0, {}));
    TListViewW props(2);
    props.SetReportOnly(true);
    props.SetViewStyle(TListViewW::vsIcon);
    QCOMPARE(props.ViewStyle(), int(TListViewW::vsReport));
}

void tst_MainParts::hotKeyTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("mods");
    QTest::addColumn<uint>("keysym");
    // The masks are X11 modifier bits: 1 << 6 is Mod4 (the Windows key), 1 << 2 Control, 1 << 3
    // Mod1 (Alt) and 1 Shift. The keysym of a Latin letter is its character code.
    QTest::newRow("1 win+c") << 1 << (1 << 6) << 0x63u;
    QTest::newRow("2 win+z") << 2 << (1 << 6) << 0x7au;
    QTest::newRow("3 ctrl+alt+c") << 3 << ((1 << 2) | (1 << 3)) << 0x63u;
    QTest::newRow("4 ctrl+alt+b") << 4 << ((1 << 2) | (1 << 3)) << 0x62u;
    QTest::newRow("5 ctrl+shift+c") << 5 << ((1 << 2) | 1) << 0x63u;
    QTest::newRow("6 ctrl+shift+f12") << 6 << ((1 << 2) | 1) << 0xffc9u;
    QTest::newRow("7 none") << 7 << 0 << 0u;
    QTest::newRow("-1 none") << -1 << 0 << 0u;
}

void tst_MainParts::hotKeyTable()
{
    QFETCH(int, index);
    quint16 mods = 0;
    quint32 keysym = 0;
    vw::main::THotKey::KeyOf(index, mods, keysym);
    QTEST(int(mods), "mods");
    QTEST(uint(keysym), "keysym");
    // Without an X display nothing is grabbed.
    vw::main::THotKey key(u"atom"_qs);
    QVERIFY(!key.Register(index));
    QVERIFY(!key.Grabbed());
}

void tst_MainParts::logPageKeepsNewestLines_data()
{
    QTest::addColumn<bool>("clearedFirst");
    QTest::newRow("from start") << false;
    QTest::newRow("after clearing") << true;
}

// A tray program runs for weeks: the page holds the newest lines only, and the run's bookkeeping
// (lines of a starting backup kept, its error lines counted) works on what it holds.
void tst_MainParts::logPageKeepsNewestLines()
{
    QFETCH(bool, clearedFirst);
    TLogPage page;
    page.resize(400, 300);
    page.show();
    QVERIFY(page.re_Log);
    // A page that was used and cleared must trim and count like a fresh one.
    if (clearedFirst) {
        page.AddLine(QStringLiteral("old"), false, true);
        page.Clear();
        page.ClearArrivedUpTo(0);
    }
    const int extra = 250;
    // Even indexes are error lines, and the arrival number is the index plus one.
    for (int i = 0; i < TLogPage::MaxLines + extra; ++i)
        page.AddLine(QStringLiteral("line %1").arg(i), i % 2 == 0, true, quint64(i + 1));
    const QStringList lines = page.Text().split(QLatin1Char('\n'));
    // Old lines are dropped in blocks, so the count lies anywhere between MaxLines - TrimLines and
    // MaxLines.
    QVERIFY2(lines.size() <= TLogPage::MaxLines && lines.size() >= TLogPage::MaxLines - TLogPage::TrimLines,
             qPrintable(QString::number(lines.size())));
    QCOMPARE(lines.first(), QStringLiteral("line %1").arg(TLogPage::MaxLines + extra - lines.size()));
    QCOMPARE(lines.last(), QStringLiteral("line %1").arg(TLogPage::MaxLines + extra - 1));
    // An undo history would keep the removed lines in memory.
    QVERIFY(!page.re_Log->document()->isUndoRedoEnabled());
    // The last ten lines arrived after arrival number MaxLines + extra - 10: five of them are errors.
    const quint64 start = quint64(TLogPage::MaxLines + extra - 10);
    QCOMPARE(page.ErrorLinesArrivedAfter(start), 5);
    page.ClearArrivedUpTo(start);
    QCOMPARE(page.Text().split(QLatin1Char('\n')).size(), 10);
}

QTEST_MAIN(tst_MainParts)
#include "tst_mainparts.moc"
