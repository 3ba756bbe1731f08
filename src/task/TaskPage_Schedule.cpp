/*
 * Edits when a task runs, turning the stored schedule values into controls and back. The schedule
 * type decides which fields are enabled, and validation uses that state: a bad text is reported in
 * an enabled field but replaced in a disabled one. The two lists are filled by translating the
 * page, so this has to happen before an index is set or checked. A stored type or month that a
 * list does not hold is kept in a member and written back until the user picks an item. Date and
 * time travel as one number, in days.
 */
#include "task/TaskPage_Schedule.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/Task.h"
#include "model/bmTranslator.h"
#include "task/LastUsedFile.h"
#include "ui/Clock.h"
#include "ui/FormEnvironment.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

#include <algorithm>
#include <cmath>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// The order of the numbers in a drop-down's last field matters, because an item's position is the
// stored value. In the type list "120" is item 0 (stOnce), "143" is item 5 (stTimer) and "125" is
// item 6 (stManual). Months count from 0.
const TControlSpec ScheduleTable[] = {
    {"l_ScheduleType", TControlKind::Label, "119"},
    {"cb_ScheduleType", TControlKind::DropDown, "", "", "Schedule type", "120,121,122,123,124,143,125"},
    {"gb_DaysWeek", TControlKind::Group, "126"},
    {"cb_Monday", TControlKind::CheckBox, "127", "", "Day of the week=1"},
    {"cb_Tuesday", TControlKind::CheckBox, "128", "", "Day of the week=2"},
    {"cb_Wednesday", TControlKind::CheckBox, "129", "", "Day of the week=3"},
    {"cb_Thursday", TControlKind::CheckBox, "130", "", "Day of the week=4"},
    {"cb_Friday", TControlKind::CheckBox, "131", "", "Day of the week=5"},
    {"cb_Saturday", TControlKind::CheckBox, "132", "", "Day of the week=6"},
    {"cb_Sunday", TControlKind::CheckBox, "133", "", "Day of the week=7"},
    {"gb_DateTime", TControlKind::Group, "134"},
    {"l_Date", TControlKind::Label, "135"},
    {"dt_Date", TControlKind::DatePicker, "", "136", "Date/Time"},
    {"l_Time", TControlKind::Label, "138"},
    {"dt_Time", TControlKind::TimePicker, "", "137", "Date/Time"},
    {"l_DaysMonth", TControlKind::Label, "139"},
    {"e_DaysMonth", TControlKind::Edit, "", "140", "Day of the month"},
    {"l_Month", TControlKind::Label, "204"},
    {"cb_Month", TControlKind::DropDown, "", "", "Month", "205,206,207,208,209,210,211,212,213,214,215,216"},
    {"l_Timer", TControlKind::Label, "141"},
    {"e_Timer", TControlKind::Edit, "", "142", "Timer"},
};

// Schedule types, in the order of the stored values.
enum { stOnce = 0, stDaily = 1, stWeekDays = 2, stMonthDays = 3, stMonthOfYear = 4, stTimer = 5, stManual = 6 };

// Seed and WriteLastUsed share these keys. Changing one makes the value already remembered under
// the old key unreachable.
const QString ScheduleTypeKey = u"Schedule type"_qs;
const QString DaysOfWeekKey = u"Days of the week"_qs;
const QString DateTimeKey = u"Date/Time"_qs;
const QString DaysOfMonthKey = u"Days of the month"_qs;
const QString MonthKey = u"Month"_qs;
const QString TimerKey = u"Timer"_qs;

// Day 0 of the date-time number. The value 2.25 is two days later at a quarter of the day: 1
// January 1900, 06:00.
const QDate DateEpoch(1899, 12, 30);

template <class T> T *Named(const char *name, QWidget *parent)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A stored index, or the default when the list does not hold it.
int IndexOrDefault(const QString &text, int def, int count)
{
    // Text that is no number and a number outside the list end the same way: with a default of 1
    // and a count of 7, both "abc" and "9" give 1. The default itself is not checked against the
    // count.
    const int value = TextToIntDef(text, def);
    return value >= 0 && value < count ? value : def;
}

} // namespace

// Members are initialized in the order the header declares them. The two group boxes must stay
// declared before the widgets inside them, or those would get an uninitialized pointer as their
// parent.
TSchedulePage::TSchedulePage(TTaskEditorState &state, QWidget *parent)
    : TTaskPage(state, parent)
    , l_ScheduleType(Named<QLabel>("l_ScheduleType", this))
    , cb_ScheduleType(Named<QComboBox>("cb_ScheduleType", this))
    , gb_DaysWeek(Named<QGroupBox>("gb_DaysWeek", this))
    , cb_Monday(Named<QCheckBox>("cb_Monday", gb_DaysWeek))
    , cb_Tuesday(Named<QCheckBox>("cb_Tuesday", gb_DaysWeek))
    , cb_Wednesday(Named<QCheckBox>("cb_Wednesday", gb_DaysWeek))
    , cb_Thursday(Named<QCheckBox>("cb_Thursday", gb_DaysWeek))
    , cb_Friday(Named<QCheckBox>("cb_Friday", gb_DaysWeek))
    , cb_Saturday(Named<QCheckBox>("cb_Saturday", gb_DaysWeek))
    , cb_Sunday(Named<QCheckBox>("cb_Sunday", gb_DaysWeek))
    , gb_DateTime(Named<QGroupBox>("gb_DateTime", this))
    , l_Date(Named<QLabel>("l_Date", gb_DateTime))
    , dt_Date(Named<QDateEdit>("dt_Date", gb_DateTime))
    , l_Time(Named<QLabel>("l_Time", gb_DateTime))
    , dt_Time(Named<QTimeEdit>("dt_Time", gb_DateTime))
    , l_DaysMonth(Named<QLabel>("l_DaysMonth", gb_DateTime))
    , e_DaysMonth(Named<QLineEdit>("e_DaysMonth", gb_DateTime))
    , l_Month(Named<QLabel>("l_Month", gb_DateTime))
    , cb_Month(Named<QComboBox>("cb_Month", gb_DateTime))
    , l_Timer(Named<QLabel>("l_Timer", gb_DateTime))
    , e_Timer(Named<QLineEdit>("e_Timer", gb_DateTime))
{
    setObjectName(u"tab_Sechedule"_qs);
    dt_Date->setCalendarPopup(true);
    // The default range of a date edit starts in 1752 and would clamp earlier dates.
    dt_Date->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    dt_Time->setDisplayFormat(u"HH:mm:ss"_qs);
    l_ScheduleType->setBuddy(cb_ScheduleType);
    l_Date->setBuddy(dt_Date);
    l_Time->setBuddy(dt_Time);
    l_DaysMonth->setBuddy(e_DaysMonth);
    l_Month->setBuddy(cb_Month);
    l_Timer->setBuddy(e_Timer);

    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(l_ScheduleType);
    typeRow->addWidget(cb_ScheduleType, 1);

    auto *dateGrid = new QGridLayout(gb_DateTime);
    dateGrid->addWidget(l_Date, 0, 0);
    dateGrid->addWidget(dt_Date, 0, 1);
    dateGrid->addWidget(l_Time, 1, 0);
    dateGrid->addWidget(dt_Time, 1, 1);
    dateGrid->addWidget(l_DaysMonth, 2, 0);
    dateGrid->addWidget(e_DaysMonth, 2, 1);
    dateGrid->addWidget(l_Month, 3, 0);
    dateGrid->addWidget(cb_Month, 3, 1);
    dateGrid->addWidget(l_Timer, 4, 0);
    dateGrid->addWidget(e_Timer, 4, 1);
    dateGrid->setColumnStretch(1, 1);

    auto *daysBox = new QVBoxLayout(gb_DaysWeek);
    for (QCheckBox *day : Days())
        daysBox->addWidget(day);

    auto *groups = new QHBoxLayout;
    groups->addWidget(gb_DateTime, 3);
    groups->addWidget(gb_DaysWeek, 2, Qt::AlignTop);
    groups->setAlignment(gb_DateTime, Qt::AlignTop);

    auto *page = new QVBoxLayout(this);
    page->addLayout(typeRow);
    page->addLayout(groups);
    page->addStretch(1);

    // Fills the two lists. On an empty list setCurrentIndex has no effect, and the range checks in
    // Load and Seed would reject every index.
    vw::ui::Translate(this, Table(), Forms::Texts());
    cb_ScheduleType->setCurrentIndex(stDaily);
    cb_Month->setCurrentIndex(0);
    e_DaysMonth->setText(u"1"_qs);
    e_Timer->setText(u"180"_qs);

    // These signals also fire when code changes the index. They are connected after the defaults
    // are set, hence the direct call of ApplyEnabling below.
    connect(cb_ScheduleType, &QComboBox::currentIndexChanged, this, &TSchedulePage::ApplyEnabling);
    connect(cb_Month, &QComboBox::currentIndexChanged, this, &TSchedulePage::ApplyEnabling);
    ApplyEnabling();
}

std::span<const TControlSpec> TSchedulePage::Table()
{
    return ScheduleTable;
}

// Monday comes first: the box at position i stands for day i + 1. Both conversions of the days
// text depend on this order.
std::array<QCheckBox *, 7> TSchedulePage::Days() const
{
    return {cb_Monday, cb_Tuesday, cb_Wednesday, cb_Thursday, cb_Friday, cb_Saturday, cb_Sunday};
}

// Safe to repeat, as each state is derived afresh from the type. A kept type outside 0 to 6
// matches no case, so the single fields are disabled while the date and time group stays enabled.
void TSchedulePage::ApplyEnabling()
{
    const int t = ScheduleType();
    gb_DaysWeek->setEnabled(t == stWeekDays);
    for (QCheckBox *day : Days())
        day->setEnabled(t == stWeekDays);
    l_Date->setEnabled(t == stOnce);
    dt_Date->setEnabled(t == stOnce);
    // The first five types run at a time of day. The timer and manual types do not use one.
    const bool time = t >= stOnce && t <= stMonthOfYear;
    l_Time->setEnabled(time);
    dt_Time->setEnabled(time);
    const bool days = t == stMonthDays || t == stMonthOfYear;
    l_DaysMonth->setEnabled(days);
    e_DaysMonth->setEnabled(days);
    l_Month->setEnabled(t == stMonthOfYear);
    cb_Month->setEnabled(t == stMonthOfYear);
    l_Timer->setEnabled(t == stTimer);
    e_Timer->setEnabled(t == stTimer);
    gb_DateTime->setEnabled(t != stManual);
}

// The time is added away from zero, so before day 0 it is subtracted: 29 December 1899, 06:00 is
// day -1 and gives -1.25, not -0.75. SetScheduleDateTime splits the number by the same rule.
double TSchedulePage::ScheduleDateTime() const
{
    // Whole days and the time of day as they are shown; no local-time adjustment, so a time
    // that a clock change skips on that date stays as typed.
    const qint64 days = DateEpoch.daysTo(dt_Date->date());
    const double fraction = dt_Time->time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

void TSchedulePage::SetScheduleDateTime(double value)
{
    // A number that is no usable date is replaced by the current moment, so the next Store writes
    // that moment instead.
    if (!IsDateInRange(value)) {
        SetNow();
        return;
    }
    // Cuts toward zero, so that the rest is the time of day on either side of day 0: -1.25 gives
    // day -1 and 0.25, which is 21600000 ms or 06:00.
    const double whole = value >= 0 ? std::floor(value) : std::ceil(value);
    qint64 ms = std::llround(std::fabs(value - whole) * 86400000.0);
    qint64 days = static_cast<qint64>(whole);
    // Rounding can produce a full day, which QTime cannot hold. For 2.999999999999 the
    // milliseconds round to 86400000; they become 0 and the day goes from 2 to 3.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    dt_Date->setDate(DateEpoch.addDays(days));
    dt_Time->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

// The clock is read once, so date and time belong together even around midnight.
void TSchedulePage::SetNow()
{
    const QDateTime now = vw::ui::Now();
    dt_Date->setDate(now.date());
    dt_Time->setTime(now.time());
}

// With a stored type of 9, Load leaves the list without a selection and this returns 9, so Store
// does not lose it. Once the user picks an item, the list's index counts.
int TSchedulePage::ScheduleType() const
{
    const int index = cb_ScheduleType->currentIndex();
    return index >= 0 ? index : m_loadedScheduleType;
}

int TSchedulePage::MonthIndex() const
{
    const int index = cb_Month->currentIndex();
    return index >= 0 ? index : m_loadedMonth;
}

QString TSchedulePage::DaysOfWeek() const
{
    QStringList numbers;
    const auto days = Days();
    for (int i = 0; i < 7; ++i)
        if (days[i]->isChecked())
            numbers << QString::number(i + 1);
    return ToCommaText(numbers);
}

// The boxes are cleared first because the text names only the checked days. "2,2,9,x" leaves
// Tuesday alone checked: the repeat changes nothing, and the other two elements are skipped.
void TSchedulePage::SetDaysOfWeek(const QString &commaText)
{
    const auto days = Days();
    for (QCheckBox *day : days)
        day->setChecked(false);
    for (const QString &element : FromCommaText(commaText)) {
        const int n = TextToIntDef(element, 0);
        if (n >= 1 && n <= 7)
            days[n - 1]->setChecked(true);
    }
}

void TSchedulePage::Load(const TTask &task)
{
    // Must be set before the lists change. Setting an index can run ApplyEnabling at once, which
    // asks for ScheduleType and gets this member when the index is -1.
    m_loadedScheduleType = task.ScheduleType;
    m_loadedMonth = task.Month;
    cb_ScheduleType->setCurrentIndex(task.ScheduleType >= 0 && task.ScheduleType < cb_ScheduleType->count()
                                         ? task.ScheduleType : -1);
    cb_Month->setCurrentIndex(task.Month >= 0 && task.Month < cb_Month->count() ? task.Month : -1);
    SetScheduleDateTime(task.DateTime);
    SetDaysOfWeek(task.DayOfTheWeek);
    e_DaysMonth->setText(task.DayOfTheMonth);
    e_Timer->setText(QString::number(task.Timer));
    // Needed although the lists are connected: no signal comes when an index stays the same, for
    // instance when two tasks in turn have types the list does not hold.
    ApplyEnabling();
}

// The days of the month are stored as typed, and a timer that is no number becomes 180. Run
// Validate first if the user is to hear of a bad text.
void TSchedulePage::Store(TTask &task) const
{
    task.ScheduleType = ScheduleType();
    task.Month = MonthIndex();
    task.DateTime = ScheduleDateTime();
    task.DayOfTheWeek = DaysOfWeek();
    task.DayOfTheMonth = e_DaysMonth->text();
    task.Timer = TextToIntDef(e_Timer->text(), 180);
}

void TSchedulePage::Seed(const TLastUsedFile &lastUsed)
{
    // Unlike Load, this replaces an unusable index with the default, as there is no task yet whose
    // value would have to be preserved. The kept member and the list therefore agree.
    m_loadedScheduleType = IndexOrDefault(lastUsed.Text(ScheduleTypeKey), stDaily, cb_ScheduleType->count());
    m_loadedMonth = IndexOrDefault(lastUsed.Text(MonthKey), 0, cb_Month->count());
    cb_ScheduleType->setCurrentIndex(m_loadedScheduleType);
    cb_Month->setCurrentIndex(m_loadedMonth);
    SetDaysOfWeek(lastUsed.Text(DaysOfWeekKey));
    double when = 0;
    // Without a readable remembered date, a new task starts at the current moment.
    if (BitsToDate(lastUsed.Text(DateTimeKey), when))
        SetScheduleDateTime(when);
    else
        SetNow();
    // Only an empty text gets the default. Anything else is shown unchecked and is left to
    // Validate.
    const QString daysOfMonth = lastUsed.Text(DaysOfMonthKey);
    e_DaysMonth->setText(daysOfMonth.isEmpty() ? u"1"_qs : daysOfMonth);
    const QString timer = lastUsed.Text(TimerKey);
    e_Timer->setText(timer.isEmpty() ? u"180"_qs : timer);
    ApplyEnabling();
}

// The date-time goes through DateToBits because Seed reads it back with BitsToDate; the two calls
// must stay a pair.
void TSchedulePage::WriteLastUsed(TLastUsedFile &lastUsed) const
{
    lastUsed.SetText(ScheduleTypeKey, QString::number(ScheduleType()));
    lastUsed.SetText(DaysOfWeekKey, DaysOfWeek());
    lastUsed.SetText(DateTimeKey, DateToBits(ScheduleDateTime()));
    lastUsed.SetText(DaysOfMonthKey, e_DaysMonth->text());
    lastUsed.SetText(MonthKey, QString::number(MonthIndex()));
    lastUsed.SetText(TimerKey, e_Timer->text());
}

std::optional<vw::ui::TValidationFailure> TSchedulePage::ValidateDaysOfMonth()
{
    const QStringList elements = FromCommaText(e_DaysMonth->text());
    // all_of is true for an empty list, so a text without elements passes.
    const bool valid = std::all_of(elements.begin(), elements.end(), [](const QString &e) { return IsInteger(e); });
    if (valid)
        return std::nullopt;
    // The field is enabled for the two types that use days of the month. For the others a bad text
    // is replaced, so it cannot block saving.
    if (e_DaysMonth->isEnabled())
        return vw::ui::TValidationFailure{Forms::Texts().Message(76), 2, e_DaysMonth};
    e_DaysMonth->setText(u"1"_qs);
    return std::nullopt;
}

std::optional<vw::ui::TValidationFailure> TSchedulePage::ValidateTimer()
{
    if (!IsInteger(e_Timer->text())) {
        if (e_Timer->isEnabled())
            return vw::ui::TValidationFailure{Forms::Texts().Message(154), 2, e_Timer};
        e_Timer->setText(u"180"_qs);
    }
    // A negative number is corrected without a message even in an enabled field: "-5" becomes "0".
    // The text is an integer by now, so the default of 0 is not used.
    if (TextToIntDef(e_Timer->text(), 0) < 0)
        e_Timer->setText(u"0"_qs);
    return std::nullopt;
}

// No schedule type enables both fields, so at most one of them can report a failure. If the days
// fail, the timer text is not yet repaired, and Validate has to run again before Store.
std::optional<vw::ui::TValidationFailure> TSchedulePage::Validate()
{
    if (auto failure = ValidateDaysOfMonth())
        return failure;
    return ValidateTimer();
}
