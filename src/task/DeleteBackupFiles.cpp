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

// True when the operation ran to its end and, for an FTP backup, deleted everything.
bool RunCanceler(ILongOperationHost &host, int mode, const TBackup *record, const QString &path)
{
    Tform_Canceler canceler(&host, host.HostWindow());
    canceler.Mode = mode;
    canceler.History = record;
    canceler.Path = path;
    host.LockTrayMenu();
    canceler.exec();
    host.UnlockTrayMenu();
    return mode == Tform_Canceler::ModeDeleteFtpBackup ? canceler.Succeeded() : !canceler.Cancelled();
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
    bool all = true;
    for (const QString &item : FromCommaText(record.Files)) {
        int itemKind = 0;
        QString text;
        ParseLocationItem(item, itemKind, text);
        const QString longPath = LongPath(text);
        // Only absolute local paths are deleted: a relative one would be taken from wherever
        // the program happens to run.
        if (!QDir::isAbsolutePath(longPath)) {
            host.LogLine(FormatMessage(Forms::Texts(), 428, text), true);
            all = false;
        } else if (itemKind != 0) {
            // A folder that is already gone counts as deleted.
            if (QFileInfo::exists(longPath) || QFileInfo(longPath).isSymLink())
                all = RunCanceler(host, Tform_Canceler::ModeDeleteTree, nullptr, text)
                      && !QFileInfo::exists(longPath) && all;
        } else if (DeleteFileForced(longPath)) {
            host.LogLine(FormatMessage(Forms::Texts(), 271, text), false);
        } else if (QFileInfo::exists(longPath) || QFileInfo(longPath).isSymLink()) {
            host.LogLine(FormatMessage(Forms::Texts(), 428, text), true);
            all = false;
        } else {
            // Already gone: nothing of it is left to delete.
            host.LogLine(FormatMessage(Forms::Texts(), 428, text), true);
        }
        if (host.LongOperationAborted()) {
            all = false;
            break;
        }
    }
    return all;
}
