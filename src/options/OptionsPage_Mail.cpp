/*
 * Implements the log, SMTP and security pages of the options dialog. The log page owns the mail
 * switch, and the SMTP page depends on it without knowing that page: the caller passes the switch
 * into its ApplyEnabling and Validate. For this reason clicks that affect these rules go to
 * RuleChanged, while the security page, which depends on nothing outside itself, connects straight
 * to its own ApplyEnabling. Validate returns the first failure with its message, page and field,
 * or nothing. TesterSettings packs the SMTP fields, as they stand on the page, into one text.
 */
#include "options/OptionsPage_Mail.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/OwnerDrawList.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace vw::options {

TLogPage::TLogPage(QWidget *parent) : TOptionsPage(LogPageIndex, parent)
{
    Bind(cb_Log, "cb_Log");
    Bind(cb_LogErrorsOnly, "cb_LogErrorsOnly");
    Bind(cb_LogVerbose, "cb_LogVerbose");
    Bind(cb_LogRealTime, "cb_LogRealTime");
    Bind(cb_MailLog, "cb_MailLog");
    Bind(l_CheckSMTP, "l_CheckSMTP");
    Bind(cb_MailAfterBackup, "cb_MailAfterBackup");
    Bind(cb_MailScheduled, "cb_MailScheduled");
    Bind(l_TimeToMail, "l_TimeToMail");
    Bind(dt_TimeToMail, "dt_TimeToMail");
    Bind(cb_MailAsAttachment, "cb_MailAsAttachment");
    Bind(cb_MailIfErrors, "cb_MailIfErrors");
    Bind(cb_DeleteOnMail, "cb_DeleteOnMail");
    // These three boxes are the ones that other controls depend on; the remaining boxes change
    // nothing else and need no connection. Setting them in code emits no clicked signal.
    for (QCheckBox *box : {cb_Log, cb_MailLog, cb_MailScheduled})
        connect(box, &QCheckBox::clicked, this, &TLogPage::RuleChanged);
}

bool TLogPage::MailOn() const
{
    // Both boxes count, because cb_MailLog keeps its check mark while cb_Log disables it. With the
    // log off and the mail box still checked, mail is off.
    return cb_Log->isChecked() && cb_MailLog->isChecked();
}

void TLogPage::ApplyEnabling()
{
    const bool L = cb_Log->isChecked();
    const bool M = MailOn();
    // The casts give the braced list a single element type; with mixed widget classes the loop
    // would not compile.
    for (QWidget *w : {static_cast<QWidget *>(cb_LogErrorsOnly), static_cast<QWidget *>(cb_LogVerbose),
                       static_cast<QWidget *>(cb_LogRealTime), static_cast<QWidget *>(cb_MailLog)})
        w->setEnabled(L);
    for (QWidget *w : {static_cast<QWidget *>(cb_MailAfterBackup), static_cast<QWidget *>(cb_MailScheduled),
                       static_cast<QWidget *>(cb_MailAsAttachment), static_cast<QWidget *>(cb_MailIfErrors),
                       static_cast<QWidget *>(cb_DeleteOnMail), static_cast<QWidget *>(l_CheckSMTP)})
        w->setEnabled(M);
    // The time needs three boxes: log, mail and schedule. Checking M matters because a disabled
    // cb_MailScheduled may still be checked.
    const bool scheduled = M && cb_MailScheduled->isChecked();
    l_TimeToMail->setEnabled(scheduled);
    dt_TimeToMail->setEnabled(scheduled);
}

TSmtpPage::TSmtpPage(QWidget *parent) : TOptionsPage(SmtpPageIndex, parent)
{
    Bind(l_SMTPActivate, "l_SMTPActivate");
    Bind(e_SMTPSenderName, "e_SMTPSenderName");
    Bind(e_SMTPSendersAddress, "e_SMTPSendersAddress");
    Bind(e_SMTPServerHost, "e_SMTPServerHost");
    Bind(e_SMTPPort, "e_SMTPPort");
    Bind(lb_SMTPTo, "lb_SMTPTo");
    Bind(b_SMTPAdd, "b_SMTPAdd");
    Bind(b_SMTPEdit, "b_SMTPEdit");
    Bind(b_SMTPDelete, "b_SMTPDelete");
    Bind(cb_SMTPLogOn, "cb_SMTPLogOn");
    Bind(l_SMTPID, "l_SMTPID");
    Bind(e_SMTPID, "e_SMTPID");
    Bind(l_SMTPPasssword, "l_SMTPPasssword");
    Bind(e_SMTPPassword, "e_SMTPPassword");
    Bind(cb_SMTPPipeLine, "cb_SMTPPipeLine");
    Bind(cb_SMTPUseEhlo, "cb_SMTPUseEhlo");
    Bind(e_SMTPHeloName, "e_SMTPHeloName");
    Bind(e_SMTPRoot, "e_SMTPRoot");
    Bind(b_SMTPBrowseRoot, "b_SMTPBrowseRoot");
    Bind(b_SMTPTest, "b_SMTPTest");
    connect(cb_SMTPLogOn, &QCheckBox::clicked, this, &TSmtpPage::RuleChanged);
    // The selection is connected as well, since the states to refresh on this page include more
    // than the check box's dependants.
    connect(lb_SMTPTo, &QListWidget::itemSelectionChanged, this, &TSmtpPage::RuleChanged);
}

void TSmtpPage::ApplyEnabling(bool mailChecked, bool mailOn)
{
    // A checked log-on box is not enough: with mail off, the account fields stay disabled although
    // the check mark remains. The two parameters are used apart: mailChecked governs only the
    // note, mailOn everything else. If mailChecked is true and mailOn false, the note is disabled
    // along with the rest.
    const bool account = mailOn && cb_SMTPLogOn->isChecked();
    // Every control of the page follows the mail switch, the account's four the
    // authentication too; the note that asks for the mail switch shows while it is off.
    for (QWidget *w : Widgets()) {
        // Widgets() may hand out null entries, and calling setEnabled through one would be
        // undefined behaviour.
        if (!w)
            continue;
        if (w == l_SMTPActivate)
            w->setEnabled(!mailChecked);
        else if (w == l_SMTPID || w == e_SMTPID || w == l_SMTPPasssword || w == e_SMTPPassword)
            w->setEnabled(account);
        else
            w->setEnabled(mailOn);
    }
    lb_SMTPTo->UpdateScrollExtent();
}

std::optional<vw::ui::TValidationFailure> TSmtpPage::Validate(bool mailOn) const
{
    // With mail off the page passes whatever it contains, so half-filled settings do not keep the
    // user from leaving the dialog.
    if (!mailOn)
        return std::nullopt;
    const TTranslator &texts = Forms::Texts();
    if (e_SMTPSendersAddress->text().isEmpty())
        return vw::ui::TValidationFailure{texts.Message(139), Index(), e_SMTPSendersAddress};
    if (e_SMTPServerHost->text().isEmpty())
        return vw::ui::TValidationFailure{texts.Message(140), Index(), e_SMTPServerHost};
    if (!IsInteger(e_SMTPPort->text()))
        return vw::ui::TValidationFailure{texts.Message(141), Index(), e_SMTPPort};
    // The recipient list is checked last, so a missing sender address, a missing host or a port
    // that is no number is reported before an empty list.
    if (lb_SMTPTo->count() == 0)
        return vw::ui::TValidationFailure{texts.Message(142), Index(), lb_SMTPTo};
    return std::nullopt;
}

QString TSmtpPage::TesterSettings() const
{
    const auto flag = [](const QCheckBox *box) { return BoolToText(box->isChecked()); };
    // Recipients are joined into a comma text of their own, which becomes the value of one line
    // and is then encoded again with the other lines. A reader must therefore decode twice: first
    // into lines, then this value into recipients.
    QStringList recipients;
    for (int r = 0; r < lb_SMTPTo->count(); ++r)
        recipients << lb_SMTPTo->item(r)->text();
    const QList<QPair<QString, QString>> pairs = {
        {u"SMTP Sender"_qs, e_SMTPSenderName->text()},   {u"SMTP Sender Address"_qs, e_SMTPSendersAddress->text()},
        {u"SMTP Host"_qs, e_SMTPServerHost->text()},     {u"SMTP Port"_qs, e_SMTPPort->text()},
        {u"SMTP Destinatary"_qs, ToCommaText(recipients)}, {u"SMTP Authentication"_qs, flag(cb_SMTPLogOn)},
        {u"SMTP ID"_qs, e_SMTPID->text()},               {u"SMTP Password"_qs, e_SMTPPassword->text()},
        {u"SMTP Pipeline"_qs, flag(cb_SMTPPipeLine)},    {u"SMTP Use Ehlo"_qs, flag(cb_SMTPUseEhlo)},
        {u"SMTP Helo Name"_qs, e_SMTPHeloName->text()},  {u"SMTP Root certificate"_qs, e_SMTPRoot->text()}};
    QStringList lines;
    // Each pair becomes "name=value", for instance "SMTP Port=25". No name contains "=", so the
    // first one in a line ends the name, even if the value, such as a password, has more of them.
    for (const auto &p : pairs)
        lines << FormatText(u"%s=%s"_qs, {p.first, p.second});
    return ToCommaText(lines);
}

} // namespace vw::options

namespace vw::options {

TSecurityPage::TSecurityPage(QWidget *parent) : TOptionsPage(SecurityPageIndex, parent)
{
    Bind(cb_ProtectUI, "cb_ProtectUI");
    Bind(l_Password, "l_Password");
    Bind(e_Password, "e_Password");
    Bind(l_PasswordRe, "l_PasswordRe");
    Bind(e_PasswordRe, "e_PasswordRe");
    Bind(cb_ProtectMainWindow, "cb_ProtectMainWindow");
    Bind(cb_ClearPasswordCache, "cb_ClearPasswordCache");
    connect(cb_ProtectUI, &QCheckBox::clicked, this, &TSecurityPage::ApplyEnabling);
}

void TSecurityPage::ApplyEnabling()
{
    // Only the enabled state changes; texts and check marks survive switching the protection off
    // and on again.
    const bool on = cb_ProtectUI->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(cb_ProtectMainWindow), static_cast<QWidget *>(cb_ClearPasswordCache),
                       static_cast<QWidget *>(l_Password), static_cast<QWidget *>(l_PasswordRe),
                       static_cast<QWidget *>(e_Password), static_cast<QWidget *>(e_PasswordRe)})
        w->setEnabled(on);
}

std::optional<vw::ui::TValidationFailure> TSecurityPage::Validate() const
{
    // The entries are compared only while protection is on, so a mismatch left in the disabled
    // fields does not block the dialog. The comparison is case-sensitive, and a failure points to
    // the first field, not the repetition.
    if (cb_ProtectUI->isChecked() && e_Password->text() != e_PasswordRe->text())
        return vw::ui::TValidationFailure{Forms::Texts().Message(17), Index(), e_Password};
    return std::nullopt;
}

} // namespace vw::options
