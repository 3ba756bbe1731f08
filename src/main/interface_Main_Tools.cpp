// The Tools and Help menus and their toolbar buttons, the sibling programs they start, and links
// opened with the shell.
#include "main/interface_Main.h"

#include "main/HelpPage.h"
#include "main/NamedControls.h"
#include "main/RunController.h"
#include "main/UpdateChecks.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/ProductConfig.h"
#include "model/Settings.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "platform/Processes.h"
#include "platform/SiblingLibrary.h"
#include "ui/DisplayTexts.h"
#include "ui/Images.h"
#include "ui/KesDialogsW.h"
#include "options/interface_About.h"
#include "ui/BackgroundWork.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

// The decryptor library's entry: program folder, language, "Log errors only" (-1 or 0) and the
// window that owns what it opens.
using TMainEntry = void (*)(const char16_t *programFolder, const char16_t *language, qint32 logErrorsOnly,
                            quintptr window);

} // namespace

// ---------------------------------------------------------------------------------------------
// Components

void Tform_KB8_Main::CreateToolsComponents()
{

    m_List_Import = vw::main::NamedAction(this, "m_List_Import");
    // Goes in front of Refresh, so the List menu and its Refresh entry must already exist. The
    // same holds below for the Help menu with its About entry, the toolbar with b_About, and the
    // page control.
    m_List->insertAction(m_List_Refresh, m_List_Import);

    m_Tools = new QMenu(this);
    m_Tools->setObjectName(QStringLiteral("m_Tools"));
    m_Tools_Update = vw::main::NamedAction(this, "m_Tools_Update");
    m_Tools_Decryptor = vw::main::NamedAction(this, "m_Tools_Decryptor");
    m_Tools_Decompressor = vw::main::NamedAction(this, "m_Tools_Decompressor");
    m_Tools_Translator = vw::main::NamedAction(this, "m_Tools_Translator");
    for (QAction *a : {m_Tools_Update, m_Tools_Decryptor, m_Tools_Decompressor, m_Tools_Translator})
        m_Tools->addAction(a);
    // CreateOptionsComponents later appends the Options entry, which then stands below this line,
    // apart from the tools.
    m_Tools->addSeparator();
    // Inserting before the Help menu's own action keeps Help as the last menu of the bar.
    menuBar()->insertMenu(m_Help->menuAction(), m_Tools);
    // The entries this design keeps out of sight; their commands still work.
    m_Tools_Update->setVisible(false);
    m_Tools_Decryptor->setVisible(false);
    m_Tools_Translator->setVisible(false);

    m_Help_Index = vw::main::NamedAction(this, "m_Help_Index");
    m_Help_Tutorial = vw::main::NamedAction(this, "m_Help_Tutorial");
    m_Help_Web = vw::main::NamedAction(this, "m_Help_Web");
    m_Help_Support = vw::main::NamedAction(this, "m_Help_Support");
    m_Help_Donate = vw::main::NamedAction(this, "m_Help_Donate");
    // Each entry goes directly before About, so they end up in the order of this list: Index,
    // Tutorial, Web, Support, Donate. With the hidden ones taken out, the user sees Web, a
    // separator and About.
    for (QAction *a : {m_Help_Index, m_Help_Tutorial, m_Help_Web, m_Help_Support, m_Help_Donate})
        m_Help->insertAction(m_Help_About, a);
    m_Help->insertSeparator(m_Help_About);
    for (QAction *a : {m_Help_Index, m_Help_Tutorial, m_Help_Support, m_Help_Donate})
        a->setVisible(false);

    // Toolbar: Update (kept out of sight) and Help, before About.
    b_Update = vw::main::NamedButton(tb_Main, "b_Update", vw::ui::LazyStandardIcon(QStyle::SP_BrowserReload));
    // The object names matter: CreateOptionsComponents finds b_Update and b_Help by name to place
    // its own button before them.
    b_Help = vw::main::NamedButton(tb_Main, "b_Help", vw::ui::LazyStandardIcon(QStyle::SP_DialogHelpButton));
    for (QToolButton *b : {b_Update, b_Help})
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A toolbar positions widgets by the action that wraps them, so the action belonging to
    // b_About has to be looked up first. If none were found, the null pointer would make
    // insertWidget append the buttons at the end.
    QAction *aboutAction = nullptr;
    for (QAction *a : tb_Main->actions())
        if (tb_Main->widgetForAction(a) == b_About)
            aboutAction = a;
    // The visibility is set on the returned action, not on the button, because a toolbar shows or
    // hides its widgets through their actions.
    tb_Main->insertWidget(aboutAction, b_Update)->setVisible(false);
    tb_Main->insertWidget(aboutAction, b_Help);

    // The help page, out of sight until a help page is shown in it.
    tab_Help = new THelpPage(*this);
    // Added without a title; TranslateToolsCaptions supplies it, also while the tab is hidden. The
    // tab is addressed through indexOf, so its position may change freely.
    pc_Main->addTab(tab_Help, QString());
    pc_Main->setTabVisible(pc_Main->indexOf(tab_Help), false);

    m_checks = new TUpdateChecks(*this, this);
    // The ends of both checks are passed on as signals or slots of this window, so others need not
    // know the object that runs them.
    connect(m_checks, &TUpdateChecks::UpdateCheckEnded, this, &Tform_KB8_Main::UpdateCheckEnded);
    connect(m_checks, &TUpdateChecks::OverdueCheckEnded, this, &Tform_KB8_Main::OverdueCheckEnded);

    connect(m_List_Import, &QAction::triggered, this, &Tform_KB8_Main::m_List_ImportClick);
    connect(m_Tools_Update, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_UpdateClick);
    connect(b_Update, &QToolButton::clicked, this, &Tform_KB8_Main::m_Tools_UpdateClick);
    connect(m_Tools_Decryptor, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_DecryptorClick);
    connect(m_Tools_Decompressor, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_DecompressorClick);
    connect(m_Tools_Translator, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_TranslatorClick);
    // The Help entries are connected straight to the page, so tab_Help has to be created before
    // this block. The menu's Index entry and the toolbar's Help button share one slot.
    connect(m_Help_Index, &QAction::triggered, tab_Help, &THelpPage::m_Help_IndexClick);
    connect(b_Help, &QToolButton::clicked, tab_Help, &THelpPage::m_Help_IndexClick);
    connect(m_Help_Tutorial, &QAction::triggered, tab_Help, &THelpPage::m_Help_TutorialClick);
    connect(m_Help_Web, &QAction::triggered, tab_Help, &THelpPage::m_Help_WebClick);
    connect(m_Help_Support, &QAction::triggered, tab_Help, &THelpPage::m_Help_SupportClick);
    connect(m_Help_Donate, &QAction::triggered, tab_Help, &THelpPage::m_Help_DonateClick);
}

// Sets the captions in the current language; it can be called again after a language change, since
// it overwrites texts and creates nothing.
void Tform_KB8_Main::TranslateToolsCaptions()
{
    const TTranslator &tr = *m_translator;
    m_Tools->setTitle(tr.InterfaceText(14));
    const QList<QPair<QAction *, QString>> actions = {
        {m_List_Import, tr.InterfaceText(562)},      {m_Tools_Update, tr.InterfaceText(627)},
        {m_Tools_Decryptor, tr.InterfaceText(480)},  {m_Tools_Decompressor, tr.InterfaceText(686)},
        {m_Tools_Translator, tr.InterfaceText(687)}, {m_Help_Index, tr.InterfaceText(557)},
        {m_Help_Tutorial, tr.InterfaceText(587)},    {m_Help_Web, tr.InterfaceText(579)},
        {m_Help_Support, tr.InterfaceText(580)},     {m_Help_Donate, tr.InterfaceText(581)}};
    for (const auto &a : actions)
        a.first->setText(a.second);
    pc_Main->setTabText(pc_Main->indexOf(tab_Help), tr.InterfaceText(586));
    // The buttons copy their texts from the actions and so must come after the loop; before it
    // they would pick up the previous language.
    b_Update->setText(m_Tools_Update->text());
    b_Help->setText(m_Help_Index->text());
}

void Tform_KB8_Main::TranslateToolsHints()
{
    const TTranslator &tr = *m_translator;
    const QList<QPair<QWidget *, QString>> hints = {{b_Update, tr.InterfaceText(623)}, {b_Help, tr.InterfaceText(625)}};
    // With hints switched off the tool tips are emptied rather than left alone, so turning the
    // option off also removes hints set earlier. THintTimeFilter ignores widgets with an empty
    // tool tip.
    for (const auto &h : hints)
        h.first->setToolTip(m_showHints ? h.second : QString());
    tab_Help->TranslateHints(m_showHints);
}

// The update and overdue checks (TUpdateChecks), for the tests.

int Tform_KB8_Main::RunningWorkers() const { return m_checks->RunningWorkers(); }
void Tform_KB8_Main::StartUpdateCheck(bool interactive) { m_checks->StartUpdateCheck(interactive); }
void Tform_KB8_Main::tim_AutoLUTimer() { m_checks->tim_AutoLUTimer(); }
bool Tform_KB8_Main::UpdateGateAllows() { return m_checks->UpdateGateAllows(); }
void Tform_KB8_Main::StartOverdueCheck() { m_checks->StartOverdueCheck(); }
// The menu entry and the toolbar button both come through here, and pass true because the user
// asked for the check.
void Tform_KB8_Main::m_Tools_UpdateClick() { m_checks->StartUpdateCheck(true); }

// ---------------------------------------------------------------------------------------------
// List > Import





// ---------------------------------------------------------------------------------------------
// Links and the help page

void Tform_KB8_Main::OpenWithShellReported(const QString &address)
{
    // Opens the address in background work, so a slow handler does not hold up the window. The
    // worker has its own copies of the tools object and the address; the address is captured again
    // for the failure message.
    m_work->Start([tools = *m_tools, address] { return tools.OpenWithShell(address, QString()); },
                  [this, address](int result) {
                      // Success, a value above 32, stays silent. Without a translator the failure
                      // could not be put into words, so nothing is reported then either.
                      if (result > 32 || !m_translator)
                          return;
                      const QString text =
                          FormatMessage(*m_translator, 466, address, m_translator->ShellErrorMessage(result));
                      // Logged before the box is shown, so the log has the entry whatever the user
                      // does with the box.
                      LogLine(text, true);
                      InfoBox(text);
                  });
}

bool Tform_KB8_Main::BrowserPresent() const
{
    return tab_Help->BrowserPresent();
}

void Tform_KB8_Main::m_Help_DonateClick()
{
    tab_Help->m_Help_DonateClick();
}

// ---------------------------------------------------------------------------------------------
// Sibling programs

void Tform_KB8_Main::m_Tools_DecryptorClick()
{
    if (!CheckPassword())
        return;
    // The folder and the file name are joined as they are; nothing here adds a separator, so
    // programFolder() has to end with one.
    const QString program = m_globalUtils->programFolder();
    const QString path = program + bm::NativeLibraryName(u"VWDecryptorW.dll"_qs);
    // A missing file and a file that does not load get different messages, 289 and 290, which
    // tells a bad installation from a library that is there but cannot be used.
    if (!QFileInfo::exists(path)) {
        LogLine(FormatMessage(*m_translator, 289, path), true);
        return;
    }
    // Declared before the library object and therefore destroyed after it: the tray menu stays
    // locked for the whole call and until the library object is gone.
    TTrayMenuLock lock(*this);
    vw::platform::TSiblingLibrary library(path);
    if (!library.IsLoaded()) {
        LogLine(FormatMessage(*m_translator, 290, path), true);
        return;
    }
    // The function is found by name alone and nothing checks its parameters, so TMainEntry must
    // match what the library exports exactly.
    const auto entry = library.Function<TMainEntry>("MainEntry");
    if (!entry) {
        LogLine(m_translator->Message(291), true);
        return;
    }
    // Held in a local because utf16() returns a pointer into the string's own buffer; program and
    // language must both outlive the call below. The last flag is passed as -1 for true and 0 for
    // false.
    const QString language = m_settings->GetLanguage();
    entry(reinterpret_cast<const char16_t *>(program.utf16()), reinterpret_cast<const char16_t *>(language.utf16()),
          m_settings->GetLogErrorsOnly() ? -1 : 0, quintptr(winId()));
}

// Starts a sibling program with the shell; a failure logs its message and shows the log.
void Tform_KB8_Main::StartSibling(const QString &exeName, const QString &parameters, bool decompressor)
{
    // Here too the program folder must bring its own trailing separator. The worker gets the
    // finished path, so it needs nothing from the window.
    const QString path = m_globalUtils->programFolder() + bm::NativeProgramName(exeName);
    m_work->Start([tools = *m_tools, path, parameters] { return tools.OpenWithShell(path, parameters); },
                  [this, decompressor](int result) {
                      // A successful start is not logged. On failure, decompressor picks between
                      // messages 539 and 540, and the log page is brought up so that the line is
                      // seen.
                      if (result > 32 || !m_translator)
                          return;
                      LogLine(decompressor ? m_translator->Message(539) : m_translator->Message(540), true);
                      ShowLogPage();
                  });
}

void Tform_KB8_Main::m_Tools_DecompressorClick()
{
    // The language setting is the whole parameter text; the translator below is started without
    // parameters.
    StartSibling(u"VWDecompressor.exe"_qs, m_settings->GetLanguage(), true);
}

void Tform_KB8_Main::m_Tools_TranslatorClick()
{
    StartSibling(u"VWTranslator.exe"_qs, QString(), false);
}
