#include "ui/ListViewW.h"

#include <QTreeView>
#include <QtTest>

// How the list views draw their rows.
class TestListView : public QObject
{
    Q_OBJECT
private slots:
    void selectionReadableWithGrid_data();
    void selectionReadableWithGrid();
};

namespace {

// Pixels of `image` inside `rect` within `tolerance` of `colour` (per channel).
int CountNear(const QImage &image, const QRect &rect, QColor colour, int tolerance)
{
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
    const QPalette::ColorGroup group = view->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = view->palette().color(group, QPalette::Highlight);
    const QColor text = view->palette().color(group, QPalette::HighlightedText);
    QVERIFY2(qAbs(highlight.lightness() - text.lightness()) > 60, "the palette's selection colours themselves contrast");

    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = view->visualRect(list.ShownModel()->index(0, 0)).united(
        view->visualRect(list.ShownModel()->index(0, 1)));
    const QRect inside = row.adjusted(2, 2, -2, -2).intersected(image.rect());
    const int area = inside.width() * inside.height();
    const int background = CountNear(image, inside, highlight, 8);
    const int letters = CountNear(image, inside, text, 40);
    QVERIFY2(background > area / 2, qPrintable(u"the row's background is the highlight on %1 of %2 pixels"_qs.arg(background).arg(area)));
    QVERIFY2(letters > 40, qPrintable(u"the row's text is drawn in the highlighted-text colour on %1 pixels"_qs.arg(letters)));
}

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
