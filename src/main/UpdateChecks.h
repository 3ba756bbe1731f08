#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

class IMainHost;
class QThread;
class QTimer;
class TBackupForcer;
class TUpdater;

// The update check (Tools > Update, and every ten minutes while the engine settings ask for it)
// and the check for scheduled backups missed while the program was not running. Both run on
// worker threads of their own; their ends come back on the window thread.
class TUpdateChecks : public QObject
{
    Q_OBJECT
public:
    explicit TUpdateChecks(IMainHost &host, QObject *parent = nullptr);
    ~TUpdateChecks() override;

    void StartUpdateCheck(bool interactive);
    void tim_AutoLUTimer();
    // Whether the timer's check may run now (it also notes the time of an automatic check).
    bool UpdateGateAllows();
    // Runs the timer while the engine settings ask for automatic checks.
    void ApplyUpdateTimer();
    void StartOverdueCheck();
    // Workers whose end has not been reported yet.
    int RunningWorkers() const;
    // Tells the workers to stop and waits for them: each sees the request within one slice.
    void StopWorkers();

    QTimer *tim_AutoLU;

signals:
    void UpdateCheckEnded();
    void OverdueCheckEnded();

private:
    void UpdateEnded(TUpdater *updater);
    void OverdueEnded(TBackupForcer *forcer);

    IMainHost &m_host;
    double m_lastAutoCheck = 0; // the last automatic update check, days since 1899-12-30
    QList<QPointer<QThread>> m_workers;
};
