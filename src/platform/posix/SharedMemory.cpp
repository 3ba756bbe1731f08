#include "platform/SharedMemory.h"
#include "platform/IpcNames.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
    const QString path = ObjectFilePath(name, ObjectKind::Mapping, &m_error);
    if (path.isEmpty() || size == 0)
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open the shared memory %1: %2").arg(path, sysError());
        return false;
    }
    std::size_t mapSize = size;
    if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: a new or stale file, which starts from zeros.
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
    if (!mapFile(fd, mapSize)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool TSharedMemory::open(const QString &name)
{
    close();
    m_error.clear();
    const QString path = ObjectFilePath(name, ObjectKind::Mapping, &m_error);
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("The shared memory %1 does not exist").arg(name);
        return false;
    }
    if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        // Held by nobody: the mapping of a process that has gone.
        ::close(fd);
        m_error = QStringLiteral("The shared memory %1 does not exist").arg(name);
        return false;
    }
    flockRetry(fd, LOCK_SH);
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

bool TSharedMemory::exists(const QString &name)
{
    const QString path = ObjectFilePath(name, ObjectKind::Mapping);
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flockRetry(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

} // namespace vw::platform
