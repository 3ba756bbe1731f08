/*
 * One process-wide atomic counter; incrementing before returning makes 1 the first number.
 */
#include "link/FeedArrival.h"

#include <atomic>

quint64 TakeFeedArrival()
{
    static std::atomic<quint64> last{0};
    return ++last;
}
