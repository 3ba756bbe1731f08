/*
 * Builds a fixed-size window of stacked labels and opens the mail or web program when one of its
 * links is clicked. The constructor creates the labels, places them by hand and fills them from
 * the product configuration and the interface texts. It also keeps the bare addresses in members,
 * because a label may show its address inside a longer text. Clicks on the links arrive through
 * eventFilter, which passes them to the click methods. The first show swaps two labels that share
 * one row.
 */
#include "options/interface_About.h"

#include "model/KesCommonW.h"
#include "model/ProductConfig.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "model/TextFormat.h"
#include "ui/FormEnvironment.h"

#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

constexpr char16_t ServerName[] = u"Vaultwyn Server";
constexpr char16_t ProductName[] = u"Vaultwyn";

// The font size is in pixels, so the text keeps its proportion to the row heights, which the
// constructor also sets in pixels.
QLabel *MakeLabel(QWidget *parent, const QString &name, const QColor &colour, int pixelSize, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// A new pixmap has undefined content; the gradient is painted over its whole area, from the top
// left to the bottom right corner.
QPixmap AboutPicture(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(16, 40, 80));
    g.setColorAt(1, QColor(40, 110, 170));
    p.fillRect(pixmap.rect(), g);
    return pixmap;
}

} // namespace

QString Tform_About::CopyrightNotice()
{
    return u"Copyright \u00A9 2024 The Vaultwyn developers"_qs;
}

Tform_About::Tform_About(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"form_About"_qs);
    Forms::ApplySettings(this);
    // The size has to be fixed before the lines below, which take their geometry from rect(),
    // size(), width() and height().
    setFixedSize(494, 294);

    img_About = new QLabel(this);
    img_About->setObjectName(u"img_About"_qs);
    img_About->setGeometry(rect());
    img_About->setPixmap(AboutPicture(size()));

    // The background: an opaque label in the caption colour over the whole window.
    l_Welcome = new QLabel(this);
    l_Welcome->setObjectName(u"l_Welcome"_qs);
    // The label begins 100 pixels left of the window and is 594 wide, so its right edge still
    // meets the window's edge at 494. Created after img_About, it lies above the picture, and the
    // text labels created later lie above both.
    l_Welcome->setGeometry(-100, 0, width() + 100, height());
    l_Welcome->setAutoFillBackground(true);
    QPalette welcome = l_Welcome->palette();
    welcome.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Highlight));
    l_Welcome->setPalette(welcome);

    const QColor yellow(Qt::yellow), white(Qt::white), aqua(Qt::cyan);
    l_ProgramName = MakeLabel(this, u"l_ProgramName"_qs, yellow, 23, true);
    l_CodeName = MakeLabel(this, u"l_CodeName"_qs, yellow, 17, true);
    l_Version = MakeLabel(this, u"l_Version"_qs, white, 17, true);
    l_Copyright = MakeLabel(this, u"l_Copyright"_qs, white, 17, false);
    l_BasedOn = MakeLabel(this, u"l_BasedOn"_qs, white, 17, false);
    l_Language = MakeLabel(this, u"l_Language"_qs, white, 17, false);
    l_Mail = MakeLabel(this, u"l_Mail"_qs, aqua, 17, false);
    l_Web = MakeLabel(this, u"l_Web"_qs, aqua, 17, false);
    l_TranslatorName = MakeLabel(this, u"l_TranslatorName"_qs, white, 17, false);
    l_TranslatorMail = MakeLabel(this, u"l_TranslatorMail"_qs, aqua, 17, false);
    bv_Translator = new QFrame(this);
    bv_Translator->setObjectName(u"bv_Translator"_qs);
    bv_Translator->setFrameShape(QFrame::HLine);
    bv_Translator->setFrameShadow(QFrame::Sunken);

    // With a margin of 24 on both sides, the rows are 494 - 48 = 446 pixels wide.
    const int left = 24, wide = width() - 2 * left;
    l_ProgramName->setGeometry(left, 14, wide, 32);
    l_CodeName->setGeometry(left, 48, wide, 24);
    // The same row as l_CodeName: only one of the two may be visible at a time, which the
    // constructor and showEvent see to.
    l_BasedOn->setGeometry(left, 48, wide, 24);
    l_Version->setGeometry(left, 76, wide, 24);
    l_Copyright->setGeometry(left, 104, wide, 24);
    l_Language->setGeometry(left, 132, wide, 24);
    l_Mail->setGeometry(left, 168, wide, 24);
    l_Web->setGeometry(left, 194, wide, 24);
    bv_Translator->setGeometry(left, 226, wide, 2);
    l_TranslatorName->setGeometry(left, 232, wide, 24);
    l_TranslatorMail->setGeometry(left, 258, wide, 24);
    for (QLabel *link : {l_Mail, l_Web, l_TranslatorMail}) {
        link->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal, so the window watches the mouse events of these three
        // labels itself.
        link->installEventFilter(this);
    }
    l_CodeName->setVisible(false);
    l_TranslatorName->setVisible(false);
    l_TranslatorMail->setVisible(false);
    bv_Translator->setVisible(false);

    const TProductConfig &config = TProductConfig::instance();
    m_MailAddress = config.mailAddress();
    m_WebAddress = config.webAddress();
    const QString title = QString::fromUtf16(bm::ProductTitle);

    setWindowTitle(FormatMessage(Forms::Texts(), 23, title));
    l_ProgramName->setText(QString::fromUtf16(ServerName));
    l_CodeName->setText(QString::fromUtf16(ProductName));
    l_Version->setText(FileVersion(QString()));
    l_Copyright->setText(CopyrightNotice());
    l_Web->setText(m_WebAddress);
    l_Mail->setText(m_MailAddress);
    l_BasedOn->setText(FormatMessage(Forms::Texts(), 19, title));
    l_Language->setText(FormatMessage(Forms::Texts(), 20, Forms::Texts().Language()));
    l_TranslatorName->setText(FormatMessage(Forms::Texts(), 21, Forms::Texts().InterfaceText(u"S_TRANSLATOR"_qs)));
    // The bare address is kept for the mailto link; the label gets it wrapped in message 22.
    m_TranslatorMail = Forms::Texts().InterfaceText(u"S_TRANSLATORMAIL"_qs);
    l_TranslatorMail->setText(FormatMessage(Forms::Texts(), 22, m_TranslatorMail));
}

// The window is built with l_BasedOn showing and l_CodeName hidden. The first show exchanges them;
// m_FirstShow keeps later shows from touching them again.
void Tform_About::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_FirstShow)
        return;
    m_FirstShow = false;
    l_CodeName->setVisible(true);
    l_BasedOn->setVisible(false);
}

// Escape closes the window with the same accepted result as Enter, so a caller cannot tell the two
// apart.
void Tform_About::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool Tform_About::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == l_Mail)
            l_MailClick();
        else if (watched == l_TranslatorMail)
            l_TranslatorMailClick();
        else if (watched == l_Web)
            l_WebClick();
    }
    // A click is not swallowed: the label still gets the event after the link has been opened.
    return QDialog::eventFilter(watched, event);
}

void Tform_About::l_MailClick()
{
    QDesktopServices::openUrl(QUrl(u"mailto:%1"_qs.arg(m_MailAddress)));
}

void Tform_About::l_TranslatorMailClick()
{
    QDesktopServices::openUrl(QUrl(u"mailto:%1"_qs.arg(m_TranslatorMail)));
}

void Tform_About::l_WebClick()
{
    QDesktopServices::openUrl(QUrl(m_WebAddress));
}
