// The task list and Properties views, the task commands and the List menu.
#include "main/interface_Main.h"

#include "main/Images.h"
#include "main/ListViewW.h"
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
#include "options/KesDialogsW.h"
#include "task/interface_Canceler.h"
#include "task/interface_SpecialDialog.h"
#include "task/DeleteBackupFiles.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>

namespace {

QString Title()
{
    return QString::fromUtf16(bm::ProductTitle);
}

QString FileNamePart(const QString &path)
{
    // The last separator of the three kinds counts: "C:\lists\a.lst" gives "a.lst", and "C:a.lst"
    // does too. Without one all three searches return -1, and mid(0) is the whole text.
    const qsizetype i = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                                  path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(i + 1);
}

QString LongTimeText(const QTime &t)
{
    // The long format carries a time zone, which a task's time does not need. The run of "t" is
    // cut out together with its brackets and the space before it: "HH:mm:ss t" becomes "HH:mm:ss".
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    f.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return QLocale().toString(t, f.trimmed());
}

} // namespace

QString Tform_KB8_Main::YesNo(bool value) const
{
    return m_translator->Message(value ? u"S_YES"_qs : u"S_NO"_qs);
}

// Builds the rows anew from the settings, with the name in column 0, the ID in column 1 and the
// size in column 2. The other methods find a task through the ID in column 1, so that order must
// stay. The row of the given ID is selected; an empty or unknown ID selects nothing.
void Tform_KB8_Main::RefreshTaskList(const QString &id)
{
    lv_List->Clear();
    lv_Properties->Clear();
    // The text is kept even while a backup runs, when the status bar shows something else, so that
    // it is up to date once the bar is idle again.
    m_idleStatusText = QLatin1Char(' ') + FileNamePart(m_settings->CurrentList());
    if (!m_busy)
        status_Left->setText(m_idleStatusText);

    // Sizes come from the size calculator when there is one; otherwise they are not calculated.
    const QString sizeText = MsgText(136);
    int selectRow = -1;
    {
        // Held only while the tasks are read; the selection is made after the lock is released.
        const auto lock = m_settings->LockList();
        const int count = m_settings->TaskCount();
        for (int i = 0; i < count; ++i) {
            const TTask *task = m_settings->TaskAt(i);
            const int row = lv_List->AddRow({task->Name, task->ID, sizeText},
                                            task->Disabled ? vw::main::imgTaskDisabled : vw::main::imgTask);
            if (!id.isEmpty() && task->ID == id && selectRow < 0)
                selectRow = row;
        }
    }
    if (selectRow >= 0) {
        lv_List->SelectRow(selectRow);
        lv_List->SetCurrentRow(selectRow);
    }
    // A backup that is running keeps its mark across a refresh.
    if (!m_runningTaskID.isEmpty()) {
        const int row = FindTaskRow(m_runningTaskID);
        if (row >= 0) {
            // The row's ordinary icon is remembered before the running mark replaces it. The rows
            // were just rebuilt, so it already reflects a change of the Disabled flag.
            m_runningTaskIcon = lv_List->RowImage(row);
            lv_List->SetRowImage(row, vw::main::imgRunning);
        }
    }
    RefreshProperties();
    RefreshHistory();
}

// Returns the row in the view as it is now, or -1. The number is good only until rows are added,
// moved or rebuilt.
int Tform_KB8_Main::FindTaskRow(const QString &id)
{
    for (int r = 0; r < lv_List->RowCount(); ++r)
        if (lv_List->Text(r, 1) == id)
            return r;
    return -1;
}

void Tform_KB8_Main::AddPropertyRow(const QString &caption, const QString &value, int image)
{
    lv_Properties->AddRow({caption, value}, image);
}

void Tform_KB8_Main::RefreshProperties()
{
    lv_Properties->Clear();
    // One selected row shows that task; none or several show a single row with their number.
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.size() == 1) {
        ShowTaskProperties(lv_List->Text(rows.first(), 1), lv_List->Text(rows.first(), 2));
    } else {
        AddPropertyRow(MsgText(83), QString::number(rows.size()), vw::main::imgSummary);
    }
}

void Tform_KB8_Main::ShowTaskProperties(const QString &id, const QString &size)
{
    TTask t;
    // The rows are made from a copy, so the list's own task is not in use while the view is
    // filled.
    m_settings->CopyTask(id, t);
    auto msg = [this](int n) { return MsgText(n); };
    auto itx = [this](int n) { return IfText(n); };
    // Adds one row for each item of a comma text, all under the same caption. An item of kind 2 is
    // parsed as an FTP address and shown by its display text instead of the stored one.
    auto locations = [&](int caption, const QString &comma) {
        for (const QString &item : FromCommaText(comma)) {
            int kind = 0;
            QString text;
            ParseLocationItem(item, kind, text);
            QString shown = text;
            if (kind == 2) {
                TFTPAddress address;
                address.ParseAddress(text);
                shown = address.DisplayText();
            }
            const int image = kind == 0   ? vw::main::imgLocationFile
                              : kind == 1 ? vw::main::imgLocationDir
                              : kind == 2 ? vw::main::imgLocationFtp
                                          : vw::main::imgLocationOther;
            AddPropertyRow(msg(caption), shown, image);
        }
    };

    AddPropertyRow(msg(84), t.Name);
    AddPropertyRow(msg(85), t.ID);
    AddPropertyRow(msg(86), YesNo(t.Disabled), t.Disabled ? vw::main::imgPropertyDisabled : vw::main::imgProperty);
    // A value outside 1 to 3 is shown as type 0, with text 92.
    const int typeMsg = t.BackupType == 1 ? 93 : t.BackupType == 2 ? 94 : t.BackupType == 3 ? 95 : 92;
    AddPropertyRow(msg(91), msg(typeMsg));
    // Type 3 shows neither its source nor, further down, its destination.
    if (t.BackupType != 3)
        locations(98, t.Source);
    AddPropertyRow(msg(135), size);
    if (t.BackupType != 3)
        locations(99, t.Destination);
    AddPropertyRow(msg(87), YesNo(t.IncludeSubdirectories));
    AddPropertyRow(msg(88), YesNo(t.SeparatedBackups));
    AddPropertyRow(msg(89), YesNo(t.UseAttributes));
    AddPropertyRow(msg(90), YesNo(t.ResetAttributes));
    if (t.SeparatedBackups)
        AddPropertyRow(msg(96), QString::number(t.FullCopiesToKeep));
    if (t.BackupType == 1 || t.BackupType == 2)
        AddPropertyRow(msg(97), QString::number(t.MakeFullBackup));

    // Indexed by ScheduleType; the texts are not in the order of the values: 1 is text 107 and 2
    // is text 102. A value outside 0 to 6 is shown as 1.
    static const int scheduleMsg[] = {101, 107, 102, 103, 104, 105, 106};
    const int st = t.ScheduleType;
    AddPropertyRow(msg(100), msg(st >= 0 && st <= 6 ? scheduleMsg[st] : 107));
    const QDateTime when = DoubleToDateTime(t.DateTime);
    if (st == 0)
        AddPropertyRow(msg(108), QLocale().toString(when.date(), QLocale::ShortFormat));
    // Types 5 and 6 have no time of day; for 5 the timer's value is shown further down.
    if (st != 5 && st != 6)
        AddPropertyRow(msg(109), LongTimeText(when.time()));
    if (st == 2) {
        QStringList days;
        for (const QString &d : FromCommaText(t.DayOfTheWeek)) {
            bool ok = false;
            // An entry that is not a number counts as day 1. Days 1 to 6 give texts 127 to 132 and
            // every other number gives 133, so "1,7" shows texts 127 and 133.
            int n = d.trimmed().toInt(&ok);
            if (!ok)
                n = 1;
            days << itx(n >= 1 && n <= 6 ? 126 + n : 133);
        }
        AddPropertyRow(msg(110), ToCommaText(days));
    }
    if (st == 3 || st == 4)
        AddPropertyRow(msg(111), t.DayOfTheMonth);
    // Months count from 0: 0 gives text 205 and 10 gives 215. Everything else, 11 included, gives
    // 216.
    if (st == 4)
        AddPropertyRow(msg(112), itx(t.Month >= 0 && t.Month <= 10 ? 205 + t.Month : 216));
    if (st == 5)
        AddPropertyRow(msg(113), QString::number(t.Timer));

    const int compressText = t.Compress == 1 ? 148 : t.Compress == 2 ? 149 : 147;
    AddPropertyRow(msg(114), itx(compressText));
    if (t.Compress != 0) {
        AddPropertyRow(msg(115), YesNo(t.ProtectArchive));
        // Values 0 to 11 give texts 151 to 162, and others fall back to 151. Only 11 has a size of
        // its own to show.
        const int split = t.Split >= 0 && t.Split <= 11 ? 151 + t.Split : 151;
        AddPropertyRow(msg(116), itx(split));
        if (t.Split == 11)
            AddPropertyRow(msg(117), QString::number(t.SplitCustomSize));
        AddPropertyRow(msg(118), t.ArchiveComment);
    }
    // The texts do not follow the order of the values: 2 is text 175 and 3 is text 174. Unknown
    // values are shown as 0, with text 171.
    const int encrypt = t.Encrypt == 1 ? 172 : t.Encrypt == 2 ? 175 : t.Encrypt == 3 ? 174 : t.Encrypt == 4 ? 176 : 171;
    AddPropertyRow(msg(119), itx(encrypt));
    if (t.Encrypt == 1)
        AddPropertyRow(msg(120), t.PublicKey);
    AddPropertyRow(msg(121), t.IncludeMasks);
    AddPropertyRow(msg(122), t.ExcludeMasks);
    AddPropertyRow(msg(123), t.BeforeBackupEvents);
    AddPropertyRow(msg(124), t.AfterBackupEvents);
    AddPropertyRow(msg(125), YesNo(t.Impersonate));
    if (t.Impersonate) {
        AddPropertyRow(msg(126), YesNo(t.CancelIfImpersonateFails));
        AddPropertyRow(msg(127), t.ImpersonateID);
        AddPropertyRow(msg(128), t.ImpersonateDomain);
    }
}

// ---------------------------------------------------------------------------------------------
// Reordering

void Tform_KB8_Main::SortByColumn(int column)
{
    // A second click on the same column turns the order round; a click on another column keeps the
    // current direction.
    if (column == m_sortColumn)
        m_sortReverse = !m_sortReverse;
    m_sortColumn = column;
    // Column 0 sorts by name and every other column by ID, the size column included.
    const int col = column == 0 ? 0 : 1;
    const bool reverse = m_sortReverse;
    lv_List->SortRows([this, col, reverse](int a, int b) {
        const int c = QString::compare(lv_List->Text(a, col), lv_List->Text(b, col), Qt::CaseInsensitive);
        return reverse ? -c : c;
    });
    // Sorting is more than a change of the view: the new order is written to the task list and the
    // engine is told.
    ReorderTaskListToView();
}

// Moves the first selected row to the target's position. Rows A B C D with A dropped on C: a copy
// goes in at 3, giving A B C A D, row 0 is removed, and A ends at 2, in B C A D. With D dropped on
// B the copy goes in at 1, the old row has moved to 4 and is removed there, giving A D B C.
void Tform_KB8_Main::DropOnRow(int target)
{
    if (target < 0 || target >= lv_List->RowCount())
        return;
    const QList<int> selected = lv_List->SelectedRows();
    if (!selected.isEmpty()) {
        const int source = selected.first();
        if (source == target)
            return;
        const QStringList texts = {lv_List->Text(source, 0), lv_List->Text(source, 1), lv_List->Text(source, 2)};
        const int image = lv_List->RowImage(source);
        // Moving down, the copy goes behind the target, because the later removal shifts it up by
        // one.
        int insertAt = target < source ? target : target + 1;
        lv_List->InsertRow(insertAt, texts, image);
        lv_List->RemoveRow(source < insertAt ? source : source + 1);
        // The removal of a row above the copy moved it up, so the index has to follow before the
        // row is selected.
        if (source < insertAt)
            --insertAt;
        lv_List->ClearSelection();
        lv_List->SelectRow(insertAt);
        lv_List->SetCurrentRow(insertAt);
    }
    ReorderTaskListToView();
}

// Gives the task list the order of the rows, saves it and tells the engine. The rows only supply
// IDs; the task objects themselves are kept and put back in the new order.
void Tform_KB8_Main::ReorderTaskListToView()
{
    {
        // Held from the first lookup to the last AddTask, so that others who take the lock do not
        // see the list empty or half filled.
        const auto lock = m_settings->LockList();
        QList<TTask *> order;
        // Rows whose ID is not in the list are skipped, and a task is taken once even if two rows
        // carry its ID.
        for (int r = 0; r < lv_List->RowCount(); ++r)
            if (TTask *t = m_settings->FindTask(lv_List->Text(r, 1)))
                if (!order.contains(t))
                    order << t;
        // Tasks that have no row stay in the list, after the others.
        for (int i = 0; i < m_settings->TaskCount(); ++i)
            if (!order.contains(m_settings->TaskAt(i)))
                order << m_settings->TaskAt(i);
        // From here until they are added again only the local list knows the tasks, so each one
        // must be in it by now. DetachTasks has to let go of them without deleting them.
        m_settings->DetachTasks();
        for (TTask *t : order)
            m_settings->AddTask(t);
    }
    // Saved before the command is posted, as the engine is told to load the list again.
    SaveListLogged();
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
}

// A failed save is logged as an error and returned as false; the tasks in memory stay as they are.
bool Tform_KB8_Main::SaveListLogged()
{
    QString error;
    if (!m_settings->SaveList(&error)) {
        LogLine(error, true);
        return false;
    }
    return true;
}

void Tform_KB8_Main::SetViewStyle(int style)
{
    lv_List->SetViewStyle(style);
    // Rows can be dragged only in the two views that show them one after another, where a drop on
    // a row means a position.
    lv_List->SetDragRows(style == TListViewW::vsList || style == TListViewW::vsReport);
}

void Tform_KB8_Main::UpdateListMenu()
{
    const int style = lv_List->ViewStyle();
    m_List_ViewIcon->setChecked(style == TListViewW::vsIcon);
    m_List_ViewSmallIcon->setChecked(style == TListViewW::vsSmallIcon);
    m_List_ViewList->setChecked(style == TListViewW::vsList);
    m_List_ViewReport->setChecked(style == TListViewW::vsReport);
    m_StyleIcon->setChecked(style == TListViewW::vsIcon);
    m_StyleSmallIcons->setChecked(style == TListViewW::vsSmallIcon);
    m_StyleList->setChecked(style == TListViewW::vsList);
    m_StyleReport->setChecked(style == TListViewW::vsReport);
    const bool selection = lv_List->SelectedCount() > 0;
    // These commands work on the selected rows and would do nothing without one. Running needs an
    // idle program as well.
    for (QAction *a : {m_Pop_Disable, m_Pop_Reset, m_Pop_Clone, m_Pop_Delete})
        a->setEnabled(selection);
    m_Pop_RunSelected->setEnabled(!m_busy && selection);
}

// ---------------------------------------------------------------------------------------------
// Task commands

void Tform_KB8_Main::m_Task_CloneClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    // The tray menu is locked while a dialog is open, so that no command starts from there behind
    // it; each lock needs its unlock before any return.
    LockTrayMenu();
    const bool no = !QuestionBoxW(MsgText(455), Title());
    UnlockTrayMenu();
    if (no)
        return;
    // Cloning changes the settings and not the view, so the row numbers taken earlier stay right
    // until RefreshTaskList.
    for (int r : rows)
        m_settings->CloneTask(lv_List->Text(r, 1), MsgText(456));
    SaveListLogged();
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
    RefreshTaskList();
}

void Tform_KB8_Main::m_Task_DeleteClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    // Cleared before the work starts, since an abort left over from an earlier operation would end
    // this one after its first task.
    m_longOperationAbort = false;
    bool withBackups = false;
    LockTrayMenu();
    const bool ok = AskCondition(Title(), MsgText(129), MsgText(130), MsgText(131), withBackups);
    UnlockTrayMenu();
    if (!ok)
        return;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const int row = rows.at(i);
        // The ID and the name are read from the view, which keeps its rows until the refresh at
        // the end.
        const QString id = lv_List->Text(row, 1);
        const QString caption = lv_List->Text(row, 0);
        if (withBackups)
            DeleteTaskBackups(id);
        m_settings->DeleteTask(id);
        LogLine(vw::FormatText(MsgText(132), {caption}));
        // An abort takes effect here after the current task has been deleted and logged; the tasks
        // not yet reached stay.
        if (m_longOperationAbort)
            break;
    }
    // Also done after an abort, because the tasks deleted so far are already gone from memory.
    SaveListLogged();
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
    RefreshTaskList();
}

void Tform_KB8_Main::DeleteTaskBackups(const QString &taskID)
{
    TBackupList history;
    QString error;
    // Without a readable history it is not known which files belong to the task, so none are
    // deleted.
    if (!ReadHistory(m_globalUtils->dbFolder(), taskID, history, &error)) {
        LogLine(error, true);
        return;
    }
    // Goes from the end because removeAt moves the later entries down; the indexes still to come
    // stay right.
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        // Parked backups keep both their files and their entry in the history.
        if (history.at(i).Parked)
            continue;
        DeleteBackupFiles(*this, history.at(i));
        history.removeAt(i);
        if (m_longOperationAbort)
            break;
    }
    // Written after an abort too, so that the entries already removed do not come back.
    if (!WriteHistory(m_globalUtils->dbFolder(), taskID, history, &error))
        LogLine(error, true);
}

void Tform_KB8_Main::m_Pop_DisableClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    {
        // The tasks are changed in place here and not through a copy, so the list is locked
        // meanwhile.
        const auto lock = m_settings->LockList();
        // Each task's flag is turned round by itself: of one enabled and one disabled task, the
        // first ends disabled and the second enabled.
        for (int r : rows)
            if (TTask *t = m_settings->FindTask(lv_List->Text(r, 1)))
                t->Disabled = !t->Disabled;
    }
    SaveListLogged();
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
    RefreshTaskList();
    LogLine(MsgText(501));
}

void Tform_KB8_Main::m_Task_AttributesClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    LockTrayMenu();
    const bool no = !QuestionBoxW(MsgText(457), Title());
    UnlockTrayMenu();
    if (no)
        return;
    m_longOperationAbort = false;
    for (int r : rows) {
        TTask t;
        const QString id = lv_List->Text(r, 1);
        // A task that is no longer in the list is skipped before its copy is made.
        if (!m_settings->FindTask(id))
            continue;
        m_settings->CopyTask(id, t);
        for (const QString &item : FromCommaText(t.Source)) {
            int kind = 0;
            QString path;
            ParseLocationItem(item, kind, path);
            // A folder is handled by the canceler dialog, which stays open until its work ends and
            // follows the task's choice on subfolders. A single file is done directly. Other
            // kinds, such as FTP addresses, are left alone.
            if (kind == 1) {
                LogLine(vw::FormatText(MsgText(458), {path}));
                LockTrayMenu();
                Tform_Canceler canceler(this);
                canceler.Mode = Tform_Canceler::ModeSetArchive;
                canceler.Path = LongPath(path);
                canceler.Recursive = t.IncludeSubdirectories;
                canceler.exec();
                UnlockTrayMenu();
            } else if (kind == 0) {
                LogLine(vw::FormatText(MsgText(458), {path}));
                SetArchiveAttribute(LongPath(path), true);
            } else if (m_longOperationAbort) {
                break;
            }
        }
        if (m_longOperationAbort)
            break;
    }
    InfoBoxW(MsgText(460), Title());
}

// ---------------------------------------------------------------------------------------------
// List menu

QString Tform_KB8_Main::ListFileFilter() const
{
    // Pairs of caption and pattern, all separated by "|"; the first pair is for list files and the
    // second for all files.
    return vw::FormatText(u"%s (*.lst)|*.lst|%s (*.*)|*.*"_qs, {MsgText(439), MsgText(27)});
}

QString Tform_KB8_Main::PickListFile(bool save, int title)
{
    // Both dialogs start in the dbFolder. The callers take an empty path as a cancelled choice.
    LockTrayMenu();
    const QString path = save ? SaveFileW(this, MsgText(title), m_globalUtils->dbFolder(), ListFileFilter(), u"lst"_qs)
                              : OpenFileW(this, MsgText(title), m_globalUtils->dbFolder(), ListFileFilter(), u"lst"_qs);
    UnlockTrayMenu();
    return path;
}

void Tform_KB8_Main::AfterListChange(bool)
{
    // The current list's path belongs to the settings, so the engine is told to read these first
    // and the list after them. Callers must have saved both by then.
    PostEngineCommand(u"CMD_RELOADINI"_qs);
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
}

void Tform_KB8_Main::m_List_NewClick()
{
    if (!CheckPassword())
        return;
    const QString path = PickListFile(true, 440);
    if (path.isEmpty())
        return;
    // The file is made first, so that LoadList finds an empty list there. If that fails, the
    // current list stays in use.
    if (!CreateEmptyFile(path)) {
        InfoBoxW(vw::FormatText(MsgText(441), {path}), Title());
        return;
    }
    m_settings->SetCurrentList(path);
    m_settings->LoadList();
    m_settings->SaveSettings(false);
    AfterListChange(true);
    RefreshTaskList();
    LogLine(vw::FormatText(MsgText(442), {path}));
}

void Tform_KB8_Main::m_List_OpenClick()
{
    if (!CheckPassword())
        return;
    const QString path = PickListFile(false, 443);
    if (path.isEmpty())
        return;
    // The path is set before LoadList, which reads the current list, and the settings are saved
    // before the engine is told to read them again.
    m_settings->SetCurrentList(path);
    m_settings->LoadList();
    m_settings->SaveSettings(false);
    AfterListChange(true);
    RefreshTaskList();
    LogLine(vw::FormatText(MsgText(444), {path}));
}

void Tform_KB8_Main::m_List_SaveClick()
{
    if (!CheckPassword())
        return;
    const QString path = PickListFile(true, 440);
    if (path.isEmpty())
        return;
    m_settings->SetCurrentList(path);
    // The tasks in memory go to the new file under new IDs. The history is looked up by ID, so
    // with the old ones the tasks of both files would share their backups' entries.
    m_settings->RenewTaskIDs();
    m_settings->SaveSettings(false);
    SaveListLogged();
    AfterListChange(true);
    RefreshTaskList();
    LogLine(vw::FormatText(MsgText(445), {path}));
}

void Tform_KB8_Main::m_List_RefreshClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    // The selection is carried over by ID, since row numbers may differ after the rebuild. Of
    // several selected rows only the first is selected again.
    RefreshTaskList(rows.isEmpty() ? QString() : lv_List->Text(rows.first(), 1));
}
