/*
 * Asks for one line of text in a modal box whose controls are placed by hand. AskInput() fills the
 * dialog, runs it and reads Tag to learn whether the text counts. The layout depends on the prompt
 * and the fonts, so Arrange() runs again when the prompt changes and at each show.
 */
#include "ui/interface_InputBox.h"

#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/KesDialogsW.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Tform_InputBox::Tform_InputBox(QWidget *parent)
    : QDialog(parent)
    , l_Prompt(new QLabel(this))
    , e_Input(new QLineEdit(this))
    , b_OK(new QPushButton(this))
    , b_Cancel(new QPushButton(this))
    , Tag(Forms::NoMarker)
{
    setObjectName(u"form_InputBox"_qs);
    l_Prompt->setObjectName(u"l_Prompt"_qs);
    e_Input->setObjectName(u"e_Input"_qs);
    b_OK->setObjectName(u"b_OK"_qs);
    b_Cancel->setObjectName(u"b_Cancel"_qs);

    Forms::ApplySettings(this);
    b_OK->setText(Forms::Texts().InterfaceText(u"B_OK"_qs));
    b_Cancel->setText(Forms::Texts().InterfaceText(u"B_CANCEL"_qs));
    b_OK->setDefault(true);
    b_OK->setAutoDefault(true);
    b_Cancel->setAutoDefault(false);

    l_Prompt->setWordWrap(true);
    Arrange();

    connect(b_OK, &QPushButton::clicked, this, &Tform_InputBox::b_OKClick);
    connect(b_Cancel, &QPushButton::clicked, this, &Tform_InputBox::b_CancelClick);
}

// 394 pixels wide; a prompt longer than a line wraps and the box grows to hold it.
void Tform_InputBox::Arrange()
{
    const int editHeight = std::max(e_Input->sizeHint().height(), 21);
    const int buttonHeight = std::max(b_OK->sizeHint().height(), 25);
    const int labelHeight = std::max(l_Prompt->fontMetrics().height(), l_Prompt->heightForWidth(378));
    // The parts are stacked with their gaps, and 86 is the least height. A label of 48, an edit of
    // 21 and buttons of 25 give 8 + 48 + 4 + 21 + 8 + 25 + 8 = 122.
    const int height = std::max(86, 8 + labelHeight + 4 + editHeight + 8 + buttonHeight + 8);
    setFixedSize(394, height);
    l_Prompt->setGeometry(8, 8, 378, labelHeight);
    e_Input->setGeometry(8, 8 + labelHeight + 4, 378, editHeight);
    const int buttonWidth = std::max(75, std::max(b_OK->sizeHint().width(), b_Cancel->sizeHint().width()));
    // Both buttons take the wider one's width and are placed from the right margin at 386. With a
    // width of 75 Cancel starts at 311 and OK at 228, which leaves 8 pixels between them.
    b_Cancel->setGeometry(386 - buttonWidth, height - 8 - buttonHeight, buttonWidth, buttonHeight);
    b_OK->setGeometry(386 - 2 * buttonWidth - 8, height - 8 - buttonHeight, buttonWidth, buttonHeight);
}

void Tform_InputBox::SetPrompt(const QString &prompt)
{
    l_Prompt->setText(prompt);
    Arrange();
}

void Tform_InputBox::showEvent(QShowEvent *event)
{
    Arrange(); // the prompt is known now
    QDialog::showEvent(event);
}

void Tform_InputBox::SetPassword(bool password)
{
    e_Input->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    // A star for every character, whatever the style draws by default.
    e_Input->setStyleSheet(password ? u"QLineEdit { lineedit-password-character: 42; }"_qs : QString());
}

void Tform_InputBox::b_OKClick()
{
    // The marker is set before the box closes, so it is in place when exec() returns.
    Tag = Forms::OkMarker;
    accept();
}

void Tform_InputBox::b_CancelClick()
{
    Tag = Forms::NoMarker;
    reject();
}

bool AskInput(const QString &caption, const QString &prompt, bool password, QString &text)
{
    // A prompt service that is in place answers instead of the window, and its result is passed on
    // as it is.
    if (TPromptService *s = TPromptService::Override())
        return s->AskInput(caption, prompt, password, text);

    Tform_InputBox form;
    form.setWindowTitle(caption);
    form.SetPrompt(prompt);
    form.e_Input->setText(text);
    form.SetPassword(password);
    form.exec();
    // Escape and the close box leave Tag as the constructor set it, so they count as Cancel.
    if (form.Tag != Forms::OkMarker)
        return false;
    text = form.e_Input->text();
    return true;
}
