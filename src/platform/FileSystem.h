#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <string_view>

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

// Decides which files of a tree count. Names and folders come as the bytes stored on disk.
class TTreeFilter
{
public:
    virtual ~TTreeFilter() = default;
    // The walk enters a folder: "" for the root, else "/a/b" below it. Every file passed to
    // Passes until the next call lies directly in that folder.
    virtual void EnterFolder(std::string_view relative) = 0;
    virtual bool Passes(std::string_view name) = 0;
};

struct TTreeSum
{
    qint64 count = 0;
    qint64 bytes = 0;
};

// Counts the regular files of a folder tree and their bytes from the listings alone (no file is
// opened). Links to files count with their target's size; links to folders are never entered.
// Hidden entries count. Folders that cannot be read are skipped. Subfolders are walked only with
// recurse; without a filter every file counts. A set cancel flag ends the walk early, with
// whatever was counted so far.
TTreeSum SumFolderTree(const QString &folder, bool recurse, TTreeFilter *filter,
                       const std::atomic_bool *cancel = nullptr);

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

// The same attribute as a backup reads and clears it (path in its native bytes; a link is
// followed). Unsupported: the file system keeps no user attributes; Failed: it could not be
// read or cleared (a file the user may not write cannot lose it).
enum class TArchiveState { Clear, Set, Unsupported, Failed };
TArchiveState ReadArchiveFlag(const QByteArray &nativePath);
// Clear when the file no longer has the attribute.
TArchiveState ClearArchiveFlag(const QByteArray &nativePath, int *errorCode = nullptr);

// The path itself is a symbolic link.
bool IsLink(const QString &path);

bool RemoveFile(const QString &path);   // a file or a link, never a folder
bool RemoveFolder(const QString &path); // an empty folder

// Files that the programs create hold stored passwords: they are private to their owner
// (read and write), whatever the umask. The access grant adds the engine's group where it applies.
inline constexpr unsigned PrivateFileMode = 0600;
// Folders the programs create: the owner and the engine's group, never others.
inline constexpr unsigned PrivateFolderMode = 0770;

// Folders shared with the engine: its group, set-group-ID so that what is made inside keeps it.
inline constexpr unsigned EngineFolderMode = 02770;

// How MakePrivatePath makes each missing folder: Owner gives PrivateFolderMode less the umask;
// OwnerOnly gives 0700 less the umask (the folders of named kernel objects); EngineGroup makes it
// as the engine's own folders are made, whatever the umask: 2770 in the engine's group
// ($VW_ENGINE_GROUP, else "vaultwyn") where that group exists and the user may give it, 0700
// otherwise.
enum class FolderSharing { Owner, OwnerOnly, EngineGroup };
// Whether MakePrivatePath makes missing parents too, or only the last folder of the path.
enum class FolderParents { Make, MustExist };

// The one way the programs make their folders: creates `path` (and, with FolderParents::Make,
// any missing parent) as `sharing` says; folders that exist stay as they are, whoever made them.
// True when it is a folder afterwards, with *made telling whether this call made `path` itself;
// false with errno saying why.
bool MakePrivatePath(const QString &path, FolderSharing sharing = FolderSharing::Owner,
                     FolderParents parents = FolderParents::Make, bool *made = nullptr);

// The file that writing `path` changes: `path` itself or, when it is a symbolic link made by this
// user or by root, the file that the link (and each further link) names, even one that does not
// exist yet. A link made by another account is refused, so that an engine running as root never
// writes where someone else points it. False with *error when no target can be named.
bool WriteTarget(const QString &path, QString &target, QString *error = nullptr);

// Opens a file for appending; a missing one is created private, an existing one loses any
// permission of other users. Links are followed as WriteTarget says. -1 with *error on failure.
int OpenForAppend(const QString &path, QString *error = nullptr);

// Replaces a file entirely and atomically. Begin creates a temporary file in the target's folder
// (named after it, shortened to the folder's name limit) that is private when the file is new, or
// has the old file's mode and group without any permission of other users; the caller writes to
// Descriptor(); Commit syncs it, renames it over the file and syncs the folder. Until Commit
// succeeds the old file stays as it was; a replacement dropped without Commit leaves nothing.
// A folder that cannot be synced after the rename fails Commit: the new file is in place but may
// not survive a crash.
class TFileReplacement
{
public:
    TFileReplacement() = default;
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement &) = delete;
    TFileReplacement &operator=(const TFileReplacement &) = delete;

    bool Begin(const QString &path, QString *error = nullptr);
    int Descriptor() const { return m_fd; }
    // Writes all the bytes to Descriptor(); false with *error when that fails.
    bool Write(const char *data, qsizetype size, QString *error = nullptr);
    QString TargetPath() const;
    bool Commit(QString *error = nullptr);
    void Abort();

private:
    QString m_path;
    QByteArray m_target, m_temp, m_folder;
    int m_fd = -1;
};

// Begin, write the bytes, Commit.
bool ReplaceFileContents(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// A file opened for reading in pieces (a link is followed). After a failure errno says why.
class TFileReader
{
public:
    explicit TFileReader(const QString &path);
    ~TFileReader();
    TFileReader(const TFileReader &) = delete;
    TFileReader &operator=(const TFileReader &) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The size of the file (-1 when it is not open); the position moves to its end.
    qint64 Size() const;
    bool Seek(qint64 at);
    // Reads up to n bytes; fewer only at the end. -1 on error.
    qint64 Read(char *data, qint64 n);

private:
    int m_fd = -1;
};

// Reads a regular file (a link to one is followed) of at most maxBytes. Anything else (a
// folder, a device, a FIFO, a socket) is refused before it is opened for reading, so a read
// never blocks on it nor disturbs a device; a file that grows past maxBytes is refused too.
bool ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes, QString *error = nullptr);

} // namespace vw::platform
