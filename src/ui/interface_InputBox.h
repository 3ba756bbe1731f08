#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for one line of text.
class Tform_InputBox : public QDialog
{
    Q_OBJECT
public:
    explicit Tform_InputBox(QWidget *parent = nullptr);

    QLabel *l_Prompt;
    QLineEdit *e_Input;
    QPushButton *b_OK;
    QPushButton *b_Cancel;

    int Tag; // Forms::OkMarker after OK, else -1

    void SetPassword(bool password);
    // Shows the prompt, wrapped to the box's width.
    void SetPrompt(const QString &prompt);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Arrange();

private slots:
    void b_OKClick();
    void b_CancelClick();
};

// Shows the input box. On OK the edit's text goes into text and the result is true; otherwise
// text is left as it was. Any text is accepted, the empty one included: the caller decides.
bool AskInput(const QString &caption, const QString &prompt, bool password, QString &text);
