/*
 * Provides a named mutex that works between processes through flock() on a file and between
 * threads through a QMutex. All objects in the process that open the same path share one Entry,
 * found through a registry of weak pointers guarded by registryLock. Locking takes the thread
 * mutex first and the file lock second; unlocking goes the other way. The owner and depth in the
 * Entry let the owning thread lock again.
 */
#include "platform/NamedMutex.h"
#include "platform/IpcNames.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vw::platform {

// One entry per mutex file in this process: one descriptor holding the flock, and an in-process
// owner so that threads exclude each other and the owning thread may lock again.
struct TNamedMutex::Entry
{
    // Key of this entry in the registry, needed by close() to find its slot.
    QString path;
    int fd = -1;
    QMutex guard;                 // protects owner and depth
    QMutex hold;                  // held by the owning thread while it owns the mutex
    Qt::HANDLE owner = nullptr;
    int depth = 0;
    ~Entry()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

QMutex registryLock;
// Callers must hold registryLock. Weak pointers let an entry die with the last mutex object that
// uses it.
QHash<QString, std::weak_ptr<TNamedMutex::Entry>> &registry()
{
    static QHash<QString, std::weak_ptr<TNamedMutex::Entry>> r;
    return r;
}

// flock() has no timeout, so a limited wait retries without blocking, sleeping 1 to 5 ms between
// attempts. One attempt is made even when the deadline has already passed.
bool flockWait(int fd, QDeadlineTimer deadline)
{
    for (;;) {
        if (deadline.isForever()) {
            if (::flock(fd, LOCK_EX) == 0)
                return true;
            if (errno != EINTR)
                return false;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(std::min<qint64>(5, std::max<qint64>(1, deadline.remainingTime())));
    }
}

} // namespace

TNamedMutex::TNamedMutex(const QString &name)
{
    open(name);
}

TNamedMutex::~TNamedMutex()
{
    close();
}

bool TNamedMutex::open(const QString &name)
{
    close();
    m_name = name;
    m_error.clear();
    const QString path = ObjectFilePath(name, ObjectKind::Mutex, &m_error);
    if (path.isEmpty())
        return false;
    // Held until the new entry is inserted, so two threads opening the same name cannot each
    // create a descriptor. Two separate opens would hold competing flocks.
    QMutexLocker lock(&registryLock);
    if (auto existing = registry().value(path).lock()) {
        m_entry = existing;
        return true;
    }
    QString why;
    const int fd = OpenObjectFile(path, O_RDWR | O_CREAT, 0660, &why);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open the mutex %1: %2").arg(name, why);
        return false;
    }
    auto entry = std::make_shared<Entry>();
    entry->path = path;
    entry->fd = fd;
    registry().insert(path, entry);
    m_entry = entry;
    return true;
}

// Does not call unlock(), so an owning thread must unlock first.
void TNamedMutex::close()
{
    if (!m_entry)
        return;
    QMutexLocker lock(&registryLock);
    const QString path = m_entry->path;
    m_entry.reset();
    auto it = registry().find(path);
    // The slot is removed only if no other object still uses the entry.
    if (it != registry().end() && it->expired())
        registry().erase(it);
}

bool TNamedMutex::lock()
{
    return m_entry && tryLock(-1);
}

bool TNamedMutex::tryLock(int timeoutMs)
{
    if (!m_entry)
        return false;
    Entry &e = *m_entry;
    const Qt::HANDLE me = QThread::currentThreadId();
    {
        // guard is released before waiting on hold: unlock() needs guard to reach the release of
        // hold, so keeping it would deadlock.
        QMutexLocker g(&e.guard);
        if (e.owner == me) {
            ++e.depth;
            return true;
        }
    }
    // One deadline covers both waits: if a timeout of 100 ms spends 60 on hold, 40 remain for the
    // file lock.
    QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    if (deadline.isForever())
        e.hold.lock();
    else if (!e.hold.tryLock(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))))
        return false;
    // hold is needed as well as flock(), because threads share one descriptor and flock() would
    // succeed for each of them.
    if (!flockWait(e.fd, deadline)) {
        e.hold.unlock();
        return false;
    }
    QMutexLocker g(&e.guard);
    e.owner = me;
    e.depth = 1;
    return true;
}

void TNamedMutex::unlock()
{
    if (!m_entry)
        return;
    Entry &e = *m_entry;
    {
        QMutexLocker g(&e.guard);
        // A call from a thread that does not own the mutex changes nothing.
        if (e.owner != QThread::currentThreadId() || e.depth == 0)
            return;
        if (--e.depth > 0)
            return;
        // Owner and file lock are cleared before hold is released. Otherwise the next thread could
        // already own the mutex, and this call would erase its ownership and drop its flock.
        e.owner = nullptr;
        ::flock(e.fd, LOCK_UN);
    }
    e.hold.unlock();
}

} // namespace vw::platform
