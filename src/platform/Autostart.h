#pragma once
#include <QList>
#include <QString>

namespace vw::platform {

// Programs started at logon are desktop entries in an autostart folder: the current user's
// ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart) or the machine's
// ($VW_SYSTEM_AUTOSTART_DIR, default /etc/xdg/autostart). An entry of this program carries its
// name in "X-Vaultwyn-Name" (names compare without regard to case) and its command line in
// "Exec". Entries of other programs are never read, changed or removed.
QString UserAutostartDir();
QString SystemAutostartDir();

struct TAutostartEntry
{
    QString file;    // full path of the desktop entry
    QString name;    // X-Vaultwyn-Name
    QString command; // the command line, as given to WriteAutostartEntry
};

// The entries of this program in a folder; empty when the folder is missing.
QList<TAutostartEntry> ReadAutostartEntries(const QString &dir);

// Writes (or replaces) the entry with that name; the folder is created when missing.
bool WriteAutostartEntry(const QString &dir, const QString &name, const QString &command, QString *error = nullptr);

// Removes the entry with that name. False when there is none or it cannot be removed.
bool DeleteAutostartEntry(const QString &dir, const QString &name, QString *error = nullptr);

// The file name used for a new entry: "vaultwyn-" and the name in lower case with every byte
// outside [a-z0-9._-] escaped, so that no name can leave the folder.
QString AutostartFileName(const QString &name);

} // namespace vw::platform
