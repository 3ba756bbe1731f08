/*
 * Walks the task's source list in order and sets archive attributes, folders through a modal
 * canceler window and files directly. The host's abort flag is checked before each source and is
 * not reset here, so a flag already raised on entry leaves everything unmarked.
 */
#include "task/MarkSources.h"

#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/Task.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "task/interface_Canceler.h"
#include "ui/FormEnvironment.h"
#include "ui/LongOperationHost.h"

bool MarkTaskSources(const TTask &task, ILongOperationHost &host)
{
    for (const QString &item : FromCommaText(task.Source)) {
        if (host.LongOperationAborted())
            break;
        int kind = 0;
        QString path;
        ParseLocationItem(item, kind, path);
        if (kind == 1) {
            host.LogLine(FormatMessage(Forms::Texts(), 458, path), false);
            Tform_Canceler canceler(&host, host.HostWindow());
            canceler.Mode = Tform_Canceler::ModeSetArchive;
            canceler.Path = LongPath(path);
            canceler.Recursive = task.IncludeSubdirectories;
            host.LockTrayMenu();
            canceler.exec();
            // Location kinds other than 0 and 1 are passed over without a log line.
            host.UnlockTrayMenu();
        } else if (kind == 0) {
            host.LogLine(FormatMessage(Forms::Texts(), 458, path), false);
            SetArchiveAttribute(LongPath(path), true);
        }
    }
    // Asked again after the loop, because a cancel during the last folder ends the loop normally
    // but must still give false.
    return !host.LongOperationAborted();
}
