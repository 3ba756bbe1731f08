#pragma once
#include "ui/PagedDialog.h"

class QLabel;
class QLineEdit;
class TTaskList;

// The task editor. The opener sets l_Id (empty for a new task) and, for a new task, the
// initial sources; shows it modally; when Tag is 8080 the list holds the new or changed task,
// whose ID is in l_Id and name in e_Name. The editor never writes the task-list file.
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

protected:
    std::optional<vw::ui::TValidationFailure> Validate() override;
    void Store() override;
    void FirstShow() override;
};
