#include "platform/SharedMemory.h"
#include "platform/IpcNames.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vw::platform {

namespace {

QString sysError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

int flockRetry(int fd, int op)
{
    int r;
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

void pause1ms()
{
    const timespec ts{0, 1000000};
    ::nanosleep(&ts, nullptr);
}

// A holder keeps a shared lock for as long as it has the block; a process that only tests
// whether the block exists takes an exclusive lock for a moment. These bound how long a lock
// that goes away is taken for a prober's.
constexpr int CreateProbeAttempts = 25;
constexpr int OpenProbeAttempts = 200;

enum class Probe { Free, Held, Failed };

// Whether some process holds the file. A prober's or an initialising creator's brief exclusive
// lock is waited out; on Held the caller keeps a shared lock when keepShared is set.
Probe probeHolders(int fd, bool keepShared)
{
    for (int attempt = 0; attempt < OpenProbeAttempts; ++attempt) {
        if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0)
            return Probe::Free;
        if (errno != EWOULDBLOCK)
            return Probe::Failed;
        // Only shared holders: the block is held.
        if (flockRetry(fd, LOCK_SH | LOCK_NB) == 0) {
            if (!keepShared)
                flockRetry(fd, LOCK_UN);
            return Probe::Held;
        }
        pause1ms();
    }
    // An exclusive lock that stays: a creator that is still setting the block up.
    if (keepShared && flockRetry(fd, LOCK_SH) != 0)
        return Probe::Failed;
    return Probe::Held;
}

} // namespace

TSharedMemory::~TSharedMemory()
{
    close();
}

bool TSharedMemory::mapFile(int fd, std::size_t size)
{
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        m_error = QStringLiteral("Cannot map the shared memory: %1").arg(sysError());
        return false;
    }
    m_fd = fd;
    m_data = p;
    m_size = size;
    return true;
}

bool TSharedMemory::create(const QString &name, std::size_t size)
{
    close();
    m_error.clear();
    m_refused = false;
    const QString path = ObjectFilePath(name, ObjectKind::Mapping, &m_error);
    if (path.isEmpty()) {
        m_refused = true;
        return false;
    }
    if (size == 0)
        return false;
    QString why;
    int code = 0;
    const int fd = OpenObjectFile(path, O_RDWR | O_CREAT, 0660, &why, &code);
    if (fd < 0) {
        m_refused = code == EPERM;
        m_error = QStringLiteral("Cannot open the shared memory %1: %2").arg(name, why);
        return false;
    }
    // Nobody holds it when the exclusive lock can be taken. A prober's exclusive lock lasts a
    // moment: try again a few times before taking the block as held by another process.
    bool fresh = false;
    for (int attempt = 0; attempt < CreateProbeAttempts && !fresh; ++attempt) {
        if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0)
            fresh = true;
        else if (errno != EWOULDBLOCK)
            break;
        else
            pause1ms();
    }
    if (fresh) {
        // A new or stale file, which starts from zeros.
        m_existed = false;
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            m_error = QStringLiteral("Cannot size the shared memory %1: %2").arg(path, sysError());
            ::close(fd);
            return false;
        }
        flockRetry(fd, LOCK_SH);
    } else {
        m_existed = true;
        flockRetry(fd, LOCK_SH);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < size) {
            m_error = QStringLiteral("The shared memory %1 is smaller than expected").arg(path);
            ::close(fd);
            return false;
        }
    }
    if (!mapFile(fd, size)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool TSharedMemory::open(const QString &name)
{
    close();
    m_error.clear();
    m_refused = false;
    const QString path = ObjectFilePath(name, ObjectKind::Mapping, &m_error);
    if (path.isEmpty()) {
        m_refused = true;
        return false;
    }
    QString why;
    int code = 0;
    const int fd = OpenObjectFile(path, O_RDWR, 0, &why, &code);
    if (fd < 0) {
        m_refused = code == EPERM;
        m_error = m_refused ? QStringLiteral("Cannot open the shared memory %1: %2").arg(name, why)
                            : QStringLiteral("The shared memory %1 does not exist").arg(name);
        return false;
    }
    if (probeHolders(fd, true) != Probe::Held) {
        // Held by nobody: the mapping of a process that has gone.
        ::close(fd);
        m_error = QStringLiteral("The shared memory %1 does not exist").arg(name);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        m_error = QStringLiteral("The shared memory %1 is empty").arg(name);
        return false;
    }
    m_existed = true;
    if (!mapFile(fd, static_cast<std::size_t>(st.st_size))) {
        ::close(fd);
        return false;
    }
    return true;
}

void TSharedMemory::close()
{
    if (m_data)
        ::munmap(m_data, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_data = nullptr;
    m_size = 0;
}

bool TSharedMemory::exists(const QString &name, QString *error)
{
    const QString path = ObjectFilePath(name, ObjectKind::Mapping, error);
    if (path.isEmpty())
        return false;
    QString why;
    int code = 0;
    const int fd = OpenObjectFile(path, O_RDONLY, 0, &why, &code);
    if (fd < 0) {
        if (error && code == EPERM)
            *error = why;
        return false;
    }
    const bool held = probeHolders(fd, false) == Probe::Held;
    ::close(fd);
    return held;
}

} // namespace vw::platform
