#include "task/TaskPage_Files.h"

#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/Task.h"
#include "model/bmTranslator.h"
#include "platform/Processes.h"
#include "task/LastUsedFile.h"
#include "task/TaskEditorParts.h"
#include "ui/FeatureDialogs.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"
#include "ui/interface_InputBox.h"
#include "ui/KesDialogsW.h"
#include "ui/OwnerDrawList.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;
using vw::ui::TOwnerDrawList;

namespace {

// The names match the object names that the constructor gives its widgets and actions, so a
// renamed control has to change in both places. The two order buttons have an empty third field;
// their face is the arrow icon set in the constructor.
const TControlSpec FilesControls[] = {
    {"l_Source", TControlKind::Label, "107"},
    {"l_Explorer", TControlKind::LinkLabel, "108"},
    {"lb_Source", TControlKind::List, "", "", "Source"},
    {"b_SourceAdd", TControlKind::Button, "109", "110"},
    {"b_SourceEdit", TControlKind::Button, "111", "112"},
    {"b_SourceDelete", TControlKind::Button, "113", "114"},
    {"b_SourceOrder", TControlKind::Button, "", "722"},
    {"l_Destination", TControlKind::Label, "115"},
    {"lb_Destination", TControlKind::List, "", "", "Destination"},
    {"b_DestinationAdd", TControlKind::Button, "109", "116"},
    {"b_DestinationEdit", TControlKind::Button, "111", "117"},
    {"b_DestinationDelete", TControlKind::Button, "113", "118"},
    {"b_DestinationOrder", TControlKind::Button, "", "722"},
    {"m_SDFile", TControlKind::MenuEntry, "230"},
    {"m_SDDirectory", TControlKind::MenuEntry, "231"},
    {"m_SDFTP", TControlKind::MenuEntry, "247"},
    {"m_SDManually", TControlKind::MenuEntry, "248"},
    {"m_ByType", TControlKind::MenuEntry, "723"},
    {"m_Alpha", TControlKind::MenuEntry, "724"},
};

// Hands back the pointer with its own type, so a widget can be created and named inside a member
// initializer.
template <class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The menu owns the new action and shows its entries in the order of these calls. The text starts
// empty.
QAction *namedAction(QMenu *menu, const char *name)
{
    QAction *a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Takes the values of TSDData::Kind. Kind 3 and numbers outside the range share the default image.
int imageOfKind(int kind)
{
    switch (kind) {
    case 0: return vw::ui::imgEditorFile;
    case 1: return vw::ui::imgEditorDir;
    case 2: return vw::ui::imgEditorFtp;
    default: return vw::ui::imgEditorOther;
    }
}

// Clicks on the "Drag'n'drop" link.
class TLinkClick : public QObject
{
public:
    // The parent owns the filter. Given the watched label as parent, the filter lives exactly as
    // long as the label does.
    TLinkClick(QObject *parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    // Acts on the release of the left button and consumes it, so the label never handles that
    // event itself. Other events go on to the base class and reach the label as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// Outside kind 2, Display equals Stored and Ftp stays at its default. For kind 2 the address is
// parsed first, because DisplayText works on the parsed parts. Changing Stored later does not
// update Display or Ftp; build a new TSDData instead, as EditEntries does.
TSDData::TSDData(int kind, const QString &text) : Kind(kind), Stored(text), Display(text)
{
    if (kind == 2) {
        Ftp.ParseAddress(text);
        Display = Ftp.DisplayText();
    }
}

// Uses Stored and not Display, since the display text of an FTP address leaves out its password
// and could not restore the entry.
QString TSDData::LocationItem() const
{
    return MakeLocationItem(Kind, Stored);
}

std::span<const TControlSpec> TFilesPage::Table()
{
    return FilesControls;
}

// Members are initialised in the order of their declaration, whatever the order here. Each menu
// must therefore stay declared ahead of its actions, which are added to it during initialisation.
TFilesPage::TFilesPage(TTaskEditorState &state, QWidget *parent)
    : TTaskPage(state, parent), l_Source(named(new QLabel(this), "l_Source")),
      l_Explorer(named(new QLabel(this), "l_Explorer")),
      lb_Source(named(new TOwnerDrawList(25, 24, true, this), "lb_Source")),
      b_SourceAdd(named(new QPushButton(this), "b_SourceAdd")),
      b_SourceEdit(named(new QPushButton(this), "b_SourceEdit")),
      b_SourceDelete(named(new QPushButton(this), "b_SourceDelete")),
      b_SourceOrder(named(new QPushButton(this), "b_SourceOrder")),
      l_Destination(named(new QLabel(this), "l_Destination")),
      lb_Destination(named(new TOwnerDrawList(25, 24, true, this), "lb_Destination")),
      b_DestinationAdd(named(new QPushButton(this), "b_DestinationAdd")),
      b_DestinationEdit(named(new QPushButton(this), "b_DestinationEdit")),
      b_DestinationDelete(named(new QPushButton(this), "b_DestinationDelete")),
      b_DestinationOrder(named(new QPushButton(this), "b_DestinationOrder")),
      pop_SourceDestination(named(new QMenu(this), "pop_SourceDestination")),
      m_SDFile(namedAction(pop_SourceDestination, "m_SDFile")),
      m_SDDirectory(namedAction(pop_SourceDestination, "m_SDDirectory")),
      m_SDFTP(namedAction(pop_SourceDestination, "m_SDFTP")),
      m_SDManually(namedAction(pop_SourceDestination, "m_SDManually")), pop_Order(named(new QMenu(this), "pop_Order")),
      m_ByType(namedAction(pop_Order, "m_ByType")), m_Alpha(namedAction(pop_Order, "m_Alpha"))
{
    QFont link = l_Explorer->font();
    link.setUnderline(true);
    l_Explorer->setFont(link);
    l_Explorer->setStyleSheet(u"color: palette(link);"_qs);
    l_Explorer->setCursor(Qt::PointingHandCursor);
    l_Explorer->setAlignment(Qt::AlignHCenter);
    l_Explorer->installEventFilter(new TLinkClick(l_Explorer, [this] { OpenFileManager(); }));

    // The icon setting is read once, here; a later change of m_state.ShowIcons does not reach
    // these lists through this page.
    for (TOwnerDrawList *list : {lb_Source, lb_Destination})
        list->SetShowIcons(m_state.ShowIcons);
    const QIcon orderIcon = style()->standardIcon(QStyle::SP_ArrowDown);
    b_SourceOrder->setIcon(orderIcon);
    b_DestinationOrder->setIcon(orderIcon);

    // The column layout has no parent yet; the addLayout call that receives it takes ownership.
    // The stretch at the end keeps the buttons at the top when the list grows.
    auto column = [](std::initializer_list<QPushButton *> buttons) {
        auto *c = new QVBoxLayout;
        for (QPushButton *b : buttons)
            c->addWidget(b);
        c->addStretch(1);
        return c;
    };
    auto *sources = new QHBoxLayout;
    sources->addWidget(lb_Source, 1);
    sources->addLayout(column({b_SourceAdd, b_SourceEdit, b_SourceDelete, b_SourceOrder}));
    auto *destinations = new QHBoxLayout;
    destinations->addWidget(lb_Destination, 1);
    destinations->addLayout(column({b_DestinationAdd, b_DestinationEdit, b_DestinationDelete, b_DestinationOrder}));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(l_Explorer);
    page->addWidget(l_Source);
    page->addLayout(sources, 1);
    page->addWidget(l_Destination);
    page->addLayout(destinations, 1);

    connect(b_SourceAdd, &QPushButton::clicked, this, [this] { OpenAddMenu(ltSources); });
    connect(b_DestinationAdd, &QPushButton::clicked, this, [this] { OpenAddMenu(ltDestinations); });
    connect(b_SourceEdit, &QPushButton::clicked, this, [this] { EditEntries(ltSources); });
    connect(b_DestinationEdit, &QPushButton::clicked, this, [this] { EditEntries(ltDestinations); });
    connect(b_SourceDelete, &QPushButton::clicked, this, [this] { DeleteEntries(ltSources); });
    connect(b_DestinationDelete, &QPushButton::clicked, this, [this] { DeleteEntries(ltDestinations); });
    connect(b_SourceOrder, &QPushButton::clicked, this, [this] { OpenOrderMenu(ltSources); });
    connect(b_DestinationOrder, &QPushButton::clicked, this, [this] { OpenOrderMenu(ltDestinations); });
    connect(m_SDFile, &QAction::triggered, this, &TFilesPage::AddFile);
    connect(m_SDDirectory, &QAction::triggered, this, &TFilesPage::AddDirectory);
    connect(m_SDFTP, &QAction::triggered, this, &TFilesPage::AddFtp);
    connect(m_SDManually, &QAction::triggered, this, &TFilesPage::AddManually);
    // m_target is read when the entry is chosen, not when the connection is made. That lets one
    // action serve both lists.
    connect(m_ByType, &QAction::triggered, this, [this] { OrderByType(m_target); });
    connect(m_Alpha, &QAction::triggered, this, [this] { OrderAlphabetically(m_target); });
    // The clicked item is not passed on: EditEntries works on the selected rows, so with several
    // selected a double click edits them all in turn.
    connect(lb_Source, &QListWidget::itemDoubleClicked, this, [this] { EditEntries(ltSources); });
    connect(lb_Destination, &QListWidget::itemDoubleClicked, this, [this] { EditEntries(ltDestinations); });
    connect(lb_Source, &QListWidget::itemSelectionChanged, this, &TFilesPage::ApplyEnabling);
    connect(lb_Destination, &QListWidget::itemSelectionChanged, this, &TFilesPage::ApplyEnabling);
    // Both lists are still empty, so this first call disables the edit, delete and order buttons.
    ApplyEnabling();
}

TOwnerDrawList *TFilesPage::List(TListTarget target) const
{
    return target == ltSources ? lb_Source : lb_Destination;
}

// A null item, or one without data, gives a default TSDData: kind 3 with empty texts. Callers get
// a copy, so changes must go back through SetEntry.
TSDData TFilesPage::DataOf(const QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).value<TSDData>() : TSDData();
}

// The one place that writes data, text and icon together. Setting any of them elsewhere would let
// the row disagree with what is saved.
void TFilesPage::SetEntry(QListWidgetItem *item, const TSDData &data)
{
    item->setData(Qt::UserRole, QVariant::fromValue(data));
    item->setText(data.Display);
    item->setIcon(m_state.Images.value(imageOfKind(data.Kind)));
}

// Constructing the item with the list as parent puts it at the end and gives the list ownership.
// Equal entries are not filtered out.
void TFilesPage::AppendEntry(TListTarget target, int kind, const QString &text)
{
    auto *item = new QListWidgetItem(List(target));
    SetEntry(item, TSDData(kind, text));
    ListChanged(target);
}

// The order button depends on the number of rows, and adding a row need not change the selection.
// The selection signal alone would leave that button out of date, hence the explicit call.
void TFilesPage::ListChanged(TListTarget target)
{
    List(target)->UpdateScrollExtent();
    ApplyEnabling();
}

// Parses all items before the list is touched. The start values make an entry a folder with empty
// text if ParseLocationItem leaves them unchanged.
void TFilesPage::FillList(TListTarget target, const QString &commaText)
{
    QList<TSDData> entries;
    for (const QString &item : FromCommaText(commaText)) {
        int kind = 1;
        QString text;
        ParseLocationItem(item, kind, text);
        entries << TSDData(kind, text);
    }
    Refill(target, entries);
}

// The entries must be copies and not refer to data inside the list, because clear() deletes its
// items. Each one is built anew from Kind and Stored, which derives Display and Ftp again. The
// selection is lost, and ListChanged runs once for the whole list instead of once per row.
void TFilesPage::Refill(TListTarget target, const QList<TSDData> &entries)
{
    TOwnerDrawList *list = List(target);
    list->clear();
    for (const TSDData &e : entries)
        SetEntry(new QListWidgetItem(list), TSDData(e.Kind, e.Stored));
    ListChanged(target);
}

// The counterpart of FillList: reads the stored data row by row, so the order on screen is the
// order in the task.
QString TFilesPage::CommaTextOf(TListTarget target) const
{
    QStringList items;
    const TOwnerDrawList *list = List(target);
    for (int i = 0; i < list->count(); ++i)
        items << DataOf(list->item(i)).LocationItem();
    return ToCommaText(items);
}

void TFilesPage::SetSources(const QString &commaText)
{
    FillList(ltSources, commaText);
}

void TFilesPage::SetDestinations(const QString &commaText)
{
    FillList(ltDestinations, commaText);
}

QString TFilesPage::Sources() const
{
    return CommaTextOf(ltSources);
}

QString TFilesPage::Destinations() const
{
    return CommaTextOf(ltDestinations);
}

void TFilesPage::Load(const TTask &task)
{
    SetSources(task.Source);
    SetDestinations(task.Destination);
}

void TFilesPage::Store(TTask &task) const
{
    task.Source = Sources();
    task.Destination = Destinations();
}

void TFilesPage::Seed(const TLastUsedFile &lastUsed)
{
    SetDestinations(lastUsed.Text(u"Destination"_qs));
}

// Only the destinations are remembered, matching Seed, which reads back the same key.
void TFilesPage::WriteLastUsed(TLastUsedFile &lastUsed) const
{
    lastUsed.SetText(u"Destination"_qs, Destinations());
}

// Edit and delete need a selection, ordering only needs a row. Depends on nothing but the present
// state of the lists, so it can be called at any time.
void TFilesPage::ApplyEnabling()
{
    b_SourceEdit->setEnabled(!lb_Source->selectedItems().isEmpty());
    b_SourceDelete->setEnabled(!lb_Source->selectedItems().isEmpty());
    b_SourceOrder->setEnabled(lb_Source->count() > 0);
    b_DestinationEdit->setEnabled(!lb_Destination->selectedItems().isEmpty());
    b_DestinationDelete->setEnabled(!lb_Destination->selectedItems().isEmpty());
    b_DestinationOrder->setEnabled(lb_Destination->count() > 0);
}

void TFilesPage::SetListTarget(TListTarget target)
{
    m_target = target;
    // Files cannot be destinations.
    m_SDFile->setVisible(target == ltSources);
}

// popup() returns at once, before an entry is chosen. The target must therefore be set first and
// stay in m_target until the action runs.
void TFilesPage::OpenAddMenu(TListTarget target)
{
    SetListTarget(target);
    QPushButton *button = target == ltSources ? b_SourceAdd : b_DestinationAdd;
    pop_SourceDestination->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Sets m_target directly, as the order menu has no entry to hide. The file entry of the add menu
// keeps its old visibility until OpenAddMenu sets it again.
void TFilesPage::OpenOrderMenu(TListTarget target)
{
    m_target = target;
    QPushButton *button = target == ltSources ? b_SourceOrder : b_DestinationOrder;
    pop_Order->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// The hidden menu entry already keeps files out of the destinations; this check holds the same
// rule for direct calls. The chosen names get kind 0 without a look at KindOfPath.
void TFilesPage::AddFile()
{
    if (m_target != ltSources)
        return;
    const TTranslator &texts = Forms::Texts();
    TFileDialogW dialog;
    dialog.Mode = TFileDialogW::Open;
    dialog.Title = texts.Message(47);
    dialog.Filter = texts.Message(27) + u" (*.*)|*.*"_qs;
    dialog.AllowMultiSelect = true;
    dialog.ResolveLinks = m_state.ResolveLinks;
    QStringList files;
    if (!FileDialogW(this, dialog, files))
        return;
    for (const QString &file : files)
        AppendEntry(ltSources, 0, vw::task::ConvertedPath(m_state, file));
}

// Searches from the end and skips entries that are not folders. With folder D:/A, folder D:/B and
// an FTP address, row 2 is passed over and row 1 gives D:/B.
QString TFilesPage::LastDestinationFolder() const
{
    for (int i = lb_Destination->count() - 1; i >= 0; --i) {
        const TSDData data = DataOf(lb_Destination->item(i));
        if (data.Kind == 1)
            return data.Stored;
    }
    return QString();
}

void TFilesPage::AddDirectory()
{
    const TTranslator &texts = Forms::Texts();
    const bool sources = m_target == ltSources;
    // Sources start where the last one was picked, destinations at the task's last destination.
    QString folder = sources ? m_state.LastDirectory : LastDestinationFolder();
    const QString title = sources ? texts.Message(48) : texts.Message(50);
    if (!SelectDirW(title, QString(), folder, this, SelectDirOption::TypedPath) || folder.isEmpty())
        return;
    // The folder is remembered as picked, before ConvertedPath, so the next dialog starts from a
    // folder the dialog itself returned. Choosing a destination leaves this memory alone.
    if (sources)
        m_state.LastDirectory = folder;
    AppendEntry(m_target, 1, vw::task::ConvertedPath(m_state, folder));
}

// Does nothing when no FTP editor is registered. The dialog starts from the last address, which is
// replaced only after the user accepts.
void TFilesPage::AddFtp()
{
    const auto &edit = vw::ui::FeatureDialogs().EditFtpAddress;
    if (!edit)
        return;
    QString address = m_state.LastFtp;
    if (!edit(this, address))
        return;
    AppendEntry(m_target, 2, address);
    m_state.LastFtp = address;
}

void TFilesPage::AddManually()
{
    const TTranslator &texts = Forms::Texts();
    const bool sources = m_target == ltSources;
    QString text;
    if (!AskInput(sources ? texts.Message(49) : texts.Message(50), sources ? texts.Message(51) : texts.Message(52),
                  false, text)
        || text.isEmpty())
        return;
    // The kind comes from the typed text itself. Text of kind 3 is kept exactly as typed; other
    // kinds go through ConvertedPath like picked paths.
    const int kind = vw::task::KindOfPath(text);
    AppendEntry(m_target, kind, kind == 3 ? text : vw::task::ConvertedPath(m_state, text));
}

// Asks for each selected row in turn. Rows are changed in place and none is added or removed, so
// the row numbers fetched at the start stay valid throughout.
void TFilesPage::EditEntries(TListTarget target)
{
    TOwnerDrawList *list = List(target);
    const QString caption = vw::task::EditorBoxCaption();
    const QString prompt = Forms::Texts().Message(33);
    for (int row : list->SelectedRows()) {
        QListWidgetItem *item = list->item(row);
        TSDData data = DataOf(item);
        if (data.Kind == 2) {
            const auto &edit = vw::ui::FeatureDialogs().EditFtpAddress;
            // The dialog works on a copy, so a cancel leaves this entry untouched and moves on to
            // the next row.
            QString address = data.Stored;
            if (!edit || !edit(this, address))
                continue;
            // A new TSDData parses the address again; assigning Stored alone would leave the old
            // display text in the row.
            data = TSDData(2, address);
            m_state.LastFtp = address;
        } else {
            QString text = data.Stored;
            if (AskInput(caption, prompt, false, text))
                data.Stored = vw::task::KindOfPath(text) == 3 ? text : vw::task::ConvertedPath(m_state, text);
            // The kind follows what the text names now, also after a cancel.
            data = TSDData(vw::task::KindOfPath(data.Stored), data.Stored);
        }
        SetEntry(item, data);
    }
    ListChanged(target);
}

// One question covers the whole selection, and any answer but yes leaves the list as it is.
void TFilesPage::DeleteEntries(TListTarget target)
{
    TOwnerDrawList *list = List(target);
    const QString question = target == ltSources ? Forms::Texts().Message(63) : Forms::Texts().Message(64);
    if (QuestionBoxW(this, question, vw::task::EditorBoxCaption(), KesBox::YesNo) != KesBox::IdYes)
        return;
    // Going backwards keeps the remaining numbers valid, given rows in ascending order. With rows
    // 1 and 3, row 3 goes first and 1 still fits; forwards, the old row 3 would have become row 2.
    // takeItem() gives up ownership, so the item has to be deleted here.
    const QList<int> rows = list->SelectedRows();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        delete list->takeItem(*it);
    ListChanged(target);
}

void TFilesPage::OrderByType(TListTarget target)
{
    // Each entry goes before the first placed one of an equal or higher kind: files, folders,
    // FTP, other; entries of one kind end up in reverse order.
    const TOwnerDrawList *list = List(target);
    // Folder A, file B, folder C: A is placed first, B goes before A, and C goes before A as the
    // first entry of kind 1 or more, giving B, C, A. Ordering again gives B, A, C, as each run
    // reverses the entries within a kind.
    QList<TSDData> ordered;
    for (int i = 0; i < list->count(); ++i) {
        const TSDData data = DataOf(list->item(i));
        const auto at = std::find_if(ordered.begin(), ordered.end(),
                                     [&](const TSDData &placed) { return placed.Kind >= data.Kind; });
        ordered.insert(at, data);
    }
    Refill(target, ordered);
}

// Sorts by the visible text and ignores the kind, so files and folders mix. The sort is stable: b,
// A, a becomes A, a, b, with A and a keeping their order because they compare equal.
void TFilesPage::OrderAlphabetically(TListTarget target)
{
    const TOwnerDrawList *list = List(target);
    QList<TSDData> entries;
    for (int i = 0; i < list->count(); ++i)
        entries << DataOf(list->item(i));
    std::stable_sort(entries.begin(), entries.end(), [](const TSDData &a, const TSDData &b) {
        return QString::compare(a.Display, b.Display, Qt::CaseInsensitive) < 0;
    });
    Refill(target, entries);
}

// The result tells whether the widget is one of this page's lists, not whether anything was added:
// it is true even when every name was skipped.
bool TFilesPage::DropOnList(QWidget *list, const QStringList &names)
{
    if (list != lb_Source && list != lb_Destination)
        return false;
    const TListTarget target = list == lb_Source ? ltSources : ltDestinations;
    for (const QString &name : names) {
        if (name.size() > vw::task::MaxDroppedName)
            continue;
        // The long form serves only the existence tests; the entry keeps the name as dropped. A
        // file dropped on the destinations is ignored, as is a name that exists neither as file
        // nor as folder.
        const QString path = LongPath(name);
        if (FileExists(path)) {
            if (target == ltSources)
                AppendEntry(target, 0, name);
        } else if (DirectoryExists(path)) {
            AppendEntry(target, 1, name);
        }
    }
    return true;
}

void TFilesPage::OpenFileManager()
{
    // The handler may take its time to start: never on the window thread.
    const QString folder = QDir::homePath();
    m_work.Start([folder] { return vw::platform::ShellOpen(folder, QString()); },
                 [this](int code) {
                     if (code <= 32)
                         InfoBoxW(this, Forms::Texts().ShellErrorMessage(code), vw::task::EditorBoxCaption());
                 });
}

std::optional<vw::ui::TValidationFailure> TFilesPage::ValidateLists(bool dummy) const
{
    if (dummy)
        return std::nullopt;
    if (lb_Source->count() == 0)
        return vw::ui::TValidationFailure{Forms::Texts().Message(74), 1, nullptr};
    if (lb_Destination->count() == 0)
        return vw::ui::TValidationFailure{Forms::Texts().Message(75), 1, nullptr};
    return std::nullopt;
}
