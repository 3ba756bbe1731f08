// Registers a window class for this process, says so, and waits to be ended.
#include "platform/TopWindows.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    vw::platform::TWindowRegistration registration;
    QString error;
    if (!registration.registerWindow(QString::fromLocal8Bit(argv[1]), argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(), &error)) {
        std::printf("failed %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("registered\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
