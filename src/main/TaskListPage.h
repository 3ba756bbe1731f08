#pragma once
#include <QIcon>
#include <QList>
#include <QWidget>

#include <atomic>
#include <memory>

class IMainHost;
class QLabel;
class QTimer;
class TCalculator;
class TImporter;
class TListViewW;
class TRunController;
class TTaskListModel;

// The task list ("panel_Left"): its view and model, the sizes of its tasks, the Properties page
// of the selection ("tab_Properties", which the window puts among its pages), reordering, the
// task commands (TaskListPage.cpp) and the List menu's commands on list files, Import included
// (TaskListFiles.cpp). The window's menus, pop-up and toolbar call these commands.
class TTaskListPage : public QWidget
{
    Q_OBJECT
public:
    TTaskListPage(IMainHost &host, const QList<QIcon> &images, QWidget *parent = nullptr);
    // The status line's owner and the line itself, where an import shows its progress over the
    // idle text; set before the list is first filled.
    void SetRunDisplay(TRunController *run, QLabel *status);
    ~TTaskListPage() override;

    TTaskListModel *TaskModel() const { return m_taskModel; }
    void TranslateCaptions();

    // The selection.
    QString SingleSelectedTask() const;
    QStringList SelectedTaskIDs() const;
    int SelectedTaskCount() const;
    QString SelectedTaskID(int row) const;

    // The list, its sizes and the Properties page.
    void RefreshTaskList(const QString &id = QString());
    // Counts the task sizes again unless a count runs or sizes are not counted.
    void RecountSizes();
    // The size calculator's end: the status line and the Properties page show the totals.
    void SizesCalculated(quint64 generation, qint64 files, qint64 bytes);
    int FindTaskRow(const QString &id);
    void RefreshProperties();
    void SortByColumn(int column);
    void DropOnRow(int targetRow);
    void ReorderTaskListToView();
    void SetViewStyle(int style);
    bool SaveListLogged();

    // Task commands.
    // The task editor for a task (empty identifier: a new task with the initial sources).
    void OpenTaskEditor(const QString &id, const QString &initialSources);
    bool TaskEditorOpen() const { return m_taskEditorOpen; }
    // Files dropped on the window from a file manager: a new task with them as its sources.
    void DropFiles(const QStringList &names);
    void m_Task_NewClick();
    void m_Task_EditClick();
    void m_Task_CloneClick();
    void m_Task_DeleteClick();
    void m_Task_AttributesClick();
    void m_Pop_DisableClick();

    // List menu.
    void m_List_NewClick();
    void m_List_OpenClick();
    void m_List_SaveClick();
    void m_List_RefreshClick();
    void m_List_ImportClick();
    // Stops a running import after its current task and waits for it (it appends to the list).
    void WaitForImport();

    TListViewW *lv_List;
    QWidget *tab_Properties;
    TListViewW *lv_Properties;

signals:
    // The list was read again: the History page shows the new selection.
    void HistoryStale();

private:
    void Log(const QString &text, bool isError = false);
    void AddPropertyRow(const QString &caption, const QString &value, int image = 3);
    void ShowTaskProperties(const QString &id, const QString &size);
    // False when a record had to stay (its backup could not be deleted).
    bool DeleteTaskBackups(const QString &taskID);
    bool LoadListLogged();
    QString ListFileFilter() const;
    QString PickListFile(bool save, const QString &title);
    void AfterListChange(bool reloadIni);
    void ListChanged(const QString &text);
    void ListNotChanged(const QString &text);
    bool SwitchToList(const QString &path, QString &why);
    void ShowImportProgress();
    void ImportRead(TImporter &importer);

    IMainHost &m_host;
    TRunController *m_run = nullptr;
    QLabel *m_status = nullptr;
    TTaskListModel *m_taskModel;
    TCalculator *m_calculator; // sizes of the tasks, on a thread of its own
    QString m_listStatusText;  // the idle text before the sizes are known: the list's file name
    int m_sortColumn = -1;
    bool m_sortReverse = true;
    bool m_taskEditorOpen = false;
    // The import running on a worker thread (it appends to the list), its end flag, and the
    // timer that shows its progress.
    std::shared_ptr<TImporter> m_import;
    std::shared_ptr<std::atomic_bool> m_importDone;
    QTimer *m_importProgress = nullptr;
    QString m_importStatus;
};
