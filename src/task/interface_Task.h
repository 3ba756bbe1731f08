#pragma once
#include "task/TaskPage.h"
#include "ui/PagedDialog.h"

#include <array>

class QLabel;
class QLineEdit;
class TTask;
class TTaskList;
class TGeneralPage;
class TFilesPage;
class TSchedulePage;
class TArchivePage;
class TFiltersPage;
class TEventsPage;
class TAdvancedPage;

// The task editor. The opener sets l_Id (empty for a new task) and, for a new task, the
// initial sources; shows it modally; when Tag is 8080 and TaskStored() the list holds the new or
// changed task, whose ID is in l_Id and name in e_Name. The editor never writes the task-list
// file and shows no failure of OK itself: the opener reports TaskStored() and LastUsedError().
class Tform_Task : public vw::ui::TPagedDialog
{
    Q_OBJECT
public:
    explicit Tform_Task(TTaskList &tasks, QWidget *parent = nullptr);
    ~Tform_Task() override;

    QLabel *l_Id;
    QLineEdit *e_Name;

    // Comma text of location items for a new task; empty when none.
    void SetInitialSources(const QString &commaText);

    // The pages in index order: General, Files, Schedule, Archive, Filters, Events, Advanced.
    enum TPageIndex { pgGeneral, pgFiles, pgSchedule, pgArchive, pgFilters, pgEvents, pgAdvanced, PageCount };
    TTaskPage *Page(int index) const { return m_pages.at(index); }
    TGeneralPage *GeneralPage() const { return m_general; }
    TFilesPage *FilesPage() const { return m_files; }
    TSchedulePage *SchedulePage() const { return m_schedule; }
    TArchivePage *ArchivePage() const { return m_archive; }
    TFiltersPage *FiltersPage() const { return m_filters; }
    TEventsPage *EventsPage() const { return m_events; }
    TAdvancedPage *AdvancedPage() const { return m_advanced; }

    static std::span<const vw::ui::TControlSpec> Table();

    bool IsNewTask() const { return m_newTask; }
    // After OK: false when the edited task was no longer in the list (nothing was stored).
    bool TaskStored() const { return m_taskStored; }
    // After OK: why the last-used file could not be written; empty when it was.
    QString LastUsedError() const { return m_lastUsedError; }
    QString LastUsedPath() const { return m_lastUsedPath; }
    const TTaskEditorState &State() const { return m_state; }

    // Files dropped on the list `target` (names as dropped); the list's page takes them.
    // Nothing happens for the page list or a list that takes no drops.
    void DropFiles(QWidget *target, const QStringList &names);

    // What OK tells the user about the task's choices that the engine shipped with the program
    // does not carry out, each named as the editor names it; empty when there are none.
    static QString UnsupportedChoicesNotice(const TTask &task);

protected:
    std::optional<vw::ui::TValidationFailure> Validate() override;
    void Store() override;
    void FirstShow() override;

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void UpdateTitle();
    void ApplyEnabling();
    QString SettingsFolder() const;

    TTaskList &m_tasks;
    TTaskEditorState m_state;
    TGeneralPage *m_general;
    TFilesPage *m_files;
    TSchedulePage *m_schedule;
    TArchivePage *m_archive;
    TFiltersPage *m_filters;
    TEventsPage *m_events;
    TAdvancedPage *m_advanced;
    std::array<TTaskPage *, PageCount> m_pages{};
    bool m_newTask = false;
    QString m_initialSources;
    QString m_lastUsedPath;
    bool m_taskStored = false;
    QString m_lastUsedError;
};
