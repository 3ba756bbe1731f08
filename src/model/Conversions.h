#pragma once
#include <QDateTime>
#include <QString>

// Text forms shared by every file of the product.

QString BoolToText(bool value);                       // "TRUE" / "FALSE"
bool TextToBool(QStringView text);
inline bool TextToBool(const QString &text) { return TextToBool(QStringView(text)); }                  // true exactly for "TRUE", any case

QString IntToText(int value);
int TextToIntDef(QStringView text, int def);
inline int TextToIntDef(const QString &text, int def) { return TextToIntDef(QStringView(text), def); }        // def when not a valid 32-bit integer
QString Int64ToText(qint64 value);
qint64 TextToInt64Def(QStringView text, qint64 def);
inline qint64 TextToInt64Def(const QString &text, qint64 def) { return TextToInt64Def(QStringView(text), def); }
bool IsInteger(QStringView text);
inline bool IsInteger(const QString &text) { return IsInteger(QStringView(text)); }
bool IsInteger64(QStringView text);
inline bool IsInteger64(const QString &text) { return IsInteger64(QStringView(text)); }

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
bool BitsToDate(QStringView text, double &value);
inline bool BitsToDate(const QString &text, double &value) { return BitsToDate(QStringView(text), value); }

// A new GUID: 38 characters, braces, upper-case hexadecimal digits with hyphens.
QString NewID();
