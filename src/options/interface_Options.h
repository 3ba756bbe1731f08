#pragma once
#include "options/ServiceControl.h"
#include "ui/BackgroundWork.h"
#include "ui/ControlTable.h"
#include "ui/PagedDialog.h"

#include <QColor>
#include <QList>
#include <functional>
#include <memory>
#include <span>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class TSettings;
class TUISettings;

namespace vw::options {
class TOptionsPage;
class TColorSwatch;
class TLogPage;
class TSmtpPage;
class TSecurityPage;
class TGeneralPage;
class TFtpPage;
class TVisualsPage;
class TFunctionalityPage;
class TAdvancedSettingsPage;
class TCompressionPage;
} // namespace vw::options

// The options dialog: edits the engine settings and the interface settings in memory (the
// opener writes both files after OK), and changes at once the run-at-logon entries, the flag
// file that silences the second-instance warning, the manifest switch and the engine service.
class Tform_Options : public vw::ui::TPagedDialog
{
    Q_OBJECT
public:
    Tform_Options(TSettings &settings, TUISettings &ui, QWidget *parent = nullptr);
    ~Tform_Options() override;

    enum TPageIndex { pgGeneral, pgLog, pgSMTP, pgFTP, pgSecurity, pgVisuals, pgFunctionality, pgEngine, pgAdvanced, pgZip };

    vw::options::TOptionsPage *Page(int index) const { return m_pages.value(index); }
    // The control of that name on any page, or the dialog's own.
    template <class W>
    W *Control(const char *name) const
    {
        return findChild<W *>(QString::fromLatin1(name));
    }

    // The dialog's own controls (OK and Cancel).
    static std::span<const vw::ui::TControlSpec> Table();

    // The right to change the service (polkit's answer; called on a worker thread) and the
    // wait after each service call; tests replace both.
    std::function<bool()> IsAdministrator;
    int ServiceWaitMs = 3000;

    // The engine service as last seen; StateKnown turns true after the first query.
    vw::options::TServiceState ServiceState() const { return m_service; }
    bool ServiceStateKnown() const { return m_serviceKnown; }
    bool ServiceSequenceRunning() const { return m_sequenceRunning || m_checkingRight; }

    QColor HintColor() const { return m_hintColor; }
    void SetHintColor(const QColor &color);

    // Names and files the dialog works with.
    QString WarningFlagFile() const;
    QString ManifestFile() const;
    QString ParkedManifestFile() const;

public slots:
    void reject() override;

signals:
    // A service sequence (or the first query) ended and the state is refreshed.
    void ServiceStateRefreshed();

protected:
    std::optional<vw::ui::TValidationFailure> Validate() override;
    void Store() override;
    void StoreThen(const std::function<void()> &done) override;
    void FirstShow() override;

private:
    // Loading and the side effects.
    void LoadRunEntries();
    // Changes the run entries when the controls differ from their initial state, then calls
    // then (later, when the machine's entries need the helper; a failure is shown first).
    void ApplyAutostart(const std::function<void()> &then);
    void ApplyWarningFlag();
    void ApplyStyles();
    void LoadLanguages();
    void LoadFonts();

    // Enabling rules.
    void ApplyLogRule();
    void ApplySelectionRule(QListWidget *list);
    void ApplyServiceStateRule();

    // The editable lists.
    void ListAdd(QListWidget *list);
    void ListEdit(QListWidget *list);
    void ListDelete(QListWidget *list);
    bool IsAddressList(const QListWidget *list) const;

    void b_BrowseClick();
    void b_BrowseSoundClick();
    void FontPanelClick(QPushButton *panel);
    void pb_HintColorClick();
    void b_SMTPTestClick();
    void b_SMTPBrowseRootClick();

    // The engine service: sequences of steps, each step on the window thread; library calls
    // on a worker, the waits as timers.
    using TNext = std::function<void()>;
    using TStep = std::function<void(const TNext &next)>;
    void WithServiceRight(const TNext &then);
    void InstallSequence();
    void UninstallSequence();
    bool AskLogonAccount();
    void RunSequence(QList<TStep> steps);
    void NextStep();
    void FinishSequence();
    void RefreshServiceState(const TNext &then);
    TStep CallStep(std::function<std::optional<int>(const vw::options::TServiceControl &)> call, int message);
    TStep WaitStep();
    TStep StartIfStopped();
    TStep StopIfRunning();
    TStep InstallStep();
    TStep UninstallStep();
    TStep AddLogonStep(bool stopOnFailure = false);
    void b_SInstallClick();
    void b_SUninstallClick();
    void b_SStartClick();
    void b_SStopClick();
    void b_SLogonClick();
    void SetServiceButtonsEnabled(bool enabled);
    QString SystemErrorText(int code) const;

    TSettings &m_settings;
    TUISettings &m_ui;
    QList<vw::options::TOptionsPage *> m_pages;
    vw::options::TGeneralPage *m_general = nullptr;
    vw::options::TLogPage *m_log = nullptr;
    vw::options::TSmtpPage *m_smtp = nullptr;
    vw::options::TSecurityPage *m_security = nullptr;
    vw::options::TFtpPage *m_ftp = nullptr;
    vw::options::TVisualsPage *m_visuals = nullptr;
    vw::options::TFunctionalityPage *m_functionality = nullptr;
    vw::options::TAdvancedSettingsPage *m_advanced = nullptr;
    vw::options::TCompressionPage *m_compression = nullptr;
    // The editable lists with their Edit and Delete buttons.
    struct TListButtons
    {
        QListWidget *List;
        QWidget *Edit, *Delete;
    };
    QList<TListButtons> m_lists;
    QString m_programFolder;

    int m_initialAutostart = 0;
    bool m_initialInterfaceAutostart = false;
    bool m_initialWarning = true;
    bool m_initialStyles = false;
    QColor m_hintColor;

    vw::options::TServiceState m_service;
    bool m_serviceKnown = false;
    bool m_sequenceRunning = false;
    bool m_checkingRight = false; // the service right is being asked
    bool m_applyingAutostart = false; // the helper writes the machine's entries
    QList<TStep> m_steps;
    // The account chosen in the logon dialog: null pointers for the system account.
    bool m_systemAccount = true;
    QString m_account;
    QString m_password;
    // The service calls, each on a worker; the dialog waits for them when it goes.
    vw::ui::TBackgroundWork m_work{this};
};
