#include "ui/Images.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QtTest>

class TestImages : public QObject
{
    Q_OBJECT
private slots:
    void lazyIconDrawsOnceWhenFirstUsed();
    void lazyStandardIconsLookAsTheStyles_data();
    void lazyStandardIconsLookAsTheStyles();
};

static QImage Image(const QIcon &icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Nothing is drawn for an icon that is made, copied and handed around; the first use draws it
// once for every copy, and it looks as the drawing does.
void TestImages::lazyIconDrawsOnceWhenFirstUsed()
{
    int drawn = 0;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    const QIcon icon = vw::ui::LazyIcon([&drawn, red] {
        ++drawn;
        return QIcon(red);
    });
    const QIcon copy = icon;
    QList<QIcon> list{icon, copy};
    QCOMPARE(drawn, 0);
    QCOMPARE(Image(list.at(1), 16), red.toImage().convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(drawn, 1);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.actualSize(QSize(32, 32)), QSize(16, 16));
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
    QPixmap canvas(16, 16);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    copy.paint(&painter, canvas.rect());
    painter.end();
    QCOMPARE(canvas.toImage().pixelColor(8, 8), QColor(Qt::red));
    QCOMPARE(drawn, 1);

    // A drawing that gives nothing is a null icon once asked.
    QVERIFY(vw::ui::LazyIcon([] { return QIcon(); }).isNull());
}

void TestImages::lazyStandardIconsLookAsTheStyles_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("arrow back") << int(QStyle::SP_ArrowBack);
    QTest::newRow("help") << int(QStyle::SP_DialogHelpButton);
    QTest::newRow("toolbar extension") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
}

// The program's style gives the plain style's pictures, drawn when first used.
void TestImages::lazyStandardIconsLookAsTheStyles()
{
    QFETCH(int, which);
    const auto sp = QStyle::StandardPixmap(which);
    std::unique_ptr<QStyle> plain(QStyleFactory::create(u"Fusion"_qs));
    std::unique_ptr<QStyle> lazy(vw::ui::WithLazyStandardIcons(QStyleFactory::create(u"Fusion"_qs)));
    QVERIFY(plain && lazy);
    for (int size : {16, 32})
        QCOMPARE(Image(lazy->standardIcon(sp), size), Image(plain->standardIcon(sp), size));
    // The style may go before its icons: they are then empty, not a crash.
    const QIcon orphan = lazy->standardIcon(sp);
    lazy.reset();
    QVERIFY(orphan.isNull());
}

QTEST_MAIN(TestImages)
#include "tst_images.moc"
