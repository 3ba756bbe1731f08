/*
 * Works out when a schedule is due next, from nothing but the rule and a reference moment. The
 * rule's type picks the case: a single moment is compared directly, a timer counts from the
 * reference moment, and the calendar types share one day-by-day search, each with its own test for
 * a day. A rule that cannot be met ends in an empty result, not in an error.
 */
#include "engine/Schedule.h"

#include "model/CommaText.h"
#include "model/Conversions.h"

#include <QSet>

namespace vw::engine {

namespace {

// Items that are not numbers turn into -1, which lies below every range used here and drops out:
// "1, x, 9, 1" with 1 to 7 gives just {1}.
QSet<int> numbers(const QString &commaText, int lo, int hi)
{
    QSet<int> out;
    for (const QString &item : FromCommaText(commaText)) {
        const int v = TextToIntDef(item.trimmed(), -1);
        if (v >= lo && v <= hi)
            out.insert(v);
    }
    return out;
}

// The first day from `from` on (at most `days` days) that `accept` takes, at the given time of
// day, strictly after `after`.
template <typename Accept>
std::optional<QDateTime> firstDay(const QDateTime &after, const QTime &at, int days, Accept accept)
{
    QDate d = after.date();
    for (int i = 0; i <= days; ++i, d = d.addDays(1)) {
        if (!accept(d))
            continue;
        const QDateTime candidate(d, at);
        if (candidate.isValid() && candidate > after)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> NextOccurrence(const TScheduleRule &rule, const QDateTime &after)
{
    const QDateTime scheduled = DoubleToDateTime(rule.dateTime);
    const QTime at = QTime(scheduled.time().hour(), scheduled.time().minute(), scheduled.time().second());
    switch (rule.type) {
    case 0:
        if (scheduled.isValid() && scheduled > after)
            return scheduled;
        return std::nullopt;
    case 1:
        return firstDay(after, at, 2, [](const QDate &) { return true; });
    case 2: {
        const QSet<int> days = numbers(rule.daysOfWeek, 1, 7);
        if (days.isEmpty())
            return std::nullopt;
        // Eight days reach the same weekday a week on: for Monday at 09:00, asked on Monday at
        // 10:00, today's candidate is too early and the one at i = 7 is taken.
        return firstDay(after, at, 8, [&](const QDate &d) { return days.contains(d.dayOfWeek()); });
    }
    case 3: {
        const QSet<int> days = numbers(rule.daysOfMonth, 1, 31);
        if (days.isEmpty())
            return std::nullopt;
        // Day 31 alone comes back within two months; 400 days cover every case.
        return firstDay(after, at, 400, [&](const QDate &d) { return days.contains(d.day()); });
    }
    case 4: {
        const QSet<int> days = numbers(rule.daysOfMonth, 1, 31);
        // The stored month counts from 0 while QDate counts from 1, hence the + 1 below.
        if (days.isEmpty() || rule.month < 0 || rule.month > 11)
            return std::nullopt;
        // February 29 comes back within eight years.
        return firstDay(after, at, 366 * 8 + 2,
                        [&](const QDate &d) { return d.month() == rule.month + 1 && days.contains(d.day()); });
    }
    case 5:
        if (rule.timer <= 0)
            return std::nullopt;
        // Widened before the multiplication, which could overflow an int for large minute counts.
        return after.addSecs(qint64(rule.timer) * 60);
    default:
        return std::nullopt;
    }
}

QDateTime NextDueTime(const TScheduleRule &rule, const QDateTime &backupTime)
{
    return NextOccurrence(rule, backupTime).value_or(backupTime);
}

} // namespace vw::engine
