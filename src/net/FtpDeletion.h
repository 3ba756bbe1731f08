#pragma once
// What deleting a remote folder may do with the entries of its listing. Shared by every path that
// deletes folders on an FTP server; nothing here trusts the server.
#include "net/FtpClient.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vw::net {

// The deepest folder level below the folder being deleted that a deletion enters. A server that
// lists a subfolder without end is stopped there.
constexpr int MaxDeletionDepth = 64;

struct DeletionPlan
{
    QStringList files;     // deleted with DELE
    QStringList folders;   // entered, emptied and removed
    QStringList links;     // listed as folders but links, or not known not to be: deleted as files, reported
    QStringList refused;   // names that are not a plain name in this folder: left alone, reported
};

// A name usable inside the listed folder: not empty, not "." or "..", no "/" and no line break
// or NUL (which would end or split the command).
bool IsPlainEntryName(const QString &name);

// The name as a log line may show it: line breaks and NUL written as \r, \n and \0.
QString ShownEntryName(const QString &name);

// Sorts a listing. listedByMlsd: the entries came from MLSD, where some servers call a link to a
// folder a folder; such a folder is entered only when crossCheck (the same folder's LIST, null
// when it failed) shows it as a folder and not as a link.
DeletionPlan PlanDeletion(const QList<FtpEntry> &entries, bool listedByMlsd, const QList<FtpEntry> *crossCheck);

// Lists folder (empty: the current one) the way PlanDeletion needs, LIST cross-check included.
bool ListForDeletion(FtpClient &client, const QString &folder, DeletionPlan *plan);

} // namespace vw::net
