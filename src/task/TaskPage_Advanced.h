#pragma once
#include "task/TaskPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// The Advanced page: the account under which the engine runs the task. Here the account is a
// user name; its password lives only in the task's protected field and, encrypted, in the
// last-used file.
class TAdvancedPage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TAdvancedPage(TTaskEditorState &state, QWidget *parent = nullptr);

    static std::span<const vw::ui::TControlSpec> Table();
    std::span<const vw::ui::TControlSpec> Controls() const override { return Table(); }

    void Load(const TTask &task) override;
    void Store(TTask &task) const override;
    void Seed(const TLastUsedFile &lastUsed) override;
    void WriteLastUsed(TLastUsedFile &lastUsed) const override;
    void ApplyEnabling() override;

    // Impersonation needs an account name.
    std::optional<vw::ui::TValidationFailure> ValidateImpersonation();
    // A blank domain becomes ".".
    void FixDomain();

    QCheckBox *cb_Impersonate;
    QLabel *l_ImpersonateID;
    QLineEdit *e_ImpersonateID;
    QLabel *l_ImpersonateDomain;
    QLineEdit *e_ImpersonateDomain;
    QLabel *l_ImpersonatePassword;
    QLineEdit *e_ImpersonatePassword;
    QCheckBox *cb_ImpersonateCancel;
};
