#include "task/DeleteBackupFiles.h"

#include "model/CommaText.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/LongOperationHost.h"
#include "task/interface_Canceler.h"

#include <QDir>
#include <QFileInfo>

namespace {

// For an FTP backup: true when the canceler deleted everything without an error.
bool RunCanceler(ILongOperationHost &host, int mode, const TBackup *record, const QString &path)
{
    Tform_Canceler canceler(&host, host.HostWindow());
    canceler.Mode = mode;
    canceler.History = record;
    canceler.Path = path;
    host.LockTrayMenu();
    canceler.exec();
    host.UnlockTrayMenu();
    return canceler.Succeeded();
}

} // namespace

bool DeleteBackupFiles(const TBackup &record, ILongOperationHost &host)
{
    // A parked backup is never touched, wherever it is.
    if (record.Parked) {
        host.LogLine(FormatMessage(Forms::Texts(), 471, record.BackupID), true);
        return false;
    }
    int kind = 0;
    QString destination;
    ParseLocationItem(record.Destination, kind, destination);
    if (kind == 2)
        return RunCanceler(host, Tform_Canceler::ModeDeleteFtpBackup, &record, QString());
    bool gone = true;
    const QStringList items = FromCommaText(record.Files);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString &item = items.at(i);
        int itemKind = 0;
        QString text;
        ParseLocationItem(item, itemKind, text);
        const QString longPath = LongPath(text);
        // Only absolute local paths are deleted: a relative one would be taken from wherever
        // the program happens to run.
        if (!QDir::isAbsolutePath(longPath)) {
            host.LogLine(FormatMessage(Forms::Texts(), 428, text), true);
            gone = false;
        } else if (itemKind != 0) {
            RunCanceler(host, Tform_Canceler::ModeDeleteTree, nullptr, text);
            gone = gone && !QFileInfo::exists(longPath);
        } else if (DeleteFileForced(longPath)) {
            host.LogLine(FormatMessage(Forms::Texts(), 271, text), false);
        } else {
            host.LogLine(FormatMessage(Forms::Texts(), 428, text), true);
            gone = gone && !QFileInfo::exists(longPath);
        }
        if (host.LongOperationAborted()) {
            // Items not reached yet are still there.
            if (i + 1 < items.size())
                gone = false;
            break;
        }
    }
    return gone;
}

bool DeleteHistoryBackups(TBackupList &history, ILongOperationHost &host)
{
    bool keptRecord = false;
    for (int i = history.Count() - 1; i >= 0; --i) {
        const TBackup *backup = history.Get(i);
        if (backup->Parked)
            continue;
        // A record goes only with its files: otherwise they would be forgotten.
        if (DeleteBackupFiles(*backup, host))
            history.DeleteAt(i);
        else
            keptRecord = true;
        if (host.LongOperationAborted()) {
            // The records not reached yet keep their files, and so the task that owns them.
            for (int j = 0; j < i && !keptRecord; ++j)
                keptRecord = !history.Get(j)->Parked;
            break;
        }
    }
    return !keptRecord;
}
