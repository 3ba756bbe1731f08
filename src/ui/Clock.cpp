/*
 * Returns the system time unless SetClock has installed a replacement for the whole program.
 */
#include "ui/Clock.h"

namespace vw::ui {
namespace {
std::function<QDateTime()> g_clock;
}

QDateTime Now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

} // namespace vw::ui
