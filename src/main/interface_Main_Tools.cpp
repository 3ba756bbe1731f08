// The main window's List > Import, the update and overdue checks, the Tools and Help menus and
// the help page.
#include "main/interface_Main.h"

#include "ui/BackgroundWork.h"
#include "main/LogPage.h"
#include "main/Updater.h"
#include "model/AccessGrant.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/ProductConfig.h"
#include "model/Settings.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "platform/Processes.h"
#include "platform/SiblingLibrary.h"
#include "task/interface_Importer.h"
#include "ui/Clock.h"
#include "ui/DisplayTexts.h"
#include "ui/Images.h"
#include "ui/KesDialogsW.h"
#include "options/interface_About.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int AutoUpdateIntervalMs = 600000;
const QString UpdateFileName = QStringLiteral("kbUpdates.ini");

// The decryptor library's entry: program folder, language, "Log errors only" (-1 or 0) and the
// window that owns what it opens.
using TMainEntry = void (*)(const char16_t *programFolder, const char16_t *language, qint32 logErrorsOnly,
                            quintptr window);

QAction *NamedAction(QObject *parent, const char *name)
{
    auto *a = new QAction(parent);
    a->setObjectName(QLatin1String(name));
    return a;
}

QToolButton *NamedButton(QWidget *parent, const char *name, const QIcon &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(icon);
    b->setAutoRaise(true);
    return b;
}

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

// ---------------------------------------------------------------------------------------------
// Components

void Tform_KB8_Main::CreateToolsComponents()
{

    m_List_Import = NamedAction(this, "m_List_Import");
    m_List->insertAction(m_List_Refresh, m_List_Import);

    m_Tools = new QMenu(this);
    m_Tools->setObjectName(QStringLiteral("m_Tools"));
    m_Tools_Update = NamedAction(this, "m_Tools_Update");
    m_Tools_Decryptor = NamedAction(this, "m_Tools_Decryptor");
    m_Tools_Decompressor = NamedAction(this, "m_Tools_Decompressor");
    m_Tools_Translator = NamedAction(this, "m_Tools_Translator");
    for (QAction *a : {m_Tools_Update, m_Tools_Decryptor, m_Tools_Decompressor, m_Tools_Translator})
        m_Tools->addAction(a);
    m_Tools->addSeparator();
    menuBar()->insertMenu(m_Help->menuAction(), m_Tools);
    // The entries this design keeps out of sight; their commands still work.
    m_Tools_Update->setVisible(false);
    m_Tools_Decryptor->setVisible(false);
    m_Tools_Translator->setVisible(false);

    m_Help_Index = NamedAction(this, "m_Help_Index");
    m_Help_Tutorial = NamedAction(this, "m_Help_Tutorial");
    m_Help_Web = NamedAction(this, "m_Help_Web");
    m_Help_Support = NamedAction(this, "m_Help_Support");
    m_Help_Donate = NamedAction(this, "m_Help_Donate");
    for (QAction *a : {m_Help_Index, m_Help_Tutorial, m_Help_Web, m_Help_Support, m_Help_Donate})
        m_Help->insertAction(m_Help_About, a);
    m_Help->insertSeparator(m_Help_About);
    for (QAction *a : {m_Help_Index, m_Help_Tutorial, m_Help_Support, m_Help_Donate})
        a->setVisible(false);

    // Toolbar: Update (kept out of sight) and Help, before About.
    b_Update = NamedButton(tb_Main, "b_Update", vw::ui::LazyStandardIcon(QStyle::SP_BrowserReload));
    b_Help = NamedButton(tb_Main, "b_Help", vw::ui::LazyStandardIcon(QStyle::SP_DialogHelpButton));
    for (QToolButton *b : {b_Update, b_Help})
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction *aboutAction = nullptr;
    for (QAction *a : tb_Main->actions())
        if (tb_Main->widgetForAction(a) == b_About)
            aboutAction = a;
    tb_Main->insertWidget(aboutAction, b_Update)->setVisible(false);
    tb_Main->insertWidget(aboutAction, b_Help);

    // The help page: toolbar, browser, status bar. Hidden until a help page is shown in it.
    tab_Help = new QWidget();
    tab_Help->setObjectName(QStringLiteral("tab_Help"));
    auto *layout = new QVBoxLayout(tab_Help);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tb_Help = new QToolBar(tab_Help);
    tb_Help->setObjectName(QStringLiteral("tb_Help"));
    tb_Help->setIconSize(QSize(16, 16));
    sb_Back = NamedButton(tb_Help, "sb_Back", vw::ui::LazyStandardIcon(QStyle::SP_ArrowBack));
    sb_Forward = NamedButton(tb_Help, "sb_Forward", vw::ui::LazyStandardIcon(QStyle::SP_ArrowForward));
    sb_Refresh = NamedButton(tb_Help, "sb_Refresh", vw::ui::LazyStandardIcon(QStyle::SP_BrowserReload));
    sb_Stop = NamedButton(tb_Help, "sb_Stop", vw::ui::LazyStandardIcon(QStyle::SP_BrowserStop));
    sb_Index = NamedButton(tb_Help, "sb_Index", vw::ui::LazyStandardIcon(QStyle::SP_DialogHelpButton));
    sb_Web = NamedButton(tb_Help, "sb_Web", vw::ui::LazyStandardIcon(QStyle::SP_DriveNetIcon));
    sb_Forum = NamedButton(tb_Help, "sb_Forum", vw::ui::LazyStandardIcon(QStyle::SP_MessageBoxQuestion));
    sb_Tutorial = NamedButton(tb_Help, "sb_Tutorial", vw::ui::LazyStandardIcon(QStyle::SP_FileDialogInfoView));
    sb_Print = NamedButton(tb_Help, "sb_Print", vw::ui::LazyStandardIcon(QStyle::SP_DialogSaveButton));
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
    sb_Back->setEnabled(false);
    sb_Forward->setEnabled(false);
    layout->addWidget(tb_Help);
    sb_Help = new QStatusBar(tab_Help);
    sb_Help->setObjectName(QStringLiteral("sb_Help"));
    sb_Help->setSizeGripEnabled(false);
    layout->addStretch(1);
    layout->addWidget(sb_Help);
    pc_Main->addTab(tab_Help, QString());
    pc_Main->setTabVisible(pc_Main->indexOf(tab_Help), false);

    tim_AutoLU = new QTimer(this);
    tim_AutoLU->setObjectName(QStringLiteral("tim_AutoLU"));
    tim_AutoLU->setInterval(AutoUpdateIntervalMs);

    connect(m_List_Import, &QAction::triggered, this, &Tform_KB8_Main::m_List_ImportClick);
    connect(m_Tools_Update, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_UpdateClick);
    connect(b_Update, &QToolButton::clicked, this, &Tform_KB8_Main::m_Tools_UpdateClick);
    connect(m_Tools_Decryptor, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_DecryptorClick);
    connect(m_Tools_Decompressor, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_DecompressorClick);
    connect(m_Tools_Translator, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_TranslatorClick);
    connect(m_Help_Index, &QAction::triggered, this, &Tform_KB8_Main::m_Help_IndexClick);
    connect(b_Help, &QToolButton::clicked, this, &Tform_KB8_Main::m_Help_IndexClick);
    connect(sb_Index, &QToolButton::clicked, this, &Tform_KB8_Main::m_Help_IndexClick);
    connect(m_Help_Tutorial, &QAction::triggered, this, &Tform_KB8_Main::m_Help_TutorialClick);
    connect(sb_Tutorial, &QToolButton::clicked, this, &Tform_KB8_Main::m_Help_TutorialClick);
    connect(m_Help_Web, &QAction::triggered, this, &Tform_KB8_Main::m_Help_WebClick);
    connect(sb_Web, &QToolButton::clicked, this, &Tform_KB8_Main::m_Help_WebClick);
    connect(m_Help_Support, &QAction::triggered, this, &Tform_KB8_Main::m_Help_SupportClick);
    connect(sb_Forum, &QToolButton::clicked, this, &Tform_KB8_Main::m_Help_SupportClick);
    connect(m_Help_Donate, &QAction::triggered, this, &Tform_KB8_Main::m_Help_DonateClick);
    connect(sb_Back, &QToolButton::clicked, this, &Tform_KB8_Main::sb_BackClick);
    connect(sb_Forward, &QToolButton::clicked, this, &Tform_KB8_Main::sb_ForwardClick);
    connect(sb_Refresh, &QToolButton::clicked, this, &Tform_KB8_Main::sb_RefreshClick);
    connect(sb_Print, &QToolButton::clicked, this, &Tform_KB8_Main::sb_PrintClick);
    connect(tim_AutoLU, &QTimer::timeout, this, &Tform_KB8_Main::tim_AutoLUTimer);
}

// The help page has a browser from start-up on (the widget itself is made when a page first
// goes into it). Without it the page's Back and Forward buttons stay disabled and every link goes
// to the shell.
void Tform_KB8_Main::CreateHelpBrowser()
{
    m_browserPresent = true;
    sb_Back->setEnabled(true);
    sb_Forward->setEnabled(true);
}

QTextBrowser *Tform_KB8_Main::HelpBrowser()
{
    if (wb_Help)
        return wb_Help;
    wb_Help = new QTextBrowser(tab_Help);
    wb_Help->setObjectName(QStringLiteral("wb_Help"));
    wb_Help->setOpenLinks(false);
    auto *layout = static_cast<QVBoxLayout *>(tab_Help->layout());
    // Replaces the stretch that held the browser's place.
    delete layout->takeAt(1);
    layout->insertWidget(1, wb_Help, 1);
    // Links between help pages stay in the browser; web addresses go to the shell.
    connect(wb_Help, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.isLocalFile() || url.scheme().isEmpty())
            wb_Help->setSource(url);
        else
            OpenWithShellReported(url.toString());
    });
    connect(wb_Help, &QTextBrowser::sourceChanged, this, [this] { sb_Help->showMessage(wb_Help->documentTitle()); });
    return wb_Help;
}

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
    b_Update->setText(m_Tools_Update->text());
    b_Help->setText(m_Help_Index->text());
}

void Tform_KB8_Main::TranslateToolsHints()
{
    const TTranslator &tr = *m_translator;
    const QList<QPair<QWidget *, QString>> hints = {
        {b_Update, tr.InterfaceText(623)}, {b_Help, tr.InterfaceText(625)},  {sb_Back, tr.InterfaceText(588)},
        {sb_Forward, tr.InterfaceText(589)}, {sb_Index, tr.InterfaceText(590)}, {sb_Web, tr.InterfaceText(591)},
        {sb_Forum, tr.InterfaceText(592)},  {sb_Tutorial, tr.InterfaceText(593)}, {sb_Print, tr.InterfaceText(594)},
        {sb_Refresh, tr.InterfaceText(595)}, {sb_Stop, tr.InterfaceText(596)}};
    for (const auto &h : hints)
        h.first->setToolTip(m_showHints ? h.second : QString());
}

void Tform_KB8_Main::ApplyUpdateTimer()
{
    if (m_settings && m_settings->GetAutomaticallyCheckForNewVersions())
        tim_AutoLU->start();
    else
        tim_AutoLU->stop();
}

int Tform_KB8_Main::RunningWorkers() const
{
    int n = 0;
    for (const QPointer<QThread> &t : m_workers)
        if (t)
            ++n;
    return n;
}

// Tells the workers to stop and waits for them: each sees the request within one slice.
void Tform_KB8_Main::StopWorkers()
{
    if (tim_AutoLU)
        tim_AutoLU->stop();
    for (const QPointer<QThread> &t : std::as_const(m_workers)) {
        if (!t)
            continue;
        t->disconnect(this);
        t->requestInterruption();
        t->wait();
        delete t.data();
    }
    m_workers.clear();
}

// ---------------------------------------------------------------------------------------------
// List > Import

void Tform_KB8_Main::m_List_ImportClick()
{
    if (!CheckPassword())
        return;
    TFileDialogW dialog;
    dialog.Mode = TFileDialogW::Open;
    dialog.Title = m_translator->Message(446);
    dialog.Filter = ListFileFilter();
    dialog.FilterIndex = 1;
    dialog.DefaultExt = u"lst"_qs;
    dialog.InitialDir = m_globalUtils->dbFolder();
    dialog.ShowHidden = true;
    QStringList files;
    bool ok = false;
    {
        TTrayMenuLock lock(*this);
        ok = FileDialogW(this, dialog, files);
    }
    if (!ok || files.isEmpty())
        return;
    const QString path = files.first();
    if (m_import || !m_settings)
        return;   // one import at a time
    LogLine(FormatMessage(*m_translator, 447, path));
    // The file, of any size, is read and its tasks appended off the window thread (the list
    // takes each task under its lock); a timer shows the progress meanwhile.
    const QString program = m_globalUtils->programFolder();
    auto importer = std::make_shared<TImporter>(QString(), QString());
    auto done = std::make_shared<std::atomic_bool>(false);
    m_import = importer;
    m_importDone = done;
    TSettings *list = m_settings.get();
    if (!m_importProgress) {
        m_importProgress = new QTimer(this);
        m_importProgress->setInterval(200);
        connect(m_importProgress, &QTimer::timeout, this, &Tform_KB8_Main::ShowImportProgress);
    }
    m_importStatus.clear();
    m_importProgress->start();
    m_work->Start(
        [importer, done, path, program, list] {
            const TProductConfig config = TProductConfig::load(program);
            importer->SetCheckValues(config.oldCheck6(), config.oldCheck7());
            if (importer->Read(path) != 0)
                importer->Append(*list);
            *done = true;
            return importer;
        },
        [this](std::shared_ptr<TImporter> importer) {
            m_import.reset();
            m_importDone.reset();
            m_importProgress->stop();
            if (!m_importStatus.isEmpty() && status_Left->text() == m_importStatus)
                status_Left->setText(m_idleStatusText);
            if (m_settings)
                ImportRead(*importer);
        });
}

void Tform_KB8_Main::ShowImportProgress()
{
    if (!m_import)
        return;
    const auto [appended, total] = m_import->Progress();
    if (total <= 0)
        return;
    // Only over the idle text or our own: a running backup's status stays.
    const QString current = status_Left->text();
    if (current != m_idleStatusText && current != m_importStatus)
        return;
    m_importStatus = FormatMessage(*m_translator, 839, appended, total);
    status_Left->setText(m_importStatus);
}

void Tform_KB8_Main::WaitForImport()
{
    if (!m_import)
        return;
    // The worker appends to the list: it stops after its current task and is waited for.
    m_import->Cancel();
    while (m_importDone && !*m_importDone)
        QThread::msleep(10);
}

void Tform_KB8_Main::ImportRead(TImporter &importer)
{
    const QString path = importer.Path();
    const int format = importer.Format();
    if (format != 0) {
        const int added = importer.Progress().first;
        SaveListLogged();
        QString text = FormatMessage(*m_translator, 449, path, format);
        LogLine(text);
        LogLine(FormatMessage(*m_translator, 701, added, path));
        if (importer.DroppedBlocks() > 0)
            LogLine(FormatMessage(*m_translator, 700, importer.DroppedBlocks(), path), true);
        if (importer.NamelessBlocks() > 0) {
            const QString skipped = FormatMessage(*m_translator, 838, importer.NamelessBlocks());
            LogLine(skipped);
            text += u'\n' + skipped;
        }
        InfoBox(text);
    } else {
        const QString text = FormatMessage(*m_translator, 448, path);
        if (!importer.Error().isEmpty())
            LogLine(importer.Error(), true);
        LogLine(text, true);
        InfoBox(text);
    }
    AfterListChange(true);
    RefreshTaskList();
}

// ---------------------------------------------------------------------------------------------
// Update check

void Tform_KB8_Main::StartUpdateCheck(bool interactive)
{
    pc_Main->setCurrentWidget(tab_Log);
    LogLine(m_translator->Message(503));
    const TProductConfig config = TProductConfig::load(m_globalUtils->programFolder());
    auto *updater = new TUpdater(interactive, config.updateHost(), config.updatePort(), FileVersion());
    m_workers << updater;
    connect(updater, &QThread::finished, this, [this, updater = QPointer<TUpdater>(updater)] {
        if (updater)
            UpdateEnded(updater);
    });
    updater->start();
}

void Tform_KB8_Main::UpdateEnded(TUpdater *updater)
{
    m_workers.removeAll(updater);
    updater->deleteLater();
    if (updater->Error) {
        LogLine(FormatMessage(*m_translator, 504, updater->ErrorText), true);
        emit UpdateCheckEnded();
        return;
    }
    if (updater->NewVersion) {
        PostEngineCommand(u"CMD_LUNEWVERSIONWARNING"_qs, updater->MessageText);
        if (!m_enginePresent) {
            LogLine(m_translator->Message(9), true);
            LogLines(updater->MessageText);
            if (updater->Interactive && QuestionBox(m_translator->Message(505)) == KesBox::IdYes)
                OpenWithShellReported(TProductConfig::load(m_globalUtils->programFolder()).webAddress());
        }
    } else {
        PostEngineCommand(u"CMD_LUNONEWVERSION"_qs);
        if (!m_enginePresent)
            LogLine(m_translator->Message(8));
    }
    const QString file = m_globalUtils->settingsFolder() + UpdateFileName;
    QString error;
    if (WriteTextFile(file, {DateToBits(DateTimeToDouble(vw::ui::Now()))}, &error))
        GrantAccessToEveryone(m_globalUtils->programFolder(), file);
    else
        LogLine(error, true);
    emit UpdateCheckEnded();
}

bool Tform_KB8_Main::UpdateGateAllows()
{
    const double now = DateTimeToDouble(vw::ui::Now());
    QStringList lines;
    double last = 0;
    const QString file = m_globalUtils->settingsFolder() + UpdateFileName;
    if (QFileInfo::exists(file) && ReadTextFile(file, lines) && !lines.isEmpty() && BitsToDate(lines.first(), last)) {
        if (now - last < 7)
            return false;
        if (now - m_lastAutoCheck < 1)
            return false;
        m_lastAutoCheck = now;
        return true;
    }
    return true;
}

void Tform_KB8_Main::tim_AutoLUTimer()
{
    if (m_settings && m_settings->GetAutomaticallyCheckForNewVersions() && UpdateGateAllows())
        StartUpdateCheck(false);
}

void Tform_KB8_Main::m_Tools_UpdateClick()
{
    StartUpdateCheck(true);
}

// ---------------------------------------------------------------------------------------------
// Overdue check

void Tform_KB8_Main::StartOverdueCheck()
{
    LogLine(m_translator->Message(506));
    auto *forcer = new TBackupForcer(*m_settings, DateTimeToDouble(vw::ui::Now()));
    m_workers << forcer;
    connect(forcer, &QThread::finished, this, [this, forcer = QPointer<TBackupForcer>(forcer)] {
        if (forcer)
            OverdueEnded(forcer);
    });
    forcer->start();
}

void Tform_KB8_Main::OverdueEnded(TBackupForcer *forcer)
{
    m_workers.removeAll(forcer);
    forcer->deleteLater();
    const QString overdue = forcer->Result;
    if (!overdue.isEmpty()
        && (m_settings->GetRunOldBackupsWithoutAsking() || QuestionBox(m_translator->Message(507)) == KesBox::IdYes)) {
        LogLine(m_translator->Message(510));
        PostEngineCommand(u"CMD_BACKUPSELECTED"_qs, overdue);
    }
    emit OverdueCheckEnded();
}

// ---------------------------------------------------------------------------------------------
// Links and the help page

void Tform_KB8_Main::OpenWithShellReported(const QString &address)
{
    m_work->Start([tools = *m_tools, address] { return tools.OpenWithShell(address, QString()); },
                  [this, address](int result) {
                      if (result > 32 || !m_translator)
                          return;
                      const QString text =
                          FormatMessage(*m_translator, 466, address, m_translator->ShellErrorMessage(result));
                      LogLine(text, true);
                      InfoBox(text);
                  });
}

void Tform_KB8_Main::OpenLink(const QString &address, bool useInternal, bool showPage)
{
    // The browser shows local pages; a web address always goes to the shell.
    if (!useInternal || !m_browserPresent || !IsLocalAddress(address)) {
        OpenWithShellReported(address);
        return;
    }
    const QString path = LocalPath(address);
    if (QFileInfo::exists(path)) {
        HelpBrowser()->setSource(QUrl::fromLocalFile(path));
    } else {
        // What a browser shows for a page that is not there; nothing is reported.
        HelpBrowser()->setHtml(u"<html><head><title>%1</title></head><body><h2>%1</h2><p>%2</p></body></html>"_qs.arg(
            m_translator->InterfaceText(586), path.toHtmlEscaped()));
        sb_Help->showMessage(path);
    }
    if (showPage) {
        pc_Main->setTabVisible(pc_Main->indexOf(tab_Help), true);
        pc_Main->setCurrentWidget(tab_Help);
    }
}

void Tform_KB8_Main::m_Help_IndexClick()
{
    OpenLink(m_globalUtils->helpFolder() + u"index.htm"_qs, m_uiSettings->ForceInternalHelp, true);
}

void Tform_KB8_Main::m_Help_TutorialClick()
{
    OpenLink(m_globalUtils->tutorialFolder() + u"tutorial.htm"_qs, m_uiSettings->ForceInternalHelp, true);
}

void Tform_KB8_Main::m_Help_DonateClick()
{
    OpenLink(m_globalUtils->helpFolder() + u"paypal.htm"_qs, m_uiSettings->ForceInternalHelp, true);
}

void Tform_KB8_Main::m_Help_SupportClick()
{
    OpenLink(TProductConfig::load(m_globalUtils->programFolder()).forumAddress(), m_uiSettings->NavigateInternally,
             false);
}

void Tform_KB8_Main::m_Help_WebClick()
{
    OpenWithShellReported(TProductConfig::load(m_globalUtils->programFolder()).webAddress());
}

void Tform_KB8_Main::sb_BackClick()
{
    if (!m_browserPresent)
        return;
    if (QTextBrowser *browser = HelpBrowser(); browser->isBackwardAvailable())
        browser->backward();
    else
        QApplication::beep();
}

void Tform_KB8_Main::sb_ForwardClick()
{
    if (!m_browserPresent)
        return;
    if (QTextBrowser *browser = HelpBrowser(); browser->isForwardAvailable())
        browser->forward();
    else
        QApplication::beep();
}

void Tform_KB8_Main::sb_RefreshClick()
{
    if (m_browserPresent)
        HelpBrowser()->reload();
}

void Tform_KB8_Main::sb_PrintClick()
{
    if (!m_browserPresent)
        return;
    QPrinter printer;
    TTrayMenuLock lock(*this);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HelpBrowser()->print(&printer);
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------
// Sibling programs

void Tform_KB8_Main::m_Tools_DecryptorClick()
{
    if (!CheckPassword())
        return;
    const QString program = m_globalUtils->programFolder();
    const QString path = program + bm::NativeLibraryName(u"VWDecryptorW.dll"_qs);
    if (!QFileInfo::exists(path)) {
        LogLine(FormatMessage(*m_translator, 289, path), true);
        return;
    }
    TTrayMenuLock lock(*this);
    vw::platform::TSiblingLibrary library(path);
    if (!library.IsLoaded()) {
        LogLine(FormatMessage(*m_translator, 290, path), true);
        return;
    }
    const auto entry = library.Function<TMainEntry>("MainEntry");
    if (!entry) {
        LogLine(m_translator->Message(291), true);
        return;
    }
    const QString language = m_settings->GetLanguage();
    entry(reinterpret_cast<const char16_t *>(program.utf16()), reinterpret_cast<const char16_t *>(language.utf16()),
          m_settings->GetLogErrorsOnly() ? -1 : 0, quintptr(winId()));
}

// Starts a sibling program with the shell; a failure logs its message and shows the log.
void Tform_KB8_Main::StartSibling(const QString &exeName, const QString &parameters, bool decompressor)
{
    const QString path = m_globalUtils->programFolder() + bm::NativeProgramName(exeName);
    m_work->Start([tools = *m_tools, path, parameters] { return tools.OpenWithShell(path, parameters); },
                  [this, decompressor](int result) {
                      if (result > 32 || !m_translator)
                          return;
                      LogLine(decompressor ? m_translator->Message(539) : m_translator->Message(540), true);
                      pc_Main->setCurrentWidget(tab_Log);
                  });
}

void Tform_KB8_Main::m_Tools_DecompressorClick()
{
    StartSibling(u"VWDecompressor.exe"_qs, m_settings->GetLanguage(), true);
}

void Tform_KB8_Main::m_Tools_TranslatorClick()
{
    StartSibling(u"VWTranslator.exe"_qs, QString(), false);
}
