#pragma once
#include <QWidget>

class IMainHost;
class QStatusBar;
class QTextBrowser;
class QToolBar;
class QToolButton;

// The help page ("tab_Help", out of sight until a help page is shown in it) and the Help menu's
// commands: the index, the tutorial and the donation page show in the page's browser or go to
// the shell, the web site and the forum go to the shell. The page's toolbar, browser and status
// bar are made when a page first goes into it or they are asked for.
class THelpPage : public QWidget
{
    Q_OBJECT
public:
    explicit THelpPage(IMainHost &host, QWidget *parent = nullptr);

    // Makes the toolbar, the status bar and their buttons (the browser comes with the first page).
    void Build();
    bool Built() const { return tb_Help != nullptr; }
    // Set at start-up: with a browser, local pages show here and Back and Forward work.
    void SetBrowserPresent(bool present);
    bool BrowserPresent() const { return m_browserPresent; }
    void TranslateHints(bool showHints);

    void OpenLink(const QString &address, bool useInternal, bool showPage);

    // Commands.
    void m_Help_IndexClick();
    void m_Help_TutorialClick();
    void m_Help_DonateClick();
    void m_Help_SupportClick();
    void m_Help_WebClick();
    void sb_BackClick();
    void sb_ForwardClick();
    void sb_RefreshClick();
    void sb_PrintClick();

    // Null until built.
    QToolBar *tb_Help = nullptr;
    QToolButton *sb_Back = nullptr, *sb_Forward = nullptr, *sb_Refresh = nullptr, *sb_Stop = nullptr,
                *sb_Index = nullptr, *sb_Web = nullptr, *sb_Forum = nullptr, *sb_Tutorial = nullptr,
                *sb_Print = nullptr;
    QStatusBar *sb_Help = nullptr;
    QTextBrowser *wb_Help = nullptr;

private:
    QTextBrowser *HelpBrowser();

    IMainHost &m_host;
    bool m_browserPresent = false;
    bool m_showHints = true;
};
