#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

namespace vw::engine {

// The schedule of a task, as the task list stores it.
struct TScheduleRule
{
    int type = 6;          // 0 once, 1 daily, 2 week days, 3 days of the month, 4 days of one month, 5 timer, 6 by hand
    double dateTime = 0;   // days since 1899-12-30; types 0 to 4 use its time, type 0 its date too
    QString daysOfWeek;    // comma text, 1 = Monday ... 7 = Sunday
    QString daysOfMonth;   // comma text of day numbers
    int month = 0;         // 0 = January, for type 4
    int timer = 0;         // minutes, for type 5
};

// The first moment strictly after `after` at which the schedule is due; none for "by hand",
// for a past "once", for a timer of 0 minutes or less and for calendars that never match
// (no valid day given).
std::optional<QDateTime> NextOccurrence(const TScheduleRule &rule, const QDateTime &after);

// The next due time written into a history record made at `backupTime`: the next occurrence,
// or the backup time itself when the schedule has none.
QDateTime NextDueTime(const TScheduleRule &rule, const QDateTime &backupTime);

} // namespace vw::engine
