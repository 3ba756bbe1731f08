#pragma once
#include <QString>

#include <cstddef>

namespace vw::platform {

// A named block of shared memory. It exists while some process holds it: a mapping whose
// creator died is absent to openers, and a creator that finds a stale file starts from zeros.
class TSharedMemory
{
public:
    TSharedMemory() = default;
    ~TSharedMemory();
    TSharedMemory(const TSharedMemory &) = delete;
    TSharedMemory &operator=(const TSharedMemory &) = delete;

    // Creates the mapping of the given size, or opens it when another process holds it already.
    bool create(const QString &name, std::size_t size);
    // Opens an existing mapping; false when no process holds it.
    bool open(const QString &name);
    void close();

    bool isOpen() const { return m_data != nullptr; }
    // True when create() found the mapping held by another process.
    bool existedBefore() const { return m_existed; }
    void *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    QString errorString() const { return m_error; }
    // True when the last create() or open() failed because the object file is not safe to use
    // (a symbolic link, not a regular file, another account's file) or its folder is not.
    bool refused() const { return m_refused; }

    // True when some process holds the mapping of that name. A file that is not safe to use
    // counts as absent (*error says why).
    static bool exists(const QString &name, QString *error = nullptr);

private:
    bool mapFile(int fd, std::size_t size);
    int m_fd = -1;
    void *m_data = nullptr;
    std::size_t m_size = 0;
    bool m_existed = false;
    bool m_refused = false;
    QString m_error;
};

} // namespace vw::platform
