/*
 * Carries the impersonation settings between the page's controls, a task and the last-used file.
 * Load() and Seed() fill the controls, Store() and WriteLastUsed() read them back, and the check
 * box decides through ApplyEnabling() whether the other controls can be used. Disabled controls
 * keep their contents and are still stored. A domain of "." stands in when none is given: the
 * constructor, Seed() and FixDomain() each put it in.
 */
#include "task/TaskPage_Advanced.h"

#include "model/Conversions.h"
#include "model/KesEncrypt.h"
#include "model/Task.h"
#include "model/bmTranslator.h"
#include "task/LastUsedFile.h"
#include "ui/FormEnvironment.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// The first entry of each row equals the object name that the constructor gives a control, so a
// renamed control must be changed in both places.
const TControlSpec AdvancedTable[] = {
    {"cb_Impersonate", TControlKind::CheckBox, "218", "219", "Impersonate"},
    {"l_ImpersonateID", TControlKind::Label, "220"},
    {"e_ImpersonateID", TControlKind::Edit, "", "221", "Impersonate ID"},
    {"l_ImpersonateDomain", TControlKind::Label, "222"},
    {"e_ImpersonateDomain", TControlKind::Edit, "", "223", "Impersonate domain"},
    {"l_ImpersonatePassword", TControlKind::Label, "224"},
    {"e_ImpersonatePassword", TControlKind::PasswordEdit, "", "225", "Impersonate password"},
    {"cb_ImpersonateCancel", TControlKind::CheckBox, "226", "227", "Cancel if impersonate fails"},
};

// These texts must match entries of TLastUsedFile::Keys() apart from case, since other keys do not
// reach the file. They differ from the field names in the table above, such as "Impersonation ID"
// and "Impersonate ID".
const QString ImpersonateKey = u"Impersonate"_qs;
const QString AbortKey = u"Abort if impersonation fails"_qs;
const QString IdKey = u"Impersonation ID"_qs;
const QString DomainKey = u"Impersonation domain"_qs;
const QString PasswordKey = u"Impersonation password"_qs;

// Creates a control and names it in one expression, so the constructor can do both in its
// initializer list. The parent owns the control and deletes it.
template <class T> T *Named(const char *name, QWidget *parent)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TAdvancedPage::TAdvancedPage(TTaskEditorState &state, QWidget *parent)
    : TTaskPage(state, parent)
    , cb_Impersonate(Named<QCheckBox>("cb_Impersonate", this))
    , l_ImpersonateID(Named<QLabel>("l_ImpersonateID", this))
    , e_ImpersonateID(Named<QLineEdit>("e_ImpersonateID", this))
    , l_ImpersonateDomain(Named<QLabel>("l_ImpersonateDomain", this))
    , e_ImpersonateDomain(Named<QLineEdit>("e_ImpersonateDomain", this))
    , l_ImpersonatePassword(Named<QLabel>("l_ImpersonatePassword", this))
    , e_ImpersonatePassword(Named<QLineEdit>("e_ImpersonatePassword", this))
    , cb_ImpersonateCancel(Named<QCheckBox>("cb_ImpersonateCancel", this))
{
    setObjectName(u"tab_Advanced"_qs);
    e_ImpersonatePassword->setEchoMode(QLineEdit::Password);
    l_ImpersonateID->setBuddy(e_ImpersonateID);
    l_ImpersonateDomain->setBuddy(e_ImpersonateDomain);
    l_ImpersonatePassword->setBuddy(e_ImpersonatePassword);

    auto *account = new QGridLayout;
    account->addWidget(l_ImpersonateID, 0, 0);
    account->addWidget(e_ImpersonateID, 0, 1);
    account->addWidget(l_ImpersonateDomain, 1, 0);
    account->addWidget(e_ImpersonateDomain, 1, 1);
    account->addWidget(l_ImpersonatePassword, 2, 0);
    account->addWidget(e_ImpersonatePassword, 2, 1);
    account->setColumnStretch(1, 1);
    account->setContentsMargins(20, 0, 0, 0);

    auto *page = new QVBoxLayout(this);
    page->addWidget(cb_Impersonate);
    page->addLayout(account);
    page->addWidget(cb_ImpersonateCancel);
    page->addStretch(1);

    vw::ui::Translate(this, Table(), Forms::Texts());
    // On Windows a dot as the domain of a logon means the local computer.
    e_ImpersonateDomain->setText(u"."_qs);

    connect(cb_Impersonate, &QCheckBox::toggled, this, &TAdvancedPage::ApplyEnabling);
    // Connecting does not run the slot, so this call disables the account fields for the check
    // box's initial unchecked state.
    ApplyEnabling();
}

// The span refers to an array that lives as long as the program, so callers may keep it.
std::span<const TControlSpec> TAdvancedPage::Table()
{
    return AdvancedTable;
}

void TAdvancedPage::ApplyEnabling()
{
    const bool on = cb_Impersonate->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{cb_ImpersonateCancel, l_ImpersonateID, e_ImpersonateID,
                                                       l_ImpersonateDomain, e_ImpersonateDomain,
                                                       l_ImpersonatePassword, e_ImpersonatePassword})
        w->setEnabled(on);
}

void TAdvancedPage::Load(const TTask &task)
{
    cb_Impersonate->setChecked(task.Impersonate);
    cb_ImpersonateCancel->setChecked(task.CancelIfImpersonateFails);
    e_ImpersonateID->setText(task.ImpersonateID);
    e_ImpersonateDomain->setText(task.ImpersonateDomain);
    e_ImpersonatePassword->setText(task.ImpersonatePassword);
    // setChecked() emits toggled only when the state changes; the direct call makes the enabling
    // right in either case.
    ApplyEnabling();
}

// Copies the fields even when impersonation is off, so an account typed earlier survives switching
// it off and on. The texts go over as typed, without trimming.
void TAdvancedPage::Store(TTask &task) const
{
    task.Impersonate = cb_Impersonate->isChecked();
    task.CancelIfImpersonateFails = cb_ImpersonateCancel->isChecked();
    task.ImpersonateID = e_ImpersonateID->text();
    task.ImpersonateDomain = e_ImpersonateDomain->text();
    task.ImpersonatePassword = e_ImpersonatePassword->text();
}

void TAdvancedPage::Seed(const TLastUsedFile &lastUsed)
{
    cb_Impersonate->setChecked(TextToBool(lastUsed.Text(ImpersonateKey)));
    cb_ImpersonateCancel->setChecked(TextToBool(lastUsed.Text(AbortKey)));
    e_ImpersonateID->setText(lastUsed.Text(IdKey));
    const QString domain = lastUsed.Text(DomainKey);
    // Files without a domain give the dot. Load(), by contrast, shows the task's domain unchanged,
    // even when it is empty.
    e_ImpersonateDomain->setText(domain.isEmpty() ? u"."_qs : domain);
    // A value that does not decrypt leaves the edit empty.
    const QString stored = lastUsed.Text(PasswordKey);
    // Starts as false and is left so for an empty stored value, which is not decrypted; both that
    // case and a failed decryption end in the empty edit.
    bool ok = false;
    const QString password = stored.isEmpty() ? QString() : DecryptPassword(stored, &ok);
    e_ImpersonatePassword->setText(ok ? password : QString());
    ApplyEnabling();
}

void TAdvancedPage::WriteLastUsed(TLastUsedFile &lastUsed) const
{
    lastUsed.SetText(ImpersonateKey, BoolToText(cb_Impersonate->isChecked()));
    lastUsed.SetText(AbortKey, BoolToText(cb_ImpersonateCancel->isChecked()));
    lastUsed.SetText(IdKey, e_ImpersonateID->text());
    lastUsed.SetText(DomainKey, e_ImpersonateDomain->text());
    // The password is encrypted for the file, the counterpart of DecryptPassword() in Seed(),
    // whereas Store() hands the task the plain text of the edit.
    lastUsed.SetText(PasswordKey, EncryptPassword(e_ImpersonatePassword->text()));
}

// An account name is demanded only while impersonation is on, and one made of spaces counts as
// empty. The failure carries the edit concerned; no failure is returned as nullopt. Domain and
// password are not checked here.
std::optional<vw::ui::TValidationFailure> TAdvancedPage::ValidateImpersonation()
{
    if (cb_Impersonate->isChecked() && e_ImpersonateID->text().trimmed().isEmpty())
        return vw::ui::TValidationFailure{Forms::Texts().Message(80), 6, e_ImpersonateID};
    return std::nullopt;
}

// Replaces an empty or blank domain with the dot and leaves any other text as it is, including
// spaces around it.
void TAdvancedPage::FixDomain()
{
    if (e_ImpersonateDomain->text().trimmed().isEmpty())
        e_ImpersonateDomain->setText(u"."_qs);
}
