/*
 * Turns SIGTERM into something an event loop can wait for: the handler writes one byte into a
 * pipe, WatchTerminateSignal hands out its read end, and DrainTerminateSignal empties it.
 */
#include "platform/TerminateSignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vw::platform {

namespace {

int g_termPipe[2] = {-1, -1};

extern "C" void onTerminateSignal(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_termPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int WatchTerminateSignal()
{
    if (g_termPipe[0] < 0 && ::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0)
        return -1;
    return g_termPipe[0];
}

void DrainTerminateSignal(int fd)
{
    char buffer[16];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace vw::platform
