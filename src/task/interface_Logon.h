#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Asks under which account the engine service runs: the local system account, or a named
// account with its password. Read the choice when Tag is Forms::OkMarker.
class Tform_Logon : public QDialog
{
    Q_OBJECT
public:
    explicit Tform_Logon(QWidget *parent = nullptr);

    QLabel *l_Logon;
    QRadioButton *rb_System;
    QLabel *l_Warning;
    QRadioButton *rb_Account;
    QLabel *l_ID;
    QLineEdit *e_ID;
    QLabel *l_Password;
    QLineEdit *e_Password;
    QPushButton *b_OK;
    QPushButton *b_Cancel;

    int Tag; // Forms::OkMarker after OK, else -1

    // The choice: the system account (no name, no password) or the account in e_ID.
    bool SystemAccount() const;
    QString AccountName() const; // empty for the system account
    QString Password() const;    // empty for the system account

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void UpdateControls();
    void b_OKClick();
    void b_CancelClick();

private:
    void SetTexts();
    bool m_FirstShow = true;
};
