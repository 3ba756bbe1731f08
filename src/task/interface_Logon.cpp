/*
 * Lets the user choose between the system account and a named account with a password, and hands
 * the choice back through accessors. The constructor creates the widgets and fixes most positions,
 * then SetTexts fills in the translated texts and places the label and edit pairs, whose widths
 * depend on those texts. UpdateControls derives the enabled states from the radio buttons and the
 * name edit, so it has to run after a change to either. The buttons record the outcome in Tag
 * before closing the dialog, and the caller reads Tag first and the accessors afterwards.
 */
#include "task/interface_Logon.h"

#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

Tform_Logon::Tform_Logon(QWidget *parent)
    : QDialog(parent)
    , l_Logon(new QLabel(this))
    , rb_System(new QRadioButton(this))
    , l_Warning(new QLabel(this))
    , rb_Account(new QRadioButton(this))
    , l_ID(new QLabel(this))
    , e_ID(new QLineEdit(this))
    , l_Password(new QLabel(this))
    , e_Password(new QLineEdit(this))
    , b_OK(new QPushButton(this))
    , b_Cancel(new QPushButton(this))
    , Tag(Forms::NoMarker)
{
    setObjectName(u"form_Logon"_qs);
    l_Logon->setObjectName(u"l_Logon"_qs);
    rb_System->setObjectName(u"rb_System"_qs);
    l_Warning->setObjectName(u"l_Warning"_qs);
    rb_Account->setObjectName(u"rb_Account"_qs);
    l_ID->setObjectName(u"l_ID"_qs);
    e_ID->setObjectName(u"e_ID"_qs);
    l_Password->setObjectName(u"l_Password"_qs);
    e_Password->setObjectName(u"e_Password"_qs);
    b_OK->setObjectName(u"b_OK"_qs);
    b_Cancel->setObjectName(u"b_Cancel"_qs);

    Forms::ApplySettings(this);
    e_Password->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, which replaces the style's own password character.
    e_Password->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_qs);
    l_Logon->setWordWrap(true);
    l_Warning->setWordWrap(true);
    l_ID->setBuddy(e_ID);
    l_Password->setBuddy(e_Password);
    b_OK->setDefault(true);
    b_OK->setAutoDefault(true);
    b_Cancel->setAutoDefault(false);
    // Set before UpdateControls runs below, so the dialog opens with the account edits enabled and
    // OK disabled until a name is typed.
    rb_Account->setChecked(true);

    setFixedSize(387, 233);
    l_Logon->setGeometry(8, 8, 371, 30);
    rb_System->setGeometry(8, 42, 371, 20);
    l_Warning->setGeometry(26, 62, 353, 30);
    rb_Account->setGeometry(8, 96, 371, 20);
    b_OK->setGeometry(218, 200, 75, 25);
    b_Cancel->setGeometry(304, 200, 75, 25);

    SetTexts();
    UpdateControls();

    // clicked is emitted for user action but not for setChecked, so code that switches a radio
    // button gets no update from these connections. textChanged also reports changes made by
    // setText.
    connect(rb_System, &QRadioButton::clicked, this, &Tform_Logon::UpdateControls);
    connect(rb_Account, &QRadioButton::clicked, this, &Tform_Logon::UpdateControls);
    connect(e_ID, &QLineEdit::textChanged, this, &Tform_Logon::UpdateControls);
    connect(b_OK, &QPushButton::clicked, this, &Tform_Logon::b_OKClick);
    connect(b_Cancel, &QPushButton::clicked, this, &Tform_Logon::b_CancelClick);
}

void Tform_Logon::SetTexts()
{
    b_OK->setText(Forms::Texts().InterfaceText(u"B_OK"_qs));
    b_Cancel->setText(Forms::Texts().InterfaceText(u"B_CANCEL"_qs));
    l_Logon->setText(Forms::Texts().InterfaceText(645));
    rb_System->setText(Forms::Texts().InterfaceText(646));
    rb_System->setToolTip(Forms::Texts().InterfaceText(647));
    l_Warning->setText(Forms::Texts().InterfaceText(648));
    rb_Account->setText(Forms::Texts().InterfaceText(649));
    rb_Account->setToolTip(Forms::Texts().InterfaceText(650));
    l_ID->setText(Forms::Texts().InterfaceText(651));
    e_ID->setToolTip(Forms::Texts().InterfaceText(652));
    l_Password->setText(Forms::Texts().InterfaceText(653));
    e_Password->setToolTip(Forms::Texts().InterfaceText(654));

    // The edits start after the wider of their two labels.
    const QFontMetrics fm(l_ID->font());
    // A text width of 100 gives labels 108 wide and edits from 134 to 379, in line with the right
    // edge of Cancel. A text width of 250 is capped at 200, which leaves the edits 153 wide from
    // 226.
    const int textWidth = std::max(fm.horizontalAdvance(l_ID->text()), fm.horizontalAdvance(l_Password->text()));
    const int labelWidth = std::min(200, textWidth + 8);
    const int editLeft = 26 + labelWidth;
    l_ID->setGeometry(26, 120, labelWidth, 21);
    e_ID->setGeometry(editLeft, 120, 379 - editLeft, 21);
    l_Password->setGeometry(26, 148, labelWidth, 21);
    e_Password->setGeometry(editLeft, 148, 379 - editLeft, 21);
}

void Tform_Logon::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show refreshes texts, geometry and enabled states, picking up what changed
    // since construction.
    if (!m_FirstShow)
        return;
    m_FirstShow = false;
    SetTexts();
    UpdateControls();
}

void Tform_Logon::UpdateControls()
{
    const bool system = rb_System->isChecked();
    const bool account = rb_Account->isChecked();
    l_Warning->setEnabled(system);
    l_ID->setEnabled(account);
    e_ID->setEnabled(account);
    l_Password->setEnabled(account);
    e_Password->setEnabled(account);
    // Blanks alone do not count as a name, but trimming is for this test only: AccountName returns
    // the text as typed. An empty password does not hold OK back.
    b_OK->setEnabled(system || (account && !e_ID->text().trimmed().isEmpty()));
}

bool Tform_Logon::SystemAccount() const
{
    return rb_System->isChecked();
}

QString Tform_Logon::AccountName() const
{
    // Text typed before switching to the system account stays in the disabled edit, so the radio
    // button decides and not the edit.
    return SystemAccount() ? QString() : e_ID->text();
}

QString Tform_Logon::Password() const
{
    return SystemAccount() ? QString() : e_Password->text();
}

void Tform_Logon::b_OKClick()
{
    // Enter reaches here through the default button only while it is enabled.
    if (!b_OK->isEnabled())
        return;
    // Set before accept, which ends a modal exec and emits the finishing signals, so code reacting
    // to those already sees the result.
    Tag = Forms::OkMarker;
    accept();
}

void Tform_Logon::b_CancelClick()
{
    Tag = Forms::NoMarker;
    reject();
}
