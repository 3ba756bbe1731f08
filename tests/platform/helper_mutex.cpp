// Helper process for the named-object tests.
//   append MUTEX FILE COUNT TAG   append COUNT begin/end line pairs to FILE, each pair under MUTEX
//   hold MUTEX                    lock MUTEX, print "locked", wait until killed
//   wait MUTEX                    print "waiting", lock MUTEX, print "acquired"
//   map NAME SIZE BYTE            create the mapping, fill it with BYTE, print "ready", wait
//   probe NAME                    print "probing", then test whether the mapping exists in a
//                                 tight loop until killed
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace vw::platform;

namespace {

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

[[noreturn]] void waitForever()
{
    for (;;)
        ::pause();
}

int append(const QString &mutexName, const char *file, int count, const char *tag)
{
    TNamedMutex mutex(mutexName);
    if (!mutex.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(mutex.errorString()));
        return 2;
    }
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 2;
    for (int i = 0; i < count; ++i) {
        TNamedMutexLocker lock(mutex);
        const std::string begin = std::string(tag) + " begin " + std::to_string(i) + "\n";
        const std::string end = std::string(tag) + " end " + std::to_string(i) + "\n";
        if (::write(fd, begin.data(), begin.size()) < 0)
            return 2;
        ::usleep(200); // a window in which the other process would get in without the mutex
        if (::write(fd, end.data(), end.size()) < 0)
            return 2;
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 1;
    const std::string mode = argv[1];
    const QString name = QString::fromUtf8(argv[2]);
    if (mode == "append" && argc == 6)
        return append(name, argv[3], std::atoi(argv[4]), argv[5]);
    if (mode == "hold" || mode == "wait") {
        TNamedMutex mutex(name);
        if (!mutex.isOpen())
            return 2;
        if (mode == "wait")
            say("waiting");
        mutex.lock();
        say(mode == "hold" ? "locked" : "acquired");
        if (mode == "hold")
            waitForever();
        return 0;
    }
    if (mode == "probe") {
        say("probing");
        for (;;)
            TSharedMemory::exists(name);
    }
    if (mode == "map" && argc == 5) {
        TSharedMemory shm;
        const auto size = static_cast<std::size_t>(std::atol(argv[3]));
        if (!shm.create(name, size)) {
            std::fprintf(stderr, "%s\n", qPrintable(shm.errorString()));
            return 2;
        }
        std::memset(shm.data(), std::atoi(argv[4]), size);
        say("ready");
        waitForever();
    }
    return 1;
}
