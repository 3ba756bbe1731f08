/*
 * Drives the task editor window through its controls and checks what it shows, refuses, stores in
 * the task list and writes to the last-used file. A test opens the form on an empty id for a new
 * task or on a known id for an edit, changes controls, clicks OK or Cancel, and then finds the
 * task again by the id in l_Id. Scripted prompts stand in for modal boxes, so an answer has to be
 * queued before the click that asks for it. The free helpers turn task fields and controls into
 * comparable text, which lets one table-driven test cover many controls. The temporary folder is
 * shared by the whole run, while the settings fixture is new for each test row.
 */
#include "task/EditorFixture.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KesCommonW.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/bmConstants.h"
#include "task/LastUsedFile.h"
#include "task/TaskPage_Archive.h"
#include "task/TaskPage_Files.h"
#include "task/TaskPage_General.h"
#include "task/interface_Task.h"
#include "ui/FeatureDialogs.h"
#include "ui/KesBarW.h"
#include "ui/OwnerDrawList.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>
#include <QtTest>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// One overloaded name for the field types lets the field macro below convert a member without
// knowing its type. The tests compare with this text form, so booleans read TRUE or FALSE and
// numbers read as plain digits.
QString fieldToText(const QString &v) { return v; }
QString fieldToText(bool v) { return BoolToText(v); }
QString fieldToText(int v) { return IntToText(v); }
QString fieldToText(qint64 v) { return Int64ToText(v); }
QString fieldToText(double v) { return QString::number(v); }

// A task field by its key in the task-list file, as text.
QString fieldText(const TTask &t, const QString &key)
{
// VW_TASK_FIELDS expands this macro for the task's fields, which turns the function into a chain
// of key comparisons that returns at the first match. The kind argument is not used here. A key
// that matches no field falls through to an empty string.
#define VW_GET(kind, name, k)                                                                                 \
    if (key == QStringLiteral(k))                                                                             \
        return fieldToText(t.name);
    VW_TASK_FIELDS(VW_GET)
#undef VW_GET
    return {};
}


// The reverse conversions, again picked by the member's type when the macro in setField expands.
void textToField(QString &f, const QString &v) { f = v; }
void textToField(bool &f, const QString &v) { f = TextToBool(v); }
// Text that is no whole number becomes -99 rather than 0, so a failed conversion cannot pass for a
// field's ordinary zero.
void textToField(int &f, const QString &v) { f = TextToIntDef(v, -99); }
void textToField(qint64 &f, const QString &v) { f = TextToInt64Def(v, -99); }
void textToField(double &f, const QString &v) { f = v.toDouble(); }

// Writes a field by its key, the counterpart of fieldText. An unknown key changes nothing and
// gives no signal, so a misspelt key shows up only when a later comparison fails.
void setField(TTask &t, const QString &key, const QString &value)
{
// Unlike VW_GET this does not return after a match; the remaining keys are still compared, which
// is harmless as long as keys are unique.
#define VW_SET(kind, name, k)                                                                                 \
    if (key == QStringLiteral(k))                                                                             \
        textToField(t.name, value);
    VW_TASK_FIELDS(VW_SET)
#undef VW_SET
}

// What a control shows, in the text form of its field.
QString controlValue(QObject *o, const QString &field)
{
    // qobject_cast gives null for a control of another class, so these tests simply try one class
    // after another.
    if (auto *cb = qobject_cast<QCheckBox *>(o))
        return BoolToText(cb->isChecked());
    if (auto *rb = qobject_cast<QRadioButton *>(o))
        return BoolToText(rb->isChecked());
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    // A drop-down is compared by index and not by its translated text. With nothing selected it
    // reads -1, as for a stored value that has no entry in the list.
    if (auto *box = qobject_cast<QComboBox *>(o))
        return IntToText(box->currentIndex());
    // A list is rebuilt from the data behind its rows, because the shown text can differ from the
    // stored one: an FTP row displays a readable address while its data holds the encoded one.
    if (auto *list = qobject_cast<QListWidget *>(o)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << TFilesPage::DataOf(list->item(i)).LocationItem();
        return ToCommaText(items);
    }
    return {};
}

// Changes a control from code. setChecked and setText do not emit clicked or textEdited, so tests
// that depend on a real click call click() instead. Lists are not handled here; they are filled
// through the files page.
void setControlValue(QObject *o, const QString &value)
{
    if (auto *cb = qobject_cast<QCheckBox *>(o))
        cb->setChecked(TextToBool(value));
    else if (auto *rb = qobject_cast<QRadioButton *>(o))
        rb->setChecked(TextToBool(value));
    else if (auto *e = qobject_cast<QLineEdit *>(o))
        e->setText(value);
    else if (auto *box = qobject_cast<QComboBox *>(o))
        box->setCurrentIndex(value.toInt());
}

// Builds one location item. The kinds used in these tests are 0 for a file, 1 for a folder, 2 for
// an encoded FTP address and 3 for any other text.
QString location(int kind, const QString &text)
{
    return MakeLocationItem(kind, text);
}

// The comma text of one location item, as a list field holds it.
QString one(int kind, const QString &text)
{
    // The list text is a second layer around the item text, so a Source or Destination field has
    // to be compared with this result and not with the bare item.
    return ToCommaText({MakeLocationItem(kind, text)});
}

struct TLoadedForm
{
    std::unique_ptr<Tform_Task> Form;
    TGeneralPage *General() const { return Form->GeneralPage(); }
    TFilesPage *Files() const { return Form->FilesPage(); }
    TArchivePage *Archive() const { return Form->ArchivePage(); }
};

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, and init and cleanup run around each row, so rows
// cannot depend on what an earlier row stored in the settings.
class TestTaskEditor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pagesAndWindow();
    void controlTable_data();
    void controlTable();
    void newTaskStartsFromDefaults();
    void newTaskNameSkipsTakenNames();
    void validation_data();
    void validation();
    void disabledNumbersTakeDefaults();
    void scheduleAndAccountFixesOnOk();
    void dummyTaskNeedsNoLocations();
    void renameByCaseOnly();
    void okStoresNewTaskAndWritesLastUsed();
    void editedTaskUpdatesAndRewritesLastUsed();
    void outOfRangeIndexesKept();
    void unsupportedChoicesNamedOnOk_data();
    void unsupportedChoicesNamedOnOk();
    void lastUsedSeedsNewTask();
    void lastUsedMalformedValues_data();
    void lastUsedMalformedValues();
    void cancelLeavesListUntouched();
    void generalEnabling();
    void archiveEnablingAndQuality();
    void order_data();
    void order();
    void editEntries();
    void addEntries();
    void folderPickerStarts();
    void deleteEntries();
    void ftpEntries();
    void drops_data();
    void drops();
    void fileManagerLink();

private:
    std::unique_ptr<Tform_Task> OpenNew(const QString &sources = {});
    std::unique_ptr<Tform_Task> OpenEdit(const QString &id);
    // Fills what a new task needs to pass validation.
    void MakeValid(Tform_Task &form);

    std::unique_ptr<TEditorFixture> m_fx;
    std::unique_ptr<TScriptedPrompts> m_prompts;
    // Created once with the test object and not renewed by init, so files left by one test are
    // still there for the next. Use a file name of its own for each new test, above all where a
    // path is expected not to exist.
    QTemporaryDir m_files;
};

// Builds a new settings fixture and new prompts, so task count, last-used file and prompt records
// start afresh. The FTP editor hook is global and would otherwise carry over between tests.
void TestTaskEditor::init()
{
    m_fx = std::make_unique<TEditorFixture>();
    m_prompts = std::make_unique<TScriptedPrompts>();
    vw::ui::FeatureDialogs().EditFtpAddress = nullptr;
}

// Runs even when a test stopped early at a failed check. The hook has to go because ftpEntries
// installs a lambda that refers to its own local variables, which are gone by now.
void TestTaskEditor::cleanup()
{
    vw::ui::FeatureDialogs().EditFtpAddress = nullptr;
    // The prompts are released before the fixture, the reverse of the order in init.
    m_prompts.reset();
    m_fx.reset();
}

// Opens the editor for a new task. An empty id label marks the task as new, and once the form is
// open the label holds the generated id that tests use to find the stored task. The caller owns
// the form, which must go before the fixture whose settings it refers to.
std::unique_ptr<Tform_Task> TestTaskEditor::OpenNew(const QString &sources)
{
    auto form = std::make_unique<Tform_Task>(*m_fx->Settings);
    form->l_Id->setText(QString());
    // The id and the sources are set before show because the constructor receives neither of them.
    form->SetInitialSources(sources);
    form->show();
    return form;
}

// Opens the editor on a stored task. The id label is the only thing that tells the form which task
// to load, so it is set before the window is shown.
std::unique_ptr<Tform_Task> TestTaskEditor::OpenEdit(const QString &id)
{
    auto form = std::make_unique<Tform_Task>(*m_fx->Settings);
    form->l_Id->setText(id);
    form->show();
    return form;
}

// A new task already has a free name and valid numbers, so locations are all that is missing. The
// destination folder does not exist on disk, and OK accepts it all the same. Call this before the
// change under test, since it overwrites both lists.
void TestTaskEditor::MakeValid(Tform_Task &form)
{
    form.FilesPage()->SetSources(one(1, m_files.path()));
    form.FilesPage()->SetDestinations(one(1, m_files.path() + u"/dest"_qs));
}

void TestTaskEditor::pagesAndWindow()
{
    auto form = OpenNew();
    const TTranslator &texts = *m_fx->Translator;
    QCOMPARE(form->PageControl()->objectName(), u"pc_Task"_qs);
    // The position in this list is the page number used throughout the tests: 0 general, 1 files,
    // 2 schedule, 3 archive and 6 advanced. Moving a page therefore breaks the expected pages in
    // validation_data as well.
    const QStringList names{u"tab_General"_qs, u"tab_Files"_qs,  u"tab_Sechedule"_qs, u"tab_Archive"_qs,
                            u"tab_Special"_qs, u"tab_Events"_qs, u"tab_Advanced"_qs};
    // Text numbers of the page titles in page order. The last one is out of sequence, so they
    // cannot be worked out from the index.
    const int titles[] = {78, 79, 80, 81, 82, 83, 217};
    QCOMPARE(form->lb_Menu->count(), 7);
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(form->PageControl()->widget(i)->objectName(), names[i]);
        QCOMPARE(form->lb_Menu->item(i)->text(), texts.InterfaceText(titles[i]));
    }
    QCOMPARE(form->CurrentPage(), 0);
    form->lb_Menu->setCurrentRow(3);
    QCOMPARE(form->CurrentPage(), 3);
    // Lower bounds and not exact sizes, because the layout may need more room with other fonts or
    // styles.
    QVERIFY(form->width() >= 594 && form->height() >= 462);
    QVERIFY(form->acceptDrops());
    // Title and banner follow the name.
    form->e_Name->setText(u"Photos"_qs);
    QCOMPARE(form->windowTitle(), FormatMessage(texts, 24, u"Photos"_qs));
    QCOMPARE(form->GeneralPage()->l_Name->text(), u"Photos"_qs);
    QCOMPARE(form->findChild<QLabel *>(u"l_Id"_qs), form->l_Id);
}

// Takes its rows from the control tables of the window and of pages 0, 1 and 3, so a control added
// to one of those tables is tested without any change here. The row's tag joins the page number
// and the control's name.
void TestTaskEditor::controlTable_data()
{
    QTest::addColumn<int>("page"); // -1: the window
    QTest::addColumn<int>("row");
    auto add = [](int page, std::span<const TControlSpec> table) {
        for (int i = 0; i < int(table.size()); ++i)
            QTest::addRow("%d %s", page, table[i].Name) << page << i;
    };
    add(-1, Tform_Task::Table());
    add(0, TGeneralPage::Table());
    add(1, TFilesPage::Table());
    add(3, TArchivePage::Table());
}

void TestTaskEditor::controlTable()
{
    QFETCH(int, page);
    QFETCH(int, row);
    auto form = OpenNew();
    // Data rows carry only an index, so the table is fetched again here. The window has its own
    // static table; a page hands out its table through Controls().
    const std::span<const TControlSpec> table = page < 0 ? Tform_Task::Table() : form->Page(page)->Controls();
    const TControlSpec &c = table[row];
    QObject *root = page < 0 ? static_cast<QObject *>(form.get()) : form->Page(page);
    QObject *o = root->findChild<QObject *>(QString::fromLatin1(c.Name));
    QVERIFY2(o, c.Name);
    const TTranslator &texts = *m_fx->Translator;
    // An empty string in the table means that the control has no caption, hint, entries or field,
    // hence the tests on the first character.
    if (*c.Caption)
        QCOMPARE(vw::ui::CaptionOf(o), vw::ui::InterfaceText(texts, c.Caption));
    if (*c.Hint)
        QCOMPARE(vw::ui::HintOf(o), vw::ui::InterfaceText(texts, c.Hint));
    if (*c.Entries) {
        auto *box = qobject_cast<QComboBox *>(o);
        QVERIFY(box);
        // Entries holds text numbers separated by commas, one for each drop-down entry and in the
        // same order, so three numbers must give a box with three entries.
        const QStringList ids = QString::fromLatin1(c.Entries).split(u',');
        QCOMPARE(box->count(), ids.size());
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(box->itemText(i), texts.InterfaceText(ids[i]));
    }
    // The window's own rows end here, since the window is not a page with Load and Store that
    // could be called on a task.
    if (!*c.Field || page < 0)
        return;

    // The field round-trips: a loaded value shows, a changed control is stored.
    QString key = QString::fromLatin1(c.Field);
    QString wanted;
    // A field written as key=value belongs to a radio button: the value is what the field holds
    // while that button is chosen. With "key=2", wanted becomes "2" and key becomes "key".
    if (const qsizetype eq = key.indexOf(u'='); eq >= 0) {
        wanted = key.mid(eq + 1);
        key = key.left(eq);
    }
    TTask in;
    const bool isList = c.Kind == TControlKind::List;
    // Picks a start value by what the field holds in an empty task: FALSE becomes TRUE, and 0
    // becomes 7. Drop-downs are tested before the zero case because their index also starts as 0,
    // and 7 could lie beyond their last entry, so they get 2. A radio button gets its own value,
    // and what is left gets a word.
    const QString a = isList ? ToCommaText({location(1, u"/a"_qs), location(3, u"other"_qs)})
                      : !wanted.isEmpty()                    ? wanted
                      : fieldText(in, key) == u"FALSE"_qs    ? u"TRUE"_qs
                      : c.Kind == TControlKind::DropDown     ? u"2"_qs
                      : fieldText(in, key) == u"0"_qs        ? u"7"_qs
                                                             : u"alpha"_qs;
    setField(in, key, a);
    TTaskPage *p = form->Page(page);
    p->Load(in);
    // A radio button shows TRUE when loaded with its own value, whereas the other controls show
    // the value itself.
    QCOMPARE(controlValue(o, key), wanted.isEmpty() ? a : u"TRUE"_qs);
    // Store writes into a new task and not into the loaded one, so a value found there came from
    // the controls and was not simply left over.
    TTask out;
    // A list has no single value to type in, so the check is that loading and storing gives back
    // the same two items.
    if (isList) {
        p->Store(out);
        QCOMPARE(fieldText(out, key), a);
        return;
    }
    if (!wanted.isEmpty()) {
        // A radio button: choose another type, then this one again.
        form->GeneralPage()->SetBackupType((wanted.toInt() + 1) % 4);
        p->Store(out);
        QVERIFY(fieldText(out, key) != wanted);
        setControlValue(o, u"TRUE"_qs);
        p->Store(out);
        QCOMPARE(fieldText(out, key), wanted);
        return;
    }
    // The second value has to differ from the first: TRUE becomes FALSE, alpha becomes beta, and
    // both 2 and 7 become 1. If they were equal, a control that is never read would still pass.
    const QString b = a == u"TRUE"_qs ? u"FALSE"_qs : a == u"alpha"_qs ? u"beta"_qs : u"1"_qs;
    setControlValue(o, b);
    p->Store(out);
    QCOMPARE(fieldText(out, key), b);
}

// Holds the values a new task gets when there is no last-used file, together with the sources
// handed in before the window opened.
void TestTaskEditor::newTaskStartsFromDefaults()
{
    auto form = OpenNew(ToCommaText({location(0, u"/etc/hostname"_qs), location(1, u"/tmp"_qs)}));
    TGeneralPage *g = form->GeneralPage();
    TArchivePage *a = form->ArchivePage();
    QVERIFY(form->IsNewTask());
    // A GUID in braces: 32 hexadecimal digits, four hyphens and two braces make 38 characters.
    QCOMPARE(form->l_Id->text().size(), 38);
    QVERIFY(!g->cb_Disabled->isChecked());
    for (QCheckBox *cb : {g->cb_IncludeSubdirs, g->cb_Separated, g->cb_Attributes, g->cb_ResetArchive})
        QVERIFY(cb->isChecked());
    QVERIFY(g->rb_Full->isChecked());
    QCOMPARE(g->e_FullCopies->text(), u"0"_qs);
    QCOMPARE(g->e_MakeFull->text(), u"0"_qs);
    QCOMPARE(form->FilesPage()->lb_Source->count(), 2);
    QCOMPARE(form->FilesPage()->lb_Destination->count(), 0);
    QCOMPARE(a->cb_Compression->currentIndex(), 0);
    QCOMPARE(a->cb_Split->currentIndex(), 0);
    // The largest signed 32-bit number is the default custom size; disabledNumbersTakeDefaults
    // expects the same number when bad text stands in the disabled field.
    QCOMPARE(a->e_Custom->text(), u"2147483647"_qs);
    QVERIFY(!a->cb_Protect->isChecked());
    QCOMPARE(a->e_Comment->text(), FormatMessage(*m_fx->Translator, 629, QString::fromUtf16(bm::ProductTitle)));
    QCOMPARE(a->cb_Encryption->currentIndex(), 0);
    QVERIFY(a->e_Password->text().isEmpty() && a->e_Passphrase->text().isEmpty() && a->e_Key->text().isEmpty());
    // An empty passphrase leaves the gauge in its lowest band, which is red.
    QCOMPARE(a->pb_Quality->ColorScheme(), TColorSchemeW::Red);
}

// The suggested name is message 25 with the first free number. Numbers 1 and 2 are taken here, so
// 3 is expected.
void TestTaskEditor::newTaskNameSkipsTakenNames()
{
    m_fx->AddTask(FormatMessage(*m_fx->Translator, 25, 1));
    // The second name is stored in upper case to show that the search for a free name ignores
    // case; a case-sensitive search would offer number 2 again.
    m_fx->AddTask(FormatMessage(*m_fx->Translator, 25, 2).toUpper());
    auto form = OpenNew();
    QCOMPARE(form->e_Name->text(), FormatMessage(*m_fx->Translator, 25, 3));
}

// Each row breaks one rule and names the message number, the page the window must switch to and
// the control that must get the focus. The leading number in a row's name gives the place of the
// check in the sequence. An empty focus name means that the focus is not checked.
void TestTaskEditor::validation_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::newRow("1 blank name") << u"name=   "_qs << 69 << 0 << u"e_Name"_qs;
    QTest::newRow("2 forbidden character") << u"name=a:b"_qs << 71 << 0 << u"e_Name"_qs;
    // A slash passes as part of the date-time letters "a/p" and "am/pm", but names become file names.
    QTest::newRow("2 slash of a/p") << u"name=Daily a/p"_qs << 71 << 0 << u"e_Name"_qs;
    QTest::newRow("2 slash of am/pm") << u"name=AM/PM copy"_qs << 71 << 0 << u"e_Name"_qs;
    QTest::newRow("2 backslash") << u"name=a\\b"_qs << 71 << 0 << u"e_Name"_qs;
    // Differs only in case from the task named "Existing Task" that validation adds, so the
    // comparison of names has to ignore case.
    QTest::newRow("3 name taken") << u"name=existing task"_qs << 70 << 0 << u"e_Name"_qs;
    QTest::newRow("4 full copies") << u"fullcopies=x"_qs << 72 << 0 << u"e_FullCopies"_qs;
    QTest::newRow("5 make full") << u"makefull=x"_qs << 73 << 0 << u"e_MakeFull"_qs;
    QTest::newRow("6 no source") << u"nosource"_qs << 74 << 1 << QString();
    QTest::newRow("7 no destination") << u"nodestination"_qs << 75 << 1 << QString();
    QTest::newRow("8 days of the month") << u"daysmonth=1;15"_qs << 76 << 2 << u"e_DaysMonth"_qs;
    QTest::newRow("9 timer") << u"timer=3h"_qs << 154 << 2 << u"e_Timer"_qs;
    QTest::newRow("10 custom size") << u"custom=12x"_qs << 77 << 3 << u"e_Custom"_qs;
    // The first password is "Secret"; the trailing space here makes the second one different, so
    // passwords must not be trimmed before they are compared.
    QTest::newRow("11 passwords differ") << u"password=Secret "_qs << 78 << 3 << u"e_Password"_qs;
    QTest::newRow("11 password case counts") << u"password=secret"_qs << 78 << 3 << u"e_Password"_qs;
    QTest::newRow("12 passphrases differ") << u"passphrase=x"_qs << 79 << 3 << u"e_Passphrase"_qs;
    // An account name of one space counts as blank, just as a key of two spaces does in the next
    // row.
    QTest::newRow("13 impersonation without account") << u"impersonate= "_qs << 80 << 6 << u"e_ImpersonateID"_qs;
    QTest::newRow("14 no public key") << u"key=  "_qs << 81 << 3 << u"e_Key"_qs;
    QTest::newRow("first failure wins") << u"several"_qs << 73 << 0 << u"e_MakeFull"_qs;
}

// Starts from a form that would pass, applies the one change named by the row and clicks OK. Then
// it checks the message shown as well as everything that must not have happened: no stored task,
// no closed window and no last-used file.
void TestTaskEditor::validation()
{
    QFETCH(QString, change);
    QFETCH(int, message);
    QFETCH(int, page);
    QFETCH(QString, focus);
    m_fx->AddTask(u"Existing Task"_qs);
    auto form = OpenNew();
    MakeValid(*form);
    TGeneralPage *g = form->GeneralPage();
    TArchivePage *a = form->ArchivePage();
    // The text before the first equals sign chooses the change, and all that follows is the value.
    // A row without an equals sign, such as nosource, gets an empty value.
    const QString what = change.section(u'=', 0, 0);
    const QString value = change.section(u'=', 1);
    if (what == u"name"_qs)
        form->e_Name->setText(value);
    else if (what == u"fullcopies"_qs)
        g->e_FullCopies->setText(value);
    else if (what == u"makefull"_qs) {
        // Number fields are validated only while enabled, and this one is enabled by the
        // incremental type. The full copies field needs no such step because separate backups are
        // on by default.
        g->rb_Incremental->click();
        g->e_MakeFull->setText(value);
    } else if (what == u"nosource"_qs)
        form->FilesPage()->SetSources(QString());
    else if (what == u"nodestination"_qs)
        form->FilesPage()->SetDestinations(QString());
    else if (what == u"custom"_qs) {
        // The custom size counts only with an archive and with split entry 11, so both have to be
        // chosen before a bad size can be refused.
        a->cb_Compression->setCurrentIndex(1);
        a->cb_Split->setCurrentIndex(11);
        a->e_Custom->setText(value);
    } else if (what == u"password"_qs) {
        a->cb_Compression->setCurrentIndex(1);
        a->cb_Protect->setChecked(true);
        a->e_Password->setText(u"Secret"_qs);
        a->e_PasswordRe->setText(value);
    } else if (what == u"passphrase"_qs) {
        // Encryption 2 works with a passphrase and encryption 1 with a public key, so the index
        // decides which of the two checks can fail.
        a->cb_Encryption->setCurrentIndex(2);
        a->e_Passphrase->setText(u"long enough"_qs);
        a->e_PassphraseRe->setText(value);
    } else if (what == u"daysmonth"_qs || what == u"timer"_qs) {
        // The schedule and advanced pages are reached by object name. Schedule type 3 makes the
        // days of the month count, and type 5 the timer.
        auto *type = form->findChild<QComboBox *>(u"cb_ScheduleType"_qs);
        QVERIFY2(type, "no schedule page");
        type->setCurrentIndex(what == u"timer"_qs ? 5 : 3);
        form->findChild<QLineEdit *>(what == u"timer"_qs ? u"e_Timer"_qs : u"e_DaysMonth"_qs)->setText(value);
    } else if (what == u"impersonate"_qs) {
        auto *impersonate = form->findChild<QCheckBox *>(u"cb_Impersonate"_qs);
        QVERIFY2(impersonate, "no advanced page");
        // A real click, so that code connected to clicked runs too; setChecked would skip it.
        impersonate->click();
        form->findChild<QLineEdit *>(u"e_ImpersonateID"_qs)->setText(value);
    } else if (what == u"several"_qs) {
        // Steps 5, 6, 11 and 14 all fail: the earliest one is shown.
        g->rb_Incremental->click();
        g->e_MakeFull->setText(u"x"_qs);
        form->FilesPage()->SetSources(QString());
        a->cb_Compression->setCurrentIndex(1);
        a->cb_Protect->setChecked(true);
        a->e_Password->setText(u"a"_qs);
        a->cb_Encryption->setCurrentIndex(1);
    } else if (what == u"key"_qs) {
        a->cb_Encryption->setCurrentIndex(1);
        a->e_Key->setText(value);
    }
    // Counted after the existing task was added, so the later comparison shows only what OK did.
    const int before = m_fx->Settings->TaskCount();
    form->b_OK->click();
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    // Exactly one box must appear, even in the row with several faults, because the checks stop at
    // the first failure.
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos.first().Text, m_fx->Translator->Message(message));
    QCOMPARE(infos.first().Caption, QString::fromUtf16(bm::ProductTitle));
    QCOMPARE(form->CurrentPage(), page);
    if (!focus.isEmpty())
        QCOMPARE(form->focusWidget() ? form->focusWidget()->objectName() : QString(), focus);
    QVERIFY(form->isVisible());
    // Tag stays at -1 until OK succeeds and then becomes 8080; a caller can tell the result of the
    // window from it.
    QCOMPARE(form->Tag, -1);
    QCOMPARE(m_fx->Settings->TaskCount(), before);
    QVERIFY(!QFile::exists(form->LastUsedPath()));
    // When a pair does not match, the repeated field is emptied so that it has to be typed again.
    if (what == u"password"_qs)
        QVERIFY(a->e_PasswordRe->text().isEmpty());
    if (what == u"passphrase"_qs)
        QVERIFY(a->e_PassphraseRe->text().isEmpty());
}

// Bad text in a disabled number field neither stops OK nor reaches the task. The fields are
// replaced by their defaults, here 0, 0 and 2147483647, whereas the password is stored as typed
// although protection is off.
void TestTaskEditor::disabledNumbersTakeDefaults()
{
    auto form = OpenNew();
    MakeValid(*form);
    TGeneralPage *g = form->GeneralPage();
    g->cb_Separated->click(); // off: full copies disabled
    QVERIFY(!g->e_FullCopies->isEnabled());
    // Disabled from the start, because a new task is of the full type and this number needs the
    // incremental one.
    QVERIFY(!g->e_MakeFull->isEnabled());
    g->e_FullCopies->setText(u"abc"_qs);
    g->e_MakeFull->setText(u"1.5"_qs);
    form->ArchivePage()->e_Custom->setText(u"lots"_qs);
    // Protection off: differing passwords are not compared.
    form->ArchivePage()->e_Password->setText(u"a"_qs);
    form->b_OK->click();
    QVERIFY(m_prompts->Records().isEmpty());
    QCOMPARE(form->Tag, 8080);
    const TTask *t = m_fx->Settings->FindTask(form->l_Id->text());
    QVERIFY(t);
    QCOMPARE(t->FullCopiesToKeep, 0);
    QCOMPARE(t->MakeFullBackup, 0);
    QCOMPARE(t->SplitCustomSize, qint64(2147483647));
    QCOMPARE(t->Password, u"a"_qs);
}

// Covers values that OK corrects without asking: disabled schedule fields, a blank domain and a
// negative timer.
void TestTaskEditor::scheduleAndAccountFixesOnOk()
{
    auto form = OpenNew();
    MakeValid(*form);
    auto *type = form->findChild<QComboBox *>(u"cb_ScheduleType"_qs);
    auto *domain = form->findChild<QLineEdit *>(u"e_ImpersonateDomain"_qs);
    QVERIFY2(type && domain, "no schedule or advanced page");
    // Every day: the disabled days of the month and timer take their defaults silently.
    type->setCurrentIndex(1);
    form->findChild<QLineEdit *>(u"e_DaysMonth"_qs)->setText(u"x"_qs);
    form->findChild<QLineEdit *>(u"e_Timer"_qs)->setText(u"soon"_qs);
    domain->setText(u"  "_qs);
    form->b_OK->click();
    QVERIFY(m_prompts->Records().isEmpty());
    const TTask *t = m_fx->Settings->FindTask(form->l_Id->text());
    QVERIFY(t);
    QCOMPARE(t->DayOfTheMonth, u"1"_qs);
    QCOMPARE(t->Timer, 180);
    // A domain of blanks is stored as a single dot, which Windows account names use for the local
    // machine.
    QCOMPARE(t->ImpersonateDomain, u"."_qs);

    // A negative timer on a timer task is stored as 0.
    auto timer = OpenNew();
    // The first task now exists, so this form suggests the next free name. The lists are set again
    // so that the check does not rest on what was remembered from the first task.
    MakeValid(*timer);
    timer->findChild<QComboBox *>(u"cb_ScheduleType"_qs)->setCurrentIndex(5);
    timer->findChild<QLineEdit *>(u"e_Timer"_qs)->setText(u"-30"_qs);
    timer->b_OK->click();
    QVERIFY(m_prompts->Records().isEmpty());
    QCOMPARE(m_fx->Settings->FindTask(timer->l_Id->text())->Timer, 0);
}

// The dummy type, number 3, skips the checks for a source and a destination, so MakeValid is
// deliberately left out.
void TestTaskEditor::dummyTaskNeedsNoLocations()
{
    auto form = OpenNew();
    form->GeneralPage()->rb_Dummy->click();
    form->b_OK->click();
    QVERIFY(m_prompts->Records().isEmpty());
    QCOMPARE(form->Tag, 8080);
    QCOMPARE(m_fx->Settings->FindTask(form->l_Id->text())->BackupType, 3);
}

// The check for a taken name ignores case, so it also has to pass over the task being edited;
// otherwise PHOTOS would clash with its own old name. Type 3 spares the test any locations.
void TestTaskEditor::renameByCaseOnly()
{
    const QString id = m_fx->AddTask(u"Photos"_qs, [](TTask &t) { t.BackupType = 3; });
    auto form = OpenEdit(id);
    QVERIFY(!form->IsNewTask());
    QCOMPARE(form->e_Name->text(), u"Photos"_qs);
    form->e_Name->setText(u"PHOTOS"_qs);
    form->b_OK->click();
    QVERIFY(m_prompts->Records().isEmpty());
    QCOMPARE(m_fx->Settings->TaskCount(), 1);
    QCOMPARE(m_fx->Settings->FindTask(id)->Name, u"PHOTOS"_qs);
}

// Follows one new task from the controls to the task list and on to the last-used file, including
// the file's encoding, its order of keys and its permissions.
void TestTaskEditor::okStoresNewTaskAndWritesLastUsed()
{
    auto form = OpenNew(one(1, m_files.path()));
    form->FilesPage()->SetDestinations(one(1, u"/backups"_qs));
    TGeneralPage *g = form->GeneralPage();
    g->e_Name->setText(u" Name kept as typed "_qs);
    // The click enables the number field below; with the full type the 5 would be replaced by 0 on
    // OK.
    g->rb_Incremental->click();
    g->e_MakeFull->setText(u"5"_qs);
    TArchivePage *a = form->ArchivePage();
    a->cb_Compression->setCurrentIndex(1);
    a->cb_Protect->setChecked(true);
    a->e_Password->setText(u"pw"_qs);
    a->e_PasswordRe->setText(u"pw"_qs);
    form->b_OK->click();
    QCOMPARE(form->Tag, 8080);
    QVERIFY(!form->isVisible());
    const TTask *t = m_fx->Settings->FindTask(form->l_Id->text());
    QVERIFY(t);
    QCOMPARE(t->Name, u" Name kept as typed "_qs);
    QCOMPARE(t->BackupType, 1);
    QCOMPARE(t->MakeFullBackup, 5);
    QCOMPARE(t->Source, one(1, m_files.path()));
    QCOMPARE(t->Destination, one(1, u"/backups"_qs));
    QCOMPARE(t->Compress, 1);
    QCOMPARE(t->Password, u"pw"_qs);

    // The last-used file: every key in order, as the task-list file's text.
    QCOMPARE(form->LastUsedPath(), m_fx->Utils->settingsFolder() + UserName() + u" Last Used.ini"_qs);
    QFile f(form->LastUsedPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // FF FE is the byte order mark of little-endian UTF-16, so the file must be written in that
    // encoding.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    const QStringList lines = DecodeTextLines(bytes);
    // The number of lines is compared first, which keeps the index into Keys() valid and also
    // shows that no extra line was written.
    QCOMPARE(lines.size(), TLastUsedFile::Keys().size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i].section(u'=', 0, 0), TLastUsedFile::Keys()[i]);
    QVERIFY(lines.contains(u"Backup type=1"_qs));
    QVERIFY(lines.contains(u"Make X full=5"_qs));
    QVERIFY(lines.contains(u"Destination="_qs + one(1, u"/backups"_qs)));
    QVERIFY(lines.contains(u"Compression=1"_qs));
    // The password goes into the file in another form than the typed text, so the plain line must
    // not be found.
    QVERIFY(!lines.contains(u"Compression password=pw"_qs));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // Neither the group nor others may read or write the file, as it holds the user's passwords in
    // some form. The mask leaves the owner's bits out of the comparison.
    QCOMPARE(int(QFileInfo(form->LastUsedPath()).permissions() & others), 0);
}

// An edit must change the existing task in place, keep what the user did not touch and still
// refresh the last-used values for the next new task.
void TestTaskEditor::editedTaskUpdatesAndRewritesLastUsed()
{
    const QString id = m_fx->AddTask(u"Docs"_qs, [&](TTask &t) {
        t.Source = one(1, u"/src"_qs);
        t.Destination = one(1, u"/old"_qs);
        t.SplitCustomSize = 1000;
        t.Encrypt = 2;
        t.Passphrase = u"phrase"_qs;
    });
    // The remembered FTP address and folder survive an edit.
    TLastUsedFile seed(TLastUsedFile::PathFor(m_fx->Utils->settingsFolder(), UserName()));
    seed.SetText(u"Last used FTP"_qs, u"ftp-address"_qs);
    seed.SetText(u"Last used directory"_qs, u"/picked"_qs);
    // Written before the form opens, since the form takes its remembered address and folder from
    // this file.
    QVERIFY(seed.Write(m_fx->Program));
    auto form = OpenEdit(id);
    QCOMPARE(form->State().LastFtp, u"ftp-address"_qs);
    QCOMPARE(form->State().LastDirectory, u"/picked"_qs);
    QCOMPARE(form->ArchivePage()->e_Custom->text(), u"1000"_qs);
    // The repeated field is filled on loading too; left empty, it would differ from the passphrase
    // and OK would refuse an unchanged task.
    QCOMPARE(form->ArchivePage()->e_PassphraseRe->text(), u"phrase"_qs);
    form->FilesPage()->SetDestinations(one(1, u"/new"_qs));
    form->b_OK->click();
    QCOMPARE(form->Tag, 8080);
    QCOMPARE(m_fx->Settings->TaskCount(), 1);
    QCOMPARE(m_fx->Settings->FindTask(id)->Destination, one(1, u"/new"_qs));
    QCOMPARE(m_fx->Settings->FindTask(id)->Passphrase, u"phrase"_qs);

    // The next new task inherits the edited one's values.
    auto next = OpenNew();
    QCOMPARE(next->FilesPage()->Destinations(), one(1, u"/new"_qs));
    QCOMPARE(next->ArchivePage()->cb_Encryption->currentIndex(), 2);
    QCOMPARE(next->ArchivePage()->e_Passphrase->text(), u"phrase"_qs);
    QCOMPARE(next->State().LastFtp, u"ftp-address"_qs);
}

// Values that a list does not hold (written by a newer program, or by hand) survive an edit.
void TestTaskEditor::outOfRangeIndexesKept()
{
    const QString id = m_fx->AddTask(u"Odd"_qs, [&](TTask &t) {
        t.Source = one(1, u"/src"_qs);
        t.Destination = one(1, u"/dst"_qs);
        // None of these three numbers has an entry in its drop-down, so the box shows index -1.
        // Storing that index would lose the value; with the choice untouched, the number loaded
        // from the task has to be written back.
        t.Compress = 7;
        t.Split = 40;
        t.Encrypt = 9;
    });
    auto form = OpenEdit(id);
    QCOMPARE(form->ArchivePage()->cb_Compression->currentIndex(), -1);
    form->b_OK->click();
    QCOMPARE(form->Tag, 8080);
    const TTask *t = m_fx->Settings->FindTask(id);
    QCOMPARE(t->Compress, 7);
    QCOMPARE(t->Split, 40);
    QCOMPARE(t->Encrypt, 9);
}

// Compression 1 is zip and 2 is SQX. Encryption 1 is the public key, 2 AES, 3 Blowfish and 4 DES.
// The expected names are listed in the order in which the box must show them.
void TestTaskEditor::unsupportedChoicesNamedOnOk_data()
{
    QTest::addColumn<int>("compress");
    QTest::addColumn<int>("split");
    QTest::addColumn<int>("encrypt");
    QTest::addColumn<bool>("impersonate");
    QTest::addColumn<QStringList>("named"); // empty: no box
    QTest::newRow("zip and AES") << 1 << 0 << 2 << false << QStringList();
    // Splitting acts on an archive, so without compression the setting has no effect and no box is
    // expected.
    QTest::newRow("split without an archive") << 0 << 5 << 0 << false << QStringList();
    QTest::newRow("SQX") << 2 << 0 << 0 << false << QStringList{u"Compression: SQX"_qs};
    QTest::newRow("public key") << 0 << 0 << 1 << false << QStringList{u"Encryption: Public key"_qs};
    QTest::newRow("Blowfish") << 1 << 0 << 3 << false << QStringList{u"Encryption: Blowfish (128-bit)"_qs};
    QTest::newRow("DES") << 0 << 0 << 4 << false << QStringList{u"Encryption: DES (64-bit)"_qs};
    QTest::newRow("split zip") << 1 << 5 << 0 << false << QStringList{u"Split into volumes: 700 MB (CD)"_qs};
    // All four kinds of choice at once fix the order of the lines: compression, encryption, split,
    // then the other user.
    QTest::newRow("SQX split, DES, another user")
        << 2 << 11 << 4 << true
        << QStringList{u"Compression: SQX"_qs, u"Encryption: DES (64-bit)"_qs, u"Split into volumes: Custom size"_qs,
                       u"Run the task as another user"_qs};
}

// OK saves the task as it is and names, in one information box, every choice the engine that
// comes with the program cannot carry out.
void TestTaskEditor::unsupportedChoicesNamedOnOk()
{
    QFETCH(int, compress);
    QFETCH(int, split);
    QFETCH(int, encrypt);
    QFETCH(bool, impersonate);
    QFETCH(QStringList, named);
    const QString id = m_fx->AddTask(u"Docs"_qs, [&](TTask &t) {
        t.Source = one(1, u"/src"_qs);
        t.Destination = one(1, u"/dst"_qs);
        t.Compress = compress;
        t.Split = split;
        t.Encrypt = encrypt;
        // Passphrase, key and account are filled in for every row, so validation passes whatever
        // encryption or account setting the row chooses. Only the box under test can then appear.
        t.Passphrase = u"phrase"_qs;
        t.PublicKey = u"key"_qs;
        t.Impersonate = impersonate;
        t.ImpersonateID = u"anna"_qs;
    });
    auto form = OpenEdit(id);
    form->b_OK->click();
    // The box informs but does not stop OK: the window has succeeded and the task holds the
    // choices unchanged.
    QCOMPARE(form->Tag, 8080);
    const TTask *t = m_fx->Settings->FindTask(id);
    QCOMPARE(t->Compress, compress);
    QCOMPARE(t->Split, split);
    QCOMPARE(t->Encrypt, encrypt);
    QCOMPARE(t->Impersonate, impersonate);
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    if (named.isEmpty()) {
        QVERIFY(infos.isEmpty());
        return;
    }
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos.front().Owner, form.get());
    QStringList lines = infos.front().Text.split(u'\n');
    // Takes the heading off the list, so the remaining lines match the expected names one to one
    // by index.
    QCOMPARE(lines.takeFirst(), FormatMessage(*m_fx->Translator, 800, u"Docs"_qs));
    QCOMPARE(lines.size(), named.size());
    // Each line is a bullet, the choice, a dash and then an explanation. The text after the dash
    // is not checked, so it may be reworded freely.
    for (int i = 0; i < named.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(u"\u2022 "_qs + named.at(i) + u" \u2013 "_qs), qPrintable(lines.at(i)));
}

// Fills the file with values that mostly differ from the defaults, so a control that ignored it
// would still show its default and fail.
void TestTaskEditor::lastUsedSeedsNewTask()
{
    TLastUsedFile file(TLastUsedFile::PathFor(m_fx->Utils->settingsFolder(), UserName()));
    file.SetBool(u"Include subdirectories"_qs, false);
    file.SetBool(u"Separate backups"_qs, false);
    file.SetBool(u"Use attributes"_qs, true);
    file.SetBool(u"Reset attributes"_qs, false);
    file.SetInt(u"Backup type"_qs, 2);
    file.SetText(u"Full copies to keep"_qs, u"3"_qs);
    file.SetText(u"Make X full"_qs, u"4"_qs);
    file.SetText(u"Destination"_qs, ToCommaText({location(1, u"/d1"_qs), location(3, u"%TASKNAME"_qs)}));
    file.SetInt(u"Compression"_qs, 2);
    file.SetInt(u"Split"_qs, 11);
    // Passwords go through SetSecret and not SetText, so that the form, which decodes them on
    // reading, gets the plain text back.
    file.SetSecret(u"Compression password"_qs, u"zip pw"_qs);
    file.SetText(u"Custom split size"_qs, u"999"_qs);
    file.SetBool(u"Protect archive"_qs, true);
    file.SetText(u"Archive comment"_qs, u"my comment"_qs);
    file.SetInt(u"Encryption type"_qs, 3);
    file.SetSecret(u"Passphrase"_qs, u"A much Longer passphrase 123!"_qs);
    file.SetText(u"Public key"_qs, u"/k.pub"_qs);
    QVERIFY(file.Write(m_fx->Program));

    auto form = OpenNew();
    TGeneralPage *g = form->GeneralPage();
    TArchivePage *a = form->ArchivePage();
    QVERIFY(!g->cb_IncludeSubdirs->isChecked());
    QVERIFY(!g->cb_Separated->isChecked());
    QVERIFY(g->cb_Attributes->isChecked());
    QVERIFY(!g->cb_ResetArchive->isChecked());
    QVERIFY(g->rb_Differential->isChecked());
    QCOMPARE(g->e_FullCopies->text(), u"3"_qs);
    QCOMPARE(g->e_MakeFull->text(), u"4"_qs);
    // The placeholder must be shown as written and not replaced by the task's name, because the
    // destination has to stay usable for other tasks.
    QCOMPARE(form->FilesPage()->lb_Destination->Texts(), (QStringList{u"/d1"_qs, u"%TASKNAME"_qs}));
    QCOMPARE(a->cb_Compression->currentIndex(), 2);
    QCOMPARE(a->cb_Split->currentIndex(), 11);
    QCOMPARE(a->e_Password->text(), u"zip pw"_qs);
    // The file has no entry for the repeated fields; the form fills them from the password and the
    // passphrase, so OK works without typing either again.
    QCOMPARE(a->e_PasswordRe->text(), u"zip pw"_qs);
    QCOMPARE(a->e_Custom->text(), u"999"_qs);
    QVERIFY(a->cb_Protect->isChecked());
    QCOMPARE(a->e_Comment->text(), u"my comment"_qs);
    QCOMPARE(a->cb_Encryption->currentIndex(), 3);
    QCOMPARE(a->e_PassphraseRe->text(), u"A much Longer passphrase 123!"_qs);
    QCOMPARE(a->e_Key->text(), u"/k.pub"_qs);
    const int score = PassphraseQuality(a->e_Passphrase->text());
    QCOMPARE(a->pb_Quality->Position(), score);
    // Compression 2 with split 11 opens the custom size, the protect mark opens the password, and
    // encryption 3 opens the passphrase. The public key needs encryption 1, so its field stays
    // disabled although it holds a path.
    QVERIFY(a->e_Custom->isEnabled() && a->e_Password->isEnabled() && a->e_Passphrase->isEnabled());
    QVERIFY(!a->e_Key->isEnabled());
}

// Each row is one line of the file, the control it feeds and what that control must show. Bad
// numbers fall back to the default entry, so a damaged file still opens a usable form.
void TestTaskEditor::lastUsedMalformedValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    QTest::newRow("type not a number") << u"Backup type=two"_qs << u"rb_Full"_qs << u"TRUE"_qs;
    QTest::newRow("type out of range") << u"Backup type=7"_qs << u"rb_Full"_qs << u"TRUE"_qs;
    QTest::newRow("type negative") << u"Backup type=-1"_qs << u"rb_Full"_qs << u"TRUE"_qs;
    // An empty boolean takes the default, TRUE here, while the unknown word in the next row counts
    // as FALSE. The two cases must be kept apart.
    QTest::newRow("boolean empty takes default") << u"Use attributes="_qs << u"cb_Attributes"_qs << u"TRUE"_qs;
    QTest::newRow("boolean garbage") << u"Use attributes=yes"_qs << u"cb_Attributes"_qs << u"FALSE"_qs;
    QTest::newRow("boolean any case") << u"Protect archive=true"_qs << u"cb_Protect"_qs << u"TRUE"_qs;
    QTest::newRow("copies empty") << u"Full copies to keep="_qs << u"e_FullCopies"_qs << u"0"_qs;
    // Text that is no number is shown as it stands; it is left to the check on OK to refuse it,
    // where the user can see and mend it.
    QTest::newRow("copies kept as typed") << u"Full copies to keep=x1"_qs << u"e_FullCopies"_qs << u"x1"_qs;
    // An index past the end falls back to 0 here, unlike in an edited task, where
    // outOfRangeIndexesKept expects the odd number to survive.
    QTest::newRow("compression out of range") << u"Compression=3"_qs << u"cb_Compression"_qs << u"0"_qs;
    QTest::newRow("split out of range") << u"Split=12"_qs << u"cb_Split"_qs << u"0"_qs;
    QTest::newRow("encryption not a number") << u"Encryption type=AES"_qs << u"cb_Encryption"_qs << u"0"_qs;
    QTest::newRow("password does not decrypt") << u"Compression password=zz"_qs << u"e_PasswordRe"_qs << QString();
    QTest::newRow("custom size empty") << u"Custom split size="_qs << u"e_Custom"_qs << u"2147483647"_qs;
    QTest::newRow("key case") << u"ARCHIVE COMMENT=c"_qs << u"e_Comment"_qs << u"c"_qs;
    // An item without a readable kind becomes a folder entry with empty text and is not dropped
    // from the list.
    QTest::newRow("bad destination item") << u"Destination=onlyone"_qs << u"lb_Destination"_qs
                                          << ToCommaText({MakeLocationItem(1, QString())});
}

void TestTaskEditor::lastUsedMalformedValues()
{
    QFETCH(QString, line);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    // The line under test stands between one without an equals sign and one without a key, so the
    // reader also has to pass over both of them.
    QVERIFY(WriteTextFile(TLastUsedFile::PathFor(m_fx->Utils->settingsFolder(), UserName()),
                          {u"garbage line"_qs, line, u"=value without key"_qs}));
    auto form = OpenNew();
    QObject *o = form->findChild<QObject *>(control);
    QVERIFY(o);
    QCOMPARE(controlValue(o, {}), shown);
}

void TestTaskEditor::cancelLeavesListUntouched()
{
    const QString id = m_fx->AddTask(u"Kept"_qs, [](TTask &t) { t.Destination = one(1, u"/d"_qs); });
    // A copy and not a pointer, because a pointer would follow a wrongly changed task and the
    // comparison would hold in any case.
    const TTask before = *m_fx->Settings->FindTask(id);
    auto form = OpenEdit(id);
    form->e_Name->setText(u"Changed"_qs);
    form->FilesPage()->SetDestinations(QString());
    form->b_Cancel->click();
    QCOMPARE(form->Tag, -1);
    QCOMPARE(m_fx->Settings->TaskCount(), 1);
    QVERIFY(*m_fx->Settings->FindTask(id) == before);
    QVERIFY(!QFile::exists(form->LastUsedPath()));

    auto fresh = OpenNew();
    // Closing a new task without OK must not leave an entry behind, even though the form already
    // gave it an id.
    fresh->reject();
    QCOMPARE(m_fx->Settings->TaskCount(), 1);
}

// Walks through the rules for backup types. While backups are separate, incremental and
// differential need the attributes; without separate backups, incremental works without them. When
// a choice becomes impossible the page falls back to full.
void TestTaskEditor::generalEnabling()
{
    // Attributes off and separated on: an incremental task shows full and cannot go back.
    const QString id = m_fx->AddTask(u"T"_qs, [](TTask &t) {
        t.UseAttributes = false;
        t.SeparatedBackups = true;
        t.BackupType = 1;
    });
    auto form = OpenEdit(id);
    TGeneralPage *g = form->GeneralPage();
    QVERIFY(g->rb_Full->isChecked());
    QVERIFY(!g->rb_Incremental->isEnabled());
    QVERIFY(!g->rb_Differential->isEnabled());
    QVERIFY(g->e_FullCopies->isEnabled());
    // The stored type is incremental, but the page shows full, and the enabled state follows what
    // is shown.
    QVERIFY(!g->e_MakeFull->isEnabled());
    g->cb_Separated->click(); // off: incremental possible without attributes
    QVERIFY(g->rb_Incremental->isEnabled());
    QVERIFY(!g->e_FullCopies->isEnabled());
    g->rb_Incremental->click();
    QVERIFY(g->e_MakeFull->isEnabled());
    g->cb_Separated->click(); // on again: incremental goes back to full
    QVERIFY(g->rb_Full->isChecked());
    g->cb_Attributes->click();
    g->rb_Differential->click();
    QVERIFY(g->rb_Differential->isChecked());
    g->cb_Attributes->click(); // off: differential goes back to full
    QVERIFY(g->rb_Full->isChecked());
}

// Checks which archive controls are open for each combination of choices, then the passphrase
// gauge, then the key picker.
void TestTaskEditor::archiveEnablingAndQuality()
{
    auto form = OpenNew();
    TArchivePage *a = form->ArchivePage();
    QVERIFY(!a->cb_Split->isEnabled() && !a->cb_Protect->isEnabled() && !a->e_Comment->isEnabled());
    a->cb_Compression->setCurrentIndex(1);
    QVERIFY(a->cb_Split->isEnabled() && a->cb_Protect->isEnabled() && a->e_Comment->isEnabled());
    QVERIFY(!a->e_Custom->isEnabled() && !a->e_Password->isEnabled());
    a->cb_Split->setCurrentIndex(11);
    QVERIFY(a->e_Custom->isEnabled() && a->l_Custom->isEnabled());
    a->cb_Protect->setChecked(true);
    QVERIFY(a->e_Password->isEnabled() && a->e_PasswordRe->isEnabled());
    // The split entry is still 11 and protection is still marked, but without compression neither
    // counts, so their fields close again.
    a->cb_Compression->setCurrentIndex(0);
    QVERIFY(!a->e_Custom->isEnabled() && !a->e_Password->isEnabled());
    QVERIFY(!a->pb_Quality->isEnabled() && !a->e_Key->isEnabled());
    a->cb_Encryption->setCurrentIndex(1);
    QVERIFY(a->e_Key->isEnabled() && a->b_SelectKey->isEnabled() && !a->e_Passphrase->isEnabled());
    a->cb_Encryption->setCurrentIndex(4);
    QVERIFY(!a->e_Key->isEnabled() && a->e_Passphrase->isEnabled() && a->pb_Quality->isEnabled());

    // Typing the passphrase moves the gauge and its colour.
    struct { QString text; TColorSchemeW scheme; } cases[] = {
        {u""_qs, TColorSchemeW::Red}, {u"abc"_qs, TColorSchemeW::Red}};
    // The text is typed key by key so that the gauge follows the field as it would for a user, and
    // the field is cleared first so that scores do not add up.
    for (const auto &c : cases) {
        a->e_Passphrase->clear();
        QTest::keyClicks(a->e_Passphrase, c.text);
        QCOMPARE(a->pb_Quality->Position(), PassphraseQuality(c.text));
        QCOMPARE(a->pb_Quality->ColorScheme(), c.scheme);
    }
    // The expected colour is worked out from the score itself: up to 32 is red, 33 to 66 yellow
    // and from 67 green. The test therefore stays valid if the scoring changes, but not if the
    // limits do.
    for (const QString &text : {u"Correct Horse 7 Battery!"_qs, u"x1Y2z3W4v5U6 t7S8r9Q0-p!o@n#m$l%"_qs, u"abcdefgh"_qs}) {
        a->e_Passphrase->clear();
        QTest::keyClicks(a->e_Passphrase, text);
        const int score = PassphraseQuality(text);
        QCOMPARE(a->pb_Quality->Position(), score);
        QCOMPARE(a->pb_Quality->ColorScheme(), score <= 32   ? TColorSchemeW::Red
                                               : score <= 66 ? TColorSchemeW::Yellow
                                                             : TColorSchemeW::Green);
    }

    // The key picker: title, filter, default extension; the chosen path lands in e_Key.
    a->cb_Encryption->setCurrentIndex(1);
    m_prompts->QueueFiles({u"/keys/me.pub"_qs});
    a->b_SelectKey->click();
    const auto files = m_prompts->Records(TScriptedPrompts::FilePrompt);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first().Text, m_fx->Translator->Message(28));
    // The filter alternates description and pattern, separated by bars: public key files first,
    // then all files.
    QCOMPARE(files.first().Extra, m_fx->Translator->Message(26) + u" (*.pub)|*.pub|"_qs + m_fx->Translator->Message(27)
                                      + u" (*.*)|*.*"_qs);
    QCOMPARE(a->e_Key->text(), u"/keys/me.pub"_qs);
}

// Sorting by type groups files, then folders, then other text, and each group comes out in reverse
// of its former order: A, D, B gives B, A, D. Sorting by name ignores case and is stable, so "b"
// stays ahead of "B" when it came first.
void TestTaskEditor::order_data()
{
    QTest::addColumn<QStringList>("entries"); // "kind:text"
    QTest::addColumn<bool>("byType");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("by type: file A, dir D, file B")
        << QStringList{u"0:A"_qs, u"1:D"_qs, u"0:B"_qs} << true << QStringList{u"0:B"_qs, u"0:A"_qs, u"1:D"_qs};
    QTest::newRow("by type: all kinds, one kind reversed")
        << QStringList{u"3:o1"_qs, u"1:d1"_qs, u"0:f1"_qs, u"3:o2"_qs, u"1:d2"_qs, u"0:f2"_qs}
        << true << QStringList{u"0:f2"_qs, u"0:f1"_qs, u"1:d2"_qs, u"1:d1"_qs, u"3:o2"_qs, u"3:o1"_qs};
    QTest::newRow("alpha without case, equal texts kept")
        << QStringList{u"1:b"_qs, u"0:C"_qs, u"3:a"_qs, u"1:B"_qs} << false
        << QStringList{u"3:a"_qs, u"1:b"_qs, u"1:B"_qs, u"0:C"_qs};
    QTest::newRow("empty") << QStringList{} << true << QStringList{};
}

void TestTaskEditor::order()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, byType);
    QFETCH(QStringList, expected);
    auto form = OpenNew();
    TFilesPage *f = form->FilesPage();
    // Turns the short "kind:text" entries into list text: "1:D" becomes a folder item with the
    // text D.
    auto items = [](const QStringList &l) {
        QStringList out;
        for (const QString &e : l)
            out << location(e.section(u':', 0, 0).toInt(), e.section(u':', 1));
        return ToCommaText(out);
    };
    // Both lists share the same menu actions, so each case is run on both of them.
    for (auto target : {TFilesPage::ltSources, TFilesPage::ltDestinations}) {
        if (target == TFilesPage::ltSources)
            f->SetSources(items(entries));
        else
            f->SetDestinations(items(entries));
        // The menu actions work on the list set here, so it must be chosen before trigger.
        f->SetListTarget(target);
        (byType ? f->m_ByType : f->m_Alpha)->trigger();
        QCOMPARE(target == TFilesPage::ltSources ? f->Sources() : f->Destinations(), items(expected));
        vw::ui::TOwnerDrawList *list = f->List(target);
        // Text and data are kept apart in a row, so this makes sure that sorting moved them
        // together.
        for (int i = 0; i < list->count(); ++i)
            QCOMPARE(list->item(i)->text(), TFilesPage::DataOf(list->item(i)).Display);
    }
}

// Edits three selected rows with one click and checks that each row's kind is worked out again
// from its text.
void TestTaskEditor::editEntries()
{
    const QString file = m_files.filePath(u"gone.txt"_qs);
    QFile(file).open(QIODevice::WriteOnly);
    auto form = OpenNew(ToCommaText({location(0, file), location(0, file), location(1, m_files.path()),
                                     location(3, u"x"_qs)}));
    TFilesPage *f = form->FilesPage();
    // Removed after the form has loaded, so both rows start as kind 0 while the file is no longer
    // there when they are edited.
    QFile::remove(file);
    QVERIFY(!f->b_SourceEdit->isEnabled());
    // Row 0: cancelled; row 1: confirmed empty; row 2: a folder typed as a file path of an
    // existing file; row 3 not selected.
    const QString existing = m_files.filePath(u"here.txt"_qs);
    QFile(existing).open(QIODevice::WriteOnly);
    for (int row : {0, 1, 2})
        f->lb_Source->item(row)->setSelected(true);
    QVERIFY(f->b_SourceEdit->isEnabled());
    // The answers are used in row order: row 0 is refused, row 1 confirmed empty and row 2 given a
    // new path.
    m_prompts->QueueInput(false);
    m_prompts->QueueInput(true, QString());
    m_prompts->QueueInput(true, existing);
    f->b_SourceEdit->click();
    const auto inputs = m_prompts->Records(TScriptedPrompts::InputPrompt);
    QCOMPARE(inputs.size(), 3);
    QCOMPARE(inputs[0].Caption, QString::fromUtf16(bm::ProductTitle));
    QCOMPARE(inputs[0].Text, m_fx->Translator->Message(33));
    QCOMPARE(inputs[0].Value, file);
    // Row 0 keeps its text although the prompt was cancelled, but its kind goes from 0 to 3
    // because the file is gone. Row 1 becomes empty text of kind 3, row 2 becomes a file, and the
    // unselected row 3 is unchanged.
    QCOMPARE(f->Sources(), ToCommaText({location(3, file), location(3, QString()), location(0, existing),
                                        location(3, u"x"_qs)}));
    QCOMPARE(f->lb_Source->item(2)->text(), existing);
}

void TestTaskEditor::addEntries()
{
    auto form = OpenNew();
    TFilesPage *f = form->FilesPage();
    const TTranslator &texts = *m_fx->Translator;
    const QString file = m_files.filePath(u"a.txt"_qs);
    QFile(file).open(QIODevice::WriteOnly);

    f->SetListTarget(TFilesPage::ltDestinations);
    // Destinations cannot be files, so the menu entry for adding a file is hidden while they are
    // the target.
    QVERIFY(!f->m_SDFile->isVisible());
    f->SetListTarget(TFilesPage::ltSources);
    QVERIFY(f->m_SDFile->isVisible());

    // Manually: an empty answer adds nothing; a file, a folder and other text by kind.
    m_prompts->QueueInput(true, QString());
    f->m_SDManually->trigger();
    QCOMPARE(f->lb_Source->count(), 0);
    // A path that exists gets kind 0 or 1 by what it is on disk; the share name is neither here
    // and becomes kind 3.
    for (const QString &text : {file, m_files.path(), u"\\\\server\\share"_qs}) {
        m_prompts->QueueInput(true, text);
        f->m_SDManually->trigger();
    }
    QCOMPARE(f->Sources(), ToCommaText({location(0, file), location(1, m_files.path()), location(3, u"\\\\server\\share"_qs)}));
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InputPrompt).first().Caption, texts.Message(49));
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InputPrompt).first().Text, texts.Message(51));
    // Ordering needs at least one entry, so only the list that was just filled has its button
    // enabled.
    QVERIFY(f->b_SourceOrder->isEnabled());
    QVERIFY(!f->b_DestinationOrder->isEnabled());

    // File: several at once, as kind 0.
    m_prompts->Clear();
    m_prompts->QueueFiles({u"/x/1"_qs, u"/x/2"_qs});
    f->m_SDFile->trigger();
    // Three entries typed by hand and two picked files make five.
    QCOMPARE(f->lb_Source->count(), 5);
    // The picked path does not exist on disk, yet its kind is 0: an answer from the file picker is
    // taken as a file without looking.
    QCOMPARE(TFilesPage::DataOf(f->lb_Source->item(4)).Kind, 0);
    const auto fileAsk = m_prompts->Records(TScriptedPrompts::FilePrompt);
    QCOMPARE(fileAsk.first().Text, texts.Message(47));
    QVERIFY(fileAsk.first().Flag);

    // Directory, for destinations: a picker with a path field; the next one starts at the new destination.
    f->SetListTarget(TFilesPage::ltDestinations);
    m_prompts->QueueFolder(true, m_files.path());
    f->m_SDDirectory->trigger();
    // The second picker is cancelled, so it adds nothing; it is opened only to record the folder
    // it starts from.
    m_prompts->QueueFolder(false);
    f->m_SDDirectory->trigger();
    QCOMPARE(f->Destinations(), one(1, m_files.path()));
    const auto folders = m_prompts->Records(TScriptedPrompts::FolderPrompt);
    QCOMPARE(folders[0].Text, texts.Message(50));
    QCOMPARE(folders[0].Style, SelectDirOption::TypedPath);
    QCOMPARE(folders[1].Value, m_files.path());
}

// Sources start where the last source was picked, destinations at the task's last destination
// folder, never at the source's.
void TestTaskEditor::folderPickerStarts()
{
    QDir(m_files.path()).mkpath(u"src"_qs);
    QDir(m_files.path()).mkpath(u"dest1"_qs);
    QDir(m_files.path()).mkpath(u"dest2"_qs);
    const QString src = m_files.filePath(u"src"_qs), dest1 = m_files.filePath(u"dest1"_qs),
                  dest2 = m_files.filePath(u"dest2"_qs);
    auto form = OpenNew();
    TFilesPage *f = form->FilesPage();
    f->SetDestinations(QString());
    // Opens the picker for one list, answers it with a folder and returns the folder the picker
    // started from. The answer is added to the list, so each call affects the start of the next.
    const auto pick = [&](TFilesPage::TListTarget target, const QString &chosen) {
        f->SetListTarget(target);
        m_prompts->QueueFolder(true, chosen);
        f->m_SDDirectory->trigger();
        return m_prompts->Records(TScriptedPrompts::FolderPrompt).last().Value;
    };
    QCOMPARE(pick(TFilesPage::ltSources, src), QString());
    QCOMPARE(pick(TFilesPage::ltDestinations, dest1), QString()); // no destination yet: not the source
    QCOMPARE(pick(TFilesPage::ltDestinations, dest2), dest1);
    // Two destinations were picked in between, and they must not have moved the starting point for
    // sources.
    QCOMPARE(pick(TFilesPage::ltSources, src), src);
    QCOMPARE(form->State().LastDirectory, src);
    QCOMPARE(m_prompts->Records(TScriptedPrompts::FolderPrompt).first().Style, SelectDirOption::TypedPath);

    // An edited task: its last destination folder (an FTP entry after it does not count).
    f->SetDestinations(ToCommaText({location(1, dest1), location(1, dest2), location(2, u"ftp://h/"_qs)}));
    QCOMPARE(pick(TFilesPage::ltDestinations, dest1), dest2);

    // The real picker: it opens there, and a path typed into its field is taken.
    TPromptService::SetOverride(nullptr);
    f->SetDestinations(one(1, dest1));
    QString opened;
    // The real dialog blocks the trigger until it closes, so the second function works on it while
    // the first one is still waiting.
    const bool driven = DriveModal<TKesSelectDirDialog>(
        "the folder picker", [&] { f->m_SDDirectory->trigger(); },
        [&](TKesSelectDirDialog *dialog) {
            opened = QDir::cleanPath(dialog->directory().absolutePath());
            // fileNameEdit is the object name that Qt's own file dialog gives its path field; a
            // native dialog would have no such child.
            auto *path = dialog->findChild<QLineEdit *>(u"fileNameEdit"_qs);
            QVERIFY(path);
            QVERIFY(path->isVisible());
            path->setText(dest2);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    // Put back before anything else can return, so that later prompts are scripted again and do
    // not wait for a user.
    TPromptService::SetOverride(m_prompts.get());
    if (!driven)
        return;
    QCOMPARE(opened, QDir::cleanPath(dest1));
    QCOMPARE(f->Destinations(), ToCommaText({location(1, dest1), location(1, QDir::cleanPath(dest2))}));
}

void TestTaskEditor::deleteEntries()
{
    auto form = OpenNew(ToCommaText({location(3, u"a"_qs), location(3, u"b"_qs), location(3, u"c"_qs)}));
    TFilesPage *f = form->FilesPage();
    f->lb_Source->item(0)->setSelected(true);
    // Rows 0 and 2 leave a gap, so deleting has to cope with row numbers that shift after the
    // first removal.
    f->lb_Source->item(2)->setSelected(true);
    f->b_SourceDelete->click(); // answered No
    QCOMPARE(f->lb_Source->count(), 3);
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).first().Text, m_fx->Translator->Message(63));
    m_prompts->QueueQuestion(KesBox::IdYes);
    f->b_SourceDelete->click();
    QCOMPARE(f->lb_Source->Texts(), QStringList{u"b"_qs});
    // The selected rows are gone and the remaining one is not selected, so there is nothing left
    // for the button to act on.
    QVERIFY(!f->b_SourceDelete->isEnabled());
}

// Covers FTP entries without an editor, with one that returns a new address, and with one that is
// cancelled.
void TestTaskEditor::ftpEntries()
{
    TFTPAddress address;
    address.Host = u"example.net"_qs;
    address.UserName = u"me"_qs;
    // The encoded form is what the lists store; the row itself shows DisplayText().
    const QString first = address.EncodeAddress();
    auto form = OpenNew(one(2, first));
    TFilesPage *f = form->FilesPage();
    QCOMPARE(f->lb_Source->item(0)->text(), address.DisplayText());
    f->lb_Source->item(0)->setSelected(true);

    // Without the FTP editor installed the entry does nothing.
    f->b_SourceEdit->click();
    f->SetListTarget(TFilesPage::ltDestinations);
    f->m_SDFTP->trigger();
    QCOMPARE(f->Sources(), one(2, first));
    QCOMPARE(f->lb_Destination->count(), 0);
    QVERIFY(m_prompts->Records().isEmpty());

    TFTPAddress other;
    other.Host = u"other.example"_qs;
    const QString second = other.EncodeAddress();
    QStringList seen;
    bool accept = true;
    // Stands in for the address editor. It notes the address it is opened with before replacing
    // it, so seen holds the starting values, and its result tells the page whether to take the
    // change.
    vw::ui::FeatureDialogs().EditFtpAddress = [&](QWidget *, QString &a) {
        seen << a;
        if (accept)
            a = second;
        return accept;
    };
    f->b_SourceEdit->click();
    QCOMPARE(seen, QStringList{first});
    QCOMPARE(f->Sources(), one(2, second));
    QCOMPARE(f->lb_Source->item(0)->text(), other.DisplayText());
    // An accepted edit also becomes the remembered address, from which the next new entry starts.
    QCOMPARE(form->State().LastFtp, second);
    f->m_SDFTP->trigger(); // starts from the last address
    QCOMPARE(seen.last(), second);
    QCOMPARE(f->Destinations(), one(2, second));
    accept = false;
    f->m_SDFTP->trigger();
    // The cancelled editor must not add a second destination, so the count is still one.
    QCOMPARE(f->lb_Destination->count(), 1);
}

// The expected entries use short forms, with the last letter telling file from folder. An "m"
// marks a filter list, whose contents are checked as text and not as locations.
void TestTaskEditor::drops_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("expected"); // "kind:name" with F the file, D the folder
    QTest::newRow("sources") << u"lb_Source"_qs << QStringList{u"0:F"_qs, u"1:D"_qs};
    QTest::newRow("destinations take no file") << u"lb_Destination"_qs << QStringList{u"1:D"_qs};
    QTest::newRow("exclude masks") << u"lb_Exclude"_qs << QStringList{u"m:F"_qs, u"m:D"_qs};
    QTest::newRow("include masks") << u"lb_Include"_qs << QStringList{u"m:F"_qs, u"m:D"_qs};
    QTest::newRow("event list") << u"lb_AfterBackup"_qs << QStringList{};
    QTest::newRow("page list") << u"lb_Menu"_qs << QStringList{};
    QTest::newRow("no list") << u"b_OK"_qs << QStringList{};
}

void TestTaskEditor::drops()
{
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    const QString file = m_files.filePath(u"dropped file.txt"_qs);
    QFile(file).open(QIODevice::WriteOnly);
    const QString folder = m_files.filePath(u"dropped folder"_qs);
    QDir().mkpath(folder);
    auto form = OpenNew();
    QWidget *w = form->findChild<QWidget *>(target);
    QVERIFY2(w, qPrintable(u"no control %1"_qs.arg(target)));
    // The page that holds the target is brought to the front, as a widget on a hidden page has no
    // usable position. The OK button lies on no page, so the loop leaves the page alone.
    for (int i = 0; i < form->PageControl()->count(); ++i)
        if (form->PageControl()->widget(i)->isAncestorOf(w))
            form->ShowPage(i);
    // Positions are settled only once the window is on screen, and the drop point below depends on
    // them.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QMimeData mime;
    // Four addresses are dropped, but the missing path and the web address must be passed over, so
    // at most the file and the folder arrive.
    mime.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder),
                  QUrl::fromLocalFile(m_files.filePath(u"missing"_qs)), QUrl(u"https://example.net/x"_qs)});
    // The events are sent to the window, so the centre of the target is converted into the
    // window's coordinates.
    const QPointF at = w->mapTo(form.get(), QPoint(w->width() / 2, w->height() / 2));
    // The window takes the drop: the list under the pointer does not take it first.
    if (auto *list = qobject_cast<QListWidget *>(w)) {
        QVERIFY(!list->acceptDrops());
        QVERIFY(!list->viewport()->acceptDrops());
    }
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    // The window accepts the drag whatever lies under the pointer; what can be done with it is
    // decided on the drop.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    QStringList items;
    // For the mask rows the kind reads as 0, which does no harm: the result is compared only when
    // the target is the source or destination list.
    for (const QString &e : expected)
        items << location(e.section(u':', 0, 0).toInt(), e.endsWith(u'F') ? file : folder);
    const QString all = ToCommaText(items);
    TFilesPage *f = form->FilesPage();
    if (target.startsWith(u"lb_Include"_qs) || target.startsWith(u"lb_Exclude"_qs)) {
        // Filter lists take masks: a file as it is, a folder with every file in it.
        QCOMPARE(qobject_cast<QListWidget *>(w)->count(), 2);
        QCOMPARE(qobject_cast<QListWidget *>(w)->item(0)->text(), file);
        QCOMPARE(qobject_cast<QListWidget *>(w)->item(1)->text(), folder + u"/*.*"_qs);
    }
    if (auto *list = qobject_cast<QListWidget *>(w); list && target.startsWith(u"lb_After"_qs))
        QCOMPARE(list->count(), 0);
    QCOMPARE(f->Sources(), target == u"lb_Source"_qs ? all : QString());
    QCOMPARE(f->Destinations(), target == u"lb_Destination"_qs ? all : QString());
    // A name longer than any path the window takes is skipped.
    f->DropOnList(f->lb_Source, {u"/"_qs + QString(3000, u'a')});
    QCOMPARE(f->Sources(), target == u"lb_Source"_qs ? all : QString());
}

// Clicks the link on the files page while the system's opener is replaced by a script, then checks
// which folder was asked for and which error was shown.
void TestTaskEditor::fileManagerLink()
{
    // A stand-in handler first on PATH records what it was asked to open, then fails.
    QTemporaryDir bin;
    const QString log = bin.filePath(u"opened"_qs);
    QFile script(bin.filePath(u"xdg-open"_qs));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes its first argument to the log and ends with code 3; a non-zero code is how
    // xdg-open reports failure.
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\nexit 3\n").arg(log).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The rest of the path is kept behind the new folder, so other programs are still found.
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    auto form = OpenNew();
    form->ShowPage(1);
    QLabel *link = form->FilesPage()->l_Explorer;
    QTest::mouseClick(link, Qt::LeftButton);
    // The opener runs as a separate process, so the error box comes some time after the click; the
    // wait lasts up to 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_prompts->Records(TScriptedPrompts::InfoPrompt).size() == 1, 15000);
    qputenv("PATH", oldPath);
    QFile opened(log);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // The echo ends its output with a line break, which is trimmed before the comparison with the
    // home folder.
    QCOMPARE(QString::fromLocal8Bit(opened.readAll()).trimmed(), QDir::homePath());
    QCOMPARE(m_prompts->Records().first().Text, m_fx->Translator->ShellErrorMessage(31));
}

QTEST_MAIN(TestTaskEditor)
#include "tst_taskeditor.moc"
