#pragma once
#include <QString>
#include <QStringList>

#include "ui/LongOperationHost.h"

class QWidget;
namespace vw::ui {
class TBackgroundWork;
}
class TGlobalUtils;
class TKesTools;
class TSettings;
class TTranslator;
class TUISettings;

// What the pages and controllers of the main window need from the window: the stores, the
// password check and the boxes, the engine's command channel and the page control. The main
// window implements it; a page never includes the window.
class IMainHost : public ILongOperationHost
{
public:
    // The interface's password, asked again after a few minutes; false: the command does not run.
    virtual bool CheckPassword() = 0;
    // The information box and the Yes/No question with the product title, tray menu locked.
    virtual void InfoBox(const QString &text) = 0;
    virtual int QuestionBox(const QString &text) = 0;
    virtual void PostEngineCommand(const QString &command, const QString &p1 = QString(), const QString &p2 = QString(),
                                   const QString &p3 = QString()) = 0;
    // Lines the program writes as they are (the comma text of several lines).
    virtual void LogLines(const QString &commaText) = 0;
    // Makes a page of the page control the current one; the Log page.
    virtual void ShowPage(QWidget *page) = 0;
    virtual void ShowLogPage() = 0;
    // The engine's last presence report.
    virtual bool EngineIsPresent() const = 0;
    // Starts a sibling program with the shell; a failure logs its message and shows the log.
    virtual void StartSibling(const QString &exeName, const QString &parameters, bool decompressor) = 0;
    // Opens a document or address with the shell; a failure is logged and shown.
    virtual void OpenWithShellReported(const QString &address) = 0;
    // Lowers the abort flag before a loop of long operations.
    virtual void ClearLongOperationAbort() = 0;

    // The task list's selection: the task when exactly one is selected (else empty), and how many are.
    virtual QString SingleSelectedTask() const = 0;
    virtual int SelectedTaskCount() const = 0;
    // The IDs of the selected tasks, top to bottom.
    virtual QStringList SelectedTaskIDs() const = 0;
    // The History page for the selection, and the task sizes counted again (files may have changed).
    virtual void RefreshHistory() = 0;

    // Null before start-up has made them and after shutdown.
    virtual TGlobalUtils *GlobalUtils() const = 0;
    virtual TSettings *Settings() const = 0;
    virtual TTranslator *Translator() const = 0;
    virtual TUISettings *UISettings() const = 0;
    virtual const TKesTools *Tools() const = 0;
    // Work that may block runs there; its results come back on the window thread.
    virtual vw::ui::TBackgroundWork &Work() = 0;
};

// Keeps the tray menu locked while a dialog is open, whichever way the dialog ends.
class TTrayMenuLock
{
public:
    explicit TTrayMenuLock(ILongOperationHost &host) : m_host(host) { m_host.LockTrayMenu(); }
    ~TTrayMenuLock() { m_host.UnlockTrayMenu(); }
    TTrayMenuLock(const TTrayMenuLock &) = delete;
    TTrayMenuLock &operator=(const TTrayMenuLock &) = delete;

private:
    ILongOperationHost &m_host;
};
