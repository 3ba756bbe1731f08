#pragma once
#include "options/OptionsPages.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace vw::ui {
class TOwnerDrawList;
}

namespace vw::options {

inline constexpr int LogPageIndex = 1;
inline constexpr int SmtpPageIndex = 2;
inline constexpr int SecurityPageIndex = 4;

// The Log page: the log switches and when the log is mailed. Mailing needs the log.
class TLogPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TLogPage(QWidget *parent = nullptr);

    // The log is on and mailed.
    bool MailOn() const;
    void ApplyEnabling();

    QCheckBox *cb_Log;
    QCheckBox *cb_LogErrorsOnly;
    QCheckBox *cb_LogVerbose;
    QCheckBox *cb_LogRealTime;
    QCheckBox *cb_MailLog;
    QLabel *l_CheckSMTP;
    QCheckBox *cb_MailAfterBackup;
    QCheckBox *cb_MailScheduled;
    QLabel *l_TimeToMail;
    QTimeEdit *dt_TimeToMail;
    QCheckBox *cb_MailAsAttachment;
    QCheckBox *cb_MailIfErrors;
    QCheckBox *cb_DeleteOnMail;

signals:
    // A switch that the enabling depends on was clicked.
    void RuleChanged();
};

// The mail server page: used only when the log is mailed; the account only with
// authentication.
class TSmtpPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TSmtpPage(QWidget *parent = nullptr);

    // mailChecked: the mail switch as ticked; mailOn: the log is also on.
    void ApplyEnabling(bool mailChecked, bool mailOn);
    // With the log mailed: a sender address, a host, a numeric port and a recipient.
    std::optional<vw::ui::TValidationFailure> Validate(bool mailOn) const;
    // The page's settings as the mail tester reads them: "key=value" lines, comma text.
    QString TesterSettings() const;

    QLabel *l_SMTPActivate;
    QLineEdit *e_SMTPSenderName;
    QLineEdit *e_SMTPSendersAddress;
    QLineEdit *e_SMTPServerHost;
    QLineEdit *e_SMTPPort;
    vw::ui::TOwnerDrawList *lb_SMTPTo;
    QPushButton *b_SMTPAdd;
    QPushButton *b_SMTPEdit;
    QPushButton *b_SMTPDelete;
    QCheckBox *cb_SMTPLogOn;
    QLabel *l_SMTPID;
    QLineEdit *e_SMTPID;
    QLabel *l_SMTPPasssword;
    QLineEdit *e_SMTPPassword;
    QCheckBox *cb_SMTPPipeLine;
    QCheckBox *cb_SMTPUseEhlo;
    QLineEdit *e_SMTPHeloName;
    QLineEdit *e_SMTPRoot;
    QPushButton *b_SMTPBrowseRoot;
    QPushButton *b_SMTPTest;

signals:
    // The authentication switch was clicked or the recipients' selection changed.
    void RuleChanged();
};

// The Security page: the interface's password, asked twice.
class TSecurityPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TSecurityPage(QWidget *parent = nullptr);

    void ApplyEnabling();
    // Protection on: both edits hold the same password.
    std::optional<vw::ui::TValidationFailure> Validate() const;

    QCheckBox *cb_ProtectUI;
    QLabel *l_Password;
    QLineEdit *e_Password;
    QLabel *l_PasswordRe;
    QLineEdit *e_PasswordRe;
    QCheckBox *cb_ProtectMainWindow;
    QCheckBox *cb_ClearPasswordCache;
};

} // namespace vw::options
