#pragma once
#include <QString>

#include <memory>

namespace vw::platform {

// A mutex shared between processes by name, with the semantics the engine expects: created not
// owned, opening an existing one when it is there, recursive for the owning thread, and released
// when the owning process dies (the next waiter then simply acquires it).
class TNamedMutex
{
public:
    TNamedMutex() = default;
    explicit TNamedMutex(const QString &name);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex &) = delete;
    TNamedMutex &operator=(const TNamedMutex &) = delete;

    // Creates or opens the mutex. False (with errorString()) when its folder is unsafe or the
    // file cannot be opened.
    bool open(const QString &name);
    bool isOpen() const { return m_entry != nullptr; }
    void close();
    QString name() const { return m_name; }
    QString errorString() const { return m_error; }

    // Waits without time-out. False only when the mutex is not open.
    bool lock();
    // Waits at most timeoutMs (0: just tries). True when acquired.
    bool tryLock(int timeoutMs);
    void unlock();

    struct Entry;

private:
    QString m_name;
    QString m_error;
    std::shared_ptr<Entry> m_entry;
};

// Holds a named mutex for a scope; releases it in every case.
class TNamedMutexLocker
{
public:
    explicit TNamedMutexLocker(TNamedMutex &m) : m_mutex(m), m_locked(m.lock()) {}
    ~TNamedMutexLocker()
    {
        if (m_locked)
            m_mutex.unlock();
    }
    bool isLocked() const { return m_locked; }
    TNamedMutexLocker(const TNamedMutexLocker &) = delete;
    TNamedMutexLocker &operator=(const TNamedMutexLocker &) = delete;

private:
    TNamedMutex &m_mutex;
    bool m_locked;
};

} // namespace vw::platform
