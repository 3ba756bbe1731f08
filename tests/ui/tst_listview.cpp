/*
 * Shows a real TListViewW window and measures what it painted or laid out. One case runs once per
 * data row, grabs the viewport and counts pixels near the palette's selection colours; the other
 * compares header section sizes with the viewport's width. Both wait until the window is exposed
 * before measuring.
 */
#include "ui/ListViewW.h"

#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

// How the list views draw their rows.
class TestListView : public QObject
{
    Q_OBJECT
private slots:
    void selectionReadableWithGrid_data();
    void selectionReadableWithGrid();
    void columnsShareTheWidth();
};

namespace {

// Pixels of `image` inside `rect` within `tolerance` of `colour` (per channel).
int CountNear(const QImage &image, const QRect &rect, QColor colour, int tolerance)
{
    // Both bounds are inclusive because QRect's right() and bottom() name the last pixel inside,
    // so an empty rect counts 0. The rect must lie within the image, as pixelColor() has no valid
    // colour outside it.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace

void TestListView::selectionReadableWithGrid_data()
{
    QTest::addColumn<bool>("grid");
    QTest::newRow("without grid lines") << false;
    QTest::newRow("with grid lines") << true;
}

// A selected row is drawn in the palette's selection colours, its text in the highlighted-text
// colour on the highlight, grid lines or not.
void TestListView::selectionReadableWithGrid()
{
    QFETCH(bool, grid);
    TListViewW list(2);
    list.AddRow({u"MMMMMMMMMMMMMMMM"_qs, u"WWWWWWWW"_qs}, -1);
    list.AddRow({u"other"_qs, u"row"_qs}, -1);
    QFont font = list.font();
    font.setPixelSize(20);
    font.setBold(true);
    list.setFont(font);
    list.SetGridLines(grid);
    QCOMPARE(list.GridLines(), grid);
    list.resize(500, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.SetColumnWidth(0, 300);
    list.SetColumnWidth(1, 150);
    list.SelectRow(0);

    QTreeView *view = list.ReportView();
    // The window may or may not get the focus, and the palette can hold different selection
    // colours for each state.
    const QPalette::ColorGroup group = view->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = view->palette().color(group, QPalette::Highlight);
    const QColor text = view->palette().color(group, QPalette::HighlightedText);
    // Keeps the two counts below apart: a pixel within 8 of one colour and 40 of the other would
    // mean channels at most 48 apart, so a lightness gap of at most 48, which fails here.
    QVERIFY2(qAbs(highlight.lightness() - text.lightness()) > 60, "the palette's selection colours themselves contrast");

    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = view->visualRect(list.ShownModel()->index(0, 0)).united(
        view->visualRect(list.ShownModel()->index(0, 1)));
    // The inset of 2 leaves out the row's edges, and the intersection keeps CountNear within the
    // grabbed image.
    const QRect inside = row.adjusted(2, 2, -2, -2).intersected(image.rect());
    const int area = inside.width() * inside.height();
    const int background = CountNear(image, inside, highlight, 8);
    const int letters = CountNear(image, inside, text, 40);
    // An empty area fails too, since 0 > 0 is false.
    QVERIFY2(background > area / 2, qPrintable(u"the row's background is the highlight on %1 of %2 pixels"_qs.arg(background).arg(area)));
    QVERIFY2(letters > 40, qPrintable(u"the row's text is drawn in the highlighted-text colour on %1 pixels"_qs.arg(letters)));
}

// The last column takes the free width; a column that cuts its rows' texts widens into it.
void TestListView::columnsShareTheWidth()
{
    TListViewW list(3);
    list.SetFillLastColumn(true);
    const QString longText = u"Differential,Zip,\"AES 256-bit encryption\""_qs;
    list.AddRow({longText, u"15 Dec 2026 03:25:53"_qs, u"{984CFA93-94D1-4363-B2F0-BC0A11223344}"_qs}, -1);
    list.resize(700, 200);
    list.SetColumnWidth(0, 100);
    list.SetColumnWidth(1, 150);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QHeaderView *header = list.ReportView()->header();
    const int free = list.ReportView()->viewport()->width();
    // Columns 0 and 1 hold 100 + 150, so with a viewport of 690, say, the last one must be 440.
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2), free);

    list.WidenColumnToContents(0);
    QVERIFY2(list.ColumnWidth(0) > list.fontMetrics().horizontalAdvance(longText),
             qPrintable(u"%1 px for a text of %2"_qs.arg(list.ColumnWidth(0)).arg(list.fontMetrics().horizontalAdvance(longText))));
    // Only the last column may give up width for column 0; the sum below must still fill the
    // viewport.
    QCOMPARE(list.ColumnWidth(1), 150);
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2), free);

    // Never wider than the room the other columns leave.
    list.AddRow({QString(300, QLatin1Char('W')), QString(), QString()}, -1);
    // 300 wide letters need far more than the 700 pixel list, so here the limit decides the width,
    // not the text.
    list.WidenColumnToContents(0);
    QVERIFY(list.ColumnWidth(0) + 150 <= free);
}

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
