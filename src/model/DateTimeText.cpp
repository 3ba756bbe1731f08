#include "model/DateTimeText.h"

#include <QLocale>

QString ShortDateText(const QDate &date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

// The user's long time format without its zone name; worked out once per locale and thread.
// The format without its time-zone parts ("t", "tt", "(t)"), each with the spaces before it.
static QString WithoutZone(const QString &format)
{
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        while (j < n && format.at(j).isSpace())
            ++j;
        if (j < n && format.at(j) == u'(')
            ++j;
        qsizetype t = j;
        while (t < n && format.at(t) == u't')
            ++t;
        if (t > j) {
            i = t < n && format.at(t) == u')' ? t + 1 : t;
            continue;
        }
        out += format.at(i++);
    }
    return out;
}

static const QString &LongTimeFormat(const QLocale &locale)
{
    // By the locale itself: two locales may share a name ("en_US" and its POSIX variant).
    thread_local QLocale cached;
    thread_local QString format;
    if (format.isEmpty() || cached != locale) {
        format = WithoutZone(locale.timeFormat(QLocale::LongFormat)).trimmed();
        cached = locale;
    }
    return format;
}

QString LongTimeText(const QTime &time)
{
    const QLocale locale;
    return locale.toString(time, LongTimeFormat(locale));
}

QString DateTimeText(const QDateTime &when, bool omitMidnight)
{
    const QString date = ShortDateText(when.date());
    if (omitMidnight && when.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + LongTimeText(when.time());
}

QString LogLineText(bool isError, const QDateTime &at, const QString &text)
{
    return (isError ? QStringLiteral("ERR") : QStringLiteral("   ")) + QLatin1Char(' ') + DateTimeText(at) + QLatin1Char(' ') + text;
}
