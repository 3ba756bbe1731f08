#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The user's short date and long time format (the time without a zone name).
QString ShortDateText(const QDate &date);
QString LongTimeText(const QTime &time);
// Date and time; the time is left out when it is exactly midnight and omitMidnight is set.
QString DateTimeText(const QDateTime &when, bool omitMidnight = false);

// A line of a log as the interface's log page and the engine's log write it: "ERR" for an error
// or three spaces, the date and time, the text, each apart by one space.
QString LogLineText(bool isError, const QDateTime &at, const QString &text);
