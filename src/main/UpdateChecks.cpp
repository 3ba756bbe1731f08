#include "main/UpdateChecks.h"

#include "link/EngineCommands.h"
#include "main/MainHost.h"
#include "main/Updater.h"
#include "model/AccessGrant.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/ProductConfig.h"
#include "model/Settings.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/Clock.h"
#include "ui/KesDialogsW.h"

#include <QFileInfo>
#include <QTimer>

namespace {

constexpr int AutoUpdateIntervalMs = 600000;
const QString UpdateFileName = QStringLiteral("kbUpdates.ini");

} // namespace

TUpdateChecks::TUpdateChecks(IMainHost &host, QObject *parent) : QObject(parent), tim_AutoLU(new QTimer(this)), m_host(host)
{
    setObjectName(QStringLiteral("checks_Update"));
    tim_AutoLU->setObjectName(QStringLiteral("tim_AutoLU"));
    tim_AutoLU->setInterval(AutoUpdateIntervalMs);
    connect(tim_AutoLU, &QTimer::timeout, this, &TUpdateChecks::tim_AutoLUTimer);
}

TUpdateChecks::~TUpdateChecks()
{
    StopWorkers();
}

void TUpdateChecks::ApplyUpdateTimer()
{
    const TSettings *settings = m_host.Settings();
    if (settings && settings->GetAutomaticallyCheckForNewVersions())
        tim_AutoLU->start();
    else
        tim_AutoLU->stop();
}

int TUpdateChecks::RunningWorkers() const
{
    int n = 0;
    for (const QPointer<QThread> &t : m_workers)
        if (t)
            ++n;
    return n;
}

void TUpdateChecks::StopWorkers()
{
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
// Update check

void TUpdateChecks::StartUpdateCheck(bool interactive)
{
    m_host.ShowLogPage();
    m_host.LogLine(m_host.Translator()->Message(503), false);
    const TProductConfig config = TProductConfig::load(m_host.GlobalUtils()->programFolder());
    auto *updater = new TUpdater(interactive, config.updateHost(), config.updatePort(), FileVersion());
    m_workers << updater;
    connect(updater, &QThread::finished, this, [this, updater = QPointer<TUpdater>(updater)] {
        if (updater)
            UpdateEnded(updater);
    });
    updater->start();
}

void TUpdateChecks::UpdateEnded(TUpdater *updater)
{
    m_workers.removeAll(updater);
    updater->deleteLater();
    const TTranslator &tr = *m_host.Translator();
    const TGlobalUtils &utils = *m_host.GlobalUtils();
    if (updater->Error) {
        m_host.LogLine(FormatMessage(tr, 504, updater->ErrorText), true);
        emit UpdateCheckEnded();
        return;
    }
    if (updater->NewVersion) {
        m_host.PostEngineCommand(CMD_LUNEWVERSIONWARNING, updater->MessageText);
        if (!m_host.EngineIsPresent()) {
            m_host.LogLine(tr.Message(9), true);
            m_host.LogLines(updater->MessageText);
            if (updater->Interactive && m_host.QuestionBox(tr.Message(505)) == KesBox::IdYes)
                m_host.OpenWithShellReported(TProductConfig::load(utils.programFolder()).webAddress());
        }
    } else {
        m_host.PostEngineCommand(CMD_LUNONEWVERSION);
        if (!m_host.EngineIsPresent())
            m_host.LogLine(tr.Message(8), false);
    }
    const QString file = utils.settingsFolder() + UpdateFileName;
    QString error;
    if (WriteTextFile(file, {DateToBits(DateTimeToDouble(vw::ui::Now()))}, &error))
        GrantAccessToEveryone(utils.programFolder(), file);
    else
        m_host.LogLine(error, true);
    emit UpdateCheckEnded();
}

bool TUpdateChecks::UpdateGateAllows()
{
    const double now = DateTimeToDouble(vw::ui::Now());
    QStringList lines;
    double last = 0;
    const QString file = m_host.GlobalUtils()->settingsFolder() + UpdateFileName;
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

void TUpdateChecks::tim_AutoLUTimer()
{
    const TSettings *settings = m_host.Settings();
    if (settings && settings->GetAutomaticallyCheckForNewVersions() && UpdateGateAllows())
        StartUpdateCheck(false);
}

// ---------------------------------------------------------------------------------------------
// Overdue check

void TUpdateChecks::StartOverdueCheck()
{
    m_host.LogLine(m_host.Translator()->Message(506), false);
    auto *forcer = new TBackupForcer(*m_host.Settings(), DateTimeToDouble(vw::ui::Now()));
    m_workers << forcer;
    connect(forcer, &QThread::finished, this, [this, forcer = QPointer<TBackupForcer>(forcer)] {
        if (forcer)
            OverdueEnded(forcer);
    });
    forcer->start();
}

void TUpdateChecks::OverdueEnded(TBackupForcer *forcer)
{
    m_workers.removeAll(forcer);
    forcer->deleteLater();
    const QString overdue = forcer->Result;
    if (!overdue.isEmpty()
        && (m_host.Settings()->GetRunOldBackupsWithoutAsking()
            || m_host.QuestionBox(m_host.Translator()->Message(507)) == KesBox::IdYes)) {
        m_host.LogLine(m_host.Translator()->Message(510), false);
        m_host.PostEngineCommand(CMD_BACKUPSELECTED, overdue);
    }
    emit OverdueCheckEnded();
}
