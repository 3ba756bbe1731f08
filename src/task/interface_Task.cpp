#include "task/interface_Task.h"

#include "model/Conversions.h"
#include "model/EngineChoices.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "task/LastUsedFile.h"
#include "task/TaskEditorParts.h"
#include "task/TaskPage_Advanced.h"
#include "task/TaskPage_Archive.h"
#include "task/TaskPage_Events.h"
#include "task/TaskPage_Files.h"
#include "task/TaskPage_Filters.h"
#include "task/TaskPage_General.h"
#include "task/TaskPage_Schedule.h"
#include "ui/FormEnvironment.h"
#include "ui/KesDialogsW.h"
#include "ui/Images.h"
#include "ui/OwnerDrawList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QUrl>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;
using vw::ui::TValidationFailure;

namespace {

// Only the window's own two buttons are here; each page supplies the table of its controls through
// Controls().
const TControlSpec FormControls[] = {
    {"b_OK", TControlKind::Button, "B_OK"},
    {"b_Cancel", TControlKind::Button, "B_CANCEL"},
};

// Client area of the window when its font leaves room for it.
constexpr int FormWidth = 594;
constexpr int FormHeight = 462;

} // namespace

std::span<const TControlSpec> Tform_Task::Table()
{
    return FormControls;
}

Tform_Task::Tform_Task(TTaskList &tasks, QWidget *parent)
    : TPagedDialog("pc_Task", 24, 24, parent), m_tasks(tasks)
{
    setObjectName(u"form_Task"_qs);
    const TTranslator &texts = Forms::Texts();
    // Without UI settings m_state keeps its default values. It is filled before the pages are made
    // because their constructors receive it.
    if (const TUISettings *ui = Forms::UISettings()) {
        m_state.ShowIcons = ui->ShowIconsInTabs;
        m_state.ConvertToUnc = ui->AutomaticallyConvertPathsToUNC;
        m_state.ResolveLinks = ui->DeferenceLinks;
    }
    m_state.Images = vw::ui::MakeEditorImages();
    SetShowIcons(m_state.ShowIcons);

    m_general = new TGeneralPage(m_state);
    m_files = new TFilesPage(m_state);
    m_schedule = new TSchedulePage(m_state);
    m_archive = new TArchivePage(m_state);
    m_filters = new TFiltersPage(m_state);
    m_events = new TEventsPage(m_state);
    m_advanced = new TAdvancedPage(m_state);
    // This order must match TPageIndex, the names and titles below and the editor images: one
    // index walks them all, and Validate uses the same index to say which page a failure belongs
    // to.
    m_pages = {m_general, m_files, m_schedule, m_archive, m_filters, m_events, m_advanced};
    const char *names[] = {"tab_General", "tab_Files",  "tab_Sechedule", "tab_Archive",
                           "tab_Special", "tab_Events", "tab_Advanced"};
    const int titles[] = {78, 79, 80, 81, 82, 83, 217};
    for (int i = 0; i < PageCount; ++i) {
        AddPage(m_pages[i], names[i], texts.InterfaceText(titles[i]), m_state.Images.value(i));
        vw::ui::Translate(m_pages[i], m_pages[i]->Controls(), texts);
    }
    vw::ui::Translate(this, Table(), texts);
    // These two are the General page's own widgets under a second name, so the opener can set and
    // read them without knowing the page.
    l_Id = m_general->l_Id;
    e_Name = m_general->e_Name;
    connect(m_general, &TGeneralPage::NameChanged, this, &Tform_Task::UpdateTitle);

    Forms::ApplySettings(this);
    setSizeGripEnabled(false);
    // The window keeps its size unless its font needs more room.
    const QSize needed = minimumSizeHint().expandedTo(QSize(FormWidth, FormHeight));
    // Width and height are taken separately: a minimum hint of 640 by 400 gives a window of 640 by
    // 462.
    resize(needed);
    ShowPage(0);
    UpdateTitle();
    setAcceptDrops(true);
}

Tform_Task::~Tform_Task() = default;

// The text is only kept here. FirstShow passes it to the Files page for a new task and ignores it
// for an existing one, so it must be set before the window is shown.
void Tform_Task::SetInitialSources(const QString &commaText)
{
    m_initialSources = commaText;
}

QString Tform_Task::SettingsFolder() const
{
    // A list that is really a TSettings knows its folder. For another list the folder is built
    // from the program folder: "C:/App" gives "C:/App/Settings/", and an empty program folder
    // gives the relative "Settings/".
    if (const auto *settings = dynamic_cast<const TSettings *>(&m_tasks))
        return settings->SettingsFolder();
    QString program = m_tasks.ProgramFolder();
    if (!program.isEmpty() && !program.endsWith(u'/'))
        program += u'/';
    return program + u"Settings/"_qs;
}

void Tform_Task::FirstShow()
{
    const bool advanced = Forms::UISettings() && Forms::UISettings()->SaveAdvancedSettings;
    m_lastUsedPath = TLastUsedFile::PathFor(SettingsFolder(), UserName());
    TLastUsedFile lastUsed(m_lastUsedPath, advanced);

    // The opener must have set l_Id by now, as this decides the mode for the rest of the window's
    // life.
    if (!l_Id->text().isEmpty()) {
        m_newTask = false;
        TTask task;
        // The pages load from a copy, so cancelling leaves the task in the list as it was.
        m_tasks.CopyTask(l_Id->text(), task);
        for (TTaskPage *page : m_pages)
            page->Load(task);
        // The task supplies the page values here, so only the FTP and directory memory is taken
        // from the last-used file.
        if (lastUsed.Read()) {
            m_state.LastFtp = lastUsed.Text(u"Last used FTP"_qs);
            m_state.LastDirectory = lastUsed.Text(u"Last used directory"_qs);
        }
    } else {
        m_newTask = true;
        // Counts up until the name is free: with the names for 1 and 2 taken, the new task gets
        // the one for 3. The text of message 25 has to contain the number, or the loop would keep
        // testing the same name.
        int counter = 1;
        QString name = FormatMessage(Forms::Texts(), 25, counter);
        while (m_tasks.FindTaskByName(name) >= 0)
            name = FormatMessage(Forms::Texts(), 25, ++counter);
        // From here on l_Id is filled for a new task too, so later code has to ask m_newTask and
        // not the label.
        l_Id->setText(NewID());
        lastUsed.Read(); // a missing file leaves every key empty: each control takes its default
        for (TTaskPage *page : m_pages)
            page->Seed(lastUsed);
        m_state.LastFtp = lastUsed.Text(u"Last used FTP"_qs);
        m_state.LastDirectory = lastUsed.Text(u"Last used directory"_qs);
        // The name and sources come after Seed, so they replace whatever seeding put in those
        // controls.
        e_Name->setText(name);
        m_files->SetSources(m_initialSources);
    }
    UpdateTitle();
    ApplyEnabling();
    // Done last, when the lists have their contents; lists that are not owner-drawn are passed
    // over.
    for (QListWidget *list : findChildren<QListWidget *>())
        if (auto *owner = qobject_cast<vw::ui::TOwnerDrawList *>(list))
            owner->UpdateScrollExtent();
}

void Tform_Task::UpdateTitle()
{
    m_general->l_Name->setText(e_Name->text());
    setWindowTitle(FormatMessage(Forms::Texts(), 24, e_Name->text()));
}

void Tform_Task::ApplyEnabling()
{
    for (TTaskPage *page : m_pages)
        page->ApplyEnabling();
}

std::optional<TValidationFailure> Tform_Task::Validate()
{
    const TTranslator &texts = Forms::Texts();
    const QString name = e_Name->text();

    if (name.trimmed().isEmpty())
        return TValidationFailure{texts.Message(69), pgGeneral, e_Name};
    // "a/p" and "am/pm" are date-time parts, but a name also becomes a file name.
    if (!IsValidDateTimeFormat(name) || name.contains(u'/') || name.contains(u'\\'))
        return TValidationFailure{texts.Message(71), pgGeneral, e_Name};
    QString foundId;
    if (m_tasks.FindTaskByName(name, &foundId) >= 0 && (m_newTask || foundId != l_Id->text()))
        return TValidationFailure{texts.Message(70), pgGeneral, e_Name};

    // Each page checks its own controls, in this order.
    if (auto failure = m_general->ValidateCopies())
        return failure;
    if (auto failure = m_files->ValidateLists(m_general->rb_Dummy->isChecked()))
        return failure;
    if (auto failure = m_schedule->Validate())
        return failure;
    if (auto failure = m_archive->ValidateSplitAndPasswords())
        return failure;
    if (auto failure = m_advanced->ValidateImpersonation())
        return failure;
    if (auto failure = m_archive->ValidateKey())
        return failure;
    m_advanced->FixDomain();
    return std::nullopt;
}

void Tform_Task::Store()
{
    // The last-used file first: a new task then starts from this one.
    TLastUsedFile lastUsed(m_lastUsedPath.isEmpty() ? TLastUsedFile::PathFor(SettingsFolder(), UserName())
                                                    : m_lastUsedPath);
    for (TTaskPage *page : m_pages)
        page->WriteLastUsed(lastUsed);
    lastUsed.SetText(u"Last used FTP"_qs, m_state.LastFtp);
    lastUsed.SetText(u"Last used directory"_qs, m_state.LastDirectory);
    m_lastUsedError.clear();
    // A failure without a text of its own is reported as the file's path, because an empty error
    // means success to the opener. A failed write does not stop the task from being stored.
    if (!lastUsed.Write(m_tasks.ProgramFolder(), &m_lastUsedError) && m_lastUsedError.isEmpty())
        m_lastUsedError = lastUsed.Path();

    // The task starts from its defaults and not from the edited one, so a field that no page
    // stores ends up with its default value.
    auto task = std::make_unique<TTask>();
    for (TTaskPage *page : m_pages)
        page->Store(*task);
    task->ID = l_Id->text();
    // Must be worked out before the move below, which leaves this pointer null.
    const QString notice = UnsupportedChoicesNotice(*task);
    if (m_newTask) {
        m_tasks.AddTask(std::move(task));
        m_taskStored = true;
    } else {
        m_taskStored = m_tasks.UpdateTask(task->ID, *task);
    }
    // Shown only when the task really went into the list; an update whose ID was not found stays
    // silent here and is left to TaskStored().
    if (m_taskStored && !notice.isEmpty())
        InfoBoxW(this, notice, vw::task::EditorBoxCaption());
}

// Builds a heading with the task's name and then one bullet line for each unsupported choice. A
// group text "Kind:" with the value text "A" becomes "Kind: A", followed by a dash and the
// outcome; a value text of 0 leaves just "Kind".
QString Tform_Task::UnsupportedChoicesNotice(const TTask &task)
{
    const std::vector<TUnsupportedUse> uses = UnsupportedChoicesOf(task);
    if (uses.empty())
        return {};
    const TTranslator &texts = Forms::Texts();
    QString text = FormatMessage(texts, 800, task.Name);
    for (const TUnsupportedUse &use : uses) {
        QString choice = texts.InterfaceText(use.choice->groupText);
        if (choice.endsWith(u':'))
            choice.chop(1);
        if (const int valueText = use.ValueText())
            choice += u": "_qs + texts.InterfaceText(valueText);
        QString outcome;
        // There is no default branch, so a fallback value added without a case here would give a
        // line with an empty outcome.
        switch (use.choice->fallback) {
        case TEngineFallback::ZipInstead: outcome = texts.Message(801); break;
        case TEngineFallback::NotBackedUp: outcome = texts.Message(802); break;
        case TEngineFallback::OneArchive: outcome = texts.Message(803); break;
        case TEngineFallback::EngineUser: outcome = texts.Message(804); break;
        }
        text += u"\n\u2022 "_qs + choice + u" \u2013 "_qs + outcome;
    }
    return text;
}

void Tform_Task::DropFiles(QWidget *target, const QStringList &names)
{
    if (!target || target == lb_Menu)
        return;
    // The pages are asked in index order, and the first whose DropOnList returns true ends the
    // search.
    for (TTaskPage *page : m_pages)
        if (page->DropOnList(target, names))
            return;
}

void Tform_Task::dragEnterEvent(QDragEnterEvent *event)
{
    // Anything carrying URLs is accepted over the whole window; which list gets it, and whether
    // the URLs are local files, is settled at the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Tform_Task::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Tform_Task::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    QStringList names;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    // The list under the pointer, found from the widget there (a list's viewport is its child).
    QWidget *under = childAt(event->position().toPoint());
    // Climbs until it meets a list, this window or null. Null happens when no child lies under the
    // pointer, and DropFiles returns at once for it.
    while (under && under != this && !qobject_cast<QListWidget *>(under))
        under = under->parentWidget();
    event->acceptProposedAction();
    if (!names.isEmpty() && under != this)
        DropFiles(under, names);
}
