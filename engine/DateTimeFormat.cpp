/*
 * Turns a moment into text by walking a format string once from left to right, and builds backup
 * folder names from that text. At each position the scan tries a quoted run, then the am/pm
 * markers, then a run of one token letter, and otherwise copies the character. The only state
 * carried from token to token is whether an hour came just before, which decides if "m" means
 * minutes or month. Folder naming cleans the finished text rather than the format, so quoted text
 * and locale names are cleaned too.
 */
#include "engine/DateTimeFormat.h"

#include <QLocale>

namespace vw::engine {

namespace {

int runLength(const QString &f, qsizetype i, QChar c)
{
    // Only the format's side is lowered, so c must already be lower case; "Hh" then counts as a
    // run of two.
    int n = 0;
    while (i + n < f.size() && f.at(i + n).toLower() == c)
        ++n;
    return n;
}

bool startsWithCi(const QString &f, qsizetype i, QLatin1String what)
{
    // Near the end of the format mid() returns a shorter piece, which cannot match, so callers
    // need no bounds check.
    return f.mid(i, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

bool hasAmPm(const QString &f)
{
    const QString l = f.toLower();
    return l.contains(QLatin1String("am/pm")) || l.contains(QLatin1String("a/p")) || l.contains(QLatin1String("ampm"));
}

QString pad(int v, int width)
{
    return QString::number(v).rightJustified(width, u'0');
}

} // namespace

QString FormatEngineDateTime(const QString &format, const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    const QLocale locale = QLocale::system();
    // Decided before the scan because the marker usually follows the hour: in "hh:nn am/pm" the
    // hour is written first.
    const bool twelve = hasAmPm(format);
    QString out;
    bool lastWasHour = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        const QChar lc = c.toLower();
        if (c == u'\'' || c == u'"') {
            // Without a closing quote the rest of the format is copied, and i ends past the size,
            // which stops the loop. An empty pair of quotes adds nothing.
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // The markers are tested before the letter runs; otherwise each "m" in "am/pm" would be
        // read as a month or minute token. The case of the first letter sets the case of the
        // result.
        if (startsWithCi(format, i, QLatin1String("am/pm"))) {
            const QString t = time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            out += format.at(i).isUpper() ? t.toUpper() : t;
            i += 5;
            lastWasHour = false;
            continue;
        }
        if (startsWithCi(format, i, QLatin1String("a/p"))) {
            const QString t = time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += format.at(i).isUpper() ? t.toUpper() : t;
            i += 3;
            lastWasHour = false;
            continue;
        }
        if (startsWithCi(format, i, QLatin1String("ampm"))) {
            out += time.hour() < 12 ? locale.amText() : locale.pmText();
            i += 4;
            lastWasHour = false;
            continue;
        }
        const int n = (lc == u'y' || lc == u'm' || lc == u'd' || lc == u'h' || lc == u'n' || lc == u's' || lc == u'z')
                          ? runLength(format, i, lc)
                          : 0;
        if (n == 0) {
            // Separators and other characters do not end "minutes after an hour".
            if (c.isLetter())
                lastWasHour = false;
            out += c;
            ++i;
            continue;
        }
        bool hourToken = false;
        switch (lc.unicode()) {
        case u'y':
            // In 2005, "yy" gives "05" and "yyy" gives "2005".
            out += n <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            break;
        case u'm':
            // At 14:05, "hh:mm" gives "14:05". Three or more letters mean a month name even after
            // an hour.
            if (lastWasHour && n <= 2)
                out += n == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            else if (n == 1)
                out += QString::number(date.month());
            else if (n == 2)
                out += pad(date.month(), 2);
            else if (n == 3)
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                out += locale.monthName(date.month(), QLocale::LongFormat);
            break;
        case u'd':
            if (n == 1)
                out += QString::number(date.day());
            else if (n == 2)
                out += pad(date.day(), 2);
            else if (n == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            break;
        case u'h': {
            int h = time.hour();
            if (twelve) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? QString::number(h) : pad(h, 2);
            hourToken = true;
            break;
        }
        case u'n':
            out += n == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            break;
        case u's':
            out += n == 1 ? QString::number(time.second()) : pad(time.second(), 2);
            break;
        case u'z':
            // With 7 milliseconds, "z" and "zz" give "7" and "zzz" gives "007".
            out += n < 3 ? QString::number(time.msec()) : pad(time.msec(), 3);
            break;
        default:
            break;
        }
        // Any token other than an hour clears the flag, so in "hh:mm mm" the second "mm" is the
        // month.
        lastWasHour = hourToken;
        i += n;
    }
    return out;
}

QString BackupFolderName(const QString &format, const QDateTime &moment, bool noSpaces)
{
    static const QString fallback = QStringLiteral("yyyy-mm-dd hh;nn;ss");
    auto safe = [&](const QString &f) {
        QString name = FormatEngineDateTime(f, moment);
        // Replacement is one character for one: "2024/05/01 12:30" becomes "2024-05-01 12;30".
        for (QChar &c : name) {
            switch (c.unicode()) {
            case u':':
                c = u';';
                break;
            case u'/':
            case u'\\':
            case u'*':
            case u'?':
            case u'>':
            case u'<':
            case u'|':
            case u'"':
                c = u'-';
                break;
            default:
                if (c.unicode() < 0x20)
                    c = u'_';
                break;
            }
        }
        // Trimming comes before the underscore step, so spaces at the ends disappear instead of
        // turning into "_".
        name = name.trimmed();
        if (noSpaces)
            name.replace(u' ', u'_');
        return name;
    };
    QString name = safe(format.trimmed().isEmpty() ? fallback : format);
    // A format such as a bare pair of quotes leaves nothing, and "." or ".." would name the
    // current or the parent folder, so these use the fallback.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = safe(fallback);
    return name;
}

} // namespace vw::engine
