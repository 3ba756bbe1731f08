/*
 * Asks a question with one check box below it, in a window of fixed width whose controls are
 * placed by hand. AskCondition() creates the dialog, lets Prepare() fill and lay it out, runs it
 * and copies the box's state out when Tag holds the OK marker. Prepare() has to run before the
 * dialog is shown, because the constructor sets a size but places no control.
 */
#include "ui/interface_SpecialDialog.h"

#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/KesDialogsW.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int ClientWidth = 444;
constexpr int ClientHeight = 97;
constexpr int Margin = 8;
} // namespace

Tform_SpecialDialog::Tform_SpecialDialog(QWidget *parent)
    : QDialog(parent)
    , l_Prompt(new QLabel(this))
    , cb_Condition(new QCheckBox(this))
    , b_OK(new QPushButton(this))
    , b_Cancel(new QPushButton(this))
    , Tag(Forms::NoMarker)
{
    setObjectName(u"form_SpecialDialog"_qs);
    l_Prompt->setObjectName(u"l_Prompt"_qs);
    cb_Condition->setObjectName(u"cb_Condition"_qs);
    b_OK->setObjectName(u"b_OK"_qs);
    b_Cancel->setObjectName(u"b_Cancel"_qs);

    Forms::ApplySettings(this);
    b_OK->setText(Forms::Texts().InterfaceText(u"B_OK"_qs));
    b_Cancel->setText(Forms::Texts().InterfaceText(u"B_CANCEL"_qs));
    b_OK->setDefault(true);
    b_OK->setAutoDefault(true);
    b_Cancel->setAutoDefault(false);
    setFixedSize(ClientWidth, ClientHeight);

    connect(b_OK, &QPushButton::clicked, this, &Tform_SpecialDialog::b_OKClick);
    connect(b_Cancel, &QPushButton::clicked, this, &Tform_SpecialDialog::b_CancelClick);
}

void Tform_SpecialDialog::Prepare(const QString &caption, const QString &prompt, const QString &conditionCaption,
                                  bool checked, const QString &hint)
{
    // The texts go in before the measuring, since the size hints and the wrapped height below
    // depend on them.
    setWindowTitle(caption);
    l_Prompt->setText(prompt);
    cb_Condition->setText(conditionCaption);
    cb_Condition->setChecked(checked);
    cb_Condition->setToolTip(hint);

    // The prompt sizes itself to its text; a prompt wider than the window wraps instead of
    // being cut, and the window grows to hold it.
    const QFontMetrics fm(l_Prompt->font());
    // 444 less two margins of 8 leaves 428 pixels for the prompt.
    const int room = ClientWidth - 2 * Margin;
    int labelWidth = fm.horizontalAdvance(prompt);
    int labelHeight = fm.height();
    if (labelWidth > room) {
        l_Prompt->setWordWrap(true);
        labelWidth = room;
        labelHeight = l_Prompt->heightForWidth(room);
    }
    // The caption's width alone would cut the text, because the tick box stands beside it.
    const int checkWidth = QFontMetrics(font()).horizontalAdvance(conditionCaption) + 25;
    const int checkHeight = std::max(cb_Condition->sizeHint().height(), 17);
    const int buttonHeight = std::max(b_OK->sizeHint().height(), 25);
    const int buttonWidth = std::max(75, std::max(b_OK->sizeHint().width(), b_Cancel->sizeHint().width()));
    // A label of 16, a check box of 17 and buttons of 25 add up to 90, so the window keeps its 97;
    // a wrapped label of 48 makes it 122.
    const int height = std::max(ClientHeight, Margin + labelHeight + 8 + checkHeight + 8 + buttonHeight + Margin);
    setFixedSize(ClientWidth, height);

    // Centred: half the window width less half the control's width.
    l_Prompt->setGeometry(ClientWidth / 2 - labelWidth / 2, Margin, labelWidth, labelHeight);
    cb_Condition->setGeometry(ClientWidth / 2 - checkWidth / 2, Margin + labelHeight + 8, checkWidth, checkHeight);
    // The buttons hang from the bottom edge, so height left over falls between the check box and
    // the buttons.
    const int buttonsTop = height - Margin - buttonHeight;
    // The pair stands around the centre line at 222 with 8 pixels between. With a width of 75 OK
    // runs from 143 to 218 and Cancel starts at 226.
    b_OK->setGeometry(ClientWidth / 2 - buttonWidth - 4, buttonsTop, buttonWidth, buttonHeight);
    b_Cancel->setGeometry(ClientWidth / 2 + 4, buttonsTop, buttonWidth, buttonHeight);
}

void Tform_SpecialDialog::b_OKClick()
{
    // Set before accept(), so that the caller finds it once exec() returns.
    Tag = Forms::OkMarker;
    accept();
}

void Tform_SpecialDialog::b_CancelClick()
{
    Tag = Forms::NoMarker;
    reject();
}

bool AskCondition(const QString &caption, const QString &prompt, const QString &conditionCaption, bool &checked,
                  const QString &hint)
{
    // A prompt service that is in place takes over the whole question, including what happens to
    // checked.
    if (TPromptService *s = TPromptService::Override())
        return s->AskCondition(caption, prompt, conditionCaption, checked, hint);

    Tform_SpecialDialog form;
    form.Prepare(caption, prompt, conditionCaption, checked, hint);
    form.exec();
    // Tag still holds the constructor's value after Escape or the close box, so both end here like
    // Cancel.
    if (form.Tag != Forms::OkMarker)
        return false;
    checked = form.cb_Condition->isChecked();
    return true;
}
