/*
 * Checks a progress bar widget from two sides: the values its setters store, and the pixels it
 * paints. Each test builds its own bar, so no state passes from one to the next, and the defaults
 * of a new bar (range 0 to 100, Blue scheme) are part of what is tested. The paint tests go
 * through Render and compare against scheme colours written out as numbers, so a changed palette
 * has to be changed here too.
 */
#include "ui/KesBarW.h"

#include <QtTest>

// Qt Test runs a slot once for each row that its namesake ending in _data adds. The column names
// and types there must agree with the QFETCH lines of the test.
class TestKesBar : public QObject
{
    Q_OBJECT
private slots:
    void positionIsClamped_data();
    void positionIsClamped();
    void rangeRules();
    void percentAndPositionFlags();
    void displayText_data();
    void displayText();
    void schemesAndCustomColours();
    void barGeometry_data();
    void barGeometry();
    void textIsCentred();
    void disabledPaintsGreyAndSwallowsClicks();
};

// grab() paints the widget without it being shown. In RGB32 pixel() returns opaque values, which
// can be compared directly with QColor::rgb().
static QImage Render(TKesBarW &bar)
{
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestKesBar::positionIsClamped_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("above max") << 0 << 100 << 150 << 100;
    QTest::newRow("below min") << 0 << 100 << -5 << 0;
    QTest::newRow("inside") << 0 << 100 << 42 << 42;
    QTest::newRow("shifted range, below") << 10 << 20 << 3 << 10;
    // The value 0 lies above this range, so it comes down to the maximum, -10.
    QTest::newRow("negative range") << -50 << -10 << 0 << -10;
}

void TestKesBar::positionIsClamped()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(int, stored);
    TKesBarW bar;
    // The maximum goes in first: in the negative row it becomes -10 while the minimum is still the
    // default 0, and the expected result needs that step to be accepted.
    bar.SetMax(max);
    bar.SetMin(min);
    bar.SetPosition(value);
    QCOMPARE(bar.Position(), stored);
}

void TestKesBar::rangeRules()
{
    TKesBarW bar;
    bar.SetPosition(60);

    // An empty range is refused from either side.
    bar.SetMax(0);
    // The refused call leaves both the old maximum and the position as they were, with no clamping
    // to the rejected value.
    QCOMPARE(bar.Max(), 100);
    QCOMPARE(bar.Position(), 60);
    bar.SetMin(100);
    QCOMPARE(bar.Min(), 0);
    QCOMPARE(bar.Position(), 60);

    // A new range that excludes the position pulls the position along.
    bar.SetMax(50);
    QCOMPARE(bar.Max(), 50);
    QCOMPARE(bar.Position(), 50);
    // Lowering the minimum leaves 50 alone and makes room for -10; raising it to 5 then pushes -10
    // up to 5.
    bar.SetMin(-20);
    bar.SetPosition(-10);
    bar.SetMin(5);
    QCOMPARE(bar.Min(), 5);
    QCOMPARE(bar.Position(), 5);

    // Step is stored only.
    bar.SetStep(3);
    QCOMPARE(bar.Step(), 3);
    QCOMPARE(bar.Position(), 5);
}

void TestKesBar::percentAndPositionFlags()
{
    TKesBarW bar;
    bar.SetShowPercent(true);
    QVERIFY(bar.ShowPercent());
    QVERIFY(bar.ShowPosition()); // the percent sign needs the number

    // Another maximum switches the percent sign off, the number stays.
    bar.SetMax(200);
    QVERIFY(!bar.ShowPercent());
    QVERIFY(bar.ShowPosition());
    // ...and it cannot come back while the range is not 0 to 100.
    bar.SetShowPercent(true);
    QVERIFY(!bar.ShowPercent());

    bar.SetMax(100);
    bar.SetShowPercent(true);
    QVERIFY(bar.ShowPercent());
    // The maximum is still 100 here, so this shows that the lower end alone also ends the 0 to 100
    // condition.
    bar.SetMin(1);
    QVERIFY(!bar.ShowPercent());

    bar.SetMin(0);
    bar.SetShowPercent(true);
    // The dependency works in this direction too: hiding the number takes the percent sign with
    // it.
    bar.SetShowPosition(false);
    QVERIFY(!bar.ShowPosition());
    QVERIFY(!bar.ShowPercent());
}

void TestKesBar::displayText_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("position");
    QTest::addColumn<bool>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("caption only") << u"Copy"_qs << false << false << u"Copy"_qs;
    QTest::newRow("caption and position") << u"Copy"_qs << true << false << u"Copy 42"_qs;
    QTest::newRow("with percent") << u"Copy"_qs << true << true << u"Copy 42%"_qs;
    // Without a caption the separating space goes as well: "42%", not " 42%".
    QTest::newRow("no caption") << QString() << true << true << u"42%"_qs;
    QTest::newRow("nothing") << QString() << false << false << QString();
}

void TestKesBar::displayText()
{
    QFETCH(QString, caption);
    QFETCH(bool, position);
    QFETCH(bool, percent);
    QFETCH(QString, text);
    TKesBarW bar;
    bar.SetPosition(42);
    bar.SetCaption(caption);
    // The two flags affect each other, so the order counts: the percent flag goes last, and
    // switching it off must leave the number on, as the row expecting "Copy 42" shows.
    bar.SetShowPosition(position);
    bar.SetShowPercent(percent);
    QCOMPARE(bar.DisplayText(), text);
}

void TestKesBar::schemesAndCustomColours()
{
    TKesBarW bar;
    QCOMPARE(bar.ColorScheme(), TColorSchemeW::Blue);
    QCOMPARE(bar.ColorFace(), QColor(40, 185, 255));

    bar.SetColorScheme(TColorSchemeW::Silver);
    QCOMPARE(bar.ColorBack(), QColor(233, 233, 233));
    QCOMPARE(bar.ColorFace(), QColor(192, 193, 201));
    QCOMPARE(bar.ColorBorder(), QColor(128, 128, 128));
    QCOMPARE(bar.ColorFont(), QColor(0, 0, 0));

    // Changing one colour turns the scheme into Custom, while the other colours stay as Silver
    // left them.
    bar.SetColorFace(Qt::red);
    QCOMPARE(bar.ColorScheme(), TColorSchemeW::Custom);
    QCOMPARE(bar.ColorFace(), QColor(Qt::red));
    QCOMPARE(bar.ColorBack(), QColor(233, 233, 233));
    QCOMPARE(bar.ColorBorder(), QColor(128, 128, 128));

    // Choosing Custom again changes no colour; a real scheme replaces all four.
    bar.SetColorScheme(TColorSchemeW::Custom);
    QCOMPARE(bar.ColorFace(), QColor(Qt::red));
    bar.SetColorScheme(TColorSchemeW::Black);
    QCOMPARE(bar.ColorFont(), QColor(255, 255, 255));
    QCOMPARE(bar.ColorFace(), QColor(88, 88, 88));
}

void TestKesBar::barGeometry_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("position");
    QTest::addColumn<QRect>("bar");
    QTest::newRow("horizontal half") << false << QSize(200, 21) << 50 << QRect(0, 0, 100, 21);
    QTest::newRow("horizontal full") << false << QSize(200, 21) << 100 << QRect(0, 0, 200, 21);
    // Exact halves round to the even number: 5 * 50 / 100 = 2.5 gives 2, while 7 * 50 / 100 = 3.5
    // in the next row gives 4.
    QTest::newRow("horizontal 2.5 to even") << false << QSize(5, 21) << 50 << QRect(0, 0, 2, 21);
    QTest::newRow("horizontal 3.5 to even") << false << QSize(7, 21) << 50 << QRect(0, 0, 4, 21);
    // A vertical bar grows from the bottom: 21 * 50 / 100 = 10.5 gives a height of 10, so its top
    // is at 21 - 10 = 11.
    QTest::newRow("vertical 10.5 to even") << true << QSize(200, 21) << 50 << QRect(0, 11, 200, 10);
    QTest::newRow("vertical quarter") << true << QSize(30, 40) << 25 << QRect(0, 30, 30, 10);
    // Position 0 must give a null rectangle, not one of zero width at full height, as QRect
    // compares all its coordinates.
    QTest::newRow("empty") << false << QSize(200, 21) << 0 << QRect();
}

void TestKesBar::barGeometry()
{
    QFETCH(bool, vertical);
    QFETCH(QSize, size);
    QFETCH(int, position);
    QFETCH(QRect, bar);

    TKesBarW w;
    // Silver has different colours for back, face and border, so a pixel painted as the wrong part
    // is noticed.
    w.SetColorScheme(TColorSchemeW::Silver);
    w.SetOrientation(vertical ? TOrientationW::Vertical : TOrientationW::Horizontal);
    w.resize(size);
    w.SetPosition(position);
    QCOMPARE(w.BarRect(size), bar);

    // The painted image: every pixel inside the outlines has the colour of the part it belongs to.
    const QImage img = Render(w);
    QCOMPARE(img.size(), size);
    const QRgb back = QColor(233, 233, 233).rgb();
    const QRgb face = QColor(192, 193, 201).rgb();
    const QRgb border = QColor(128, 128, 128).rgb();
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const bool outerEdge = x == 0 || y == 0 || x == size.width() - 1 || y == size.height() - 1;
            QRgb expected = outerEdge ? border : back;
            // The bar overrides the background and has an outline of its own. In the half-filled
            // row it covers x 0 to 99, so x 99 is border and x 100 is back. A bar 2 pixels wide is
            // all outline, with no face.
            if (bar.contains(x, y)) {
                const bool barEdge = x == bar.left() || x == bar.right() || y == bar.top() || y == bar.bottom();
                expected = barEdge ? border : face;
            }
            if (img.pixel(x, y) != expected)
                QFAIL(qPrintable(u"pixel %1,%2 is %3, expected %4"_qs.arg(x).arg(y)
                                     .arg(QColor(img.pixel(x, y)).name(), QColor(expected).name())));
        }
    }
}

void TestKesBar::textIsCentred()
{
    // The rectangle is one pixel larger than the text each way: 31 by 13 becomes 32 by 14. Of the
    // 200 pixels 168 remain, 84 on either side; in the next case 170 remain, 84 on the left and 86
    // on the right.
    QCOMPARE(TKesBarW::TextRect(QSize(200, 21), QSize(31, 13)), QRect(84, 3, 32, 14));
    QCOMPARE(TKesBarW::TextRect(QSize(201, 20), QSize(30, 12)), QRect(84, 3, 31, 13));

    TKesBarW bar;
    bar.SetColorScheme(TColorSchemeW::White);
    bar.SetCaption(u"WWWW"_qs);
    bar.SetShowPosition(true);
    // At 0 there is no bar, so its outline cannot be taken for ink.
    bar.SetPosition(0);
    const QImage img = Render(bar);
    const QFontMetrics fm(bar.font());
    const QRect text = TKesBarW::TextRect(bar.size(), QSize(fm.horizontalAdvance(bar.DisplayText()), fm.height()));
    int ink = 0;
    // The outermost pixels are skipped because the widget's outline runs there.
    for (int y = 1; y < img.height() - 1; ++y) {
        for (int x = 1; x < img.width() - 1; ++x) {
            if (qGray(img.pixel(x, y)) < 160) {
                ++ink;
                // Two pixels of slack, since glyphs and their smoothed edges may reach beyond the
                // measured advance.
                QVERIFY2(text.adjusted(-2, -2, 2, 2).contains(x, y), qPrintable(u"ink at %1,%2"_qs.arg(x).arg(y)));
            }
        }
    }
    // Without this the loop would also pass on an image with no text at all.
    QVERIFY(ink > 0);

    // A blank text draws nothing.
    bar.SetShowPosition(false);
    bar.SetCaption(u"   "_qs);
    const QImage blank = Render(bar);
    for (int x = 1; x < blank.width() - 1; ++x)
        QCOMPARE(blank.pixel(x, 10), QColor(255, 255, 255).rgb());
}

void TestKesBar::disabledPaintsGreyAndSwallowsClicks()
{
    TKesBarW bar;
    bar.SetColorScheme(TColorSchemeW::Red);
    // Half full, so that the disabled image below has both a filled and an empty part to sample.
    bar.SetPosition(50);
    QSignalSpy clicks(&bar, &TKesBarW::Click);
    QSignalSpy doubles(&bar, &TKesBarW::DblClick);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.size(), 1);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(doubles.size(), 1);

    bar.setEnabled(false);
    const QImage img = Render(bar);
    // The three samples are the outline, the filled part and the empty part; x 20 must lie inside
    // the filled half and x 150 beyond it at the widget's default width.
    QCOMPARE(QColor(img.pixel(0, 0)), QColor(192, 192, 192));
    QCOMPARE(QColor(img.pixel(20, 10)), QColor(200, 200, 200));
    QCOMPARE(QColor(img.pixel(150, 10)), QColor(238, 238, 238));

    // The spies still hold the signals from the enabled bar; emptied, they count just what the
    // disabled one sends.
    clicks.clear();
    doubles.clear();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(doubles.size(), 0);
}

QTEST_MAIN(TestKesBar)
#include "tst_kesbar.moc"
