/*
 * Turns a pattern with percent placeholders and a list of variants into display text, and derives
 * from a pattern which kinds of argument it takes. FormatText and PlaceholderKinds walk the
 * pattern in the same way, left to right, with ParseSpec describing one placeholder as a Spec;
 * FormatText then passes it with its argument through Convert and Pad, while PlaceholderKinds
 * records the letter from KindOf. FormatTranslatedText sits on top and compares the argument count
 * with the table of formatted texts before it fills the text. The one mutable state kept between
 * calls is its mutex-guarded set of texts already warned about.
 */
#include "model/TextFormat.h"

#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QtDebug>

#include <cstring>
#include <limits>

namespace {

// One placeholder: "%" [index ":"] ["-"] [width] ["." precision] type.
struct Spec
{
    qsizetype end = 0;   // index just after the type letter
    int index = -1;      // explicit argument index, or -1
    bool left = false;   // "-": pad on the right
    int width = -1;
    // -1 when not given. The meaning depends on the type: least number of digits for d, u and x,
    // greatest length for s, decimals for f and n, significant digits for e and g.
    int precision = -1;
    QChar type;          // lower case
};

// Reads ASCII digits from s[i] on and moves i past them. The two ways to return false differ in i:
// without digits it has not moved, with a number above 100000 it stops on the digit that went
// over. ParseSpec relies on this difference.
bool ReadNumber(const QString &s, qsizetype &i, int &value)
{
    const qsizetype start = i;
    qint64 v = 0;
    while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128) {
        v = v * 10 + (s.at(i).unicode() - '0');
        if (v > 100000)
            return false; // absurd widths are not placeholders
        ++i;
    }
    value = int(v);
    return i > start;
}

// Parses the placeholder starting at s[pos] == '%' (not "%%"). False when it is unknown or unfinished.
bool ParseSpec(const QString &s, qsizetype pos, Spec &spec)
{
    qsizetype i = pos + 1;
    int number = 0;
    const qsizetype digitsAt = i;
    // A leading number is an index only when a colon follows, so it is read first and undone
    // otherwise: "%5d" reads 5, finds no colon, goes back and reads 5 again as the width, whereas
    // "%1:-8s" gives index 1, left and width 8.
    if (ReadNumber(s, i, number)) {
        if (i < s.size() && s.at(i) == QLatin1Char(':')) {
            spec.index = number;
            ++i;
        } else {
            i = digitsAt; // the digits are the width
        }
    } else if (i != digitsAt || i >= s.size()) {
        return false; // absurd number, or "%" at the very end
    }
    if (i < s.size() && s.at(i) == QLatin1Char('-')) {
        spec.left = true;
        ++i;
    }
    // A width above 100000 leaves i on a digit, which is no type letter, so the type check below
    // rejects the placeholder. The same holds for the precision.
    if (ReadNumber(s, i, number))
        spec.width = number;
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        ++i;
        // A dot without digits means precision 0, so "%.f" shows no decimals.
        spec.precision = ReadNumber(s, i, number) ? number : 0;
    }
    if (i >= s.size())
        return false;
    const QChar type = s.at(i).toLower();
    static const QString types = u"dusxfegn"_qs;
    if (!types.contains(type))
        return false;
    spec.type = type;
    spec.end = i + 1;
    return true;
}

// Bool is not in the list, so a bool argument fits "%s" but no numeric placeholder.
bool IsIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsUnsignedType(int typeId)
{
    switch (typeId) {
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::ULong: case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Whole numbers: integer types, or text that is a decimal whole number. Floating values do not fit.
bool ToInteger(const QVariant &v, qint64 &value, quint64 &unsignedValue, bool &isBigUnsigned)
{
    isBigUnsigned = false;
    const int typeId = v.metaType().id();
    if (IsIntegerType(typeId)) {
        if (IsUnsignedType(typeId)) {
            unsignedValue = v.toULongLong();
            // Above the signed maximum only unsignedValue is set and value is left alone, so the
            // caller has to look at isBigUnsigned first.
            if (unsignedValue > quint64(std::numeric_limits<qint64>::max())) {
                isBigUnsigned = true;
                return true;
            }
            value = qint64(unsignedValue);
            return true;
        }
        value = v.toLongLong();
        return true;
    }
    if (typeId == QMetaType::QString) {
        bool ok = false;
        value = v.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    return false;
}

// Text is parsed in the C locale, whatever locale the output uses: "1.5" fits, "1,5" does not.
bool ToDouble(const QVariant &v, double &value)
{
    const int typeId = v.metaType().id();
    if (IsIntegerType(typeId) || typeId == QMetaType::Double || typeId == QMetaType::Float) {
        value = v.toDouble();
        return true;
    }
    if (typeId == QMetaType::QString) {
        bool ok = false;
        value = v.toString().trimmed().toDouble(&ok);
        return ok;
    }
    return false;
}

// The unsigned reading of a whole number: 32-bit negatives as 32-bit values, as the
// language files' notation has always shown them.
quint64 AsUnsigned(qint64 value)
{
    // -1 becomes 4294967295 (FFFFFFFF), also when it came from a 64-bit argument, as the original
    // width is no longer known here. Values below -2147483648 get the 64-bit reading.
    if (value < 0 && value >= std::numeric_limits<qint32>::min())
        return quint64(quint32(qint32(value)));
    return quint64(value);
}

QString ZeroPad(QString digits, int precision)
{
    if (precision > digits.size())
        digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
    return digits;
}

// The text of one argument for one placeholder; false when the argument does not fit.
bool Convert(const Spec &spec, const QVariant &arg, const QLocale &locale, QString &out)
{
    const QChar t = spec.type;
    if (t == QLatin1Char('s')) {
        if (!arg.isValid() || !arg.canConvert<QString>())
            return false;
        out = arg.toString();
        if (spec.precision >= 0 && out.size() > spec.precision)
            out.truncate(spec.precision);
        return true;
    }
    if (t == QLatin1Char('d') || t == QLatin1Char('u') || t == QLatin1Char('x')) {
        qint64 v = 0;
        quint64 u = 0;
        bool big = false;
        if (!ToInteger(arg, v, u, big))
            return false;
        if (t == QLatin1Char('d')) {
            if (big) {
                out = ZeroPad(QString::number(u), spec.precision);
            } else {
                const bool negative = v < 0;
                // The sign is cut off as text because negating the smallest qint64 would overflow.
                // The zeros then go between sign and digits: -5 with "%.3d" gives "-005".
                const QString digits = negative ? QString::number(v).mid(1) : QString::number(v);
                out = ZeroPad(digits, spec.precision);
                if (negative)
                    out.prepend(QLatin1Char('-'));
            }
        } else {
            const quint64 uv = big ? u : AsUnsigned(v);
            out = t == QLatin1Char('u') ? ZeroPad(QString::number(uv), spec.precision)
                                        : ZeroPad(QString::number(uv, 16).toUpper(), spec.precision);
        }
        return true;
    }
    double d = 0;
    if (!ToDouble(arg, d))
        return false;
    // Group separators are forced off for f, e and g and on for n, whatever the passed locale
    // says; its other options are kept.
    QLocale plain = locale;
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    if (t == QLatin1Char('f')) {
        out = plain.toString(d, 'f', spec.precision >= 0 ? spec.precision : 2);
    } else if (t == QLatin1Char('n')) {
        QLocale grouped = locale;
        grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        out = grouped.toString(d, 'f', spec.precision >= 0 ? spec.precision : 2);
    } else if (t == QLatin1Char('e')) {
        // Precision counts significant digits, while Qt's E format takes the decimals after the
        // first one, hence one less: "%.3e" turns 1234.5 into 1.23E+03 where the decimal separator
        // is a point. Precision 0 also falls back to 15, so the count passed on is never negative.
        const int digits = spec.precision > 0 ? spec.precision : 15;
        out = plain.toString(d, 'E', digits - 1);
    } else { // g
        const int digits = spec.precision > 0 ? spec.precision : 15;
        out = plain.toString(d, 'g', digits);
    }
    return true;
}

// The width is a minimum: longer text is not cut, and an absent width of -1 leaves the text as it
// is.
QString Pad(const QString &text, const Spec &spec)
{
    if (spec.width <= text.size())
        return text;
    const QString fill(spec.width - text.size(), QLatin1Char(' '));
    return spec.left ? text + fill : fill + text;
}

// d and x share a kind, so one argument may be shown as both; u is a kind of its own, so
// PlaceholderKinds reports d and u on the same argument as invalid.
QChar KindOf(QChar type)
{
    switch (type.unicode()) {
    case 's': return QLatin1Char('s');
    case 'd': case 'x': return QLatin1Char('d');
    case 'u': return QLatin1Char('u');
    default: return QLatin1Char('f');
    }
}

} // namespace

// Only the pattern is scanned, so a percent sign inside an argument is never taken for a
// placeholder. With the text "abc" for "%d files", Convert fails, the placeholder is copied and
// the argument stays unused: "%d files [abc]".
QString FormatText(const QString &pattern, const QVariantList &args, const QLocale &locale)
{
    QString result;
    result.reserve(pattern.size() + 32 * args.size());
    QList<bool> used(args.size(), false);
    int next = 0;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i += 2;
            continue;
        }
        Spec spec;
        if (!ParseSpec(pattern, i, spec)) {
            // Only the percent sign is consumed; scanning goes on right behind it, and the
            // argument position does not move.
            result += c; // not a placeholder: copied as it stands
            ++i;
            continue;
        }
        const int argIndex = spec.index >= 0 ? spec.index : next;
        // Moves on even when the argument is missing or does not fit, so one bad placeholder does
        // not shift the later ones. "%1:s %0:s %s" takes arguments 1, 0 and 1.
        next = argIndex + 1;
        QString text;
        if (argIndex < args.size() && Convert(spec, args.at(argIndex), locale, text)) {
            result += Pad(text, spec);
            used[argIndex] = true;
        } else {
            result += QStringView(pattern).mid(i, spec.end - i);
        }
        i = spec.end;
    }
    QStringList unused;
    for (qsizetype a = 0; a < args.size(); ++a) {
        if (!used.at(a))
            unused << args.at(a).toString();
    }
    if (!unused.isEmpty())
        result += u" ["_qs + unused.join(u", "_qs) + QLatin1Char(']');
    return result;
}

// Must number the arguments exactly as FormatText does, or the kinds would describe other
// arguments than those filled in.
QString PlaceholderKinds(const QString &pattern, bool *valid)
{
    bool ok = true;
    QString kinds;
    int next = 0;
    qsizetype i = 0;
    while (i < pattern.size()) {
        if (pattern.at(i) != QLatin1Char('%')) {
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('%')) {
            i += 2;
            continue;
        }
        Spec spec;
        if (!ParseSpec(pattern, i, spec)) {
            ok = false;
            ++i;
            continue;
        }
        const int argIndex = spec.index >= 0 ? spec.index : next;
        next = argIndex + 1;
        // Positions not seen yet hold a blank that a later placeholder may fill: "%1:s %0:d" goes
        // from " s" to "ds" and is valid, while "%1:s" alone keeps its blank and fails the check
        // after the loop.
        if (kinds.size() <= argIndex)
            kinds.resize(argIndex + 1, QLatin1Char(' '));
        const QChar kind = KindOf(spec.type);
        if (kinds.at(argIndex) != QLatin1Char(' ') && kinds.at(argIndex) != kind)
            ok = false;
        kinds[argIndex] = kind;
        i = spec.end;
    }
    if (kinds.contains(QLatin1Char(' ')))
        ok = false;
    if (valid)
        *valid = ok;
    return kinds;
}

QString FormatTranslatedText(TextSet set, int id, const QString &pattern, const QVariantList &args)
{
    const FormattedTextEntry *entry = FindFormattedText(set, id);
    // The table holds one letter per argument; a text without an entry counts as taking none.
    const qsizetype expected = entry ? qsizetype(std::strlen(entry->kinds)) : 0;
    if (args.size() != expected) {
        static QMutex mutex;
        static QSet<int> reported;
        // Keeps the two sets apart in one set of numbers, as long as identifiers stay below
        // 100000: message 82 has key 100082, interface text 82 has key 82.
        const int key = (set == TextSet::Message ? 100000 : 0) + id;
        QMutexLocker lock(&mutex);
        if (!reported.contains(key)) {
            reported.insert(key);
            qWarning("%s %d is filled with %d arguments but takes %d",
                     set == TextSet::Message ? "message" : "interface text", id, int(args.size()), int(expected));
        }
    }
    // A text that is not in the table and gets no arguments is not treated as a pattern, so a "%%"
    // in it stays doubled.
    if (!entry && args.isEmpty())
        return pattern;
    return FormatText(pattern, args);
}
