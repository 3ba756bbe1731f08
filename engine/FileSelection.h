#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace vw::engine {

// One file chosen for a backup.
struct TSelectedFile
{
    QString sourcePath;    // absolute path of the file
    QString relativePath;  // path below the backup's destination, "/"-separated
    qint64 size = 0;
    QDateTime changed;     // the later of its modification and status-change times
    bool isLink = false;   // a symbolic link, stored as a link (never followed)
    QString linkTarget;    // what the link holds, as written
    bool marked = false;   // its archive attribute is set (read only with readMarks)
};

// One source of a task, templates already expanded.
struct TSourceEntry
{
    int kind = 1;          // 0 file, 1 directory, 3 text typed by hand; what the path names now decides
    QString path;
};

struct TSelectionOptions
{
    bool includeSubdirectories = false;
    bool absolutePaths = false;              // keep the whole path below the destination
    QDateTime changedSince;                  // invalid: every file
    // "Use attributes": the archive attribute of every regular file is read, and a file whose
    // attribute is set is taken even when it has not changed since changedSince.
    bool readMarks = false;
    std::function<bool(const QString &)> passes; // include/exclude masks; empty: every file
};

struct TSelectionResult
{
    std::vector<TSelectedFile> files;
    QStringList errors;                      // sources that are missing or cannot be read
    QString noAttributes;                    // the first file whose file system keeps no attributes
    bool aborted = false;
};

// Walks the sources and returns the files to copy, sorted by destination path. Symbolic links
// below a source folder, and a source that is a link to a file, are taken as links and never
// followed (a service running as root must not copy what a user's link points at); otherwise only
// regular files are taken (no pipes, sockets or devices).
// `abort` is checked between entries.
TSelectionResult SelectFiles(const std::vector<TSourceEntry> &sources, const TSelectionOptions &options,
                             const std::atomic_bool *abort = nullptr);

// The destination path of a source file below the destination folder.
QString RelativeDestinationPath(const QString &sourceRoot, bool rootIsDirectory, const QString &filePath,
                                bool absolutePaths);

} // namespace vw::engine
