#pragma once
#include <QList>
#include <QString>

namespace vw::platform {

// One entry of a folder ("." and ".." are never listed). Symbolic links are followed for the
// type and size but flagged, so that walkers never descend through them.
struct TFolderEntry
{
    QString name;
    bool isDir = false;  // a folder (or a link to one)
    bool isFile = false; // a regular file (or a link to one)
    bool isLink = false;
    qint64 size = 0;     // files only, and only when sizes were asked for
};

// Reads every entry of a folder, hidden ones included. False when the folder cannot be read.
bool ListFolder(const QString &folder, QList<TFolderEntry> &entries, bool withSizes);

enum class PathKind { None, File, Folder, Other };
// What a path names, following links; *size is set for files.
PathKind KindOf(const QString &path, qint64 *size = nullptr);

// Read-only means "no write permission bits". Setting it removes every write bit; clearing it
// gives the owner write permission back.
bool IsReadOnly(const QString &path);
bool SetReadOnly(const QString &path, bool on);

// There is no archive bit on this system: it is kept in the user extended attribute
// "user.vaultwyn.archive". Setting fails where the file system does not keep user attributes.
bool SetArchiveFlag(const QString &path, bool on);
bool ArchiveFlag(const QString &path);

// The path itself is a symbolic link.
bool IsLink(const QString &path);

bool RemoveFile(const QString &path);   // a file or a link, never a folder
bool RemoveFolder(const QString &path); // an empty folder

} // namespace vw::platform
