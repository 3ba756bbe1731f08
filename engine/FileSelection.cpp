#include "engine/FileSelection.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <QFile>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vw::engine {

namespace {

// The later of the modification and status-change times: a file moved into a source folder keeps
// its old modification time; its status-change time tells that it is new there.
QDateTime changeTime(const struct stat &st)
{
    const qint64 m = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const qint64 c = qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(std::max(m, c), Qt::UTC);
}

QString stripLeadingSlashes(QString p)
{
    while (p.startsWith(u'/'))
        p.remove(0, 1);
    return p;
}

bool aborted(const std::atomic_bool *abort)
{
    return abort && abort->load();
}

// The text the symbolic link at `path` holds (`st` is its lstat); false when it cannot be read.
bool readLink(const QByteArray &native, const struct stat &st, QString &target)
{
    QByteArray buffer(qsizetype(st.st_size > 0 ? st.st_size + 1 : 4096), '\0');
    const ssize_t n = ::readlink(native.constData(), buffer.data(), size_t(buffer.size()));
    if (n < 0 || n >= buffer.size())
        return false;
    target = QFile::decodeName(buffer.left(n));
    return true;
}

// Takes the regular file or symbolic link at `path` (`st` is its lstat); anything else is left out.
void consider(const QString &path, const QByteArray &native, const struct stat &st, QString relativePath,
              const TSelectionOptions &o, TSelectionResult &r)
{
    const bool link = S_ISLNK(st.st_mode);
    if (!link && !S_ISREG(st.st_mode))
        return;
    if (o.passes && !o.passes(path))
        return;
    QString target;
    if (link && !readLink(native, st, target))
        return;
    const QDateTime changed = changeTime(st);
    // Links are stored as links: their target's attribute is not theirs.
    bool marked = false;
    if (o.readMarks && !link) {
        switch (vw::platform::ReadArchiveFlag(native)) {
        case vw::platform::TArchiveState::Set: marked = true; break;
        case vw::platform::TArchiveState::Unsupported:
            if (r.noAttributes.isEmpty())
                r.noAttributes = path;
            break;
        default: break;
        }
    }
    if (o.changedSince.isValid() && changed < o.changedSince && !marked)
        return;
    TSelectedFile f;
    f.sourcePath = path;
    f.relativePath = std::move(relativePath);
    f.size = link ? 0 : qint64(st.st_size);
    f.changed = changed;
    f.isLink = link;
    f.linkTarget = target;
    f.marked = marked;
    r.files.push_back(std::move(f));
}

// A source named on its own: it keeps only its name below the destination.
void considerOne(const QString &path, const TSelectionOptions &o, TSelectionResult &r)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0)
        consider(path, native, st, RelativeDestinationPath(path, false, path, o.absolutePaths), o, r);
}

class DirStream
{
public:
    explicit DirStream(const QByteArray &path) : m_dir(::opendir(path.constData())) {}
    ~DirStream()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    DirStream(const DirStream &) = delete;
    DirStream &operator=(const DirStream &) = delete;
    DIR *get() const { return m_dir; }

private:
    DIR *m_dir;
};

// Every file below `root` (a folder): one lstat per entry, relative to the folder's descriptor.
void walk(const QString &rootPath, const TSelectionOptions &o, TSelectionResult &r, const std::atomic_bool *abort)
{
    const QString root = QDir::cleanPath(rootPath);
    // A folder keeps its own name below the destination: /data/docs/a.txt -> docs/a.txt; the whole
    // path without its leading slash with absolute paths or from the root folder.
    const QString parent = QFileInfo(root).path();
    const qsizetype cut = o.absolutePaths || parent == u"/"_qs ? 1 : parent.size() + 1;
    std::vector<QString> folders{root};
    QStringList subfolders;
    while (!folders.empty()) {
        const QString current = folders.back();
        folders.pop_back();
        const QByteArray nativeFolder = QFile::encodeName(current);
        DirStream dir(nativeFolder);
        if (!dir.get()) {
            r.errors << current;
            continue;
        }
        const int fd = ::dirfd(dir.get());
        const QString prefix = current.endsWith(u'/') ? current : current + u'/';
        const QByteArray nativePrefix = QFile::encodeName(prefix);
        subfolders.clear();
        while (const struct dirent *e = ::readdir(dir.get())) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            if (aborted(abort)) {
                r.aborted = true;
                return;
            }
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QString path = prefix + QFile::decodeName(e->d_name);
            if (S_ISDIR(st.st_mode)) {
                if (o.includeSubdirectories)
                    subfolders << path;
                continue;
            }
            consider(path, nativePrefix + e->d_name, st, path.mid(cut), o, r);
        }
        // Folders in name order, the last first (as they are taken from the back).
        subfolders.sort();
        for (const QString &folder : subfolders)
            folders.push_back(folder);
    }
}

} // namespace

QString RelativeDestinationPath(const QString &sourceRoot, bool rootIsDirectory, const QString &filePath,
                                bool absolutePaths)
{
    if (absolutePaths)
        return stripLeadingSlashes(QDir::cleanPath(filePath));
    const QString root = QDir::cleanPath(sourceRoot);
    if (!rootIsDirectory)
        return QFileInfo(filePath).fileName();
    // A folder keeps its own name below the destination: /data/docs/a.txt -> docs/a.txt.
    const QString parent = QFileInfo(root).path();
    QString rel = QDir(parent).relativeFilePath(QDir::cleanPath(filePath));
    if (root == QLatin1String("/"))
        rel = stripLeadingSlashes(QDir::cleanPath(filePath));
    return stripLeadingSlashes(rel);
}

TSelectionResult SelectFiles(const std::vector<TSourceEntry> &sources, const TSelectionOptions &options,
                             const std::atomic_bool *abort)
{
    TSelectionResult r;
    for (const TSourceEntry &s : sources) {
        if (aborted(abort)) {
            r.aborted = true;
            break;
        }
        if (s.path.isEmpty()) {
            r.errors << s.path;
            continue;
        }
        // The kind was right when the source was entered; what is there now decides.
        const QFileInfo fi(s.path);
        if (fi.isSymLink() && !fi.isDir()) {
            considerOne(fi.absoluteFilePath(), options, r);
        } else if (fi.isFile()) {
            if (!fi.isReadable()) {
                r.errors << s.path;
                continue;
            }
            considerOne(fi.absoluteFilePath(), options, r);
        } else if (fi.isDir()) {
            walk(fi.absoluteFilePath(), options, r, abort);
        } else {
            r.errors << s.path;
        }
    }
    std::stable_sort(r.files.begin(), r.files.end(),
                     [](const TSelectedFile &a, const TSelectedFile &b) { return a.relativePath < b.relativePath; });
    // Two sources may name the same file: copy it once.
    r.files.erase(std::unique(r.files.begin(), r.files.end(),
                              [](const TSelectedFile &a, const TSelectedFile &b) {
                                  return a.relativePath == b.relativePath && a.sourcePath == b.sourcePath;
                              }),
                  r.files.end());
    return r;
}

} // namespace vw::engine
