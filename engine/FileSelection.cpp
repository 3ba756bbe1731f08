#include "engine/FileSelection.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace vw::engine {

namespace {

QDateTime changeTime(const QFileInfo &fi)
{
    // A file moved into a source folder keeps its old modification time; its status-change time
    // tells that it is new there.
    const QDateTime m = fi.lastModified();
    const QDateTime c = fi.metadataChangeTime();
    return c.isValid() && c > m ? c : m;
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

// The text a symbolic link holds; false when the path is not a link (any more).
bool readLink(const QString &path, QString &target, QDateTime &changed)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    QByteArray buffer(qsizetype(st.st_size > 0 ? st.st_size + 1 : 4096), '\0');
    const ssize_t n = ::readlink(native.constData(), buffer.data(), size_t(buffer.size()));
    if (n < 0 || n >= buffer.size())
        return false;
    target = QFile::decodeName(buffer.left(n));
    const qint64 m = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const qint64 c = qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
    changed = QDateTime::fromMSecsSinceEpoch(std::max(m, c));
    return true;
}

void consider(const QFileInfo &fi, const QString &root, bool rootIsDir, const TSelectionOptions &o,
              TSelectionResult &r)
{
    const bool link = fi.isSymLink();
    if (!link && !fi.isFile())
        return;
    const QString path = fi.absoluteFilePath();
    if (o.passes && !o.passes(path))
        return;
    QString target;
    QDateTime linkChanged;
    if (link && !readLink(path, target, linkChanged))
        return;
    const QDateTime changed = link ? linkChanged : changeTime(fi);
    if (o.changedSince.isValid() && changed < o.changedSince)
        return;
    TSelectedFile f;
    f.sourcePath = path;
    f.relativePath = RelativeDestinationPath(root, rootIsDir, path, o.absolutePaths);
    f.size = link ? 0 : fi.size();
    f.changed = changed;
    f.isLink = link;
    f.linkTarget = target;
    r.files.push_back(std::move(f));
}

void walk(const QString &root, const TSelectionOptions &o, TSelectionResult &r, const std::atomic_bool *abort)
{
    QDir dir(root);
    if (!dir.isReadable()) {
        r.errors << root;
        return;
    }
    std::vector<QString> folders{root};
    while (!folders.empty()) {
        const QString current = folders.back();
        folders.pop_back();
        QDir d(current);
        if (!d.isReadable()) {
            r.errors << current;
            continue;
        }
        const QFileInfoList entries =
            d.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &fi : entries) {
            if (aborted(abort)) {
                r.aborted = true;
                return;
            }
            if (fi.isDir() && !fi.isSymLink()) {
                if (o.includeSubdirectories)
                    folders.push_back(fi.absoluteFilePath());
                continue;
            }
            consider(fi, root, true, o, r);
        }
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
            consider(fi, fi.absoluteFilePath(), false, options, r);
        } else if (fi.isFile()) {
            if (!fi.isReadable()) {
                r.errors << s.path;
                continue;
            }
            consider(fi, fi.absoluteFilePath(), false, options, r);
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
