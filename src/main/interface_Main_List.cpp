// The task list and Properties views, the task commands and the List menu.
#include "main/interface_Main.h"

#include "main/Calculator.h"
#include "main/HistoryPage.h"
#include "main/RunController.h"
#include "main/TaskListModel.h"
#include "ui/DisplayTexts.h"
#include "ui/Images.h"
#include "ui/ListViewW.h"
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
#include "ui/KesDialogsW.h"
#include "ui/interface_SpecialDialog.h"
#include "task/DeleteBackupFiles.h"
#include "task/MarkSources.h"
#include "task/interface_Task.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenu>

using vw::ui::LongTimeText;

namespace {

QString Title()
{
    return vw::ui::ProductTitleText();
}

} // namespace

QString Tform_KB8_Main::SingleSelectedTask() const
{
    const QList<int> rows = lv_List->SelectedRows();
    return rows.size() == 1 ? m_taskModel->TaskID(rows.first()) : QString();
}

QStringList Tform_KB8_Main::SelectedTaskIDs() const
{
    QStringList ids;
    for (int r : lv_List->SelectedRows())
        ids << m_taskModel->TaskID(r);
    return ids;
}

int Tform_KB8_Main::SelectedTaskCount() const
{
    return lv_List->SelectedCount();
}

void Tform_KB8_Main::RefreshHistory()
{
    FillHistory();
    RecountSizes();
}

void Tform_KB8_Main::FillHistory()
{
    tab_History->Fill();
}

QString Tform_KB8_Main::SelectedTaskID(int row) const
{
    return m_taskModel->TaskID(row);
}

void Tform_KB8_Main::RefreshTaskList(const QString &id)
{
    lv_Properties->Clear();
    m_listStatusText = QLatin1Char(' ') + vw::ui::FileNamePart(m_settings->GetCurrentList());
    m_run->SetIdleText(m_listStatusText);

    // A backup that is running keeps its mark across a refresh (the model keeps it by ID).
    m_taskModel->Load(*m_settings);
    lv_List->ClearSelection();
    const int selectRow = id.isEmpty() ? -1 : m_taskModel->FindRow(id);
    if (selectRow >= 0) {
        lv_List->SelectRow(selectRow);
        lv_List->SetCurrentRow(selectRow);
    }
    RefreshProperties();
    FillHistory();

    // Sizes: a new calculation replaces the one running, whose numbers could be stale.
    m_taskModel->ClearSizes();
    if (m_uiSettings->CalculateSize) {
        m_taskModel->SetCalculating(true);
        m_calculator->Start(*m_settings);
    } else {
        m_calculator->Cancel();
        m_taskModel->SetCalculating(false);
    }
}

// Files change behind the program's back: when nothing is being counted, count again. The
// numbers shown stay until the new ones come.
void Tform_KB8_Main::RecountSizes()
{
    if (!m_uiSettings || !m_uiSettings->CalculateSize || !m_calculator || m_calculator->IsRunning())
        return;
    m_taskModel->SetCalculating(true);
    m_calculator->Start(*m_settings);
}

void Tform_KB8_Main::SizesCalculated(quint64, qint64 files, qint64 bytes)
{
    m_taskModel->SetCalculating(false);
    m_run->SetIdleText(FormatMessage(*m_translator, 137, m_listStatusText, files, FormatSize(bytes)));
    RefreshProperties();
}

int Tform_KB8_Main::FindTaskRow(const QString &id)
{
    return m_taskModel->FindRow(id);
}

void Tform_KB8_Main::AddPropertyRow(const QString &caption, const QString &value, int image)
{
    lv_Properties->AddRow({caption, value}, image);
}

void Tform_KB8_Main::RefreshProperties()
{
    lv_Properties->Clear();
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.size() == 1) {
        ShowTaskProperties(m_taskModel->TaskID(rows.first()), m_taskModel->SizeText(rows.first()));
    } else {
        AddPropertyRow(m_translator->Message(83), QString::number(rows.size()), vw::ui::imgSummary);
    }
    lv_Properties->WidenColumnToContents(0);
}

void Tform_KB8_Main::ShowTaskProperties(const QString &id, const QString &size)
{
    const TTranslator &tr = *m_translator;
    auto YesNo = [&tr](bool value) { return vw::ui::YesNoText(tr, value); };
    TTask t;
    m_settings->CopyTask(id, t);
    auto locations = [&](const QString &caption, const QString &comma) {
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

    const int st = t.ScheduleType;
    AddPropertyRow(tr.Message(100), vw::ui::ScheduleTypeText(tr, st));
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
        AddPropertyRow(tr.Message(112), months.at(t.Month >= 0 && t.Month <= 10 ? t.Month : 11));
    }
    if (st == 5)
        AddPropertyRow(tr.Message(113), QString::number(t.Timer));

    AddPropertyRow(tr.Message(114), vw::ui::CompressionText(tr, t.Compress));
    if (t.Compress != 0) {
        AddPropertyRow(tr.Message(115), YesNo(t.ProtectArchive));
        AddPropertyRow(tr.Message(116), vw::ui::SplitText(tr, t.Split));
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

// ---------------------------------------------------------------------------------------------
// Reordering

void Tform_KB8_Main::SortByColumn(int column)
{
    if (column == m_sortColumn)
        m_sortReverse = !m_sortReverse;
    m_sortColumn = column;
    m_taskModel->SortRows(column, m_sortReverse);
    ReorderTaskListToView();
}

void Tform_KB8_Main::DropOnRow(int target)
{
    if (target < 0 || target >= m_taskModel->rowCount())
        return;
    const QList<int> selected = lv_List->SelectedRows();
    if (!selected.isEmpty()) {
        const int source = selected.first();
        if (source == target)
            return;
        m_taskModel->MoveRow(source, target);
        lv_List->ClearSelection();
        lv_List->SelectRow(target);
        lv_List->SetCurrentRow(target);
    }
    ReorderTaskListToView();
}

void Tform_KB8_Main::ReorderTaskListToView()
{
    // The list puts its records in view order under its own lock; nothing here waits for the
    // list mutex while holding that lock, and no history file is touched.
    m_settings->ReorderTasks(m_taskModel->TaskIDs());
    SaveListLogged();
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
}

bool Tform_KB8_Main::LoadListLogged()
{
    QString error;
    if (!m_settings->LoadList(&error)) {
        LogLine(error, true);
        return false;
    }
    return true;
}

bool Tform_KB8_Main::SaveSettingsLogged()
{
    QString error;
    if (!m_settings->SaveSettings(false, &error)) {
        LogLine(error, true);
        return false;
    }
    return true;
}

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
    for (QAction *a : {m_Pop_Edit, m_Pop_Disable, m_Pop_Reset, m_Pop_Clone, m_Pop_Delete})
        a->setEnabled(selection);
    m_Pop_New->setEnabled(!selection);
    m_Pop_RunSelected->setEnabled(!m_run->IsBusy() && selection);
}

// ---------------------------------------------------------------------------------------------
// Task commands

void Tform_KB8_Main::OpenTaskEditor(const QString &id, const QString &initialSources)
{
    if (m_taskEditorOpen)
        return;
    m_taskEditorOpen = true;
    TTrayMenuLock lock(*this);
    {
        Tform_Task editor(*m_settings, this);
        editor.l_Id->setText(id);
        editor.SetInitialSources(initialSources);
        editor.exec();
        if (editor.Tag == OkMarker) {
            // "Saved" only when it is true; anything that failed is logged and shown.
            const QString name = editor.e_Name->text();
            QString problem;
            if (!editor.TaskStored()) {
                problem = FormatMessage(*m_translator, 811, name);
                RefreshTaskList(QString());
            } else {
                QString error;
                const bool saved = m_settings->SaveList(&error);
                PostEngineCommand(u"CMD_RELOADLIST"_qs);
                RefreshTaskList(editor.l_Id->text());
                if (!saved)
                    problem = FormatMessage(*m_translator, 812, name, error);
                else if (!editor.LastUsedError().isEmpty())
                    problem = FormatMessage(*m_translator, 810, name, editor.LastUsedError());
                else
                    LogLine(FormatMessage(*m_translator, 82, name));
            }
            if (!problem.isEmpty()) {
                LogLine(problem, true);
                InfoBox(problem);
            }
        }
    }
    m_taskEditorOpen = false;
}

void Tform_KB8_Main::m_Task_NewClick()
{
    if (!CheckPassword())
        return;
    OpenTaskEditor(QString(), QString());
}

void Tform_KB8_Main::m_Task_EditClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    OpenTaskEditor(m_taskModel->TaskID(rows.first()), QString());
}

void Tform_KB8_Main::DropFiles(const QStringList &names)
{
    if (!CheckPassword())
        return;
    QStringList items;
    for (const QString &name : names) {
        if (name.isEmpty() || name.size() > 3000)
            continue;
        const QFileInfo info(LongPath(name));
        if (info.isFile())
            items << MakeLocationItem(0, name);
        else if (info.isDir())
            items << MakeLocationItem(1, name);
    }
    if (!items.isEmpty())
        OpenTaskEditor(QString(), ToCommaText(items));
}

namespace {

// The local files of a drag from a file manager.
QStringList DroppedNames(const QMimeData *data)
{
    QStringList names;
    if (!data || !data->hasUrls())
        return names;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            names << QDir::toNativeSeparators(url.toLocalFile());
    return names;
}

} // namespace

void Tform_KB8_Main::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DroppedNames(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tform_KB8_Main::dragMoveEvent(QDragMoveEvent *event)
{
    if (!DroppedNames(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tform_KB8_Main::dropEvent(QDropEvent *event)
{
    const QStringList names = DroppedNames(event->mimeData());
    if (names.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The editor is modal: open it after the drag has ended, not inside the drop.
    QMetaObject::invokeMethod(this, [this, names] { DropFiles(names); }, Qt::QueuedConnection);
}

void Tform_KB8_Main::m_Task_CloneClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    const bool no = QuestionBox(m_translator->Message(455)) == KesBox::IdNo;
    if (no)
        return;
    for (int r : rows)
        m_settings->CloneTask(m_taskModel->TaskID(r), m_translator->Message(456));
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
    m_longOperationAbort = false;
    bool withBackups = false;
    bool ok = false;
    {
        TTrayMenuLock lock(*this);
        ok = AskCondition(Title(), m_translator->Message(129), m_translator->Message(130), withBackups,
                          m_translator->Message(131));
    }
    if (!ok)
        return;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const int row = rows.at(i);
        const QString id = m_taskModel->TaskID(row);
        const QString caption = m_taskModel->TaskName(row);
        if (withBackups && !DeleteTaskBackups(id)) {
            // Records of backups that are still there keep the task that owns them.
            LogLine(FormatMessage(*m_translator, 663, caption), true);
        } else {
            m_settings->DeleteTask(id);
            LogLine(FormatMessage(*m_translator, 132, caption));
        }
        if (m_longOperationAbort)
            break;
    }
    SaveListLogged();
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
    RefreshTaskList();
}

bool Tform_KB8_Main::DeleteTaskBackups(const QString &taskID)
{
    const QString db = m_globalUtils->dbFolder();
    const QString program = m_globalUtils->programFolder();
    TBackupList history;
    history.Load(db, taskID, program);
    const bool allGone = ::DeleteHistoryBackups(history, *this);
    QString error;
    if (!history.Save(db, taskID, program, &error))
        LogLine(error, true);
    return allGone;
}

void Tform_KB8_Main::m_Pop_DisableClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    {
        QMutexLocker<QRecursiveMutex> lock(&m_settings->ListLock());
        for (int r : rows)
            if (TTask *t = m_settings->FindTask(m_taskModel->TaskID(r)))
                t->Disabled = !t->Disabled;
    }
    SaveListLogged();
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
    RefreshTaskList();
    LogLine(m_translator->Message(501));
}

void Tform_KB8_Main::m_Task_AttributesClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    if (rows.isEmpty())
        return;
    const bool no = QuestionBox(m_translator->Message(457)) == KesBox::IdNo;
    if (no)
        return;
    m_longOperationAbort = false;
    for (int r : rows) {
        TTask t;
        const QString id = m_taskModel->TaskID(r);
        if (!m_settings->FindTask(id))
            continue;
        m_settings->CopyTask(id, t);
        if (!MarkTaskSources(t, *this))
            break;
    }
    // Only what went to the end has been marked.
    if (!m_longOperationAbort)
        InfoBox(m_translator->Message(460));
}

// ---------------------------------------------------------------------------------------------
// List menu

QString Tform_KB8_Main::ListFileFilter() const
{
    return FormatText(u"%s (*.lst)|*.lst|%s (*.*)|*.*"_qs, {m_translator->Message(439), m_translator->Message(27)});
}

QString Tform_KB8_Main::PickListFile(bool save, const QString &title)
{
    TFileDialogW dialog;
    dialog.Mode = save ? TFileDialogW::Save : TFileDialogW::Open;
    dialog.Title = title;
    dialog.Filter = ListFileFilter();
    dialog.FilterIndex = 1;
    dialog.DefaultExt = u"lst"_qs;
    dialog.InitialDir = m_globalUtils->dbFolder();
    dialog.ShowHidden = true;
    QStringList files;
    bool ok = false;
    {
        TTrayMenuLock lock(*this);
        ok = FileDialogW(this, dialog, files);
    }
    return ok && !files.isEmpty() ? files.first() : QString();
}

void Tform_KB8_Main::AfterListChange(bool)
{
    PostEngineCommand(u"CMD_RELOADINI"_qs);
    PostEngineCommand(u"CMD_RELOADLIST"_qs);
}

// Makes the list file the one in force: reads it and writes the engine settings naming it. When
// either fails, the list in force stays what it was (read again from its file) and false comes
// back with the reason.
bool Tform_KB8_Main::SwitchToList(const QString &path, QString &why)
{
    const QString old = m_settings->GetCurrentList();
    m_settings->SetCurrentList(path);
    if (m_settings->LoadList(&why) && m_settings->SaveSettings(false, &why))
        return true;
    m_settings->SetCurrentList(old);
    QString error;
    if (!m_settings->LoadList(&error))
        LogLine(error, true);
    return false;
}

void Tform_KB8_Main::m_List_NewClick()
{
    if (!CheckPassword())
        return;
    const QString path = PickListFile(true, m_translator->Message(440));
    if (path.isEmpty())
        return;
    QString why;
    if (!CreateEmptyFile(path) || !SwitchToList(path, why)) {
        if (!why.isEmpty())
            LogLine(why, true);
        InfoBox(FormatMessage(*m_translator, 441, path));
        return;
    }
    AfterListChange(true);
    RefreshTaskList();
    LogLine(FormatMessage(*m_translator, 442, path));
}

void Tform_KB8_Main::m_List_OpenClick()
{
    if (!CheckPassword())
        return;
    const QString path = PickListFile(false, m_translator->Message(443));
    if (path.isEmpty())
        return;
    QString why;
    if (!SwitchToList(path, why)) {
        const QString text = FormatMessage(*m_translator, 660, path, why);
        LogLine(text, true);
        InfoBox(text);
        RefreshTaskList();
        return;
    }
    AfterListChange(true);
    RefreshTaskList();
    LogLine(FormatMessage(*m_translator, 444, path));
}

void Tform_KB8_Main::m_List_SaveClick()
{
    if (!CheckPassword())
        return;
    const QString path = PickListFile(true, m_translator->Message(440));
    if (path.isEmpty())
        return;
    const QString old = m_settings->GetCurrentList();
    const QStringList oldIds = FromCommaText(m_settings->TaskIDs());
    m_settings->SetCurrentList(path);
    // The copy gets tasks of its own: new IDs, each with a copy of its history.
    QString error;
    if (!m_settings->RenewTaskIDs(&error))
        LogLine(error, true);
    QString why;
    const bool written = m_settings->SaveList(&why);
    if (!written || !m_settings->SaveSettings(false, &why)) {
        // The list in force stays the old one with its old IDs. Histories copied for a list that
        // was never written belong to nothing: they go.
        const QStringList newIds = FromCommaText(m_settings->TaskIDs());
        {
            QMutexLocker<QRecursiveMutex> lock(&m_settings->ListLock());
            for (int i = 0; i < m_settings->TaskCount() && i < oldIds.size(); ++i)
                m_settings->TaskAt(i)->ID = oldIds.at(i);
        }
        if (!written)
            for (const QString &id : newIds)
                if (!oldIds.contains(id))
                    DeleteHistory(m_globalUtils->dbFolder(), id);
        m_settings->SetCurrentList(old);
        const QString text = FormatMessage(*m_translator, 661, path, why);
        LogLine(text, true);
        InfoBox(text);
        RefreshTaskList();
        return;
    }
    AfterListChange(true);
    RefreshTaskList();
    LogLine(FormatMessage(*m_translator, 445, path));
}

void Tform_KB8_Main::m_List_RefreshClick()
{
    if (!CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    RefreshTaskList(rows.isEmpty() ? QString() : m_taskModel->TaskID(rows.first()));
}
