// The window's side of the task list: the List menu's and the list pop-up's state, drops from a
// file manager, and the task list's public names (TTaskListPage holds the list and its commands).
#include "main/interface_Main.h"

#include "main/HistoryPage.h"
#include "main/RunController.h"
#include "main/TaskListPage.h"
#include "model/Settings.h"
#include "ui/ListViewW.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

QString Tform_KB8_Main::SingleSelectedTask() const { return panel_Left->SingleSelectedTask(); }
QStringList Tform_KB8_Main::SelectedTaskIDs() const { return panel_Left->SelectedTaskIDs(); }
int Tform_KB8_Main::SelectedTaskCount() const { return panel_Left->SelectedTaskCount(); }
TTaskListModel *Tform_KB8_Main::TaskModel() const { return panel_Left->TaskModel(); }
void Tform_KB8_Main::RefreshTaskList(const QString &id) { panel_Left->RefreshTaskList(id); }
void Tform_KB8_Main::SizesCalculated(quint64 generation, qint64 files, qint64 bytes) { panel_Left->SizesCalculated(generation, files, bytes); }
int Tform_KB8_Main::FindTaskRow(const QString &id) { return panel_Left->FindTaskRow(id); }
void Tform_KB8_Main::RefreshProperties() { panel_Left->RefreshProperties(); }
void Tform_KB8_Main::ReorderTaskListToView() { panel_Left->ReorderTaskListToView(); }
void Tform_KB8_Main::DropOnRow(int targetRow) { panel_Left->DropOnRow(targetRow); }
void Tform_KB8_Main::OpenTaskEditor(const QString &id, const QString &initialSources) { panel_Left->OpenTaskEditor(id, initialSources); }
bool Tform_KB8_Main::TaskEditorOpen() const { return panel_Left->TaskEditorOpen(); }
void Tform_KB8_Main::DropFiles(const QStringList &names) { panel_Left->DropFiles(names); }
void Tform_KB8_Main::SortByColumn(int column) { panel_Left->SortByColumn(column); }
void Tform_KB8_Main::m_Task_NewClick() { panel_Left->m_Task_NewClick(); }
void Tform_KB8_Main::m_Task_EditClick() { panel_Left->m_Task_EditClick(); }
void Tform_KB8_Main::m_Task_CloneClick() { panel_Left->m_Task_CloneClick(); }
void Tform_KB8_Main::m_Task_DeleteClick() { panel_Left->m_Task_DeleteClick(); }
void Tform_KB8_Main::m_Task_AttributesClick() { panel_Left->m_Task_AttributesClick(); }
void Tform_KB8_Main::m_Pop_DisableClick() { panel_Left->m_Pop_DisableClick(); }
void Tform_KB8_Main::m_List_NewClick() { panel_Left->m_List_NewClick(); }
void Tform_KB8_Main::m_List_OpenClick() { panel_Left->m_List_OpenClick(); }
void Tform_KB8_Main::m_List_SaveClick() { panel_Left->m_List_SaveClick(); }
void Tform_KB8_Main::m_List_RefreshClick() { panel_Left->m_List_RefreshClick(); }
void Tform_KB8_Main::m_List_ImportClick() { panel_Left->m_List_ImportClick(); }

void Tform_KB8_Main::RefreshHistory()
{
    tab_History->Fill();
    panel_Left->RecountSizes();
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

void Tform_KB8_Main::UpdateListMenu()
{
    const int style = panel_Left->lv_List->ViewStyle();
    m_List_ViewIcon->setChecked(style == TListViewW::vsIcon);
    m_List_ViewSmallIcon->setChecked(style == TListViewW::vsSmallIcon);
    m_List_ViewList->setChecked(style == TListViewW::vsList);
    m_List_ViewReport->setChecked(style == TListViewW::vsReport);
    // The pop-up's entries exist once it has been opened.
    if (!pop_Main)
        return;
    m_StyleIcon->setChecked(style == TListViewW::vsIcon);
    m_StyleSmallIcons->setChecked(style == TListViewW::vsSmallIcon);
    m_StyleList->setChecked(style == TListViewW::vsList);
    m_StyleReport->setChecked(style == TListViewW::vsReport);
    const bool selection = panel_Left->lv_List->SelectedCount() > 0;
    for (QAction *a : {m_Pop_Edit, m_Pop_Disable, m_Pop_Reset, m_Pop_Clone, m_Pop_Delete})
        a->setEnabled(selection);
    m_Pop_New->setEnabled(!selection);
    m_Pop_RunSelected->setEnabled(!m_run->IsBusy() && selection);
}

namespace {

// The local files of a drag from a file manager.
QStringList DroppedNames(const QMimeData *data)
{
    QStringList names;
    if (!data || !data->hasUrls())
        return names;
    // Links to anything other than local files are skipped, so a drag of web addresses alone gives
    // an empty list and is refused.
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
    // The same test as on entering: Qt asks again while the pointer moves, and a different answer
    // here would change whether the drop is possible.
    if (!DroppedNames(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tform_KB8_Main::dropEvent(QDropEvent *event)
{
    // The names are taken out now and copied into the queued call, because the event and its data
    // are gone by the time that call runs.
    const QStringList names = DroppedNames(event->mimeData());
    if (names.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The editor is modal: open it after the drag has ended, not inside the drop.
    QMetaObject::invokeMethod(this, [this, names] { DropFiles(names); }, Qt::QueuedConnection);
}
