/*
 * Keeps two lists of text entries that say what a backup includes and excludes. A row has no data
 * beyond its text: the icon is worked out from the text by RowIcon, which the shared list helpers
 * receive as a callback. Load and Seed fill the lists from comma text, Store and WriteLastUsed
 * write them back. One add menu serves both lists, so PrepareAddMenu has to record the target
 * before the menu opens, and the three click handlers read it afterwards.
 */
#include "task/TaskPage_Filters.h"

#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/Task.h"
#include "model/bmTranslator.h"
#include "task/LastUsedFile.h"
#include "task/TaskEditorParts.h"
#include "task/TaskPage_TextLists.h"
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

// The menu entries appear once although they serve both lists; despite their names they also add
// to the include list. The names match the object names set in the constructor.
const TControlSpec FiltersTable[] = {
    {"l_Include", TControlKind::Label, "183"},
    {"lb_Include", TControlKind::List, "", "", "Include masks"},
    {"b_IncludeAdd", TControlKind::Button, "184", "188"},
    {"b_IncludeEdit", TControlKind::Button, "185", "189"},
    {"b_IncludeDelete", TControlKind::Button, "186", "190"},
    {"l_Exclude", TControlKind::Label, "187"},
    {"lb_Exclude", TControlKind::List, "", "", "Exclude masks"},
    {"b_ExcludeAdd", TControlKind::Button, "184", "191"},
    {"b_ExcludeEdit", TControlKind::Button, "185", "192"},
    {"b_ExcludeDelete", TControlKind::Button, "186", "193"},
    {"m_ExcludeFile", TControlKind::MenuEntry, "230"},
    {"m_ExcludeDir", TControlKind::MenuEntry, "231"},
    {"m_ExcludeMask", TControlKind::MenuEntry, "232"},
};

// Seed and WriteLastUsed share these keys. Changing one makes the masks saved under the old key
// unreachable.
const QString IncludeKey = u"Include"_qs;
const QString ExcludeKey = u"Exclude"_qs;

QPushButton *NewButton(const char *name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel *NewLabel(const char *name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A folder entry: the folder followed by "*.*".
QString FolderMask(const QString &folder)
{
    // EntryImage recognises such an entry by cutting off the part after the last separator and
    // testing the folder that remains.
    return IncludeTrailingBackslash(folder) + u"*.*"_qs;
}

} // namespace

// Members are initialised in declaration order, so the menu has to be declared before the three
// actions that are added to it.
TFiltersPage::TFiltersPage(TTaskEditorState &state, QWidget *parent)
    : TTaskPage(state, parent)
    , l_Include(NewLabel("l_Include", this))
    , lb_Include(vw::task::NewTextList("lb_Include", state, this))
    , b_IncludeAdd(NewButton("b_IncludeAdd", this))
    , b_IncludeEdit(NewButton("b_IncludeEdit", this))
    , b_IncludeDelete(NewButton("b_IncludeDelete", this))
    , l_Exclude(NewLabel("l_Exclude", this))
    , lb_Exclude(vw::task::NewTextList("lb_Exclude", state, this))
    , b_ExcludeAdd(NewButton("b_ExcludeAdd", this))
    , b_ExcludeEdit(NewButton("b_ExcludeEdit", this))
    , b_ExcludeDelete(NewButton("b_ExcludeDelete", this))
    , pop_ExcludeIncludeAdd(new QMenu(this))
    , m_ExcludeFile(pop_ExcludeIncludeAdd->addAction(u"&File"_qs))
    , m_ExcludeDir(pop_ExcludeIncludeAdd->addAction(u"&Directory"_qs))
    , m_ExcludeMask(pop_ExcludeIncludeAdd->addAction(u"&Mask"_qs))
{
    setObjectName(u"tab_Special"_qs);
    pop_ExcludeIncludeAdd->setObjectName(u"pop_ExcludeIncludeAdd"_qs);
    m_ExcludeFile->setObjectName(u"m_ExcludeFile"_qs);
    m_ExcludeDir->setObjectName(u"m_ExcludeDir"_qs);
    m_ExcludeMask->setObjectName(u"m_ExcludeMask"_qs);
    l_Include->setBuddy(lb_Include);
    l_Exclude->setBuddy(lb_Exclude);

    // Each list with its label above and its buttons on the right.
    auto *grid = new QGridLayout(this);
    // The second list starts at row 2, which leaves rows 0 and 1 to the first one's label and
    // list. Only column 0 stretches, so extra width goes to the lists and not to the buttons.
    vw::task::PlaceTextList(grid, 0, l_Include, lb_Include, b_IncludeAdd, b_IncludeEdit, b_IncludeDelete);
    vw::task::PlaceTextList(grid, 2, l_Exclude, lb_Exclude, b_ExcludeAdd, b_ExcludeEdit, b_ExcludeDelete);
    grid->setColumnStretch(0, 1);

    // Runs after the object names are set, because the table refers to the controls by name.
    vw::ui::Translate(this, Table(), Forms::Texts());

    connect(b_IncludeAdd, &QPushButton::clicked, this, [this] { ShowAddMenu(lb_Include, b_IncludeAdd); });
    connect(b_ExcludeAdd, &QPushButton::clicked, this, [this] { ShowAddMenu(lb_Exclude, b_ExcludeAdd); });
    connect(b_IncludeEdit, &QPushButton::clicked, this, [this] { EditEntries(lb_Include); });
    connect(b_ExcludeEdit, &QPushButton::clicked, this, [this] { EditEntries(lb_Exclude); });
    connect(b_IncludeDelete, &QPushButton::clicked, this, [this] { DeleteEntries(lb_Include); });
    connect(b_ExcludeDelete, &QPushButton::clicked, this, [this] { DeleteEntries(lb_Exclude); });
    connect(lb_Include, &QListWidget::itemDoubleClicked, this, [this] { EditEntries(lb_Include); });
    connect(lb_Exclude, &QListWidget::itemDoubleClicked, this, [this] { EditEntries(lb_Exclude); });
    // Edit and delete follow the selection, so both lists report each change of it.
    connect(lb_Include, &QListWidget::itemSelectionChanged, this, &TFiltersPage::ApplyEnabling);
    connect(lb_Exclude, &QListWidget::itemSelectionChanged, this, &TFiltersPage::ApplyEnabling);
    connect(m_ExcludeFile, &QAction::triggered, this, &TFiltersPage::m_ExcludeFileClick);
    connect(m_ExcludeDir, &QAction::triggered, this, &TFiltersPage::m_ExcludeDirClick);
    connect(m_ExcludeMask, &QAction::triggered, this, &TFiltersPage::m_ExcludeMaskClick);
    ApplyEnabling();
}

std::span<const TControlSpec> TFiltersPage::Table()
{
    return FiltersTable;
}

// Looks at the file system as it is now, so the same text can give another icon once the file or
// folder appears or goes.
int TFiltersPage::EntryImage(const QString &entry)
{
    if (FileExists(entry))
        return vw::ui::imgEditorFile;
    const qsizetype cut = std::max(entry.lastIndexOf(u'/'), entry.lastIndexOf(u':'));
    if (cut >= 0 && DirectoryExists(entry.left(cut)))
        return vw::ui::imgEditorDir;
    return vw::ui::imgEditorOther;
}

QIcon TFiltersPage::RowIcon(const QString &entry) const
{
    return vw::task::EditorImage(m_state, EntryImage(entry));
}

// Used by the menu handlers and by drops, so added entries get their icon and the buttons are
// refreshed in one place.
void TFiltersPage::Append(TOwnerDrawList *list, const QString &entry)
{
    vw::task::AppendListText(list, entry, [this](const QString &t) { return RowIcon(t); });
    ApplyEnabling();
}

void TFiltersPage::Load(const TTask &task)
{
    const auto icon = [this](const QString &t) { return RowIcon(t); };
    vw::task::SetListTexts(lb_Include, FromCommaText(task.IncludeMasks), icon);
    vw::task::SetListTexts(lb_Exclude, FromCommaText(task.ExcludeMasks), icon);
    ApplyEnabling();
}

void TFiltersPage::Store(TTask &task) const
{
    task.IncludeMasks = ToCommaText(lb_Include->Texts());
    task.ExcludeMasks = ToCommaText(lb_Exclude->Texts());
}

void TFiltersPage::Seed(const TLastUsedFile &lastUsed)
{
    // The masks of the last task are taken over only when the user asked for it.
    const bool take = lastUsed.ReadAdvanced();
    const auto icon = [this](const QString &t) { return RowIcon(t); };
    // Without that wish the lists are given an empty set of texts instead of being left alone, so
    // no earlier masks remain on the page.
    vw::task::SetListTexts(lb_Include, take ? FromCommaText(lastUsed.Text(IncludeKey)) : QStringList(), icon);
    vw::task::SetListTexts(lb_Exclude, take ? FromCommaText(lastUsed.Text(ExcludeKey)) : QStringList(), icon);
    ApplyEnabling();
}

// Writes the masks whatever ReadAdvanced says; that choice is applied only on reading, in Seed.
void TFiltersPage::WriteLastUsed(TLastUsedFile &lastUsed) const
{
    lastUsed.SetText(IncludeKey, ToCommaText(lb_Include->Texts()));
    lastUsed.SetText(ExcludeKey, ToCommaText(lb_Exclude->Texts()));
}

void TFiltersPage::ApplyEnabling()
{
    vw::task::UpdateListButtons(lb_Include, b_IncludeEdit, b_IncludeDelete);
    vw::task::UpdateListButtons(lb_Exclude, b_ExcludeEdit, b_ExcludeDelete);
}

// Both lists take files as well as folders. True means that the widget belongs to this page, even
// if no name was added.
bool TFiltersPage::DropOnList(QWidget *list, const QStringList &names)
{
    auto *target = list == lb_Include ? lb_Include : list == lb_Exclude ? lb_Exclude : nullptr;
    if (!target)
        return false;
    for (const QString &name : names) {
        // Longer names never come from a file manager; a cut one could name something else.
        if (name.size() > 3000)
            continue;
        // Only the tests use the long form. A file is entered under its name as dropped, a folder
        // with the mask appended; names that do not exist are ignored.
        const QString path = LongPath(name);
        if (FileExists(path))
            Append(target, name);
        else if (DirectoryExists(path))
            Append(target, FolderMask(name));
    }
    return true;
}

// Must run before each showing of the menu. Until the first call the target is null and the click
// handlers return without doing anything.
QMenu *TFiltersPage::PrepareAddMenu(TOwnerDrawList *target)
{
    m_addTarget = target;
    return pop_ExcludeIncludeAdd;
}

// popup() does not wait for a choice, so the target stays in m_addTarget for the handler that runs
// later.
void TFiltersPage::ShowAddMenu(TOwnerDrawList *target, QPushButton *button)
{
    PrepareAddMenu(target)->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// The target is copied before the dialog opens, so the title and all chosen files belong to the
// same list whatever happens to m_addTarget meanwhile.
void TFiltersPage::m_ExcludeFileClick()
{
    TOwnerDrawList *target = m_addTarget;
    if (!target)
        return;
    const TTranslator &texts = Forms::Texts();
    TFileDialogW dialog;
    dialog.Title = target == lb_Include ? texts.Message(475) : texts.Message(32);
    dialog.Filter = texts.Message(27) + u" (*.*)|*.*"_qs;
    dialog.AllowMultiSelect = true;
    dialog.ResolveLinks = m_state.ResolveLinks;
    QStringList files;
    if (!FileDialogW(this, dialog, files))
        return;
    for (const QString &file : files)
        Append(target, vw::task::ConvertedPath(m_state, file));
}

void TFiltersPage::m_ExcludeDirClick()
{
    TOwnerDrawList *target = m_addTarget;
    if (!target)
        return;
    const TTranslator &texts = Forms::Texts();
    const QString title = target == lb_Include ? texts.Message(476) : texts.Message(31);
    QString folder = m_state.LastDirectory;
    if (!SelectDirW(title, QString(), folder, this, SelectDirOption::Default) || folder.isEmpty())
        return;
    // Remembered without the conversion or the mask, as it has to serve as a start folder again.
    // The sources of the files page use the same field.
    m_state.LastDirectory = folder;
    // Conversion comes first, since it is meant for the plain folder and not for a path ending in
    // a mask.
    Append(target, FolderMask(vw::task::ConvertedPath(m_state, folder)));
}

// The text is taken as typed, without ConvertedPath, because a mask need not be a path. Empty
// input adds nothing.
void TFiltersPage::m_ExcludeMaskClick()
{
    TOwnerDrawList *target = m_addTarget;
    if (!target)
        return;
    const TTranslator &texts = Forms::Texts();
    QString mask;
    if (AskInput(vw::task::EditorBoxCaption(), target == lb_Include ? texts.Message(29) : texts.Message(30), false, mask)
        && !mask.isEmpty())
        Append(target, mask);
}

// The icon callback is passed along because an edited text may now name a file, a folder or
// neither.
void TFiltersPage::EditEntries(TOwnerDrawList *list)
{
    vw::task::EditSelectedTexts(list, [this](const QString &t) { return RowIcon(t); });
    ApplyEnabling();
}

// The buttons are updated even if nothing was deleted, which does no harm: their state is derived
// afresh from the lists.
void TFiltersPage::DeleteEntries(TOwnerDrawList *list)
{
    vw::task::DeleteSelectedTexts(this, list);
    ApplyEnabling();
}
