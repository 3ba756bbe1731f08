// The task list: its view and model, the sizes of its tasks, the Properties view of the
// selection, reordering, and the task commands (New, Edit, Clone, Delete, Disable, Reset).
#include "main/TaskListPage.h"

#include "link/EngineCommands.h"
#include "main/Calculator.h"
#include "main/MainHost.h"
#include "main/RunController.h"
#include "main/TaskListModel.h"
#include "model/CommaText.h"
#include "model/FTPAddress.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "task/DeleteBackupFiles.h"
#include "task/MarkSources.h"
#include "task/interface_Task.h"
#include "ui/DisplayTexts.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"
#include "ui/KesDialogsW.h"
#include "ui/ListViewW.h"
#include "ui/interface_SpecialDialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using vw::ui::LongTimeText;

namespace {

QString Title()
{
    return vw::ui::ProductTitleText();
}

} // namespace

TTaskListPage::TTaskListPage(IMainHost &host, const QList<QIcon> &images, QWidget *parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("panel_Left"));
    m_taskModel = new TTaskListModel(this);
    m_taskModel->setObjectName(QStringLiteral("model_Tasks"));
    m_calculator = new TCalculator(this);
    m_calculator->setObjectName(QStringLiteral("calc_Sizes"));
    // Sizes arrive by task ID and not by row, so sorting or moving rows during a count does not
    // put a size on the wrong task.
    connect(m_calculator, &TCalculator::SizeReady, this, [this](quint64, const QString &id, qint64 bytes) {
        m_taskModel->SetSize(id, bytes);
    });
    connect(m_calculator, &TCalculator::Finished, this, &TTaskListPage::SizesCalculated);

    auto *leftLayout = new QVBoxLayout(this);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    lv_List = new TListViewW(3, this);
    lv_List->setObjectName(QStringLiteral("lv_List"));
    lv_List->SetImages(images, images);
    lv_List->SetSourceModel(m_taskModel);
    leftLayout->addWidget(lv_List);

    // The Properties page: the window puts it among its pages.
    tab_Properties = new QWidget();
    tab_Properties->setObjectName(QStringLiteral("tab_Properties"));
    auto *propLayout = new QVBoxLayout(tab_Properties);
    propLayout->setContentsMargins(0, 0, 0, 0);
    lv_Properties = new TListViewW(2, tab_Properties);
    lv_Properties->setObjectName(QStringLiteral("lv_Properties"));
    lv_Properties->SetReportOnly(true);
    lv_Properties->SetFillLastColumn(true);
    lv_Properties->SetImages(images, images);
    propLayout->addWidget(lv_Properties);

    connect(lv_List, &TListViewW::RowActivated, this, &TTaskListPage::m_Task_EditClick);
    // The rows here are properties, not tasks, so activating one edits the selected task. Testing
    // the selection first avoids a password request when there is nothing to edit.
    connect(lv_Properties, &TListViewW::RowActivated, this, [this] {
        if (lv_List->SelectedCount() > 0)
            m_Task_EditClick();
    });
    connect(lv_List, &TListViewW::ColumnClicked, this, &TTaskListPage::SortByColumn);
    connect(lv_List, &TListViewW::RowDropped, this, &TTaskListPage::DropOnRow);
    connect(lv_List, &TListViewW::SelectionClicked, this, &TTaskListPage::RefreshProperties);
    connect(lv_List, &TListViewW::DeletePressed, this, &TTaskListPage::m_Task_DeleteClick);
}

TTaskListPage::~TTaskListPage()
{
    // The import's worker appends to the settings' list through a plain pointer, and its
    // completion handler uses this page. The worker is therefore cancelled and waited for before
    // the members go.
    WaitForImport();
}

// Must be called before the first RefreshTaskList, and before a size count can finish: both use
// m_run without testing it. The page does not own either object.
void TTaskListPage::SetRunDisplay(TRunController *run, QLabel *status)
{
    m_run = run;
    m_status = status;
}

void TTaskListPage::Log(const QString &text, bool isError)
{
    m_host.LogLine(text, isError);
}

void TTaskListPage::TranslateCaptions()
{
    const TTranslator &tr = *m_host.Translator();
    lv_List->SetColumnCaptions({tr.InterfaceText(364), tr.InterfaceText(365), tr.InterfaceText(366)});
    lv_Properties->SetColumnCaptions({tr.InterfaceText(367), tr.InterfaceText(368)});
}

// Empty when no task or more than one is selected, so a caller can treat both cases alike.
QString TTaskListPage::SingleSelectedTask() const
{
    const QList<int> rows = lv_List->SelectedRows();
    return rows.size() == 1 ? m_taskModel->TaskID(rows.first()) : QString();
}

QStringList TTaskListPage::SelectedTaskIDs() const
{
    QStringList ids;
    for (int r : lv_List->SelectedRows())
        ids << m_taskModel->TaskID(r);
    return ids;
}

int TTaskListPage::SelectedTaskCount() const
{
    return lv_List->SelectedCount();
}

// Takes any row of the model, whether or not it is selected.
QString TTaskListPage::SelectedTaskID(int row) const
{
    return m_taskModel->TaskID(row);
}

// Rebuilds the page from the settings: idle text, rows, selection, properties, then sizes. The id
// names the task to select afterwards; with an empty one, or one that has no row, nothing is
// selected.
void TTaskListPage::RefreshTaskList(const QString &id)
{
    lv_Properties->Clear();
    m_listStatusText = QLatin1Char(' ') + vw::ui::FileNamePart(m_host.Settings()->GetCurrentList());
    m_run->SetIdleText(m_listStatusText);

    // A backup that is running keeps its mark across a refresh (the model keeps it by ID).
    m_taskModel->Load(*m_host.Settings());
    // The selection is kept by row, and after the load a row may hold another task. It is dropped
    // and found again by ID.
    lv_List->ClearSelection();
    const int selectRow = id.isEmpty() ? -1 : m_taskModel->FindRow(id);
    if (selectRow >= 0) {
        lv_List->SelectRow(selectRow);
        lv_List->SetCurrentRow(selectRow);
    }
    RefreshProperties();
    emit HistoryStale();

    // Sizes: a new calculation replaces the one running, whose numbers could be stale.
    m_taskModel->ClearSizes();
    if (m_host.UISettings()->CalculateSize) {
        m_taskModel->SetCalculating(true);
        m_calculator->Start(*m_host.Settings());
    } else {
        // With sizes switched off, a count still running from before is stopped, and tasks without
        // a size show the "not calculated" text.
        m_calculator->Cancel();
        m_taskModel->SetCalculating(false);
    }
}

// Files change behind the program's back: when nothing is being counted, count again. The
// numbers shown stay until the new ones come.
void TTaskListPage::RecountSizes()
{
    // A running count is left to finish: if each call started a new one, a long count might never
    // reach its end.
    if (!m_host.UISettings() || !m_host.UISettings()->CalculateSize || !m_calculator || m_calculator->IsRunning())
        return;
    m_taskModel->SetCalculating(true);
    m_calculator->Start(*m_host.Settings());
}

void TTaskListPage::SizesCalculated(quint64, qint64 files, qint64 bytes)
{
    // Must fall before the properties are rebuilt, since SizeText depends on it: a task that got
    // no size would still read as being calculated.
    m_taskModel->SetCalculating(false);
    // Built from m_listStatusText, which holds just the list's name, so the totals of successive
    // counts replace each other and do not pile up.
    m_run->SetIdleText(FormatMessage(*m_host.Translator(), 137, m_listStatusText, files, FormatSize(bytes)));
    RefreshProperties();
}

int TTaskListPage::FindTaskRow(const QString &id)
{
    return m_taskModel->FindRow(id);
}

void TTaskListPage::AddPropertyRow(const QString &caption, const QString &value, int image)
{
    lv_Properties->AddRow({caption, value}, image);
}

// One selected task shows its properties. With none or several there is a single summary row with
// their number, for example 3.
void TTaskListPage::RefreshProperties()
{
    lv_Properties->Clear();
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.size() == 1) {
        ShowTaskProperties(m_taskModel->TaskID(rows.first()), m_taskModel->SizeText(rows.first()));
    } else {
        AddPropertyRow(m_host.Translator()->Message(83), QString::number(rows.size()), vw::ui::imgSummary);
    }
    // Done after the rows are added, because the width follows their contents.
    lv_Properties->WidenColumnToContents(0);
}

// Works on a copy of the task, so once that is taken the rows are built without touching the list.
// Rows that do not apply to the task's settings are left out; the size comes ready as text, since
// the model holds it and the task does not.
void TTaskListPage::ShowTaskProperties(const QString &id, const QString &size)
{
    const TTranslator &tr = *m_host.Translator();
    auto YesNo = [&tr](bool value) { return vw::ui::YesNoText(tr, value); };
    TTask t;
    m_host.Settings()->CopyTask(id, t);
    // Adds one row for each item of a comma text, all with the same caption. An item carries its
    // kind, which picks the image: 0 is a file, 1 a folder, 2 an FTP address, and other kinds
    // share one image.
    auto locations = [&](const QString &caption, const QString &comma) {
        for (const QString &item : FromCommaText(comma)) {
            int kind = 0;
            QString text;
            ParseLocationItem(item, kind, text);
            QString shown = text;
            // An FTP item is parsed so that the row shows the address's display form and not the
            // stored text.
            if (kind == 2) {
                TFTPAddress address;
                address.ParseAddress(text);
                shown = address.DisplayText();
            }
            const int image = kind == 0   ? vw::ui::imgLocationFile
                              : kind == 1 ? vw::ui::imgLocationDir
                              : kind == 2 ? vw::ui::imgLocationFtp
                                          : vw::ui::imgLocationOther;
            AddPropertyRow(caption, shown, image);
        }
    };

    AddPropertyRow(tr.Message(84), t.Name);
    AddPropertyRow(tr.Message(85), t.ID);
    AddPropertyRow(tr.Message(86), YesNo(t.Disabled), t.Disabled ? vw::ui::imgPropertyDisabled : vw::ui::imgProperty);
    AddPropertyRow(tr.Message(91), vw::ui::BackupTypeText(tr, t.BackupType));
    // Type 3 shows neither source nor destination rows. The size row between them appears for
    // every type.
    if (t.BackupType != 3)
        locations(tr.Message(98), t.Source);
    AddPropertyRow(tr.Message(135), size);
    if (t.BackupType != 3)
        locations(tr.Message(99), t.Destination);
    AddPropertyRow(tr.Message(87), YesNo(t.IncludeSubdirectories));
    AddPropertyRow(tr.Message(88), YesNo(t.SeparatedBackups));
    AddPropertyRow(tr.Message(89), YesNo(t.UseAttributes));
    AddPropertyRow(tr.Message(90), YesNo(t.ResetAttributes));
    if (t.SeparatedBackups)
        AddPropertyRow(tr.Message(96), QString::number(t.FullCopiesToKeep));
    if (t.BackupType == 1 || t.BackupType == 2)
        AddPropertyRow(tr.Message(97), QString::number(t.MakeFullBackup));

    // The schedule type decides which rows follow: 0 adds the date, 2 the days of the week, 3 and
    // 4 the day of the month, 4 also the month, 5 the timer. The time of day is left out for 5 and
    // 6. Type 4, for example, shows time, day of the month and month.
    const int st = t.ScheduleType;
    AddPropertyRow(tr.Message(100), vw::ui::ScheduleTypeText(tr, st));
    // One stored number holds both date and time. For types other than 0, at most its time part is
    // shown.
    const QDateTime when = DoubleToDateTime(t.DateTime);
    if (st == 0)
        AddPropertyRow(tr.Message(108), vw::ui::ShortDateText(when.date()));
    if (st != 5 && st != 6)
        AddPropertyRow(tr.Message(109), LongTimeText(when.time()));
    if (st == 2) {
        const QStringList dayNames = {tr.InterfaceText(127), tr.InterfaceText(128), tr.InterfaceText(129),
                                      tr.InterfaceText(130), tr.InterfaceText(131), tr.InterfaceText(132),
                                      tr.InterfaceText(133)};
        QStringList days;
        for (const QString &d : FromCommaText(t.DayOfTheWeek)) {
            bool ok = false;
            int n = d.trimmed().toInt(&ok);
            if (!ok)
                n = 1;
            // Days are stored from 1, the names are indexed from 0: 1 gives index 0 and 6 gives
            // index 5. 7 and every number out of range, such as 0 or 9, give the last name, so the
            // index cannot leave the list. Text that is not a number was turned into 1 above.
            days << dayNames.at(n >= 1 && n <= 6 ? n - 1 : 6);
        }
        AddPropertyRow(tr.Message(110), ToCommaText(days));
    }
    if (st == 3 || st == 4)
        AddPropertyRow(tr.Message(111), t.DayOfTheMonth);
    if (st == 4) {
        const QStringList months = {tr.InterfaceText(205), tr.InterfaceText(206), tr.InterfaceText(207),
                                    tr.InterfaceText(208), tr.InterfaceText(209), tr.InterfaceText(210),
                                    tr.InterfaceText(211), tr.InterfaceText(212), tr.InterfaceText(213),
                                    tr.InterfaceText(214), tr.InterfaceText(215), tr.InterfaceText(216)};
        // Months are stored from 0, unlike the days: 0 is the first name and 10 the eleventh. 11
        // and every value out of range give the twelfth.
        AddPropertyRow(tr.Message(112), months.at(t.Month >= 0 && t.Month <= 10 ? t.Month : 11));
    }
    if (st == 5)
        AddPropertyRow(tr.Message(113), QString::number(t.Timer));

    AddPropertyRow(tr.Message(114), vw::ui::CompressionText(tr, t.Compress));
    // The archive rows make sense only with compression, so 0 hides them all.
    if (t.Compress != 0) {
        AddPropertyRow(tr.Message(115), YesNo(t.ProtectArchive));
        AddPropertyRow(tr.Message(116), vw::ui::SplitText(tr, t.Split));
        // Split choice 11 is the one whose size comes from SplitCustomSize.
        if (t.Split == 11)
            AddPropertyRow(tr.Message(117), QString::number(t.SplitCustomSize));
        AddPropertyRow(tr.Message(118), t.ArchiveComment);
    }
    AddPropertyRow(tr.Message(119), vw::ui::EncryptionText(tr, t.Encrypt));
    if (t.Encrypt == 1)
        AddPropertyRow(tr.Message(120), t.PublicKey);
    AddPropertyRow(tr.Message(121), t.IncludeMasks);
    AddPropertyRow(tr.Message(122), t.ExcludeMasks);
    AddPropertyRow(tr.Message(123), t.BeforeBackupEvents);
    AddPropertyRow(tr.Message(124), t.AfterBackupEvents);
    AddPropertyRow(tr.Message(125), YesNo(t.Impersonate));
    if (t.Impersonate) {
        AddPropertyRow(tr.Message(126), YesNo(t.CancelIfImpersonateFails));
        AddPropertyRow(tr.Message(127), t.ImpersonateID);
        AddPropertyRow(tr.Message(128), t.ImpersonateDomain);
    }
}

void TTaskListPage::SortByColumn(int column)
{
    // A second click on the same column turns the direction round. A click on another column keeps
    // the direction in force.
    if (column == m_sortColumn)
        m_sortReverse = !m_sortReverse;
    m_sortColumn = column;
    // Sorting is more than a change of view: the call below carries the new order into the list
    // itself.
    m_taskModel->SortRows(column, m_sortReverse);
    ReorderTaskListToView();
}

void TTaskListPage::DropOnRow(int target)
{
    // A drop outside the rows changes nothing.
    if (target < 0 || target >= m_taskModel->rowCount())
        return;
    const QList<int> selected = lv_List->SelectedRows();
    if (!selected.isEmpty()) {
        // A drag moves one task, the first of the selection, even if several are selected.
        const int source = selected.first();
        if (source == target)
            return;
        m_taskModel->MoveRow(source, target);
        // The moved task now stands at the target row, and the selection goes by row, so it is set
        // again to follow the task.
        lv_List->ClearSelection();
        lv_List->SelectRow(target);
        lv_List->SetCurrentRow(target);
    }
    ReorderTaskListToView();
}

// Carries the model's row order over to the settings' list, its file and the engine. The model
// must already be in the new order when this is called.
void TTaskListPage::ReorderTaskListToView()
{
    // The list puts its records in view order under its own lock; nothing here waits for the
    // list mutex while holding that lock, and no history file is touched.
    m_host.Settings()->ReorderTasks(m_taskModel->TaskIDs());
    // Written before the engine is told to reload, so that it finds the new order. A failed save
    // is logged and does not hold back the command.
    SaveListLogged();
    m_host.PostEngineCommand(CMD_RELOADLIST);
}

void TTaskListPage::SetViewStyle(int style)
{
    lv_List->SetViewStyle(style);
    // Rows can be dragged only in the list and report styles; the other styles switch dragging
    // off.
    lv_List->SetDragRows(style == TListViewW::vsList || style == TListViewW::vsReport);
}

// Shared by New, Edit and dropped files. An empty id opens the editor for a new task;
// initialSources is a comma text of location items, empty when there are none to fill in.
void TTaskListPage::OpenTaskEditor(const QString &id, const QString &initialSources)
{
    // The editor's exec runs an event loop, so a file drop or another command can arrive while it
    // is open. The flag turns a second editor away.
    if (m_taskEditorOpen)
        return;
    m_taskEditorOpen = true;
    TTrayMenuLock lock(m_host);
    {
        Tform_Task editor(*m_host.Settings(), m_host.HostWindow());
        editor.l_Id->setText(id);
        editor.SetInitialSources(initialSources);
        editor.exec();
        if (editor.Tag == Forms::OkMarker) {
            // "Saved" only when it is true; anything that failed is logged and shown.
            const QString name = editor.e_Name->text();
            QString problem;
            // The list did not take the edited task, so there is nothing to save or to tell the
            // engine; the page is just read again.
            if (!editor.TaskStored()) {
                problem = FormatMessage(*m_host.Translator(), 811, name);
                RefreshTaskList(QString());
            } else {
                QString error;
                // Saved directly and not through SaveListLogged, because the error text belongs in
                // the message that is both logged and shown.
                const bool saved = m_host.Settings()->SaveList(&error);
                m_host.PostEngineCommand(CMD_RELOADLIST);
                // The ID is read back from the editor, since a new task was opened with an empty
                // one. This selects the task just stored.
                RefreshTaskList(editor.l_Id->text());
                // One problem is reported at most, and a failed save goes before a LastUsedError.
                if (!saved)
                    problem = FormatMessage(*m_host.Translator(), 812, name, error);
                else if (!editor.LastUsedError().isEmpty())
                    problem = FormatMessage(*m_host.Translator(), 810, name, editor.LastUsedError());
                else
                    Log(FormatMessage(*m_host.Translator(), 82, name));
            }
            if (!problem.isEmpty()) {
                Log(problem, true);
                m_host.InfoBox(problem);
            }
        }
    }
    // Cleared after the block above has destroyed the editor, so two editors cannot exist side by
    // side.
    m_taskEditorOpen = false;
}

void TTaskListPage::m_Task_NewClick()
{
    if (!m_host.CheckPassword())
        return;
    OpenTaskEditor(QString(), QString());
}

void TTaskListPage::m_Task_EditClick()
{
    if (!m_host.CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    // With several tasks selected, the first one is edited.
    OpenTaskEditor(m_taskModel->TaskID(rows.first()), QString());
}

void TTaskListPage::DropFiles(const QStringList &names)
{
    if (!m_host.CheckPassword())
        return;
    QStringList items;
    for (const QString &name : names) {
        // Empty names and names over 3000 characters are passed over; one of exactly 3000 is still
        // taken. The other names go on.
        if (name.isEmpty() || name.size() > 3000)
            continue;
        // The long form of the path serves just this test; the item keeps the name as it was
        // dropped. Whatever is neither file nor folder is left out.
        const QFileInfo info(LongPath(name));
        if (info.isFile())
            items << MakeLocationItem(0, name);
        else if (info.isDir())
            items << MakeLocationItem(1, name);
    }
    // Everything dropped together becomes the sources of one new task. If nothing usable is left,
    // no editor opens.
    if (!items.isEmpty())
        OpenTaskEditor(QString(), ToCommaText(items));
}

void TTaskListPage::m_Task_CloneClick()
{
    if (!m_host.CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    const bool no = m_host.QuestionBox(m_host.Translator()->Message(455)) == KesBox::IdNo;
    if (no)
        return;
    // Cloning changes the settings' list and not the model, so the selected rows stay valid until
    // RefreshTaskList below.
    for (int r : rows)
        m_host.Settings()->CloneTask(m_taskModel->TaskID(r), m_host.Translator()->Message(456));
    SaveListLogged();
    m_host.PostEngineCommand(CMD_RELOADLIST);
    RefreshTaskList();
}

void TTaskListPage::m_Task_DeleteClick()
{
    if (!m_host.CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    // An abort left over from an earlier operation would end the loop below after its first task.
    m_host.ClearLongOperationAbort();
    bool withBackups = false;
    bool ok = false;
    {
        TTrayMenuLock lock(m_host);
        ok = AskCondition(Title(), m_host.Translator()->Message(129), m_host.Translator()->Message(130), withBackups,
                          m_host.Translator()->Message(131));
    }
    if (!ok)
        return;
    // Rows are turned into IDs through the model, which is not reloaded before the end, so a
    // deleted task does not shift the rows still to come.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const int row = rows.at(i);
        const QString id = m_taskModel->TaskID(row);
        const QString caption = m_taskModel->TaskName(row);
        // Backups go before their task. Without the check box the history is not looked at here
        // and the task is deleted at once.
        if (withBackups && !DeleteTaskBackups(id)) {
            // Records of backups that are still there keep the task that owns them.
            Log(FormatMessage(*m_host.Translator(), 663, caption), true);
        } else {
            m_host.Settings()->DeleteTask(id);
            Log(FormatMessage(*m_host.Translator(), 132, caption));
        }
        // Looked at after each task, so an abort leaves the tasks handled so far as they are, and
        // the save below still writes their removal.
        if (m_host.LongOperationAborted())
            break;
    }
    SaveListLogged();
    m_host.PostEngineCommand(CMD_RELOADLIST);
    RefreshTaskList();
}

// Deletes the backups recorded in the task's history and writes the history back. The result tells
// the caller whether the task itself may go.
bool TTaskListPage::DeleteTaskBackups(const QString &taskID)
{
    const QString db = m_host.GlobalUtils()->dbFolder();
    const QString program = m_host.GlobalUtils()->programFolder();
    TBackupList history;
    history.Load(db, taskID, program);
    const bool allGone = ::DeleteHistoryBackups(history, m_host);
    QString error;
    // Saved even if some backups remain, so that the history matches what is left on disk. A
    // failed save is logged but does not change the result.
    if (!history.Save(db, taskID, program, &error))
        Log(error, true);
    return allGone;
}

void TTaskListPage::m_Pop_DisableClick()
{
    if (!m_host.CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    {
        // FindTask returns a pointer into the list, and an import may append to that list from
        // another thread, so the lock covers both the search and the change. Each task is switched
        // on its own: with one enabled and one disabled task selected, the two swap states. A task
        // no longer in the list is skipped.
        QMutexLocker<QRecursiveMutex> lock(&m_host.Settings()->ListLock());
        for (int r : rows)
            if (TTask *t = m_host.Settings()->FindTask(m_taskModel->TaskID(r)))
                t->Disabled = !t->Disabled;
    }
    SaveListLogged();
    m_host.PostEngineCommand(CMD_RELOADLIST);
    RefreshTaskList();
    Log(m_host.Translator()->Message(501));
}

void TTaskListPage::m_Task_AttributesClick()
{
    if (!m_host.CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    const bool no = m_host.QuestionBox(m_host.Translator()->Message(457)) == KesBox::IdNo;
    if (no)
        return;
    // The flag is read again after the loop, where an old abort would suppress the closing
    // message.
    m_host.ClearLongOperationAbort();
    for (int r : rows) {
        TTask t;
        const QString id = m_taskModel->TaskID(r);
        // The row may name a task that has left the list since the model was loaded; it is skipped
        // and the others go on.
        if (!m_host.Settings()->FindTask(id))
            continue;
        // Marking works on a copy, so the list's own record is not in use while the source files
        // are gone through.
        m_host.Settings()->CopyTask(id, t);
        // A false result ends the loop, and the remaining tasks are left unmarked.
        if (!MarkTaskSources(t, m_host))
            break;
    }
    // Only what went to the end has been marked.
    if (!m_host.LongOperationAborted())
        m_host.InfoBox(m_host.Translator()->Message(460));
}
