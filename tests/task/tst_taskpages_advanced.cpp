// The schedule, filters, events and advanced pages of the task editor, each created alone.
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KesEncrypt.h"
#include "model/Task.h"
#include "support/FormFixture.h"
#include "support/ScriptedPrompts.h"
#include "task/LastUsedFile.h"
#include "task/TaskPage_Advanced.h"
#include "task/TaskPage_Events.h"
#include "task/TaskPage_Filters.h"
#include "task/TaskPage_Schedule.h"
#include "ui/Clock.h"
#include "ui/FeatureDialogs.h"
#include "ui/Images.h"
#include "ui/OwnerDrawList.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <functional>
#include <memory>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;
using vw::ui::TOwnerDrawList;

namespace {

// The caption that input and question boxes are expected to carry when they show the program's
// title. File, folder and some event prompts use a message text or no caption, so the expected
// values below spell out which one applies.
const QString Title = u"Vaultwyn 5.3 Server"_qs;
// The message ids that Messages() registers. The expected texts below are built with M() from
// these same ids, so a test that expects a further message needs its id added here first.
const int MessageIds[] = {27, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 76, 80, 154, 475, 476};

QString M(int id)
{
    return u"M%1"_qs.arg(id);
}

// The object names of the pages, used both as test data and as keys for MakePage and TableOf. The
// spelling is part of the value: controls() compares it with the page's objectName, and a name
// that matches none of the first three is taken for the advanced page.
const QStringList PageNames{u"tab_Sechedule"_qs, u"tab_Special"_qs, u"tab_Events"_qs, u"tab_Advanced"_qs};

// Creates one page on its own, without the surrounding editor. The page gets the caller's state by
// reference, and the filters page writes the last chosen folder back through it, so the state has
// to outlive the page.
std::unique_ptr<TTaskPage> MakePage(const QString &name, TTaskEditorState &state)
{
    if (name == u"tab_Sechedule")
        return std::make_unique<TSchedulePage>(state);
    if (name == u"tab_Special")
        return std::make_unique<TFiltersPage>(state);
    if (name == u"tab_Events")
        return std::make_unique<TEventsPage>(state);
    return std::make_unique<TAdvancedPage>(state);
}

// The static table of a page, available without creating the page. InterfaceTexts() depends on
// this, because it gathers the text ids before the fixture and any widget exist.
std::span<const TControlSpec> TableOf(const QString &name)
{
    if (name == u"tab_Sechedule")
        return TSchedulePage::Table();
    if (name == u"tab_Special")
        return TFiltersPage::Table();
    if (name == u"tab_Events")
        return TEventsPage::Table();
    return TAdvancedPage::Table();
}

// Every interface text of the four tables reads "T<id>", so a caption shows which id it came from.
QMap<QString, QString> InterfaceTexts()
{
    QMap<QString, QString> texts;
    const auto add = [&texts](const char *ids) {
        // Takes a single id or a comma-separated list, so "12,13" adds T12 and T13. An empty
        // string adds nothing because empty parts are skipped, and an id met twice just stores the
        // same text again.
        for (const QString &id : QString::fromLatin1(ids).split(u',', Qt::SkipEmptyParts))
            texts.insert(id, u"T"_qs + id);
    };
    // Captions, hints and drop-down entries all go into one map, so an id that is used by several
    // controls resolves to the same text everywhere.
    for (const QString &page : PageNames)
        for (const TControlSpec &c : TableOf(page)) {
            add(c.Caption);
            add(c.Hint);
            add(c.Entries);
        }
    return texts;
}

// The same idea for messages, keyed by the id in decimal: "27" maps to "M27".
QMap<QString, QString> Messages()
{
    QMap<QString, QString> messages;
    for (int id : MessageIds)
        messages.insert(QString::number(id), M(id));
    return messages;
}

// ---- task fields by their key in the task-list file ---------------------------------------
QString ToText(const QString &v) { return v; }
// The ToText and FromText overloads let the field macros below treat every field alike: the C++
// type of the task member picks the conversion.
QString ToText(bool v) { return BoolToText(v); }
QString ToText(int v) { return QString::number(v); }
QString ToText(qint64 v) { return QString::number(v); }
// Seventeen significant digits are enough to read back exactly the same double, so a date sample
// survives the trip through text unchanged.
QString ToText(double v) { return QString::number(v, 'g', 17); }
void FromText(const QString &t, QString &v) { v = t; }
void FromText(const QString &t, bool &v) { v = TextToBool(t); }
// Text that is not a number becomes 0 here without any error, as it does in the two numeric
// overloads below, so samples have to be well formed.
void FromText(const QString &t, int &v) { v = t.toInt(); }
void FromText(const QString &t, qint64 &v) { v = t.toLongLong(); }
void FromText(const QString &t, double &v) { v = t.toDouble(); }

// Reads a task member by its key in the task-list file. The field list expands to a chain of
// comparisons that returns at the first match, and an unknown key aborts the whole run through
// qFatal, since it means the test data and the field list disagree.
QString FieldText(const TTask &task, const QString &key)
{
// Only the member name and the key matter here. The kind argument is ignored because overload
// resolution on task.name already selects the right ToText.
#define VW_GET(kind, name, k) \
    if (key == QLatin1String(k)) \
        return ToText(task.name);
    VW_TASK_FIELDS(VW_GET)
#undef VW_GET
    qFatal("no task field %s", qPrintable(key));
}

// The counterpart of FieldText. The member must convert from the same text that FieldText
// produces, because controls() compares the stored field with the sample as strings.
void SetFieldText(TTask &task, const QString &key, const QString &text)
{
// Returning the void call leaves the function at the matching key. Without the return, control
// would run on through the chain to qFatal.
#define VW_SET(kind, name, k) \
    if (key == QLatin1String(k)) \
        return FromText(text, task.name);
    VW_TASK_FIELDS(VW_SET)
#undef VW_SET
    qFatal("no task field %s", qPrintable(key));
}

// A date and time in the double form that tasks store, where one day counts as 1.
double DateValue(int y, int mo, int d, int h, int mi, int s)
{
    return DateTimeToDouble(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// Two values of each field that the pages edit, the second one the "off" or empty form.
QStringList Samples(const QString &key)
{
    // The first value differs from the "off" form, so a control that ignores Load is noticed; the
    // second shows that an earlier value is really replaced. Event entries are comma text
    // themselves, so the EXECUTE sample is encoded twice. Values with blanks, commas and quotes
    // are there to exercise that quoting. A field added to a page table needs an entry here.
    static const QMap<QString, QStringList> samples{
        {u"Schedule type"_qs, {u"4"_qs, u"0"_qs}},
        {u"Day of the week"_qs, {u"2,5,7"_qs, u"1"_qs}},
        {u"Date/Time"_qs, {ToText(DateValue(2026, 3, 14, 8, 30, 15)), ToText(DateValue(1999, 12, 31, 23, 59, 59))}},
        {u"Day of the month"_qs, {u"1,15,32"_qs, QString()}},
        {u"Month"_qs, {u"11"_qs, u"0"_qs}},
        {u"Timer"_qs, {u"45"_qs, u"0"_qs}},
        {u"Include masks"_qs, {ToCommaText({u"*.doc"_qs, u"/home/a b/*.*"_qs}), QString()}},
        {u"Exclude masks"_qs, {ToCommaText({u"x,y"_qs, u"*.tmp"_qs}), QString()}},
        {u"Before backup events"_qs,
         {ToCommaText({u"PAUSE,5,"_qs, ToCommaText({u"EXECUTE"_qs, u"/bin/true"_qs, u"-v x"_qs})}), QString()}},
        {u"After backup events"_qs, {ToCommaText({u"SHUTDOWN,TRUE,"_qs}), QString()}},
        {u"Impersonate"_qs, {u"TRUE"_qs, u"FALSE"_qs}},
        {u"Cancel if impersonate fails"_qs, {u"TRUE"_qs, u"FALSE"_qs}},
        {u"Impersonate ID"_qs, {u"backup"_qs, QString()}},
        {u"Impersonate domain"_qs, {u"WORKGROUP"_qs, u"."_qs}},
        {u"Impersonate password"_qs, {u"p@ss, \"word\""_qs, QString()}},
    };
    // An unknown key gives an empty list. controls() reports that as a failure, while
    // lastUsedRoundTrip() calls first() on the result and so needs the key to be present.
    return samples.value(key);
}

// Whether a control shows the field's text.
bool Shows(const QObject *control, TControlKind kind, const QString &field, const QString &text, QString &shown)
{
    // A field may be written as key=element, which ties a check box to one element of a comma list
    // rather than to a whole value. A negative position means a plain key.
    const int eq = field.indexOf(u'=');
    switch (kind) {
    case TControlKind::Edit:
    case TControlKind::PasswordEdit:
        // The casts in this function are used without a null check. That relies on controls()
        // having passed KindMatches for the same control and kind beforehand.
        shown = qobject_cast<const QLineEdit *>(control)->text();
        return shown == text;
    case TControlKind::CheckBox: {
        const bool checked = qobject_cast<const QCheckBox *>(control)->isChecked();
        shown = BoolToText(checked);
        // With the text "2,5,7", a box whose field ends in "=5" must be checked and one ending in
        // "=3" must be clear. A box with a plain key simply follows the TRUE or FALSE text.
        return eq < 0 ? checked == TextToBool(text) : checked == FromCommaText(text).contains(field.mid(eq + 1));
    }
    case TControlKind::DropDown: {
        // The field of a drop-down holds the index of the entry, not its caption, so "4" means the
        // fifth entry.
        const int index = qobject_cast<const QComboBox *>(control)->currentIndex();
        shown = QString::number(index);
        return index == text.toInt();
    }
    case TControlKind::List:
        // The rows are encoded again before comparing, so the sample has to be in the form that
        // ToCommaText writes. That is why the samples are built with it.
        shown = ToCommaText(static_cast<const TOwnerDrawList *>(control)->Texts());
        return shown == text;
    case TControlKind::DatePicker: {
        // The date and the time of a schedule live in one field but in two controls, so each
        // picker is checked against its own half only.
        const QDate date = qobject_cast<const QDateEdit *>(control)->date();
        shown = date.toString(Qt::ISODate);
        return date == DoubleToDateTime(text.toDouble()).date();
    }
    case TControlKind::TimePicker: {
        const QTime time = qobject_cast<const QTimeEdit *>(control)->time();
        shown = time.toString(Qt::ISODateWithMs);
        return time == DoubleToDateTime(text.toDouble()).time();
    }
    // Labels, groups, buttons and menu entries hold no field value. A table row that gives one of
    // them a field therefore fails in controls().
    default:
        return false;
    }
}

// Each cast yields null for a wrong class or a null object, and the pointer then converts to
// false. Kinds that share one widget class need a further test of a property.
bool KindMatches(const QObject *o, TControlKind kind)
{
    switch (kind) {
    case TControlKind::Label: return qobject_cast<const QLabel *>(o);
    case TControlKind::Edit: return qobject_cast<const QLineEdit *>(o)
                                    && qobject_cast<const QLineEdit *>(o)->echoMode() == QLineEdit::Normal;
    // Plain and password edits are both QLineEdit and differ only in echo mode. Checking it here
    // catches a password box that would show its text.
    case TControlKind::PasswordEdit: return qobject_cast<const QLineEdit *>(o)
                                            && qobject_cast<const QLineEdit *>(o)->echoMode() == QLineEdit::Password;
    case TControlKind::CheckBox: return qobject_cast<const QCheckBox *>(o);
    case TControlKind::Group: return qobject_cast<const QGroupBox *>(o);
    case TControlKind::DropDown: return qobject_cast<const QComboBox *>(o);
    case TControlKind::Button: return qobject_cast<const QPushButton *>(o);
    case TControlKind::List: {
        auto *list = qobject_cast<const TOwnerDrawList *>(o);
        // Extended selection is required because editing, deleting and moving entries work on
        // several rows at once, and Select() below adds rows one by one.
        return list && list->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    // QDateEdit and QTimeEdit are separate subclasses of QDateTimeEdit, so the cast alone tells
    // the two pickers apart.
    case TControlKind::DatePicker: return qobject_cast<const QDateEdit *>(o);
    case TControlKind::TimePicker: return qobject_cast<const QTimeEdit *>(o);
    case TControlKind::MenuEntry: return qobject_cast<const QAction *>(o);
    default: return false;
    }
}

QStringList Rows(const TOwnerDrawList *list)
{
    return list->Texts();
}

// Makes exactly these rows the selection; an empty list just clears it. The rows must exist,
// because item() returns null beyond the end and the result is used directly.
void Select(TOwnerDrawList *list, const QList<int> &rows)
{
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
}

// The prompts in the order they were shown, each as "caption|text". A prompt without a caption
// starts with the bar, as the folder picker's does: "|M476".
QStringList Asked(const TScriptedPrompts &prompts)
{
    QStringList asked;
    for (const auto &r : prompts.Records())
        asked << r.Caption + u'|' + r.Text;
    return asked;
}

} // namespace

// Drives the pages through their public controls, menus and validators, while scripted prompts
// answer the dialogs that would otherwise wait for a user. A slot ending in _data supplies the
// rows for the test of the same name, and Qt Test runs init() before each row. Most tests create
// their own page, so only m_State, the clock and the feature dialogs carry over from one test to
// the next.
class TestTaskPagesAdvanced : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void controls_data();
    void controls();
    void lastUsedRoundTrip_data();
    void lastUsedRoundTrip();

    void scheduleEnabling_data();
    void scheduleEnabling();
    void daysOfWeekIgnoreOtherElements();
    void daysOfMonthCheck_data();
    void daysOfMonthCheck();
    void timerCheck_data();
    void timerCheck();
    void scheduleSeed_data();
    void scheduleSeed();

    void filtersAdd_data();
    void filtersAdd();
    void filtersEditDeleteAndButtons();
    void filtersDrop();
    void filterImages();

    void eventsMenuVisibility();
    void eventsAdd_data();
    void eventsAdd();
    void eventsServices_data();
    void eventsServices();
    void eventsMove_data();
    void eventsMove();
    void moveMenuEnabling_data();
    void moveMenuEnabling();

    void impersonation();
    void impersonationSeed();

private:
    // Holds the interface and message texts for the whole run. It is created in initTestCase() and
    // released in cleanupTestCase() instead of living as long as the test object.
    std::unique_ptr<TFormFixture> m_Fixture;
    // Shared by the pages that the tests create. The images stay for the whole run, while
    // LastDirectory is changed by the folder picker and is therefore cleared in init().
    TTaskEditorState m_State;
};

void TestTaskPagesAdvanced::initTestCase()
{
    // The texts have to be in place before the first page is built, because controls() expects to
    // find them in the captions and hints.
    m_Fixture = std::make_unique<TFormFixture>(InterfaceTexts(), Messages());
    m_State.Images = vw::ui::MakeEditorImages();
}

void TestTaskPagesAdvanced::cleanupTestCase()
{
    // An empty function takes back any fixed time, the same way scheduleSeed() does after use.
    vw::ui::SetClock({});
    m_Fixture.reset();
}

void TestTaskPagesAdvanced::init()
{
    m_State.LastDirectory.clear();
    // eventsServices() installs a handler that refers to its own local variables. It must be gone
    // before the next row runs, both because those variables no longer exist and because the row
    // without a services dialog needs the handler to be empty.
    vw::ui::FeatureDialogs().PickService = {};
}

// ---- the control tables -----------------------------------------------------------------------

void TestTaskPagesAdvanced::controls_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("index");
    for (const QString &page : PageNames) {
        const auto table = TableOf(page);
        // One row per table entry, named page/control, so a failure names the control. New entries
        // in a table are covered without touching this test.
        for (int i = 0; i < int(table.size()); ++i)
            QTest::newRow(qPrintable(page + u'/' + QString::fromLatin1(table[i].Name))) << page << i;
    }
}

// Checks one table entry against a freshly built page: first that the control exists with the
// right class and texts, then that its field survives Load and Store.
void TestTaskPagesAdvanced::controls()
{
    QFETCH(QString, page);
    QFETCH(int, index);
    // The span returned by TableOf is a temporary, but it only points at the page's table, so the
    // reference stays valid after the span is gone.
    const TControlSpec &spec = TableOf(page)[index];
    const auto form = MakePage(page, m_State);
    QCOMPARE(form->objectName(), page);
    // Compares addresses, not contents: the page must be built from the very table that the test
    // reads, not from an equal copy.
    QCOMPARE(form->Controls().data(), TableOf(page).data());

    // The search asks for plain QObject so that it also finds menu entries, which are actions and
    // not widgets. The class is checked separately afterwards.
    const QObject *control = form->findChild<QObject *>(QString::fromLatin1(spec.Name));
    QVERIFY2(control, spec.Name);
    QVERIFY2(KindMatches(control, spec.Kind), spec.Name);
    // An empty caption means the table sets none, and then nothing is checked. The same holds for
    // hints and entries.
    if (*spec.Caption)
        QCOMPARE(vw::ui::CaptionOf(control), u"T"_qs + QString::fromLatin1(spec.Caption));
    if (*spec.Hint)
        QCOMPARE(vw::ui::HintOf(control), u"T"_qs + QString::fromLatin1(spec.Hint));
    if (*spec.Entries) {
        QStringList expected;
        for (const QString &id : QString::fromLatin1(spec.Entries).split(u','))
            expected << u"T"_qs + id;
        // Entries belong to drop-downs only. The cast result is used directly, so a table row with
        // entries on another kind of control would stop the test here.
        const auto *box = qobject_cast<const QComboBox *>(control);
        QStringList shown;
        // Comparing whole lists checks the number and the order of the entries too. The order
        // matters because the field stores an index.
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        QCOMPARE(shown, expected);
    }
    if (!*spec.Field)
        return;

    // The field goes into the control and comes back out of it.
    const QString field = QString::fromLatin1(spec.Field);
    // Cuts off the element part, so a field written as "Day of the week=5" is looked up under "Day
    // of the week".
    const QString key = field.section(u'=', 0, 0);
    const QStringList samples = Samples(key);
    QVERIFY2(!samples.isEmpty(), qPrintable(key));
    // Both samples go through the same page, so the second Load must overwrite what the first one
    // left. Only the field under test is set; the rest of the task keeps its defaults. Store
    // writes into a fresh task, so a value cannot get there by any other way than through the
    // control.
    for (const QString &sample : samples) {
        TTask in;
        SetFieldText(in, key, sample);
        form->Load(in);
        QString shown;
        QVERIFY2(Shows(control, spec.Kind, field, sample, shown), qPrintable(sample + u" shown as "_qs + shown));
        TTask out;
        form->Store(out);
        // The date is split into two pickers and joined again, which need not give back the same
        // bits. The limit is one millisecond, as a day is 1 and has 86,400,000 of them.
        if (key == u"Date/Time")
            QVERIFY(qAbs(out.DateTime - in.DateTime) < 1.0 / 86400000);
        else
            QCOMPARE(FieldText(out, key), sample);
    }
}

// What a page writes into the last-used file seeds the next new task with the same values;
// the four lists only when "Save advanced settings" is on.
void TestTaskPagesAdvanced::lastUsedRoundTrip_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("saveAdvanced");
    // Four pages times two settings give eight rows. On pages without lists the setting must make
    // no difference.
    for (const QString &page : PageNames)
        for (bool save : {true, false})
            QTest::addRow("%s %s", qPrintable(page), save ? "saving advanced" : "not saving advanced") << page << save;
}

// Carries a task through one page into the last-used file and from there through a second page
// into another task, then compares the two tasks field by field.
void TestTaskPagesAdvanced::lastUsedRoundTrip()
{
    QFETCH(QString, page);
    QFETCH(bool, saveAdvanced);
    TTask task;
    QStringList keys;
    for (const TControlSpec &c : TableOf(page))
        if (*c.Field) {
            // Several controls can share a key, such as the two halves of Date/Time. The key is
            // then set and compared more than once, which does no harm because the sample is the
            // same.
            const QString key = QString::fromLatin1(c.Field).section(u'=', 0, 0);
            SetFieldText(task, key, Samples(key).first());
            keys << key;
        }
    const auto written = MakePage(page, m_State);
    written->Load(task);
    TLastUsedFile lastUsed;
    // The setting is made on the file object before writing, and the same object is read later.
    // The test thus fixes only the combined result, not whether the writing or the reading side
    // leaves the lists out.
    lastUsed.SetReadAdvanced(saveAdvanced);
    written->WriteLastUsed(lastUsed);

    // A second page is used so that nothing still sitting in the controls of the first one can
    // make the comparison pass.
    const auto seeded = MakePage(page, m_State);
    seeded->Seed(lastUsed);
    TTask out;
    seeded->Store(out);
    const QStringList lists{u"Include masks"_qs, u"Exclude masks"_qs, u"Before backup events"_qs,
                            u"After backup events"_qs};
    for (const QString &key : keys) {
        // The condition covers the whole "and" expression: only a list field with the setting off
        // is expected empty. Other fields must come back even then.
        const QString expected = !saveAdvanced && lists.contains(key) ? QString() : FieldText(task, key);
        if (key == u"Date/Time")
            QVERIFY(qAbs(out.DateTime - task.DateTime) < 1.0 / 86400000);
        else
            QVERIFY2(FieldText(out, key) == expected, qPrintable(key + u": "_qs + FieldText(out, key)));
    }
    // The password must not appear in readable form in the stored text, yet must decrypt to the
    // original. The key here is "Impersonation password", unlike "Impersonate password" in the
    // task list; the two files use different names for several fields.
    if (page == u"tab_Advanced") {
        const QString stored = lastUsed.Text(u"Impersonation password"_qs);
        QVERIFY(!stored.contains(task.ImpersonatePassword));
        QCOMPARE(DecryptPassword(stored), task.ImpersonatePassword);
    }
}

// ---- schedule -------------------------------------------------------------------------------------

void TestTaskPagesAdvanced::scheduleEnabling_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("days");
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("time");
    QTest::addColumn<bool>("daysOfMonth");
    QTest::addColumn<bool>("month");
    QTest::addColumn<bool>("timer");
    QTest::addColumn<bool>("group");
    // The type is the index in the schedule drop-down. The columns after it say which controls may
    // be used, ending with the group that surrounds the date, time, month and timer controls.
    QTest::newRow("once") << 0 << false << true << true << false << false << false << true;
    QTest::newRow("every day") << 1 << false << false << true << false << false << false << true;
    QTest::newRow("week days") << 2 << true << false << true << false << false << false << true;
    QTest::newRow("days of the month") << 3 << false << false << true << true << false << false << true;
    // Month of the year builds on days of the month: both types need the day list, and only this
    // one also needs the month.
    QTest::newRow("month of the year") << 4 << false << false << true << true << true << false << true;
    QTest::newRow("timer") << 5 << false << false << false << false << false << true << true;
    QTest::newRow("by hand") << 6 << false << false << false << false << false << false << false;
}

void TestTaskPagesAdvanced::scheduleEnabling()
{
    QFETCH(int, type);
    QFETCH(bool, days);
    QFETCH(bool, date);
    QFETCH(bool, time);
    QFETCH(bool, daysOfMonth);
    QFETCH(bool, month);
    QFETCH(bool, timer);
    QFETCH(bool, group);
    TSchedulePage page(m_State);
    // From a type that enables the opposite, so every control must change.
    page.cb_ScheduleType->setCurrentIndex(type == 2 ? 6 : 2);
    // A drop-down signals a change only when the index really differs. The step through another
    // type above ensures that this call is such a change, even if the page started with the type
    // under test.
    page.cb_ScheduleType->setCurrentIndex(type);

    QCOMPARE(page.gb_DaysWeek->isEnabled(), days);
    for (auto *day : page.gb_DaysWeek->findChildren<QCheckBox *>())
        QCOMPARE(day->isEnabled(), days);
    // Guards the loop above, which would pass without checking anything if the boxes were not
    // children of the group.
    QCOMPARE(page.gb_DaysWeek->findChildren<QCheckBox *>().size(), 7);
    QCOMPARE(page.gb_DateTime->isEnabled(), group);
    // Inside the group a control is usable only when the group is.
    const QList<std::pair<QWidget *, bool>> inGroup{
        {page.dt_Date, date},   {page.l_Date, date},           {page.dt_Time, time},  {page.l_Time, time},
        {page.e_DaysMonth, daysOfMonth}, {page.l_DaysMonth, daysOfMonth}, {page.cb_Month, month},
        {page.l_Month, month},  {page.e_Timer, timer},         {page.l_Timer, timer}};
    // isEnabled() already takes the parent into account, so a control inside a disabled group
    // reports false whatever its own setting is.
    for (const auto &[w, on] : inGroup)
        QVERIFY2(w->isEnabled() == (on && group), qPrintable(w->objectName()));
}

// Elements outside the seven days have no box, so they are dropped on loading. Store builds the
// text from the boxes alone: "0,3,9,x" checks only Wednesday and comes back as "3".
void TestTaskPagesAdvanced::daysOfWeekIgnoreOtherElements()
{
    TSchedulePage page(m_State);
    TTask task;
    task.ScheduleType = 2;
    task.DayOfTheWeek = u"0,3,9,x"_qs;
    page.Load(task);
    QStringList checked;
    for (auto *day : page.gb_DaysWeek->findChildren<QCheckBox *>())
        if (day->isChecked())
            checked << day->objectName();
    QCOMPARE(checked, QStringList{u"cb_Wednesday"_qs});
    TTask out;
    page.Store(out);
    QCOMPARE(out.DayOfTheWeek, u"3"_qs);

    // Monday and Friday are checked after Wednesday, yet the result is "1,3,5": the text follows
    // the order of the days, not the order of the clicks.
    page.cb_Monday->setChecked(true);
    page.cb_Friday->setChecked(true);
    page.Store(out);
    QCOMPARE(out.DayOfTheWeek, u"1,3,5"_qs);
}

void TestTaskPagesAdvanced::daysOfMonthCheck_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("after");
    // Only the form is checked, not whether such a day exists, so 32 is accepted.
    QTest::newRow("numbers pass, range unchecked") << 3 << u"1,15,32"_qs << false << u"1,15,32"_qs;
    QTest::newRow("empty passes") << 3 << QString() << false << QString();
    QTest::newRow("spaces around numbers") << 4 << u" 2 , 3"_qs << false << u" 2 , 3"_qs;
    QTest::newRow("semicolon fails") << 3 << u"1;15"_qs << true << u"1;15"_qs;
    QTest::newRow("letters fail in month of year") << 4 << u"1,x"_qs << true << u"1,x"_qs;
    // With a type that does not use the day list, bad text is no error. The check replaces it by
    // "1" so that a meaningful value is stored.
    QTest::newRow("disabled becomes 1") << 1 << u"1;15"_qs << false << u"1"_qs;
    QTest::newRow("by hand becomes 1") << 6 << u"x"_qs << false << u"1"_qs;
}

// The check can change the edit box as well as report a failure, so it has to run before Store for
// the replaced value to reach the task. On failure the text is left for the user to correct.
void TestTaskPagesAdvanced::daysOfMonthCheck()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(bool, fails);
    QFETCH(QString, after);
    TSchedulePage page(m_State);
    page.cb_ScheduleType->setCurrentIndex(type);
    page.e_DaysMonth->setText(text);
    const auto failure = page.ValidateDaysOfMonth();
    QCOMPARE(failure.has_value(), fails);
    if (failure) {
        QCOMPARE(failure->Message, M(76));
        // Page and Focus tell the editor where to take the user. Both schedule checks report 2
        // here, while the impersonation check reports 6.
        QCOMPARE(failure->Page, 2);
        QCOMPARE(failure->Focus, page.e_DaysMonth);
    }
    QCOMPARE(page.e_DaysMonth->text(), after);
    TTask out;
    page.Store(out);
    QCOMPARE(out.DayOfTheMonth, after);
}

void TestTaskPagesAdvanced::timerCheck_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("after");
    QTest::newRow("minutes") << 5 << u"45"_qs << false << u"45"_qs;
    QTest::newRow("letters fail") << 5 << u"abc"_qs << true << u"abc"_qs;
    QTest::newRow("empty fails") << 5 << QString() << true << QString();
    // One more than 2147483647, the largest value of a 32-bit int. It must be refused, not wrapped
    // to a negative number.
    QTest::newRow("beyond 32 bits fails") << 5 << u"2147483648"_qs << true << u"2147483648"_qs;
    // A negative number can be read, so it is no failure; it is raised to 0 in the box. This
    // applies whether the timer is in use or not, as the last row shows.
    QTest::newRow("negative becomes 0") << 5 << u"-5"_qs << false << u"0"_qs;
    // Text that cannot be read is an error only for the timer type. For other types the box falls
    // back to 180, the same default that a missing value gets in scheduleSeed.
    QTest::newRow("disabled letters become 180") << 1 << u"abc"_qs << false << u"180"_qs;
    QTest::newRow("disabled negative becomes 0") << 3 << u"-1"_qs << false << u"0"_qs;
}

void TestTaskPagesAdvanced::timerCheck()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(bool, fails);
    QFETCH(QString, after);
    TSchedulePage page(m_State);
    page.cb_ScheduleType->setCurrentIndex(type);
    page.e_Timer->setText(text);
    const auto failure = page.ValidateTimer();
    QCOMPARE(failure.has_value(), fails);
    // A failed check ends the row here, since there is no number to compare with the stored timer.
    if (failure) {
        QCOMPARE(failure->Message, M(154));
        QCOMPARE(failure->Page, 2);
        QCOMPARE(failure->Focus, page.e_Timer);
        return;
    }
    QCOMPARE(page.e_Timer->text(), after);
    TTask out;
    page.Store(out);
    QCOMPARE(out.Timer, after.toInt());
}

void TestTaskPagesAdvanced::scheduleSeed_data()
{
    // Must equal the time that scheduleSeed() sets on the clock, because rows without a usable
    // date expect the page to fall back to the current time.
    const QDateTime now(QDate(2026, 5, 4), QTime(10, 11, 12));
    const double stored = DateValue(2025, 1, 2, 3, 4, 5);
    QTest::addColumn<QStringList>("values"); // key=value lines of the last-used file
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("days");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("daysOfMonth");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("timer");
    QTest::newRow("values") << QStringList{u"Schedule type=3"_qs, u"Days of the week=1,3,5"_qs,
                                           u"Date/Time="_qs + DateToBits(stored), u"Days of the month=1,15"_qs,
                                           u"Month=11"_qs, u"Timer=30"_qs}
                            << 3 << u"1,3,5"_qs << DoubleToDateTime(stored) << u"1,15"_qs << 11 << u"30"_qs;
    // An empty file shows the defaults: type 1, no week days, the current time, day "1", the first
    // month and a timer of 180.
    QTest::newRow("missing") << QStringList{} << 1 << QString() << now << u"1"_qs << 0 << u"180"_qs;
    // A key that is present with no text gives the same defaults as a missing key.
    QTest::newRow("empty") << QStringList{u"Schedule type="_qs, u"Days of the month="_qs, u"Timer="_qs}
                           << 1 << QString() << now << u"1"_qs << 0 << u"180"_qs;
    // Each value falls back on its own. The bad type, date and month give their defaults, the day
    // list keeps its one usable element 2, and the date is spoilt by cutting its text to 63
    // characters. The timer keeps "soon", because seeding copies that text unchecked and leaves
    // judging it to ValidateTimer.
    QTest::newRow("malformed") << QStringList{u"Schedule type=daily"_qs, u"Days of the week=8,x,2"_qs,
                                              u"Date/Time="_qs + DateToBits(stored).left(63), u"Month=x"_qs,
                                              u"Timer=soon"_qs}
                               << 1 << u"2"_qs << now << u"1"_qs << 0 << u"soon"_qs;
    // Type 7 and month 12 are each one past the last index, 6 and 11. A date of 1e9 days lies
    // millions of years ahead and is replaced by the current time.
    QTest::newRow("out of range") << QStringList{u"Schedule type=7"_qs, u"Month=12"_qs, u"Date/Time="_qs + DateToBits(1e9)}
                                  << 1 << QString() << now << u"1"_qs << 0 << u"180"_qs;
}

void TestTaskPagesAdvanced::scheduleSeed()
{
    QFETCH(QStringList, values);
    QFETCH(int, type);
    QFETCH(QString, days);
    QFETCH(QDateTime, when);
    QFETCH(QString, daysOfMonth);
    QFETCH(int, month);
    QFETCH(QString, timer);
    // Freezes the time so that the fallback date can be compared exactly.
    vw::ui::SetClock([] { return QDateTime(QDate(2026, 5, 4), QTime(10, 11, 12)); });
    TLastUsedFile lastUsed;
    for (const QString &line : values)
        lastUsed.SetText(line.section(u'=', 0, 0), line.section(u'=', 1));
    TSchedulePage page(m_State);
    page.Seed(lastUsed);
    // The clock is released before the first comparison. A failing QCOMPARE leaves the function at
    // once, and the fixed time would otherwise stay on for the tests that follow.
    vw::ui::SetClock({});
    QCOMPARE(page.cb_ScheduleType->currentIndex(), type);
    QCOMPARE(page.DaysOfWeek(), days);
    QCOMPARE(page.dt_Date->date(), when.date());
    QCOMPARE(page.dt_Time->time(), when.time());
    QCOMPARE(page.e_DaysMonth->text(), daysOfMonth);
    QCOMPARE(page.cb_Month->currentIndex(), month);
    QCOMPARE(page.e_Timer->text(), timer);

    // Writes into a second, empty file, so the texts read below can only come from the page. A
    // seed of "daily" is thus written back as "1", the type that the page fell back to.
    TLastUsedFile written;
    page.WriteLastUsed(written);
    QCOMPARE(written.Text(u"Schedule type"_qs), QString::number(type));
    QCOMPARE(written.Text(u"Days of the week"_qs), days);
    QCOMPARE(written.Text(u"Date/Time"_qs), DateToBits(page.ScheduleDateTime()));
    // Joins the two pickers again and shows that together they hold the expected moment, to the
    // second.
    QCOMPARE(DoubleToDateTime(page.ScheduleDateTime()), when);
    QCOMPARE(written.Text(u"Days of the month"_qs), daysOfMonth);
    QCOMPARE(written.Text(u"Month"_qs), QString::number(month));
    QCOMPARE(written.Text(u"Timer"_qs), timer);
}

// ---- filters --------------------------------------------------------------------------------------

void TestTaskPagesAdvanced::filtersAdd_data()
{
    QTest::addColumn<bool>("include");
    QTest::addColumn<QString>("entry"); // m_ExcludeFile, m_ExcludeDir, m_ExcludeMask
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("asked"); // caption|text of the one prompt
    QTest::newRow("include files") << true << u"m_ExcludeFile"_qs << QStringList{u"/data/a.doc"_qs, u"/data/b c.doc"_qs}
                                   << QStringList{u"/data/a.doc"_qs, u"/data/b c.doc"_qs} << M(475) + u'|' + M(475);
    QTest::newRow("exclude file") << false << u"m_ExcludeFile"_qs << QStringList{u"/data/a.tmp"_qs}
                                  << QStringList{u"/data/a.tmp"_qs} << M(32) + u'|' + M(32);
    QTest::newRow("file cancelled") << true << u"m_ExcludeFile"_qs << QStringList{} << QStringList{}
                                    << M(475) + u'|' + M(475);
    QTest::newRow("include folder") << true << u"m_ExcludeDir"_qs << QStringList{u"/data/docs"_qs}
                                    << QStringList{u"/data/docs/*.*"_qs} << u'|' + M(476);
    QTest::newRow("exclude folder with slash") << false << u"m_ExcludeDir"_qs << QStringList{u"/data/cache/"_qs}
                                               << QStringList{u"/data/cache/*.*"_qs} << u'|' + M(31);
    QTest::newRow("folder cancelled") << false << u"m_ExcludeDir"_qs << QStringList{} << QStringList{}
                                      << u'|' + M(31);
    QTest::newRow("include mask") << true << u"m_ExcludeMask"_qs << QStringList{u"*.doc"_qs}
                                  << QStringList{u"*.doc"_qs} << Title + u'|' + M(29);
    QTest::newRow("exclude mask") << false << u"m_ExcludeMask"_qs << QStringList{u"~*"_qs} << QStringList{u"~*"_qs}
                                  << Title + u'|' + M(30);
    // Confirming an empty mask counts as entering nothing, so no blank row appears in the list.
    QTest::newRow("empty mask") << false << u"m_ExcludeMask"_qs << QStringList{QString()} << QStringList{}
                                << Title + u'|' + M(30);
}

// Adds entries through the menu to either list. One menu serves both, so the other list is checked
// as well to show that nothing ends up on the wrong side.
void TestTaskPagesAdvanced::filtersAdd()
{
    QFETCH(bool, include);
    QFETCH(QString, entry);
    QFETCH(QStringList, answer);
    QFETCH(QStringList, expected);
    QFETCH(QString, asked);
    QTemporaryDir start; // the picker starts only in a folder that exists
    m_State.LastDirectory = start.path();
    TFiltersPage page(m_State);
    TOwnerDrawList *target = include ? page.lb_Include : page.lb_Exclude;
    TOwnerDrawList *other = include ? page.lb_Exclude : page.lb_Include;
    TScriptedPrompts prompts;
    if (entry == u"m_ExcludeFile")
        prompts.QueueFiles(answer);
    else if (entry == u"m_ExcludeDir")
        prompts.QueueFolder(!answer.isEmpty(), answer.value(0));
    else
        prompts.QueueInput(true, answer.value(0));

    // Preparing the menu ties it to the target list, so it must come before the entry is
    // triggered. The entries carry "Exclude" in their names even when the include list is the
    // target.
    QMenu *menu = page.PrepareAddMenu(target);
    QCOMPARE(menu, page.pop_ExcludeIncludeAdd);
    menu->findChild<QAction *>(entry)->trigger();

    QCOMPARE(Rows(target), expected);
    QVERIFY(Rows(other).isEmpty());
    QCOMPARE(Asked(prompts), QStringList{asked});
    const auto record = prompts.Records().first();
    if (entry == u"m_ExcludeFile") {
        QCOMPARE(record.Extra, M(27) + u" (*.*)|*.*"_qs);
        QVERIFY(record.Flag); // several files at once
    } else if (entry == u"m_ExcludeDir") {
        QCOMPARE(record.Value, start.path());
        QCOMPARE(record.Style, 9);
        // The chosen folder is remembered exactly as picked, with any slash at the end. Cancelling
        // leaves the earlier folder in place.
        QCOMPARE(m_State.LastDirectory, answer.isEmpty() ? start.path() : answer.first());
    }
}

// Follows one list through editing and deleting with several rows selected, then edits an entry on
// the events page.
void TestTaskPagesAdvanced::filtersEditDeleteAndButtons()
{
    TFiltersPage page(m_State);
    TTask task;
    task.ExcludeMasks = u"a,b,c,d"_qs;
    page.Load(task);
    QVERIFY(!page.b_ExcludeEdit->isEnabled());
    QVERIFY(!page.b_ExcludeDelete->isEnabled());
    Select(page.lb_Exclude, {0, 2, 3});
    QVERIFY(page.b_ExcludeEdit->isEnabled());
    QVERIFY(page.b_ExcludeDelete->isEnabled());
    // The buttons depend on the selection of their own list, so those of the include list stay
    // disabled.
    QVERIFY(!page.b_IncludeEdit->isEnabled());

    // Each selected entry in turn: confirmed, cancelled, confirmed empty.
    TScriptedPrompts prompts;
    prompts.QueueInput(true, u"a2"_qs);
    prompts.QueueInput(false, u"ignored"_qs);
    prompts.QueueInput(true, QString());
    page.b_ExcludeEdit->click();
    // Row 0 becomes "a2". Row 2 is cancelled and row 3 confirmed empty, and both keep their text.
    // Cancelling skips one entry but does not end the series, which is why three prompts are
    // expected.
    QCOMPARE(Rows(page.lb_Exclude), (QStringList{u"a2"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
    const auto inputs = prompts.Records(TScriptedPrompts::InputPrompt);
    QCOMPARE(inputs.size(), 3);
    QCOMPARE(inputs[0].Caption, Title);
    QCOMPARE(inputs[0].Text, M(33));
    QCOMPARE(inputs[1].Value, u"c"_qs);

    // Drops the earlier records so that first() below finds the delete question and not an input
    // prompt.
    prompts.Clear();
    prompts.QueueQuestion(KesBox::IdNo);
    page.b_ExcludeDelete->click();
    QCOMPARE(Rows(page.lb_Exclude).size(), 4);
    QCOMPARE(prompts.Records().first().Text, M(34));
    QCOMPARE(prompts.Records().first().Caption, Title);
    // The selection of rows 0, 2 and 3 has survived the edits and the refused deletion, so one Yes
    // removes those three rows and leaves "b".
    prompts.QueueQuestion(KesBox::IdYes);
    page.b_ExcludeDelete->click();
    QCOMPARE(Rows(page.lb_Exclude), QStringList{u"b"_qs});
    QVERIFY(!page.b_ExcludeEdit->isEnabled());
    QVERIFY(!page.b_ExcludeDelete->isEnabled());

    // An event entry is edited as its raw text and kept as typed, valid or not.
    TEventsPage events(m_State);
    task.AfterBackupEvents = ToCommaText({u"PAUSE,5,"_qs, u"SHUTDOWN,TRUE,"_qs});
    events.Load(task);
    Select(events.lb_AfterBackup, {1});
    prompts.Clear();
    prompts.QueueInput(true, u"SHUTDOWN,maybe"_qs);
    events.b_AfterEdit->click();
    // The prompt offers the raw text of the entry, with its trailing comma, as the value to
    // change.
    QCOMPARE(prompts.Records().first().Value, u"SHUTDOWN,TRUE,"_qs);
    TTask out;
    events.Store(out);
    QCOMPARE(FromCommaText(out.AfterBackupEvents), (QStringList{u"PAUSE,5,"_qs, u"SHUTDOWN,maybe"_qs}));
}

void TestTaskPagesAdvanced::filtersDrop()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"report.doc"_qs);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString folder = dir.filePath(u"sub dir"_qs);
    QVERIFY(QDir().mkpath(folder));
    // This path is never created, so it stands for a dropped item that no longer exists.
    const QString missing = dir.filePath(u"gone"_qs);

    TFiltersPage page(m_State);
    // The drop counts as accepted although the missing path is left out. The file is added as it
    // is, and the folder as a mask of its contents.
    QVERIFY(page.DropOnList(page.lb_Include, {file, folder, missing}));
    QCOMPARE(Rows(page.lb_Include), (QStringList{file, folder + u"/*.*"_qs}));
    QVERIFY(page.DropOnList(page.lb_Exclude, {folder + u'/'}));
    QCOMPARE(Rows(page.lb_Exclude), QStringList{folder + u"/*.*"_qs});
    // A button of the same page is no drop target: the call reports false and the list keeps its
    // two rows.
    QVERIFY(!page.DropOnList(page.b_IncludeAdd, {file}));
    QCOMPARE(Rows(page.lb_Include).size(), 2);

    TEventsPage events(m_State);
    // The events page refuses dropped files even on its own list.
    QVERIFY(!events.DropOnList(events.lb_BeforeBackup, {file}));
    QVERIFY(Rows(events.lb_BeforeBackup).isEmpty());
}

// The image depends on what is on the disk, not on the text alone, so the test needs a real folder
// and file.
void TestTaskPagesAdvanced::filterImages()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"a.txt"_qs);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(TFiltersPage::EntryImage(file), int(vw::ui::imgEditorFile));
    // The file part is a mask, but its folder exists, so the entry shows the folder image. A bare
    // folder with a slash at the end is treated alike.
    QCOMPARE(TFiltersPage::EntryImage(dir.filePath(u"*.doc"_qs)), int(vw::ui::imgEditorDir));
    QCOMPARE(TFiltersPage::EntryImage(dir.path() + u"/"_qs), int(vw::ui::imgEditorDir));
    QCOMPARE(TFiltersPage::EntryImage(u"*.doc"_qs), int(vw::ui::imgEditorOther));
    // The folder named here does not exist, so the entry gets the same image as a mask without any
    // folder.
    QCOMPARE(TFiltersPage::EntryImage(dir.filePath(u"none/*.doc"_qs)), int(vw::ui::imgEditorOther));
}

// ---- events ---------------------------------------------------------------------------------------

void TestTaskPagesAdvanced::eventsMenuVisibility()
{
    TEventsPage page(m_State);
    const auto visible = [&page] {
        QStringList names;
        // Asks the action's own visible flag, which can be read without opening the menu. The
        // names come in menu order, so the comparisons check the order too.
        for (QAction *a : page.pop_Events->actions())
            if (a->isVisible())
                names << a->objectName();
        return names;
    };
    const QStringList common{u"m_Pause"_qs, u"m_Execute"_qs, u"m_ExecuteAndWait"_qs, u"m_CloseProgram"_qs,
                             u"m_StartService"_qs, u"m_StopService"_qs};
    // m_Synchronize is in neither list, so it has to be hidden for both targets, although
    // eventsAdd() still triggers it directly.
    const QStringList afterOnly{u"m_Restart"_qs, u"m_Shutdown"_qs};
    QCOMPARE(page.PrepareEventsMenu(page.lb_AfterBackup), page.pop_Events);
    QCOMPARE(visible(), common + afterOnly);
    page.PrepareEventsMenu(page.lb_BeforeBackup);
    QCOMPARE(visible(), common);
    // Going back to the after list shows that entries hidden for the before list appear again. The
    // menu is one shared object, so each preparation must set the visibility both ways.
    page.PrepareEventsMenu(page.lb_AfterBackup);
    QCOMPARE(visible(), common + afterOnly);
}

void TestTaskPagesAdvanced::eventsAdd_data()
{
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("files");  // queued for the file dialog
    QTest::addColumn<QStringList>("inputs"); // queued inputs; "!" cancels
    QTest::addColumn<int>("question");       // queued answer, 0 for none
    QTest::addColumn<QString>("expected");   // the entry added, empty for none
    QTest::addColumn<QStringList>("asked");
    // The blank in the path makes sure that the entry quotes the program name properly.
    const QString program = u"/usr/local/bin/prepare db"_qs;
    const QString fileTitle = M(37) + u'|' + M(37);
    // An event is comma text of three elements: its name and two parameters. The comma at the end
    // stands for an empty last parameter.
    QTest::newRow("pause") << false << u"m_Pause"_qs << QStringList{} << QStringList{u"30"_qs} << 0
                           << u"PAUSE,30,"_qs << QStringList{M(35) + u'|' + M(36)};
    // A pause that cannot be read as a number is still added, with 0 as its length; only
    // cancelling adds nothing.
    QTest::newRow("pause not a number") << false << u"m_Pause"_qs << QStringList{} << QStringList{u"soon"_qs} << 0
                                        << u"PAUSE,0,"_qs << QStringList{M(35) + u'|' + M(36)};
    QTest::newRow("pause cancelled") << false << u"m_Pause"_qs << QStringList{} << QStringList{u"!"_qs} << 0
                                     << QString() << QStringList{M(35) + u'|' + M(36)};
    QTest::newRow("execute") << false << u"m_Execute"_qs << QStringList{program} << QStringList{u"-q --all"_qs} << 0
                             << ToCommaText({u"EXECUTE"_qs, program, u"-q --all"_qs})
                             << QStringList{fileTitle, Title + u'|' + M(39)};
    // Cancelling the parameters does not give up the event: the program has been chosen already,
    // so it is added with empty parameters.
    QTest::newRow("execute, parameters cancelled") << false << u"m_Execute"_qs << QStringList{program}
                                                   << QStringList{u"!"_qs} << 0
                                                   << ToCommaText({u"EXECUTE"_qs, program, QString()})
                                                   << QStringList{fileTitle, Title + u'|' + M(39)};
    QTest::newRow("execute, program cancelled") << false << u"m_Execute"_qs << QStringList{} << QStringList{} << 0
                                                << QString() << QStringList{fileTitle};
    // Waiting for a program brings one more box, M(40), after the parameters.
    QTest::newRow("execute and wait") << true << u"m_ExecuteAndWait"_qs << QStringList{program} << QStringList{u"x"_qs}
                                      << 0 << ToCommaText({u"EXECUTEANDWAIT"_qs, program, u"x"_qs})
                                      << QStringList{fileTitle, Title + u'|' + M(39), Title + u'|' + M(40)};
    // The answer to the question becomes the last parameter: Yes gives TRUE and No gives FALSE.
    // For restart and shutdown it is the first parameter instead.
    QTest::newRow("close by force") << true << u"m_CloseProgram"_qs << QStringList{} << QStringList{u"Mail"_qs}
                                    << KesBox::IdYes << u"CLOSE,Mail,TRUE"_qs
                                    << QStringList{M(35) + u'|' + M(41), Title + u'|' + M(42)};
    QTest::newRow("close politely") << false << u"m_CloseProgram"_qs << QStringList{}
                                    << QStringList{u"class:Editor"_qs} << KesBox::IdNo
                                    << u"CLOSE,class:Editor,FALSE"_qs
                                    << QStringList{M(35) + u'|' + M(41), Title + u'|' + M(42)};
    QTest::newRow("close cancelled") << false << u"m_CloseProgram"_qs << QStringList{} << QStringList{u"!"_qs} << 0
                                     << QString() << QStringList{M(35) + u'|' + M(41)};
    QTest::newRow("restart") << true << u"m_Restart"_qs << QStringList{} << QStringList{} << KesBox::IdYes
                             << u"RESTART,TRUE,"_qs << QStringList{Title + u'|' + M(42)};
    QTest::newRow("shutdown") << true << u"m_Shutdown"_qs << QStringList{} << QStringList{} << KesBox::IdNo
                              << u"SHUTDOWN,FALSE,"_qs << QStringList{Title + u'|' + M(42)};
    QTest::newRow("synchronize") << true << u"m_Synchronize"_qs << QStringList{} << QStringList{} << 0
                                 << u"SYNCHRONIZE,,"_qs << QStringList{};
}

void TestTaskPagesAdvanced::eventsAdd()
{
    QFETCH(bool, after);
    QFETCH(QString, entry);
    QFETCH(QStringList, files);
    QFETCH(QStringList, inputs);
    QFETCH(int, question);
    QFETCH(QString, expected);
    QFETCH(QStringList, asked);
    TEventsPage page(m_State);
    TTask task;
    // Each list starts with one distinct entry, so the test can tell that a new event goes to the
    // end of the right list and leaves the other list alone.
    task.BeforeBackupEvents = ToCommaText({u"PAUSE,1,"_qs});
    task.AfterBackupEvents = ToCommaText({u"PAUSE,2,"_qs});
    page.Load(task);
    TOwnerDrawList *target = after ? page.lb_AfterBackup : page.lb_BeforeBackup;
    TOwnerDrawList *other = after ? page.lb_BeforeBackup : page.lb_AfterBackup;
    const QStringList before = Rows(target);
    const QStringList untouched = Rows(other);

    TScriptedPrompts prompts;
    // Queued in every row, even where no file dialog opens. An empty list makes the dialog act as
    // cancelled, as the row with the cancelled program needs.
    prompts.QueueFiles(files);
    for (const QString &input : inputs)
        prompts.QueueInput(input != u"!", input);
    if (question)
        prompts.QueueQuestion(question);
    page.PrepareEventsMenu(target)->findChild<QAction *>(entry)->trigger();

    QCOMPARE(Rows(target), expected.isEmpty() ? before : before + QStringList{expected});
    QCOMPARE(Rows(other), untouched);
    QCOMPARE(Asked(prompts), asked);
    // The prefix matches both the plain and the waiting form of the execute event, which open the
    // same kind of file dialog.
    if (entry.startsWith(u"m_Execute")) {
        const auto file = prompts.Records().first();
        QCOMPARE(file.Extra, M(38) + u" (*)|*|"_qs + M(27) + u" (*.*)|*.*"_qs);
        QVERIFY(!file.Flag); // one program
    }
}

void TestTaskPagesAdvanced::eventsServices_data()
{
    QTest::addColumn<bool>("installed"); // the services dialog is there
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("expected");
    // Without an installed dialog the menu entry does nothing, even though the row names a
    // service.
    QTest::newRow("no services dialog") << false << true << u"cups"_qs << u"m_StartService"_qs << QStringList{}
                                        << QString();
    QTest::newRow("start with parameters") << true << true << u"cups"_qs << u"m_StartService"_qs
                                           << QStringList{u"--debug"_qs} << u"START_SERVICE,cups,--debug"_qs;
    QTest::newRow("start, parameters cancelled") << true << true << u"cups"_qs << u"m_StartService"_qs
                                                 << QStringList{u"!"_qs} << u"START_SERVICE,cups,"_qs;
    // Stopping a service asks for no parameters, so the entry ends in an empty element.
    QTest::newRow("stop") << true << true << u"ssh"_qs << u"m_StopService"_qs << QStringList{}
                          << u"STOP_SERVICE,ssh,"_qs;
    QTest::newRow("cancelled") << true << false << u"ssh"_qs << u"m_StopService"_qs << QStringList{} << QString();
    // A confirmed dialog without a name is treated like a cancelled one, and no parameters are
    // asked for.
    QTest::newRow("no name") << true << true << QString() << u"m_StartService"_qs << QStringList{} << QString();
}

void TestTaskPagesAdvanced::eventsServices()
{
    QFETCH(bool, installed);
    QFETCH(bool, ok);
    QFETCH(QString, chosen);
    QFETCH(QString, entry);
    QFETCH(QStringList, inputs);
    QFETCH(QString, expected);
    TEventsPage page(m_State);
    QList<bool> asked;
    if (installed)
        vw::ui::FeatureDialogs().PickService = [&](QWidget *, bool start, QString &name) {
            asked << start;
            if (ok)
                name = chosen;
            return ok;
        };
    TScriptedPrompts prompts;
    for (const QString &input : inputs)
        prompts.QueueInput(input != u"!", input);
    page.PrepareEventsMenu(page.lb_BeforeBackup)->findChild<QAction *>(entry)->trigger();

    QCOMPARE(Rows(page.lb_BeforeBackup), expected.isEmpty() ? QStringList{} : QStringList{expected});
    if (installed)
        QCOMPARE(asked, QList<bool>{entry == u"m_StartService"});
    const auto input = prompts.Records(TScriptedPrompts::InputPrompt);
    // As many inputs must have been shown as were queued, so a parameter prompt that is missing or
    // comes uninvited is noticed.
    QCOMPARE(input.size(), int(inputs.size()));
    if (!input.isEmpty())
        QCOMPARE(input.first().Caption + u'|' + input.first().Text, M(35) + u'|' + M(39));
}

void TestTaskPagesAdvanced::eventsMove_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("result");
    // Moving up has to start with the topmost row: B passes A, then C passes A, giving B,C,A,D.
    // Starting with C would only swap it with B.
    QTest::newRow("B, C up") << QList<int>{1, 2} << true << u"B,C,A,D"_qs;
    // Moving down starts at the bottom for the same reason: C passes D, then B passes D.
    QTest::newRow("B, C down") << QList<int>{1, 2} << false << u"A,D,B,C"_qs;
    // Rows that are not neighbours each move by one place: B passes A and D passes C.
    QTest::newRow("B, D up") << QList<int>{1, 3} << true << u"B,A,D,C"_qs;
    QTest::newRow("A, C down") << QList<int>{0, 2} << false << u"B,A,D,C"_qs;
}

void TestTaskPagesAdvanced::eventsMove()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, up);
    QFETCH(QString, result);
    TEventsPage page(m_State);
    TTask task;
    task.AfterBackupEvents = u"A,B,C,D"_qs;
    page.Load(task);
    Select(page.lb_AfterBackup, selected);
    QStringList moved;
    // The texts are noted before the move, because the row numbers mean other entries afterwards.
    for (int row : selected)
        moved << page.lb_AfterBackup->item(row)->text();
    // Ties the shared move menu to this list and sets which direction is allowed, so it must come
    // before the trigger.
    QMenu *menu = page.PrepareMoveMenu(page.lb_AfterBackup);
    QCOMPARE(menu, page.pop_MoveEvents);
    (up ? page.m_Up : page.m_Down)->trigger();
    QCOMPARE(Rows(page.lb_AfterBackup).join(u','), result);
    // The selection goes with the moved entries.
    QStringList stillSelected;
    for (int row : page.lb_AfterBackup->SelectedRows())
        stillSelected << page.lb_AfterBackup->item(row)->text();
    // Compares texts in row order, so the selection must hold the same entries and they must have
    // kept their order among themselves.
    QCOMPARE(stillSelected, moved);
    TTask out;
    page.Store(out);
    QCOMPARE(out.AfterBackupEvents, result);
}

void TestTaskPagesAdvanced::moveMenuEnabling_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    // Moving up needs a selection without the first row, and moving down one without the last row.
    // The selected block therefore always has room for one step.
    QTest::newRow("nothing selected") << QList<int>{} << false << false;
    QTest::newRow("first selected") << QList<int>{0, 1} << false << true;
    QTest::newRow("last selected") << QList<int>{2, 3} << true << false;
    QTest::newRow("middle") << QList<int>{1, 2} << true << true;
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << false << false;
}

void TestTaskPagesAdvanced::moveMenuEnabling()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, up);
    QFETCH(bool, down);
    TEventsPage page(m_State);
    TTask task;
    task.BeforeBackupEvents = u"A,B,C,D"_qs;
    task.AfterBackupEvents = u"E,F"_qs;
    page.Load(task);
    Select(page.lb_AfterBackup, {1}); // the other list's selection plays no part
    // In the after list the last row is selected. If that selection were used by mistake, moving
    // down would be disabled for the middle rows and the test would fail.
    Select(page.lb_BeforeBackup, selected);
    page.PrepareMoveMenu(page.lb_BeforeBackup);
    QCOMPARE(page.m_Up->isEnabled(), up);
    QCOMPARE(page.m_Down->isEnabled(), down);
    // Edit and delete follow the selection of their own list.
    QCOMPARE(page.b_BeforeEdit->isEnabled(), !selected.isEmpty());
    QCOMPARE(page.b_BeforeDelete->isEnabled(), !selected.isEmpty());
    // The after list still has its own selection, so its button stays enabled whatever is selected
    // in the before list.
    QVERIFY(page.b_AfterEdit->isEnabled());
}

// ---- advanced -------------------------------------------------------------------------------------

void TestTaskPagesAdvanced::impersonation()
{
    TAdvancedPage page(m_State);
    // The labels are included, so that a caption does not look active beside a disabled box.
    const QList<QWidget *> dependent{page.cb_ImpersonateCancel,   page.l_ImpersonateID,     page.e_ImpersonateID,
                                     page.l_ImpersonateDomain,    page.e_ImpersonateDomain, page.l_ImpersonatePassword,
                                     page.e_ImpersonatePassword};
    for (QWidget *w : dependent)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    page.cb_Impersonate->click();
    for (QWidget *w : dependent)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

    // Blanks alone do not count as an ID, so the check fails as it would for an empty box.
    page.e_ImpersonateID->setText(u"  "_qs);
    auto failure = page.ValidateImpersonation();
    QVERIFY(failure);
    QCOMPARE(failure->Message, M(80));
    QCOMPARE(failure->Page, 6);
    QCOMPARE(failure->Focus, page.e_ImpersonateID);
    page.e_ImpersonateID->setText(u"backup"_qs);
    QVERIFY(!page.ValidateImpersonation());
    // With impersonation switched off the ID is not needed, so even an empty one passes.
    page.cb_Impersonate->click();
    page.e_ImpersonateID->clear();
    QVERIFY(!page.ValidateImpersonation());

    // An empty or blank domain is replaced by a dot, which on Windows stands for the local
    // machine.
    for (const QString &blank : {QString(), u"   "_qs}) {
        page.e_ImpersonateDomain->setText(blank);
        page.FixDomain();
        QCOMPARE(page.e_ImpersonateDomain->text(), u"."_qs);
    }
    // A domain with real text is kept exactly as typed, including the leading blank; trimming
    // serves only to decide whether the box is blank.
    page.e_ImpersonateDomain->setText(u" CORP"_qs);
    page.FixDomain();
    QCOMPARE(page.e_ImpersonateDomain->text(), u" CORP"_qs);
}

void TestTaskPagesAdvanced::impersonationSeed()
{
    TAdvancedPage page(m_State);
    TLastUsedFile lastUsed;
    // Lower case on purpose: the value is read without regard to case.
    lastUsed.SetText(u"Impersonate"_qs, u"true"_qs);
    lastUsed.SetText(u"Abort if impersonation fails"_qs, u"TRUE"_qs);
    lastUsed.SetText(u"Impersonation ID"_qs, u"backup"_qs);
    lastUsed.SetText(u"Impersonation password"_qs, EncryptPassword(u"s3cret"_qs));
    page.Seed(lastUsed);
    QVERIFY(page.cb_Impersonate->isChecked());
    QVERIFY(page.cb_ImpersonateCancel->isChecked());
    QVERIFY(page.e_ImpersonateID->isEnabled());
    QCOMPARE(page.e_ImpersonateID->text(), u"backup"_qs);
    // The file names no domain, so the page fills in the dot by itself.
    QCOMPARE(page.e_ImpersonateDomain->text(), u"."_qs);
    QCOMPARE(page.e_ImpersonatePassword->text(), u"s3cret"_qs);

    // Seeds the same page again, so missing keys must reset what the first file set: impersonation
    // goes off and its controls are disabled. A password that cannot be decrypted must leave the
    // box empty, not keep the earlier one or show the raw text.
    TLastUsedFile broken;
    broken.SetText(u"Impersonation domain"_qs, u"CORP"_qs);
    broken.SetText(u"Impersonation password"_qs, u"not encrypted"_qs);
    page.Seed(broken);
    QVERIFY(!page.cb_Impersonate->isChecked());
    QVERIFY(!page.e_ImpersonateID->isEnabled());
    QCOMPARE(page.e_ImpersonateDomain->text(), u"CORP"_qs);
    QVERIFY(page.e_ImpersonatePassword->text().isEmpty());
}

// Supplies main() with an application object, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTaskPagesAdvanced)
#include "tst_taskpages_advanced.moc"
