/*
 * Turns the listing of one remote folder into a plan of what a deletion may do with each entry;
 * nothing is deleted here. ListForDeletion fetches the listing, adds a LIST of the same folder
 * when MLSD reported folders, and hands both to PlanDeletion, which sorts by name and type. In
 * doubt the plan avoids descending: an MLSD folder that LIST does not confirm is treated as a
 * link.
 */
#include "net/FtpDeletion.h"

#include <QHash>

namespace vw::net {

bool IsPlainEntryName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    return true;
}

QString ShownEntryName(const QString &name)
{
    QString shown = name;
    shown.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    shown.replace(QChar(0), QLatin1String("\\0"));
    return shown;
}

DeletionPlan PlanDeletion(const QList<FtpEntry> &entries, bool listedByMlsd, const QList<FtpEntry> *crossCheck)
{
    // Holds pointers into crossCheck, so that list must stay unchanged until the loop ends.
    // Without a cross-check the hash is empty and every MLSD folder ends up in links.
    QHash<QString, const FtpEntry *> unix;
    if (crossCheck)
        for (const FtpEntry &e : *crossCheck)
            unix.insert(e.name, &e);
    DeletionPlan plan;
    for (const FtpEntry &e : entries) {
        if (e.name == QLatin1String(".") || e.name == QLatin1String(".."))
            continue;   // listed by many servers; never a backup's entry
        if (!IsPlainEntryName(e.name)) {
            plan.refused.append(e.name);
            continue;
        }
        if (!e.directory || e.link) {
            plan.files.append(e.name);
            continue;
        }
        if (listedByMlsd) {
            const FtpEntry *seen = unix.value(e.name);
            if (!seen || !seen->directory || seen->link) {
                plan.links.append(e.name);
                continue;
            }
        }
        plan.folders.append(e.name);
    }
    return plan;
}

bool ListForDeletion(FtpClient &client, const QString &folder, DeletionPlan *plan)
{
    QList<FtpEntry> entries;
    if (!client.List(&entries, folder))
        return false;
    const bool mlsd = client.Settings().machineListings;
    bool anyFolder = false;
    for (const FtpEntry &e : entries)
        anyFolder = anyFolder || (e.directory && !e.link);
    QList<FtpEntry> unix;
    const bool crossChecked = mlsd && anyFolder && client.ListUnix(&unix, folder);
    // A refused LIST on a live connection still gives a plan, with the folders as links. A lost
    // connection fails instead, leaving *plan untouched.
    if (mlsd && anyFolder && !crossChecked && !client.IsConnected())
        return false;
    *plan = PlanDeletion(entries, mlsd, crossChecked ? &unix : nullptr);
    return true;
}

} // namespace vw::net
