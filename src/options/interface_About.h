#pragma once
#include <QDialog>

class QFrame;
class QLabel;

// The about box: product, version, language and translator, with links to write to the maker
// and to the translator and to open the product's web site.
class Tform_About : public QDialog
{
    Q_OBJECT
public:
    explicit Tform_About(QWidget *parent = nullptr);

    QLabel *img_About;
    QLabel *l_Welcome;
    QLabel *l_ProgramName;
    QLabel *l_CodeName;
    QLabel *l_Version;
    QLabel *l_Copyright;
    QLabel *l_BasedOn;
    QLabel *l_Language;
    QLabel *l_Mail;
    QLabel *l_Web;
    QLabel *l_TranslatorName;
    QLabel *l_TranslatorMail;
    QFrame *bv_Translator;

    QString TranslatorMail() const { return m_TranslatorMail; }

    static QString CopyrightNotice();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void l_MailClick();
    void l_TranslatorMailClick();
    void l_WebClick();

    QString m_TranslatorMail;
    QString m_MailAddress;
    QString m_WebAddress;
    bool m_FirstShow = true;
};
