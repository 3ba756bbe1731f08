/*
 * Converts booleans, integers, date-times and IDs to and from their stored text. Integer reading
 * goes through one strict parser, and the public functions differ in the width they ask for and in
 * what they do on failure. Date-times pass through a double counting days, which is stored as its
 * 64 raw bits so that no precision is lost in decimal text.
 */
#include "model/Conversions.h"

#include <QUuid>

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <cstdint>

QString BoolToText(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

bool TextToBool(QStringView text)
{
    return text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

QString IntToText(int value)
{
    return QString::number(value);
}

namespace {

// Decimal with an optional sign; no blanks, no other bases.
template <typename T>
bool parseDecimal(QStringView text, T &out)
{
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    bool neg = false;
    if (text[0] == u'-' || text[0] == u'+') {
        neg = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size())
        return false;
    using U = std::make_unsigned_t<T>;
    // Digits gather in the unsigned type, since the magnitude of the smallest value is one above
    // the largest: 2147483648 against 2147483647 for int.
    const U limit = neg ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    U v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const U d = c - u'0';
        // Tests before multiplying, so v cannot wrap. For a positive int, v = 214748364 accepts
        // the digit 7, but 8 gives a bound of 214748363 and fails.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    // Negating in unsigned arithmetic also reaches the smallest value without signed overflow.
    out = neg ? static_cast<T>(U(0) - v) : static_cast<T>(v);
    return true;
}

} // namespace

int TextToIntDef(QStringView text, int def)
{
    int v = 0;
    return parseDecimal(text, v) ? v : def;
}

QString Int64ToText(qint64 value)
{
    return QString::number(value);
}

qint64 TextToInt64Def(QStringView text, qint64 def)
{
    qint64 v = 0;
    return parseDecimal(text, v) ? v : def;
}

// Range counts too: 2147483648 fails here but passes IsInteger64.
bool IsInteger(QStringView text)
{
    int v = 0;
    return parseDecimal(text, v);
}

bool IsInteger64(QStringView text)
{
    qint64 v = 0;
    return parseDecimal(text, v);
}


// For example, 1899-12-29 06:00 is day -1 with fraction 0.25, giving -1.25 and not -0.75.
double DateTimeToDouble(const QDateTime &dt)
{
    const QDateTime local = dt.toLocalTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / 86400000.0;
    // Days before the epoch keep the time of day as a positive fraction of a negative day count.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

bool IsDateInRange(double value)
{
    return std::isfinite(value) && value > kMinDateValue && value < kMaxDateValue;
}

QDateTime DoubleToDateTime(double value)
{
    if (!IsDateInRange(value))
        return {};
    // Truncates toward zero to undo DateTimeToDouble: -1.25 splits into day -1 and 0.25, which is
    // 06:00.
    const double whole = value >= 0 ? std::floor(value) : std::ceil(value);
    const double frac = std::fabs(value - whole);
    qint64 ms = std::llround(frac * 86400000.0);
    qint64 days = static_cast<qint64>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(days);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::LocalTime);
}

double NowAsDouble()
{
    return DateTimeToDouble(QDateTime::currentDateTime());
}

QString DateToBits(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    QString out(64, u'0');
    // Character i shows bit 63 - i, so the sign comes first; 1.0 begins 001111111111 and the rest
    // are zeros.
    for (int i = 0; i < 64; ++i) {
        if (bits & (std::uint64_t(1) << (63 - i)))
            out[i] = u'1';
    }
    return out;
}

bool BitsToDate(QStringView text, double &value)
{
    if (text.size() != 64)
        return false;
    std::uint64_t bits = 0;
    // Shifting left puts the first character in the top bit, matching DateToBits. The caller's
    // value is written just on success.
    for (int i = 0; i < 64; ++i)
        bits = (bits << 1) | std::uint64_t(text[i] != u'0');
    const double d = std::bit_cast<double>(bits);
    // Only values that name a day from 0001-01-01 to 9999-12-31 are dates.
    if (!IsDateInRange(d))
        return false;
    value = d;
    return true;
}

QString NewID()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}
