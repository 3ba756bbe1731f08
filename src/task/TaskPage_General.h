#pragma once
#include "task/TaskPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// Page 0 of the task editor: the banner with the task's name and ID, the name, the flags, the
// backup type and the full-backup counts.
class TGeneralPage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TGeneralPage(TTaskEditorState &state, QWidget *parent = nullptr);

    static std::span<const vw::ui::TControlSpec> Table();
    std::span<const vw::ui::TControlSpec> Controls() const override { return Table(); }

    void Load(const TTask &task) override;
    void Store(TTask &task) const override;
    void Seed(const TLastUsedFile &lastUsed) override;
    void WriteLastUsed(TLastUsedFile &lastUsed) const override;
    void ApplyEnabling() override;

    // The copy counts are numbers; a disabled edit takes its default silently.
    std::optional<vw::ui::TValidationFailure> ValidateCopies();

    // 0 full, 1 incremental, 2 differential, 3 dummy.
    int BackupType() const;
    void SetBackupType(int type);

    QLabel *im_Task;
    QLabel *l_Name;
    QLabel *l_Id;
    QLabel *le_Name;
    QLineEdit *e_Name;
    QCheckBox *cb_Disabled;
    QCheckBox *cb_IncludeSubdirs;
    QCheckBox *cb_Separated;
    QCheckBox *cb_Attributes;
    QCheckBox *cb_ResetArchive;
    QGroupBox *gb_BackupType;
    QRadioButton *rb_Full;
    QRadioButton *rb_Incremental;
    QRadioButton *rb_Differential;
    QRadioButton *rb_Dummy;
    QLabel *l_FullCopies;
    QLineEdit *e_FullCopies;
    QLabel *l_MakeFull;
    QLineEdit *e_MakeFull;

signals:
    // The name was changed by the user or by loading.
    void NameChanged(const QString &name);
};
