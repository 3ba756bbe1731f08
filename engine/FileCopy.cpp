#include "engine/FileCopy.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace vw::engine {

namespace {

// The most one copy_file_range call moves, so that progress and abort are heard in between.
constexpr size_t KernelCopyStep = 8 * 1024 * 1024;

QString sysError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool crcOfFile(const QByteArray &path, std::vector<char> &buf, uLong &crc)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const ssize_t r = ::read(fd.get(), buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            return true;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buf.data()), uInt(r));
    }
}

} // namespace

QString PartialName(const QString &path)
{
    return path + QStringLiteral(".vwpart");
}

TCopyResult CopyOneFile(const QString &source, const QString &target, const TCopyOptions &options,
                        const std::function<bool(qint64)> &progress, QString *error)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray tmp = QFile::encodeName(PartialName(target));
    const QByteArray dst = QFile::encodeName(target);
    auto fail = [&](const QString &what) {
        if (error)
            *error = what;
        ::unlink(tmp.constData());
        return TCopyResult::Failed;
    };

    // A source that became a link since it was chosen is not followed.
    Fd in(::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (in.get() < 0) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(source, sysError());
        return TCopyResult::Failed;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a regular file").arg(source);
        return TCopyResult::Failed;
    }
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

    // A partial file left by an earlier run is replaced (only then is it looked for).
    constexpr int createFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    Fd out(::open(tmp.constData(), createFlags, 0600));
    if (out.get() < 0 && errno == EEXIST && ::unlink(tmp.constData()) == 0)
        out.reset(::open(tmp.constData(), createFlags, 0600));
    if (out.get() < 0)
        return fail(QStringLiteral("Cannot create %1: %2").arg(PartialName(target), sysError()));

    const size_t chunk = size_t(std::clamp<qint64>(options.bufferSize, 4096, 16 * 1024 * 1024));
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 done = 0;
    // Without a check of the copy the kernel moves the bytes (and clones them where the file
    // system can); the buffer loop below is the fallback and the path that sums what it writes.
    // The kernel needs no buffer: its steps are only as short as progress and abort need.
    bool kernelCopy = !options.verify;
    const size_t kernelStep = std::max<size_t>(chunk, KernelCopyStep);
    while (kernelCopy) {
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kernelStep, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
                              || errno == EBADF || errno == EPERM)) {
                kernelCopy = false;
                break;
            }
            return fail(QStringLiteral("Cannot write %1: %2").arg(target, sysError()));
        }
        if (n == 0)
            break;
        done += n;
        if (progress && !progress(done)) {
            out.reset();
            ::unlink(tmp.constData());
            return TCopyResult::Aborted;
        }
    }
    std::vector<char> buf(kernelCopy ? 0 : chunk);
    while (!kernelCopy) {
        const ssize_t r = ::read(in.get(), buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Cannot read %1: %2").arg(source, sysError()));
        }
        if (r == 0)
            break;
        if (!writeAll(out.get(), buf.data(), size_t(r)))
            return fail(QStringLiteral("Cannot write %1: %2").arg(target, sysError()));
        if (options.verify)
            crc = crc32(crc, reinterpret_cast<const Bytef *>(buf.data()), uInt(r));
        done += r;
        if (progress && !progress(done)) {
            out.reset();
            ::unlink(tmp.constData());
            return TCopyResult::Aborted;
        }
    }

    // A copy is private: the source's group and other users are not this file's.
    const mode_t mode = options.copyPermissions ? mode_t(st.st_mode & S_IRWXU) : mode_t(vw::platform::PrivateFileMode);
    // A copy whose mode or times could not be set is still a copy of the data (it was created
    // private): it is kept, and the caller counts the attributes as the copy's error.
    QString attributes;
    if (::fchmod(out.get(), mode) != 0)
        attributes = QStringLiteral("Cannot set the permissions of %1: %2").arg(target, sysError());
    if (options.copyTimestamps) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out.get(), times) != 0 && attributes.isEmpty())
            attributes = QStringLiteral("Cannot set the times of %1: %2").arg(target, sysError());
    }
    struct stat existing {};
    const bool replacing = ::lstat(dst.constData(), &existing) == 0;
    if (options.syncAlways || (options.syncBeforeReplace && replacing)) {
        if (::fsync(out.get()) != 0)
            return fail(QStringLiteral("Cannot write %1: %2").arg(target, sysError()));
    } else {
        // The disk starts writing now, while the next files are copied, so that the one sync
        // before the backup is recorded has little left to wait for. Only a start: errors are
        // reported by that sync.
        ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (::close(out.release()) != 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, sysError()));

    if (options.verify) {
        uLong again = 0;
        if (!crcOfFile(tmp, buf, again) || again != crc)
            return fail(QStringLiteral("The copy of %1 does not match the original (CRC)").arg(source));
    }
    if (::rename(tmp.constData(), dst.constData()) != 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, sysError()));
    if (!attributes.isEmpty()) {
        if (error)
            *error = attributes;
        return TCopyResult::AttributesNotKept;
    }
    return TCopyResult::Ok;
}

bool SyncFileSystem(const QString &path, QString *error)
{
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0) {
        if (error)
            *error = QStringLiteral("Cannot write %1 to disk: %2").arg(path, sysError());
        return false;
    }
    return true;
}

} // namespace vw::engine
