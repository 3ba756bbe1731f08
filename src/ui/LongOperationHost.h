#pragma once
#include <QString>

class QWidget;

// What the long file operations (the canceler window, deleting a backup's files) need from
// the main window. The main window implements it:
//
//     class Tform_KB8_Main : public QMainWindow, public ILongOperationHost { ... };
//
//     m_LongOperationAborted = false;                  // before a loop over several items
//     if (DeleteBackupFiles(record, *this))            // logs, opens the canceler as needed
//         history.DeleteByID(record.BackupID);         // the record goes only with its files
//     if (LongOperationAborted()) break;               // the user pressed Cancel
class TSettings;

class ILongOperationHost
{
public:
    virtual ~ILongOperationHost() = default;

    // One line on the log page, time-stamped ("ERR" in front and red when it is an error).
    virtual void LogLine(const QString &text, bool isError) = 0;
    // Brackets every modal window the operations open.
    virtual void LockTrayMenu() = 0;
    virtual void UnlockTrayMenu() = 0;
    // The long-operation abort flag: raised by the canceler's Cancel button, read by the loops
    // that open the canceler once per item.
    virtual void AbortLongOperation() = 0;
    virtual bool LongOperationAborted() const = 0;
    // The window that owns the canceler (may be null).
    virtual QWidget *HostWindow() = 0;
    // The engine settings in force (speed limits of FTP deletions); null: the initial values.
    virtual const TSettings *EngineSettings() const { return nullptr; }
};
