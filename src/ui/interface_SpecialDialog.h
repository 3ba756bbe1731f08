#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// Asks for a confirmation together with one check box.
class Tform_SpecialDialog : public QDialog
{
    Q_OBJECT
public:
    explicit Tform_SpecialDialog(QWidget *parent = nullptr);

    QLabel *l_Prompt;
    QCheckBox *cb_Condition;
    QPushButton *b_OK;
    QPushButton *b_Cancel;

    int Tag; // Forms::OkMarker after OK, else -1

    // Fills the dialog and centres the prompt and the check box.
    void Prepare(const QString &caption, const QString &prompt, const QString &conditionCaption, bool checked,
                 const QString &hint);

private slots:
    void b_OKClick();
    void b_CancelClick();
};

// Shows the condition dialog. On OK the check box's state goes into checked and the result is
// true; otherwise checked is left as it was.
bool AskCondition(const QString &caption, const QString &prompt, const QString &conditionCaption, bool &checked,
                  const QString &hint);
