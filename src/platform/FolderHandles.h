#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Folders opened one step at a time, so that writing below a folder never goes where a link
// planted on the way points.
namespace vw::platform {

// Opens the folder `path` (creating missing folders with `mode` less the umask when asked),
// one folder at a time. A link on the way is followed only when this user or root made it; a
// link made by another account is refused. The descriptor, or -1 with *error.
int OpenTrustedFolder(const QString &path, bool create, unsigned mode, QString *error = nullptr);

// Opens each folder of `parts` (plain names) below the folder `dir`, creating missing ones with
// `mode` when asked, and never through a link. The descriptor, or -1 with *error.
int OpenFoldersBelow(int dir, const QList<QByteArray> &parts, bool create, unsigned mode, QString *error = nullptr);

// A new private file with a short unused name (".vwpart-" and 8 random characters) in the
// folder `dir`, so that the temporary name of any name that fits fits too. The descriptor
// (open for reading and writing), or -1 with *error.
int CreateTemporaryIn(int dir, QByteArray &name, QString *error = nullptr);

} // namespace vw::platform
