#pragma once
#include <QDateTime>
#include <QString>

// Text forms shared by every file of the product.

QString BoolToText(bool value);                       // "TRUE" / "FALSE"
bool TextToBool(const QString &text);                  // true exactly for "TRUE", any case

QString IntToText(int value);
int TextToIntDef(const QString &text, int def);        // def when not a valid 32-bit integer
QString Int64ToText(qint64 value);
qint64 TextToInt64Def(const QString &text, qint64 def);
bool IsInteger(const QString &text);
bool IsInteger64(const QString &text);

// Date-times as days since 1899-12-30 with the time of day as fraction, in local time.
// Values outside 0001-01-01 .. 9999-12-31 (or not finite) are no date: an invalid QDateTime.
// Whole days run toward zero, so 0001-01-01 covers (-693594, -693593].
inline constexpr double kMinDateValue = -693594.0;  // exclusive: before 0001-01-01
inline constexpr double kMaxDateValue = 2958466.0;  // exclusive: 10000-01-01
bool IsDateInRange(double value);
double DateTimeToDouble(const QDateTime &dt);
QDateTime DoubleToDateTime(double value);
double NowAsDouble();

// The 64 bits of the double, most significant first, as '0' and '1'.
QString DateToBits(double value);
// Exactly 64 characters (any character but '0' is a 1 bit); false on any other length and
// when the value is no date (see IsDateInRange), so each reader takes its fallback.
bool BitsToDate(const QString &text, double &value);

// A new GUID: 38 characters, braces, upper-case hexadecimal digits with hyphens.
QString NewID();
