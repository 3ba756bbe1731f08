#include "ui/DisplayTexts.h"

#include <QRegularExpression>
#include <QtTest>

class TestDisplayTexts : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void longTimeLeavesOutTheZoneInEveryLocale();
};

// Every locale's long time format, without its zone parts and the spaces before them: the text
// agrees with the format cut by the pattern that describes what goes.
void TestDisplayTexts::longTimeLeavesOutTheZoneInEveryLocale()
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    const QTime time(13, 4, 5);
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    QVERIFY(locales.size() > 100);
    int withZone = 0;
    for (const QLocale &locale : locales) {
        QLocale::setDefault(locale);
        const QString format = locale.timeFormat(QLocale::LongFormat);
        withZone += format.contains(u't');
        const QString expected = locale.toString(time, QString(format).remove(zone).trimmed());
        QVERIFY2(vw::ui::LongTimeText(time) == expected,
                 qPrintable(locale.name() + u": "_qs + format + u" gave "_qs + vw::ui::LongTimeText(time)));
    }
    // The cases that matter are there: most formats name the zone.
    QVERIFY(withZone > locales.size() / 2);
}

QTEST_GUILESS_MAIN(TestDisplayTexts)
#include "tst_displaytexts.moc"
