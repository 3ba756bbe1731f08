#pragma once
#include <QtGlobal>

#include <atomic>

namespace vw::engine {

// One count across the status records and the log lines the engine makes, so that the feed pump
// can hand both feeds to the interface in the order they were made.
inline quint64 NextFeedOrder()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace vw::engine
