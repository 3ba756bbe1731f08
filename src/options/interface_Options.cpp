#include "options/interface_Options.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "options/OptionsPage_Engine.h"
#include "options/OptionsPage_General.h"
#include "options/OptionsPage_Mail.h"
#include "options/OptionsPages.h"
#include "options/interface_Tester.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "ui/FeatureDialogs.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"
#include "ui/KesDialogsW.h"
#include "ui/OwnerDrawList.h"
#include "ui/interface_InputBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>

using vw::options::TOptionsPage;
using vw::options::TServiceControl;
using vw::ui::TControlKind;
using vw::ui::TControlSpec;
using vw::ui::TValidationFailure;

namespace {

// These two buttons stand outside the pages, so the constructor translates them separately from
// the page tables.
const TControlSpec FormControls[] = {
    {"b_OK", TControlKind::Button, "B_OK"},
    {"b_Cancel", TControlKind::Button, "B_CANCEL"},
};

static_assert(Tform_Options::pgGeneral == vw::options::GeneralPageIndex && Tform_Options::pgLog == vw::options::LogPageIndex && Tform_Options::pgSMTP == vw::options::SmtpPageIndex &&
              Tform_Options::pgSecurity == vw::options::SecurityPageIndex && Tform_Options::pgFTP == vw::options::FtpPageIndex &&
              Tform_Options::pgVisuals == vw::options::VisualsPageIndex &&
              Tform_Options::pgFunctionality == vw::options::FunctionalityPageIndex &&
              Tform_Options::pgAdvanced == vw::options::AdvancedPageIndex && Tform_Options::pgZip == vw::options::CompressionPageIndex);

// Smallest opening size. The constructor takes the larger value in each direction, so a layout
// that needs 640 x 400 opens at 640 x 462.
constexpr int FormWidth = 594;
constexpr int FormHeight = 462;

// The order is shared with the page tables, the interface texts from 17 on and the icons: the
// constructor uses one index for all four. Index 3, for example, gives tab_FTP, text 20 and icon
// 3. A page moved here must move in the other places too.
const char *const PageNames[] = {"tab_General", "tab_Log",         "tab_SMTP",   "tab_FTP",      "tab_Security",
                                 "tab_Visuals", "tab_Functionality", "tab_Engine", "tab_Advanced", "tab_Zip"};

// These follow one translated entry in the combo box, so the first of them has index 1 there.
const char *const HotKeyEntries[] = {"Windows + C",    "Windows + Z",     "Ctrl + Alt + C",
                                     "Ctrl + Alt + B", "Ctrl + Shift +C", "Ctrl + Shift + F12"};

QString Title()
{
    return QString::fromUtf16(bm::ProductTitle);
}

// Colours are kept as the engine's files keep them: red in the low byte, blue in the third.
QColor FromColorRef(int value)
{
    // Going through an unsigned value keeps the shifts free of sign extension. 0x00FF8000 gives
    // red 0, green 128 and blue 255; the top byte is ignored.
    const quint32 c = quint32(value);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

int ToColorRef(const QColor &c)
{
    // The inverse of FromColorRef; alpha is dropped. Red 255, green 128, blue 0 gives 255 + 128 *
    // 256 = 33023.
    return int(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

// Replaces target by a private copy of source; true when the copy is complete.
bool CopyOver(const QString &source, const QString &target)
{
    // The whole file is held in memory, and the target is not touched before the source has been
    // read completely.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // readAll returns whatever it got before a failure, so the error state has to be checked or a
    // truncated copy could replace the target.
    const QByteArray bytes = in.readAll();
    if (in.error() != QFile::NoError)
        return false;
    return WriteFileAtomic(target, bytes);
}

} // namespace

std::span<const TControlSpec> Tform_Options::Table()
{
    return FormControls;
}

Tform_Options::Tform_Options(TSettings &settings, TUISettings &ui, QWidget *parent)
    : TPagedDialog("pc_Options", 24, 24, parent), m_settings(settings), m_ui(ui)
{
    setObjectName(u"form_Options"_qs);
    lb_Menu->setObjectName(u"lb_Options"_qs);
    const TTranslator &texts = Forms::Texts();
    m_programFolder = IncludeTrailingBackslash(settings.ProgramFolder());
    IsAdministrator = [] { return vw::platform::MayObtainRight(vw::platform::AdministerActionId); };

    // 1. The interface settings: hints and font by Forms, the icons of the lists.
    SetShowIcons(ui.ShowIconsInTabs);
    const QList<QIcon> images = vw::ui::MakeOptionsImages();

    // 3. Pages, captions and hints, the lists of fixed entries.
    m_general = new vw::options::TGeneralPage;
    m_log = new vw::options::TLogPage;
    m_smtp = new vw::options::TSmtpPage;
    m_security = new vw::options::TSecurityPage;
    m_ftp = new vw::options::TFtpPage;
    m_visuals = new vw::options::TVisualsPage;
    m_functionality = new vw::options::TFunctionalityPage;
    m_advanced = new vw::options::TAdvancedSettingsPage;
    m_compression = new vw::options::TCompressionPage;
    const QList<TOptionsPage *> classes = {m_general, m_log, m_smtp, m_security, m_ftp, m_visuals, m_functionality, m_advanced, m_compression};
    for (int i = 0; i < vw::options::OptionsPageCount; ++i) {
        TOptionsPage *page = nullptr;
        for (TOptionsPage *p : classes)
            if (p->Index() == i)
                page = p;
        if (!page)
            page = new TOptionsPage(i);
        m_pages << page;
        AddPage(page, PageNames[i], texts.InterfaceText(17 + i), images.value(i));
        vw::ui::Translate(page, page->Controls(), texts);
    }
    vw::ui::Translate(this, Table(), texts);
    setWindowTitle(texts.InterfaceText(16));

    QComboBox *hotKey = m_general->cb_HotKey;
    hotKey->addItem(texts.InterfaceText(70));
    for (const char *entry : HotKeyEntries)
        hotKey->addItem(QString::fromLatin1(entry));
    auto *recipients = m_smtp->lb_SMTPTo;
    recipients->SetShowIcons(ui.ShowIconsInTabs);
    recipients->setIconSize(QSize(24, 24));
    m_compression->UpdateTrackLabels();

    // The language list and the update check are not offered.
    m_general->l_Language->hide();
    m_general->cb_Languages->hide();
    m_general->cb_Languages->setEnabled(false);
    m_general->cb_Autocheck->hide();
    SetServiceButtonsEnabled(false);

    // Events.
    connect(m_log, &vw::options::TLogPage::RuleChanged, this, &Tform_Options::ApplyLogRule);
    connect(m_smtp, &vw::options::TSmtpPage::RuleChanged, this, &Tform_Options::ApplyLogRule);
    m_lists = {{recipients, m_smtp->b_SMTPEdit, m_smtp->b_SMTPDelete},
               {m_ftp->lb_ASCII, m_ftp->b_ASCIIEdit, m_ftp->b_ASCIIDelete},
               {m_compression->lb_Uncompressed, m_compression->b_UncompressedEdit, m_compression->b_UncompressedDelete}};
    const QList<QPushButton *> adds = {m_smtp->b_SMTPAdd, m_ftp->b_ASCIIAdd, m_compression->b_UncompressedAdd};
    for (int i = 0; i < m_lists.size(); ++i) {
        QListWidget *list = m_lists[i].List;
        connect(adds[i], &QPushButton::clicked, this, [this, list] { ListAdd(list); });
        connect(qobject_cast<QPushButton *>(m_lists[i].Edit), &QPushButton::clicked, this, [this, list] { ListEdit(list); });
        connect(qobject_cast<QPushButton *>(m_lists[i].Delete), &QPushButton::clicked, this, [this, list] { ListDelete(list); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list] { ListEdit(list); });
    }
    connect(m_general->b_Browse, &QPushButton::clicked, this, &Tform_Options::b_BrowseClick);
    connect(m_functionality->b_BrowseSound, &QPushButton::clicked, this, &Tform_Options::b_BrowseSoundClick);
    for (QPushButton *panel : {m_visuals->p_FontUI, m_visuals->p_FontLog}) {
        connect(panel, &QPushButton::clicked, this, [this, panel] { FontPanelClick(panel); });
    }
    connect(m_visuals->pb_HintColor, &QAbstractButton::clicked, this, &Tform_Options::pb_HintColorClick);
    connect(m_smtp->b_SMTPTest, &QPushButton::clicked, this, &Tform_Options::b_SMTPTestClick);
    connect(m_smtp->b_SMTPBrowseRoot, &QPushButton::clicked, this, &Tform_Options::b_SMTPBrowseRootClick);
    connect(m_general->b_SInstall, &QPushButton::clicked, this, &Tform_Options::b_SInstallClick);
    connect(m_general->b_SUninstall, &QPushButton::clicked, this, &Tform_Options::b_SUninstallClick);
    connect(m_general->b_SStart, &QPushButton::clicked, this, &Tform_Options::b_SStartClick);
    connect(m_general->b_SStop, &QPushButton::clicked, this, &Tform_Options::b_SStopClick);
    connect(m_general->b_SLogon, &QPushButton::clicked, this, &Tform_Options::b_SLogonClick);

    Forms::ApplySettings(this);
    setSizeGripEnabled(false);
    resize(minimumSizeHint().expandedTo(QSize(FormWidth, FormHeight)));
    // 4. Page 0.
    ShowPage(0);
}

Tform_Options::~Tform_Options()
{
    // A service call still running ends first (each call of the library has a time limit);
    // nothing of it is delivered any more.
    m_work.Close();
    if (m_sequenceRunning)
        QGuiApplication::restoreOverrideCursor();
}

QString Tform_Options::WarningFlagFile() const
{
    // The file works in reverse: its presence switches the warning off. FirstShow and
    // ApplyWarningFlag both negate the test.
    return IncludeTrailingBackslash(m_settings.SettingsFolder()) + u"warningflagdis"_qs;
}

QString Tform_Options::ManifestFile() const
{
    // The visual styles count as on when a file with this name exists beside the program.
    return m_programFolder + bm::NativeProgramName(QString::fromUtf16(bm::InterfaceProgramName)) + u".manifest"_qs;
}

QString Tform_Options::ParkedManifestFile() const
{
    // The name under which the manifest is kept while the styles are off. ApplyStyles moves the
    // file between the two names.
    return m_programFolder + bm::NativeProgramName(QString::fromUtf16(bm::InterfaceProgramName)) + u".manifes_"_qs;
}

void Tform_Options::SetHintColor(const QColor &color)
{
    m_hintColor = color;
    m_visuals->pb_HintColor->SetColor(color);
}

// ---- loading ----------------------------------------------------------------------------------

void Tform_Options::FirstShow()
{
    LoadRunEntries();
    m_initialWarning = !QFileInfo::exists(WarningFlagFile());
    m_visuals->cb_WarnInstances->setChecked(m_initialWarning);
    LoadLanguages();
    for (TOptionsPage *page : std::as_const(m_pages))
        page->Load(m_settings, m_ui);
    m_compression->UpdateTrackLabels();
    SetHintColor(FromColorRef(m_ui.HintColor));
    LoadFonts();
    const QIcon recipient = vw::ui::MakeOptionsImages().value(10);
    auto *recipients = m_smtp->lb_SMTPTo;
    for (int r = 0; r < recipients->count(); ++r)
        recipients->item(r)->setIcon(recipient);
    // Both password edits start with the password in force; the edits never show it.
    m_security->e_PasswordRe->setText(m_settings.GetPassword());
    m_initialStyles = QFileInfo::exists(ManifestFile());
    m_visuals->cb_XPStyles->setChecked(m_initialStyles);

    ApplyLogRule();
    m_security->ApplyEnabling();
    m_ftp->ApplyEnabling();
    m_functionality->ApplyEnabling();
    m_compression->ApplyEnabling();
    ApplySelectionRule(m_smtp->lb_SMTPTo);
    lb_Menu->UpdateScrollExtent();
    // The service's state decides the autostart controls: they wait for it with the buttons.
    for (QWidget *w : {static_cast<QWidget *>(m_general->l_AutostartApp), static_cast<QWidget *>(m_general->cb_Autostart),
                       static_cast<QWidget *>(m_general->cb_AutostartInterface)})
        w->setEnabled(false);

    // The service buttons wait for the first answer of the service manager.
    RefreshServiceState([this] {
        ApplyServiceStateRule();
        emit ServiceStateRefreshed();
    });
}

void Tform_Options::LoadRunEntries()
{
    const int app = RunEntryState(bm::EngineRunEntryName());
    m_initialAutostart = app == 3 ? 2 : app;
    m_initialInterfaceAutostart = RunEntryState(bm::InterfaceRunEntryName()) == 2;
    m_general->cb_Autostart->setCurrentIndex(m_initialAutostart);
    m_general->cb_AutostartInterface->setChecked(m_initialInterfaceAutostart);
}

void Tform_Options::LoadLanguages()
{
    auto *box = m_general->cb_Languages;
    box->clear();
    const QDir folder(m_programFolder + u"Languages"_qs);
    const QFileInfoList files = folder.entryInfoList({u"*.kui"_qs}, QDir::Files, QDir::Unsorted);
    // Shown in upper case; the file's own name is what is stored, since file names here are
    // case-sensitive.
    for (const QFileInfo &f : files)
        box->addItem(f.completeBaseName().toUpper(), f.completeBaseName());
    box->setCurrentIndex(box->findText(m_settings.GetLanguage().toUpper(), Qt::MatchFixedString));
}

void Tform_Options::LoadFonts()
{
    const struct
    {
        QPushButton *panel;
        QString family;
        int size, charSet;
    } panels[] = {{m_visuals->p_FontUI, m_ui.FontName, m_ui.FontSize, m_ui.FontCharSet},
                  {m_visuals->p_FontLog, m_ui.FontNameLog, m_ui.FontSizeLog, m_ui.FontCharSetLog}};
    for (const auto &p : panels) {
        QPushButton *panel = p.panel;
        QFont f = panel->font();
        if (!p.family.isEmpty())
            f.setFamily(p.family);
        if (p.size > 0)
            f.setPointSize(p.size);
        panel->setFont(f);
        // Fonts here have no character set: the stored one is kept as it was.
        panel->setProperty("charSet", p.charSet);
    }
}

// ---- enabling rules ---------------------------------------------------------------------------

void Tform_Options::ApplyLogRule()
{
    m_log->ApplyEnabling();
    m_smtp->ApplyEnabling(m_log->cb_MailLog->isChecked(), m_log->MailOn());
}

void Tform_Options::ApplySelectionRule(QListWidget *list)
{
    for (const TListButtons &l : std::as_const(m_lists))
        if (l.List == list)
            vw::options::ApplyListButtons(list, l.Edit, l.Delete);
}

void Tform_Options::ApplyServiceStateRule()
{
    m_general->ApplyServiceState(m_service.Installed);
    SetServiceButtonsEnabled(!m_sequenceRunning && !m_checkingRight);
}

void Tform_Options::SetServiceButtonsEnabled(bool enabled)
{
    m_general->ApplyServiceButtons(m_service, enabled && m_serviceKnown);
}

// ---- the editable lists -----------------------------------------------------------------------

bool Tform_Options::IsAddressList(const QListWidget *list) const
{
    return list == m_smtp->lb_SMTPTo;
}

void Tform_Options::ListAdd(QListWidget *list)
{
    const TTranslator &texts = Forms::Texts();
    QString answer;
    // A cancelled prompt or an answer of blanks adds nothing. Trimming is only for this test; the
    // text is stored as it was typed.
    if (AskInput(Title(), texts.Message(IsAddressList(list) ? 143 : 493), false, answer) && !answer.trimmed().isEmpty()) {
        // Giving the list as the parent appends the item and makes the list its owner.
        auto *item = new QListWidgetItem(answer, list);
        if (IsAddressList(list))
            item->setIcon(vw::ui::MakeOptionsImages().value(10));
    }
    ApplySelectionRule(list);
}

void Tform_Options::ListEdit(QListWidget *list)
{
    const TTranslator &texts = Forms::Texts();
    // The selected rows are noted before the first prompt and then asked for one by one from the
    // top. With rows 1 and 3 selected there are two prompts; cancelling the first leaves row 1
    // unchanged and goes on to row 3.
    QList<int> rows;
    for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->isSelected())
            rows << r;
    for (int r : std::as_const(rows)) {
        QString answer = list->item(r)->text();
        if (AskInput(Title(), texts.Message(IsAddressList(list) ? 143 : 494), false, answer) &&
            !answer.trimmed().isEmpty())
            list->item(r)->setText(answer);
    }
    ApplySelectionRule(list);
}

void Tform_Options::ListDelete(QListWidget *list)
{
    // Without a selection there is nothing to confirm, so no question is asked.
    if (list->selectedItems().isEmpty())
        return;
    const TTranslator &texts = Forms::Texts();
    if (QuestionBoxW(this, texts.Message(IsAddressList(list) ? 144 : 495), Title()) == KesBox::IdYes) {
        // Goes from the end so that removals do not move the rows still to be visited. Going
        // upwards with rows 1 and 2 selected, removing row 1 would make row 2 the new row 1, and
        // it would be skipped. takeItem hands the item over, so it has to be deleted here.
        for (int r = list->count() - 1; r >= 0; --r)
            if (list->item(r)->isSelected())
                delete list->takeItem(r);
    }
    ApplySelectionRule(list);
}

// ---- browsing, fonts, colour, mail test -----------------------------------------------------

void Tform_Options::b_BrowseClick()
{
    auto *edit = m_general->e_Temp;
    QString folder = edit->text();
    if (SelectDirW(Forms::Texts().Message(150), QString(), folder, this,
                   SelectDirOption::NewStyle | SelectDirOption::NewFolder))
        edit->setText(folder);
}

void Tform_Options::b_BrowseSoundClick()
{
    const TTranslator &texts = Forms::Texts();
    TFileDialogW dialog;
    dialog.DefaultExt = u"wav"_qs;
    dialog.Filter = FormatText(u"%s (*.wav)|*.wav|%s (*.*)|*.*"_qs, {texts.Message(160), texts.Message(27)});
    dialog.Title = texts.Message(161);
    QStringList files;
    if (FileDialogW(this, dialog, files) && !files.isEmpty())
        m_functionality->e_Sound->setText(files.first());
}

void Tform_Options::b_SMTPBrowseRootClick()
{
    const TTranslator &texts = Forms::Texts();
    TFileDialogW dialog;
    dialog.Title = texts.Message(68);
    dialog.Filter = FormatText(u"%s (*.*)|*.*"_qs, {texts.Message(27)});
    QStringList files;
    if (FileDialogW(this, dialog, files) && !files.isEmpty())
        m_smtp->e_SMTPRoot->setText(files.first());
}

void Tform_Options::FontPanelClick(QPushButton *panel)
{
    bool ok = false;
    // The new font goes onto the panel alone and reaches the settings with OK. The charSet
    // property beside it is left as it was.
    const QFont chosen = QFontDialog::getFont(&ok, panel->font(), this);
    if (ok)
        panel->setFont(chosen);
}

void Tform_Options::pb_HintColorClick()
{
    // A cancelled colour dialog returns an invalid colour, which must not replace the current one.
    const QColor chosen = QColorDialog::getColor(m_hintColor, this);
    if (chosen.isValid())
        SetHintColor(chosen);
}

void Tform_Options::b_SMTPTestClick()
{
    vw::options::ShowMailTester(this, m_smtp->TesterSettings());
}

// ---- OK ---------------------------------------------------------------------------------------

std::optional<TValidationFailure> Tform_Options::Validate()
{
    const TTranslator &texts = Forms::Texts();
    auto *temp = m_general->e_Temp;
    const QString folder = temp->text();
    if (folder.isEmpty())
        return TValidationFailure{u"Unable to create directory"_qs, CurrentPage(), temp};
    if (folder.size() >= 3 &&
        !vw::platform::MakePrivatePath(folder, vw::platform::FolderSharing::EngineGroup))
        return TValidationFailure{FormatMessage(texts, 151, folder), pgGeneral, temp};

    if (auto failure = m_smtp->Validate(m_log->MailOn()))
        return failure;
    if (auto failure = m_security->Validate())
        return failure;
    if (auto failure = m_visuals->Validate())
        return failure;
    if (auto failure = m_advanced->Validate())
        return failure;
    if (auto failure = m_ftp->Validate(CurrentPage()))
        return failure;
    return std::nullopt;
}

void Tform_Options::StoreThen(const std::function<void()> &done)
{
    // The autostart first; the rest follows once the machine's entries are written.
    ApplyAutostart([this, done] {
        Store();
        done();
    });
}

void Tform_Options::Store()
{
    ApplyWarningFlag();
    auto *languages = m_general->cb_Languages;
    if (languages->currentIndex() >= 0)
        m_settings.SetLanguage(languages->currentData().toString());
    for (TOptionsPage *page : std::as_const(m_pages))
        page->Store(m_settings, m_ui);
    ApplyStyles();
    const QPushButton *ui = m_visuals->p_FontUI;
    m_ui.FontName = ui->font().family();
    m_ui.FontSize = ui->font().pointSize();
    m_ui.FontCharSet = ui->property("charSet").toInt();
    const QPushButton *log = m_visuals->p_FontLog;
    m_ui.FontNameLog = log->font().family();
    m_ui.FontSizeLog = log->font().pointSize();
    m_ui.FontCharSetLog = log->property("charSet").toInt();
    m_ui.HintColor = ToColorRef(m_hintColor);
}

void Tform_Options::ApplyAutostart(const TNext &then)
{
    const int index = m_general->cb_Autostart->currentIndex();
    const bool interface = m_general->cb_AutostartInterface->isChecked();
    if (index == m_initialAutostart && interface == m_initialInterfaceAutostart) {
        then();
        return;
    }
    // The machine's entries that this account may not change itself go through the helper.
    QList<QStringList> elevated;
    for (const QString &name : {bm::EngineRunEntryName(), bm::InterfaceRunEntryName()}) {
        DeleteRunEntry(false, name);
        DeleteRunEntry(true, name);
        if (RunEntryState(name) & 2)
            elevated << QStringList{u"autostart-delete"_qs, name};
    }
    const QString interfaceProgram = m_programFolder + bm::NativeProgramName(QString::fromUtf16(bm::InterfaceProgramName));
    const QString engineProgram = m_programFolder + bm::NativeProgramName(u"Vaultwyn.exe"_qs);
    if (m_service.Installed && interface) {
        if (!SetRunEntry(true, bm::InterfaceRunEntryName(), interfaceProgram, u"-service"_qs))
            elevated << QStringList{u"autostart-set"_qs, bm::InterfaceRunEntryName(), interfaceProgram, u"-service"_qs};
    } else if (index == 1) {
        SetRunEntry(false, bm::EngineRunEntryName(), engineProgram, QString());
    } else if (index == 2) {
        if (!SetRunEntry(true, bm::EngineRunEntryName(), engineProgram, QString()))
            elevated << QStringList{u"autostart-set"_qs, bm::EngineRunEntryName(), engineProgram};
    }
    if (elevated.isEmpty()) {
        then();
        return;
    }
    // pkexec may wait for a password: on a worker, with OK and Cancel held meanwhile.
    m_applyingAutostart = true;
    b_OK->setEnabled(false);
    b_Cancel->setEnabled(false);
    const QString folder = m_programFolder;
    auto result = std::make_shared<int>(0);
    m_work.Start([folder, elevated, result] {
            for (const QStringList &args : elevated)
                if (const int r = vw::options::RunPrivilegedHelper(folder, args); r != 0 && *result == 0)
                    *result = r;
        },
        [this, result, then] {
            m_applyingAutostart = false;
            b_OK->setEnabled(!m_sequenceRunning);
            b_Cancel->setEnabled(!m_sequenceRunning);
            if (*result != 0)
                InfoBoxW(this, FormatMessage(Forms::Texts(), 880, SystemErrorText(*result)), Title());
            then();
        });
}

void Tform_Options::ApplyWarningFlag()
{
    QCheckBox *box = m_visuals->cb_WarnInstances;
    if (box->isChecked() == m_initialWarning)
        return;
    const QString flag = WarningFlagFile();
    if (box->isChecked())
        QFile::remove(flag);
    else if (!QFileInfo::exists(flag))
        CreateEmptyFile(flag);
    box->setChecked(!QFileInfo::exists(flag));
}

void Tform_Options::ApplyStyles()
{
    const bool on = m_visuals->cb_XPStyles->isChecked();
    if (on == m_initialStyles)
        return;
    const QString from = on ? ParkedManifestFile() : ManifestFile();
    const QString to = on ? ManifestFile() : ParkedManifestFile();
    if (CopyOver(from, to))
        QFile::remove(from);
    InfoBoxW(this, Forms::Texts().Message(18), Title());
}

void Tform_Options::reject()
{
    // A service sequence or the machine's autostart finishes first: they need the dialog.
    if (m_sequenceRunning || m_checkingRight || m_applyingAutostart)
        return;
    TPagedDialog::reject();
}

// ---- the engine service -----------------------------------------------------------------------

QString Tform_Options::SystemErrorText(int code) const
{
    return vw::options::ServiceErrorText(code);
}

bool Tform_Options::AskLogonAccount()
{
    // The account dialog is supplied from elsewhere; without one the request counts as cancelled.
    const auto &ask = vw::ui::FeatureDialogs().AskServiceLogon;
    if (!ask)
        return false;
    bool system = true;
    QString account, password;
    if (!ask(this, system, account, password))
        return false;
    // The members change only after the user has confirmed. They are read later by AddLogonStep
    // and InstallStep. For the system account, name and password are emptied, so nothing typed
    // earlier is carried along.
    m_systemAccount = system;
    m_account = system ? QString() : vw::options::ServiceAccountName(account);
    m_password = system ? QString() : password;
    return true;
}


// The right to change the service is polkit's answer, which may take a while: it is asked on a
// worker, the service buttons wait meanwhile, and then runs only when the answer is yes.
void Tform_Options::WithServiceRight(const TNext &then)
{
    const std::function<bool()> check = IsAdministrator;
    auto allowed = std::make_shared<bool>(false);
    m_checkingRight = true;
    SetServiceButtonsEnabled(false);
    b_OK->setEnabled(false);
    b_Cancel->setEnabled(false);
    m_work.Start([check, allowed] { *allowed = check && check(); },
        [this, allowed, then] {
            m_checkingRight = false;
            SetServiceButtonsEnabled(!m_sequenceRunning);
            b_OK->setEnabled(!m_sequenceRunning);
            b_Cancel->setEnabled(!m_sequenceRunning);
            if (!*allowed) {
                InfoBoxW(this, Forms::Texts().Message(511), Title());
                return;
            }
            then();
        });
}

void Tform_Options::RefreshServiceState(const TNext &then)
{
    const TServiceControl control(m_programFolder);
    auto state = std::make_shared<vw::options::TServiceState>();
    m_work.Start([control, state] {
            const QString name = QString::fromUtf16(bm::EngineServiceName);
            state->Installed = control.ServiceInstalled(name);
            state->Running = state->Installed && control.ServiceRunning(name);
        },
        [this, state, then] {
            m_service = *state;
            m_serviceKnown = true;
            then();
        });
}

void Tform_Options::RunSequence(QList<TStep> steps)
{
    // Each step receives a function to call when it is done, and that call starts the next one.
    // The window thread is free between the steps, so the dialog must be locked against other
    // commands until the end.
    m_steps = std::move(steps);
    m_sequenceRunning = true;
    SetServiceButtonsEnabled(false);
    b_OK->setEnabled(false);
    b_Cancel->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    NextStep();
}

void Tform_Options::NextStep()
{
    if (m_steps.isEmpty()) {
        FinishSequence();
        return;
    }
    // Taken out and copied before it runs, because a step may end the sequence, which clears the
    // queue.
    const TStep step = m_steps.takeFirst();
    // A step has to call this exactly once or call FinishSequence itself. If it does neither, the
    // dialog stays locked.
    step([this] { NextStep(); });
}

void Tform_Options::FinishSequence()
{
    // There may be steps left when one of them gave up early; dropping them keeps them from
    // running.
    m_steps.clear();
    // The password is needed only by the steps, so it is not kept beyond them.
    m_password.clear();
    QGuiApplication::restoreOverrideCursor();
    RefreshServiceState([this] {
        // The sequence counts as running until the new state has arrived, which keeps the dialog
        // open. This must be reset before ApplyServiceStateRule, which leaves the service buttons
        // disabled while it is set.
        m_sequenceRunning = false;
        b_OK->setEnabled(true);
        b_Cancel->setEnabled(true);
        ApplyServiceStateRule();
        emit ServiceStateRefreshed();
    });
}

Tform_Options::TStep Tform_Options::WaitStep()
{
    return [this](const TNext &next) { QTimer::singleShot(ServiceWaitMs, this, next); };
}

Tform_Options::TStep Tform_Options::CallStep(std::function<std::optional<int>(const TServiceControl &)> call, int message)
{
    return [this, call, message](const TNext &next) {
        const TServiceControl control(m_programFolder);
        auto result = std::make_shared<std::optional<int>>();
        m_work.Start([control, call, result] { *result = call(control); },
            [this, result, message, next] {
                if (result->has_value() && **result != 0)
                    InfoBoxW(this, FormatTranslatedText(TextSet::Message, message, Forms::Texts().Message(message),
                                                        {SystemErrorText(**result)}),
                             Title());
                QTimer::singleShot(ServiceWaitMs, this, next);
            });
    };
}

Tform_Options::TStep Tform_Options::StartIfStopped()
{
    return [this](const TNext &next) {
        const TServiceControl control(m_programFolder);
        auto running = std::make_shared<bool>(false);
        m_work.Start([control, running] { *running = control.ServiceRunning(QString::fromUtf16(bm::EngineServiceName)); },
            [this, running, next] {
                if (*running) {
                    next();
                    return;
                }
                CallStep([](const TServiceControl &c) { return c.StartAService(QString::fromUtf16(bm::EngineServiceName)); },
                         512)(next);
            });
    };
}

Tform_Options::TStep Tform_Options::StopIfRunning()
{
    return [this](const TNext &next) {
        const TServiceControl control(m_programFolder);
        auto running = std::make_shared<bool>(false);
        m_work.Start([control, running] { *running = control.ServiceRunning(QString::fromUtf16(bm::EngineServiceName)); },
            [this, running, next] {
                if (!*running) {
                    next();
                    return;
                }
                CallStep([](const TServiceControl &c) { return c.StopAService(QString::fromUtf16(bm::EngineServiceName)); },
                         513)(next);
            });
    };
}

Tform_Options::TStep Tform_Options::InstallStep()
{
    // Both texts are made when the step is built, on the window thread; the worker only receives
    // finished strings.
    const QString display = FormatMessage(Forms::Texts(), 515, Title());
    const QString program = m_programFolder + bm::NativeProgramName(u"VWService.exe"_qs);
    return [this, display, program](const TNext &next) {
        // Read when the step runs and copied for the worker, which must not use the dialog's
        // members.
        const bool system = m_systemAccount;
        const QString account = m_account, password = m_password;
        CallStep(
            [display, program, system, account, password](const TServiceControl &c) {
                // Null pointers stand for the system account. The pointers otherwise refer to the
                // job's own copies, which live as long as the call.
                return c.InstallService(QString::fromUtf16(bm::EngineServiceName), display, program,
                                        system ? nullptr : &account, system ? nullptr : &password);
            },
            516)(next);
    };
}

Tform_Options::TStep Tform_Options::UninstallStep()
{
    return CallStep([](const TServiceControl &c) { return c.UninstallService(QString::fromUtf16(bm::EngineServiceName)); },
                    513);
}

// The account's right to run a service; its failure is reported. With stopOnFailure the
// sequence ends there (nothing has been changed yet), else it goes on.
Tform_Options::TStep Tform_Options::AddLogonStep(bool stopOnFailure)
{
    return [this, stopOnFailure](const TNext &next) {
        if (m_systemAccount) {
            next();
            return;
        }
        const TServiceControl control(m_programFolder);
        const QString account = m_account;
        auto result = std::make_shared<std::optional<int>>();
        m_work.Start([control, account, result] { *result = control.AddLogonAsAService(account); },
            [this, account, result, next, stopOnFailure] {
                if (result->has_value() && **result != 0) {
                    InfoBoxW(this, FormatMessage(Forms::Texts(), 520, account, SystemErrorText(**result)), Title());
                    if (stopOnFailure) {
                        FinishSequence();
                        return;
                    }
                }
                next();
            });
    };
}

void Tform_Options::b_SInstallClick()
{
    WithServiceRight([this] { InstallSequence(); });
}

void Tform_Options::InstallSequence()
{
    if (!AskLogonAccount())
        return;
    QList<TStep> steps;
    steps << AddLogonStep();
    // The engine running as an application is closed first, when the user agrees.
    steps << [this](const TNext &next) {
        auto found = std::make_shared<vw::platform::TTopWindow>();
        m_work.Start([found] { *found = TKesTools().FindWindowByParts(QString(), bm::EngineWindowClassName()); },
            [this, found, next] {
                if (found->isNull()) {
                    next();
                    return;
                }
                if (QuestionBoxW(this, Forms::Texts().Message(517), Title()) != KesBox::IdYes) {
                    FinishSequence();
                    return;
                }
                TKesTools().PostCloseMessage(*found);
                QTimer::singleShot(ServiceWaitMs, this, next);
            });
    };
    steps << InstallStep() << StartIfStopped();
    // The run entries follow: no engine application at logon, the interface for every user.
    // The state seen here is the one before the install; OK writes the interface's entry.
    steps << [this](const TNext &next) {
        m_general->cb_Autostart->setCurrentIndex(0);
        m_general->cb_AutostartInterface->setChecked(true);
        ApplyAutostart(next);
    };
    RunSequence(steps);
}

void Tform_Options::b_SUninstallClick()
{
    WithServiceRight([this] { UninstallSequence(); });
}

void Tform_Options::UninstallSequence()
{
    if (QuestionBoxW(this, Forms::Texts().Message(518), Title()) != KesBox::IdYes)
        return;
    QList<TStep> steps;
    steps << StopIfRunning() << UninstallStep();
    steps << [this](const TNext &next) {
        m_general->cb_AutostartInterface->setChecked(false);
        m_general->cb_Autostart->setCurrentIndex(2);
        ApplyAutostart([this, next] {
            if (QuestionBoxW(this, Forms::Texts().Message(519), Title()) != KesBox::IdYes) {
                next();
                return;
            }
            const QString engine = m_programFolder + bm::NativeProgramName(u"Vaultwyn.exe"_qs);
            m_work.Start([engine] { TKesTools().OpenWithShell(engine, u"-NOGUI"_qs); }, next);
        });
    };
    RunSequence(steps);
}

void Tform_Options::b_SLogonClick()
{
    WithServiceRight([this] {
        if (!AskLogonAccount())
            return;
        // The new account is checked before the service is touched: an account that does not
        // exist would leave the service removed.
        RunSequence({AddLogonStep(true), StopIfRunning(), UninstallStep(), InstallStep(), StartIfStopped()});
    });
}

void Tform_Options::b_SStartClick()
{
    WithServiceRight([this] {
        RunSequence({CallStep(
            [](const TServiceControl &c) { return c.StartAService(QString::fromUtf16(bm::EngineServiceName)); }, 512)});
    });
}

void Tform_Options::b_SStopClick()
{
    WithServiceRight([this] {
        RunSequence({CallStep(
            [](const TServiceControl &c) { return c.StopAService(QString::fromUtf16(bm::EngineServiceName)); }, 513)});
    });
}
