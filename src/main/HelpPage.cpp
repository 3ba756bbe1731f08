#include "main/HelpPage.h"

#include "main/MainHost.h"
#include "main/NamedControls.h"
#include "model/GlobalUtils.h"
#include "model/ProductConfig.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "ui/Images.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// An address the help browser shows itself: a local file, not a web page.
bool IsLocalAddress(const QString &address)
{
    const QUrl url(address);
    return url.scheme().isEmpty() || url.isLocalFile() || address.startsWith(u'/');
}

QString LocalPath(const QString &address)
{
    const QUrl url(address);
    return url.isLocalFile() ? url.toLocalFile() : address;
}

} // namespace

THelpPage::THelpPage(IMainHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("tab_Help"));
}

void THelpPage::Build()
{
    if (tb_Help)
        return;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tb_Help = new QToolBar(this);
    tb_Help->setObjectName(QStringLiteral("tb_Help"));
    tb_Help->setIconSize(QSize(16, 16));
    sb_Back = vw::main::NamedButton(tb_Help, "sb_Back", vw::ui::LazyStandardIcon(QStyle::SP_ArrowBack));
    sb_Forward = vw::main::NamedButton(tb_Help, "sb_Forward", vw::ui::LazyStandardIcon(QStyle::SP_ArrowForward));
    sb_Refresh = vw::main::NamedButton(tb_Help, "sb_Refresh", vw::ui::LazyStandardIcon(QStyle::SP_BrowserReload));
    sb_Stop = vw::main::NamedButton(tb_Help, "sb_Stop", vw::ui::LazyStandardIcon(QStyle::SP_BrowserStop));
    sb_Index = vw::main::NamedButton(tb_Help, "sb_Index", vw::ui::LazyStandardIcon(QStyle::SP_DialogHelpButton));
    sb_Web = vw::main::NamedButton(tb_Help, "sb_Web", vw::ui::LazyStandardIcon(QStyle::SP_DriveNetIcon));
    sb_Forum = vw::main::NamedButton(tb_Help, "sb_Forum", vw::ui::LazyStandardIcon(QStyle::SP_MessageBoxQuestion));
    sb_Tutorial = vw::main::NamedButton(tb_Help, "sb_Tutorial", vw::ui::LazyStandardIcon(QStyle::SP_FileDialogInfoView));
    sb_Print = vw::main::NamedButton(tb_Help, "sb_Print", vw::ui::LazyStandardIcon(QStyle::SP_DialogSaveButton));
    for (QToolButton *b : {sb_Back, sb_Forward, sb_Refresh, sb_Stop})
        tb_Help->addWidget(b);
    tb_Help->addSeparator();
    for (QToolButton *b : {sb_Index, sb_Web, sb_Forum, sb_Tutorial})
        tb_Help->addWidget(b);
    tb_Help->addSeparator();
    tb_Help->addWidget(sb_Print);
    // The browser reads local pages at once: there is never a load to stop. Back and Forward
    // wait for the browser.
    sb_Stop->setEnabled(false);
    sb_Back->setEnabled(m_browserPresent);
    sb_Forward->setEnabled(m_browserPresent);
    layout->addWidget(tb_Help);
    sb_Help = new QStatusBar(this);
    sb_Help->setObjectName(QStringLiteral("sb_Help"));
    sb_Help->setSizeGripEnabled(false);
    layout->addStretch(1);
    layout->addWidget(sb_Help);
    TranslateHints(m_showHints);

    connect(sb_Index, &QToolButton::clicked, this, &THelpPage::m_Help_IndexClick);
    connect(sb_Tutorial, &QToolButton::clicked, this, &THelpPage::m_Help_TutorialClick);
    connect(sb_Web, &QToolButton::clicked, this, &THelpPage::m_Help_WebClick);
    connect(sb_Forum, &QToolButton::clicked, this, &THelpPage::m_Help_SupportClick);
    connect(sb_Back, &QToolButton::clicked, this, &THelpPage::sb_BackClick);
    connect(sb_Forward, &QToolButton::clicked, this, &THelpPage::sb_ForwardClick);
    connect(sb_Refresh, &QToolButton::clicked, this, &THelpPage::sb_RefreshClick);
    connect(sb_Print, &QToolButton::clicked, this, &THelpPage::sb_PrintClick);
}

void THelpPage::SetBrowserPresent(bool present)
{
    m_browserPresent = present;
    if (sb_Back) {
        sb_Back->setEnabled(present);
        sb_Forward->setEnabled(present);
    }
}

QTextBrowser *THelpPage::HelpBrowser()
{
    if (wb_Help)
        return wb_Help;
    Build();
    wb_Help = new QTextBrowser(this);
    wb_Help->setObjectName(QStringLiteral("wb_Help"));
    wb_Help->setOpenLinks(false);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // Replaces the stretch that held the browser's place.
    delete layout->takeAt(1);
    layout->insertWidget(1, wb_Help, 1);
    // Links between help pages stay in the browser; web addresses go to the shell.
    connect(wb_Help, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.isLocalFile() || url.scheme().isEmpty())
            wb_Help->setSource(url);
        else
            m_host.OpenWithShellReported(url.toString());
    });
    connect(wb_Help, &QTextBrowser::sourceChanged, this, [this] { sb_Help->showMessage(wb_Help->documentTitle()); });
    return wb_Help;
}

void THelpPage::TranslateHints(bool showHints)
{
    m_showHints = showHints;
    const TTranslator *tr = m_host.Translator();
    if (!tb_Help || !tr)
        return;
    const QList<QPair<QWidget *, int>> hints = {{sb_Back, 588},  {sb_Forward, 589}, {sb_Index, 590},
                                                {sb_Web, 591},   {sb_Forum, 592},   {sb_Tutorial, 593},
                                                {sb_Print, 594}, {sb_Refresh, 595}, {sb_Stop, 596}};
    for (const auto &h : hints)
        h.first->setToolTip(showHints ? tr->InterfaceText(h.second) : QString());
}

void THelpPage::OpenLink(const QString &address, bool useInternal, bool showPage)
{
    // The browser shows local pages; a web address always goes to the shell.
    if (!useInternal || !m_browserPresent || !IsLocalAddress(address)) {
        m_host.OpenWithShellReported(address);
        return;
    }
    const QString path = LocalPath(address);
    if (QFileInfo::exists(path)) {
        HelpBrowser()->setSource(QUrl::fromLocalFile(path));
    } else {
        // What a browser shows for a page that is not there; nothing is reported.
        HelpBrowser()->setHtml(u"<html><head><title>%1</title></head><body><h2>%1</h2><p>%2</p></body></html>"_qs.arg(
            m_host.Translator()->InterfaceText(586), path.toHtmlEscaped()));
        sb_Help->showMessage(path);
    }
    if (showPage)
        m_host.ShowPage(this);
}

void THelpPage::m_Help_IndexClick()
{
    OpenLink(m_host.GlobalUtils()->helpFolder() + u"index.htm"_qs, m_host.UISettings()->ForceInternalHelp, true);
}

void THelpPage::m_Help_TutorialClick()
{
    OpenLink(m_host.GlobalUtils()->tutorialFolder() + u"tutorial.htm"_qs, m_host.UISettings()->ForceInternalHelp,
             true);
}

void THelpPage::m_Help_DonateClick()
{
    OpenLink(m_host.GlobalUtils()->helpFolder() + u"paypal.htm"_qs, m_host.UISettings()->ForceInternalHelp, true);
}

void THelpPage::m_Help_SupportClick()
{
    OpenLink(TProductConfig::load(m_host.GlobalUtils()->programFolder()).forumAddress(),
             m_host.UISettings()->NavigateInternally, false);
}

void THelpPage::m_Help_WebClick()
{
    m_host.OpenWithShellReported(TProductConfig::load(m_host.GlobalUtils()->programFolder()).webAddress());
}

void THelpPage::sb_BackClick()
{
    if (!m_browserPresent)
        return;
    if (QTextBrowser *browser = HelpBrowser(); browser->isBackwardAvailable())
        browser->backward();
    else
        QApplication::beep();
}

void THelpPage::sb_ForwardClick()
{
    if (!m_browserPresent)
        return;
    if (QTextBrowser *browser = HelpBrowser(); browser->isForwardAvailable())
        browser->forward();
    else
        QApplication::beep();
}

void THelpPage::sb_RefreshClick()
{
    if (m_browserPresent)
        HelpBrowser()->reload();
}

void THelpPage::sb_PrintClick()
{
    if (!m_browserPresent)
        return;
    QPrinter printer;
    TTrayMenuLock lock(m_host);
    QPrintDialog dialog(&printer, m_host.HostWindow());
    if (dialog.exec() != QDialog::Accepted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HelpBrowser()->print(&printer);
    QApplication::restoreOverrideCursor();
}
