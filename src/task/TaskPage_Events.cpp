/*
 * Edits two lists of events, one run before a backup and one after it. Each row is one event, held
 * as a comma text of three fields, and a whole list is again a comma text of its rows in the task
 * and in the last-used file. An Add button opens a shared menu after PrepareEventsMenu has noted
 * the list it was opened for, and the chosen entry asks for its details and appends a row through
 * AddEvent. The context menu works the same way with its own remembered list and moves the
 * selected rows. ApplyEnabling follows every change to bring the buttons up to date.
 */
#include "task/TaskPage_Events.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/Task.h"
#include "model/bmTranslator.h"
#include "task/LastUsedFile.h"
#include "task/TaskEditorParts.h"
#include "task/TaskPage_TextLists.h"
#include "ui/FeatureDialogs.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"
#include "ui/KesDialogsW.h"
#include "ui/OwnerDrawList.h"
#include "ui/interface_InputBox.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;
using vw::ui::TOwnerDrawList;

namespace {

// The first column must match the object names given in the constructor. Both lists share the
// button captions 184 to 186, and their second numbers differ.
const TControlSpec EventsTable[] = {
    {"l_Before", TControlKind::Label, "194"},
    {"lb_BeforeBackup", TControlKind::List, "", "", "Before backup events"},
    {"b_BeforeAdd", TControlKind::Button, "184", "196"},
    {"b_BeforeEdit", TControlKind::Button, "185", "195"},
    {"b_BeforeDelete", TControlKind::Button, "186", "198"},
    {"l_AfterBackup", TControlKind::Label, "199"},
    {"lb_AfterBackup", TControlKind::List, "", "", "After backup events"},
    {"b_AfterAdd", TControlKind::Button, "184", "200"},
    {"b_AfterEdit", TControlKind::Button, "185", "197"},
    {"b_AfterDelete", TControlKind::Button, "186", "201"},
    {"m_Pause", TControlKind::MenuEntry, "233"},
    {"m_Execute", TControlKind::MenuEntry, "234"},
    {"m_ExecuteAndWait", TControlKind::MenuEntry, "235"},
    {"m_CloseProgram", TControlKind::MenuEntry, "236"},
    {"m_StartService", TControlKind::MenuEntry, "237"},
    {"m_StopService", TControlKind::MenuEntry, "238"},
    {"m_Restart", TControlKind::MenuEntry, "239"},
    {"m_Shutdown", TControlKind::MenuEntry, "240"},
    {"m_Synchronize", TControlKind::MenuEntry, "246"},
    // Not translated.
    {"m_Up", TControlKind::MenuEntry},
    {"m_Down", TControlKind::MenuEntry},
};

// Seed and WriteLastUsed must use the same keys, or saved events would not be found again.
const QString BeforeKey = u"Before backup"_qs;
const QString AfterKey = u"After backup"_qs;

// Creates the widget as a child of parent, which then owns it. T must have a constructor that
// takes just the parent.
template <class T> T *Named(const char *name, QWidget *parent)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The menu creates and owns the action, so the menu must exist first. Members are initialised in
// the order of their declaration in the class, so pop_Events and pop_MoveEvents have to be
// declared before their actions.
QAction *NamedAction(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

TEventsPage::TEventsPage(TTaskEditorState &state, QWidget *parent)
    : TTaskPage(state, parent)
    , l_Before(Named<QLabel>("l_Before", this))
    , lb_BeforeBackup(vw::task::NewTextList("lb_BeforeBackup", state, this))
    , b_BeforeAdd(Named<QPushButton>("b_BeforeAdd", this))
    , b_BeforeEdit(Named<QPushButton>("b_BeforeEdit", this))
    , b_BeforeDelete(Named<QPushButton>("b_BeforeDelete", this))
    , l_AfterBackup(Named<QLabel>("l_AfterBackup", this))
    , lb_AfterBackup(vw::task::NewTextList("lb_AfterBackup", state, this))
    , b_AfterAdd(Named<QPushButton>("b_AfterAdd", this))
    , b_AfterEdit(Named<QPushButton>("b_AfterEdit", this))
    , b_AfterDelete(Named<QPushButton>("b_AfterDelete", this))
    , pop_Events(Named<QMenu>("pop_Events", this))
    , m_Pause(NamedAction(pop_Events, "m_Pause", u"&Pause"_qs))
    , m_Execute(NamedAction(pop_Events, "m_Execute", u"&Execute"_qs))
    , m_ExecuteAndWait(NamedAction(pop_Events, "m_ExecuteAndWait", u"&Execute and wait"_qs))
    , m_CloseProgram(NamedAction(pop_Events, "m_CloseProgram", u"&Close program"_qs))
    , m_StartService(NamedAction(pop_Events, "m_StartService", u"&Start service"_qs))
    , m_StopService(NamedAction(pop_Events, "m_StopService", u"Stop service"_qs))
    , m_Restart(NamedAction(pop_Events, "m_Restart", u"&Restart computer"_qs))
    , m_Shutdown(NamedAction(pop_Events, "m_Shutdown", u"&Shutdown computer"_qs))
    , m_Synchronize(NamedAction(pop_Events, "m_Synchronize", u"&Synchronize"_qs))
    , pop_MoveEvents(Named<QMenu>("pop_MoveEvents", this))
    , m_Up(NamedAction(pop_MoveEvents, "m_Up", u"Move &up"_qs))
    , m_Down(NamedAction(pop_MoveEvents, "m_Down", u"Move &down"_qs))
{
    setObjectName(u"tab_Events"_qs);
    l_Before->setBuddy(lb_BeforeBackup);
    l_AfterBackup->setBuddy(lb_AfterBackup);

    auto *grid = new QGridLayout(this);
    vw::task::PlaceTextList(grid, 0, l_Before, lb_BeforeBackup, b_BeforeAdd, b_BeforeEdit, b_BeforeDelete);
    vw::task::PlaceTextList(grid, 2, l_AfterBackup, lb_AfterBackup, b_AfterAdd, b_AfterEdit, b_AfterDelete);
    grid->setColumnStretch(0, 1);

    vw::ui::Translate(this, Table(), Forms::Texts());

    for (TOwnerDrawList *list : {lb_BeforeBackup, lb_AfterBackup}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &pos) {
            // The position of the signal is relative to the viewport, so it is mapped from there
            // and not from the list's frame.
            PrepareMoveMenu(list)->popup(list->viewport()->mapToGlobal(pos));
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list] { EditEntries(list); });
        connect(list, &QListWidget::itemSelectionChanged, this, &TEventsPage::ApplyEnabling);
    }
    connect(b_BeforeAdd, &QPushButton::clicked, this, [this] { ShowEventsMenu(lb_BeforeBackup, b_BeforeAdd); });
    connect(b_AfterAdd, &QPushButton::clicked, this, [this] { ShowEventsMenu(lb_AfterBackup, b_AfterAdd); });
    connect(b_BeforeEdit, &QPushButton::clicked, this, [this] { EditEntries(lb_BeforeBackup); });
    connect(b_AfterEdit, &QPushButton::clicked, this, [this] { EditEntries(lb_AfterBackup); });
    connect(b_BeforeDelete, &QPushButton::clicked, this, [this] { DeleteEntries(lb_BeforeBackup); });
    connect(b_AfterDelete, &QPushButton::clicked, this, [this] { DeleteEntries(lb_AfterBackup); });
    connect(m_Pause, &QAction::triggered, this, &TEventsPage::m_PauseClick);
    // Execute, service and shutdown entries come in pairs that share a slot. The slot tells them
    // apart by sender(), so it has to be reached through these connections; a direct call would be
    // taken as plain execute, stop service or shutdown.
    connect(m_Execute, &QAction::triggered, this, &TEventsPage::m_ExecuteClick);
    connect(m_ExecuteAndWait, &QAction::triggered, this, &TEventsPage::m_ExecuteClick);
    connect(m_CloseProgram, &QAction::triggered, this, &TEventsPage::m_CloseProgramClick);
    connect(m_StartService, &QAction::triggered, this, &TEventsPage::m_ServiceClick);
    connect(m_StopService, &QAction::triggered, this, &TEventsPage::m_ServiceClick);
    connect(m_Restart, &QAction::triggered, this, &TEventsPage::m_ShutdownClick);
    connect(m_Shutdown, &QAction::triggered, this, &TEventsPage::m_ShutdownClick);
    connect(m_Synchronize, &QAction::triggered, this, &TEventsPage::m_SynchronizeClick);
    connect(m_Up, &QAction::triggered, this, &TEventsPage::m_UpClick);
    connect(m_Down, &QAction::triggered, this, &TEventsPage::m_DownClick);
    m_Synchronize->setVisible(false);
    // Gives the Edit and Delete buttons their state for the still empty lists.
    ApplyEnabling();
}

std::span<const TControlSpec> TEventsPage::Table()
{
    return EventsTable;
}

namespace {

// Returns a function that ignores the row's text and gives every event the same image. It holds
// state by reference, so state must outlive it.
vw::task::TRowIcon EventIcon(const TTaskEditorState &state)
{
    return [&state](const QString &) { return vw::task::EditorImage(state, vw::ui::imgEditorEvent); };
}

} // namespace

// Splits one level of comma text, so that each row keeps its three fields as a single text. Store
// joins the rows again in the same way.
void TEventsPage::Load(const TTask &task)
{
    vw::task::SetListTexts(lb_BeforeBackup, FromCommaText(task.BeforeBackupEvents), EventIcon(m_state));
    vw::task::SetListTexts(lb_AfterBackup, FromCommaText(task.AfterBackupEvents), EventIcon(m_state));
    ApplyEnabling();
}

void TEventsPage::Store(TTask &task) const
{
    task.BeforeBackupEvents = ToCommaText(lb_BeforeBackup->Texts());
    task.AfterBackupEvents = ToCommaText(lb_AfterBackup->Texts());
}

void TEventsPage::Seed(const TLastUsedFile &lastUsed)
{
    // The events of the last task are taken over only when the user asked for it.
    const bool take = lastUsed.ReadAdvanced();
    // Without the user's consent the lists are emptied rather than left as they were.
    vw::task::SetListTexts(lb_BeforeBackup, take ? FromCommaText(lastUsed.Text(BeforeKey)) : QStringList(),
                           EventIcon(m_state));
    vw::task::SetListTexts(lb_AfterBackup, take ? FromCommaText(lastUsed.Text(AfterKey)) : QStringList(),
                           EventIcon(m_state));
    ApplyEnabling();
}

// Writes the events whatever ReadAdvanced says; Seed alone decides whether they are used.
void TEventsPage::WriteLastUsed(TLastUsedFile &lastUsed) const
{
    lastUsed.SetText(BeforeKey, ToCommaText(lb_BeforeBackup->Texts()));
    lastUsed.SetText(AfterKey, ToCommaText(lb_AfterBackup->Texts()));
}

// The Add buttons are not touched, since adding does not depend on a selection.
void TEventsPage::ApplyEnabling()
{
    vw::task::UpdateListButtons(lb_BeforeBackup, b_BeforeEdit, b_BeforeDelete);
    vw::task::UpdateListButtons(lb_AfterBackup, b_AfterEdit, b_AfterDelete);
}

// Must run before the menu opens. The menu's slots do not know which button was pressed and rely
// on m_addTarget. Restart and shutdown are offered for the list after the backup and hidden for
// the one before it.
QMenu *TEventsPage::PrepareEventsMenu(TOwnerDrawList *target)
{
    m_addTarget = target;
    const bool after = target == lb_AfterBackup;
    m_Synchronize->setVisible(false);
    m_Restart->setVisible(after);
    m_Shutdown->setVisible(after);
    return pop_Events;
}

void TEventsPage::ShowEventsMenu(TOwnerDrawList *target, QPushButton *button)
{
    // popup returns at once, and the chosen entry arrives later through its slot. The menu opens
    // at the lower left corner of the button: for a button 25 pixels high at 100, 200 on the
    // screen, that is 100, 225.
    PrepareEventsMenu(target)->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Builds a row of exactly three fields, with empty texts for those an event does not use. The
// keyword is stored in the task, so changing one would no longer match events already saved.
// Without a target list nothing is added.
void TEventsPage::AddEvent(const QString &keyword, const QString &first, const QString &second)
{
    if (!m_addTarget)
        return;
    vw::task::AppendListText(m_addTarget, ToCommaText({keyword, first, second}), EventIcon(m_state));
    ApplyEnabling();
}

void TEventsPage::m_PauseClick()
{
    const TTranslator &texts = Forms::Texts();
    QString seconds;
    if (!AskInput(texts.Message(35), texts.Message(36), false, seconds))
        return;
    // The typed text goes through an integer and back, so the row holds a plain number, with 0 as
    // the fallback. An entry of 30 gives the fields PAUSE, 30 and an empty one.
    AddEvent(u"PAUSE"_qs, QString::number(TextToIntDef(seconds, 0)), QString());
}

void TEventsPage::m_ExecuteClick()
{
    // Read first, while the call from the menu entry is the current one and before any dialog
    // opens.
    const bool wait = sender() == m_ExecuteAndWait;
    const TTranslator &texts = Forms::Texts();
    TFileDialogW dialog;
    dialog.Title = texts.Message(37);
    // Programs here carry no extension: no default one is added to a typed name.
    dialog.Filter = texts.Message(38) + u" (*)|*|"_qs + texts.Message(27) + u" (*.*)|*.*"_qs;
    dialog.ResolveLinks = m_state.ResolveLinks;
    QStringList files;
    if (!FileDialogW(this, dialog, files) || files.isEmpty())
        return;
    QString parameters;
    // Cancelling here drops only the parameters and the event is still added, whereas cancelling
    // the file dialog adds nothing.
    if (!AskInput(vw::task::EditorBoxCaption(), texts.Message(39), false, parameters))
        parameters.clear();
    AddEvent(wait ? u"EXECUTEANDWAIT"_qs : u"EXECUTE"_qs, files.first(), parameters);
    if (wait)
        InfoBoxW(this, texts.Message(40), vw::task::EditorBoxCaption());
}

void TEventsPage::m_CloseProgramClick()
{
    const TTranslator &texts = Forms::Texts();
    QString window;
    if (!AskInput(texts.Message(35), texts.Message(41), false, window))
        return;
    // Any answer but Yes counts as no force. The answer is the last of the three fields here,
    // after the window text, while m_ShutdownClick puts it directly after the keyword.
    const bool force = QuestionBoxW(this, texts.Message(42), vw::task::EditorBoxCaption()) == KesBox::IdYes;
    AddEvent(u"CLOSE"_qs, window, BoolToText(force));
}

void TEventsPage::m_ServiceClick()
{
    const bool start = sender() == m_StartService;
    const auto &pick = vw::ui::FeatureDialogs().PickService;
    QString name;
    // The dialog is an optional hook. If none is set, it is cancelled or the name is empty, no
    // event is added.
    if (!pick || !pick(this, start, name) || name.isEmpty())
        return;
    // Stopping needs no parameters. Starting asks for them, and a cancelled box still adds the
    // event without any.
    if (!start) {
        AddEvent(u"STOP_SERVICE"_qs, name, QString());
        return;
    }
    const TTranslator &texts = Forms::Texts();
    QString parameters;
    if (!AskInput(texts.Message(35), texts.Message(39), false, parameters))
        parameters.clear();
    AddEvent(u"START_SERVICE"_qs, name, parameters);
}

void TEventsPage::m_ShutdownClick()
{
    const bool restart = sender() == m_Restart;
    // The question settles the force field and is no way to back out: after No the event is added
    // as well.
    const bool force = QuestionBoxW(this, Forms::Texts().Message(42), vw::task::EditorBoxCaption()) == KesBox::IdYes;
    AddEvent(restart ? u"RESTART"_qs : u"SHUTDOWN"_qs, BoolToText(force), QString());
}

void TEventsPage::m_SynchronizeClick()
{
    AddEvent(u"SYNCHRONIZE"_qs, QString(), QString());
}

// Remembers the list for m_UpClick and m_DownClick and relies on SelectedRows being in ascending
// order. With rows 1 and 3 of four selected, Up is enabled because the first is not 0, and Down is
// disabled because the last is already row 3.
QMenu *TEventsPage::PrepareMoveMenu(TOwnerDrawList *target)
{
    m_moveTarget = target;
    const QList<int> rows = target->SelectedRows();
    const int last = target->count() - 1;
    m_Up->setEnabled(!rows.isEmpty() && rows.first() != 0);
    m_Down->setEnabled(!rows.isEmpty() && rows.last() != last);
    return pop_MoveEvents;
}

namespace {

// Exchanges the texts of two rows; the selection marks go with the texts.
void ExchangeRows(TOwnerDrawList *list, int a, int b)
{
    QListWidgetItem *x = list->item(a);
    QListWidgetItem *y = list->item(b);
    const QString text = x->text();
    x->setText(y->text());
    y->setText(text);
    const bool selected = x->isSelected();
    x->setSelected(y->isSelected());
    y->setSelected(selected);
}

} // namespace

void TEventsPage::m_UpClick()
{
    TOwnerDrawList *list = m_moveTarget;
    if (!list)
        return;
    // Goes from top to bottom so that each row moves once. With B and C selected in A B C D, the
    // steps give B A C D and then B C A D. In the other direction a moved row would be met again
    // and carried to the top. Row 0 has nothing above it, and PrepareMoveMenu disables Up while it
    // is selected.
    for (int i = 1; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            ExchangeRows(list, i, i - 1);
    ApplyEnabling();
}

void TEventsPage::m_DownClick()
{
    TOwnerDrawList *list = m_moveTarget;
    if (!list)
        return;
    // The mirror of moving up, from the bottom so that no row is moved twice. With B and C
    // selected in A B C D, the steps give A B D C and then A D B C. It starts at the last row but
    // one, and with fewer than two rows the loop does not run.
    for (int i = list->count() - 2; i >= 0; --i)
        if (list->item(i)->isSelected())
            ExchangeRows(list, i, i + 1);
    ApplyEnabling();
}

// Reached by a double click as well as by the Edit buttons; both act on the selected rows.
void TEventsPage::EditEntries(TOwnerDrawList *list)
{
    vw::task::EditSelectedTexts(list, EventIcon(m_state));
    ApplyEnabling();
}

void TEventsPage::DeleteEntries(TOwnerDrawList *list)
{
    vw::task::DeleteSelectedTexts(this, list);
    ApplyEnabling();
}
