/*
 * Holds the latest query time in one process-wide atomic, so one thread can read it while another
 * stores it, without a lock.
 */
#include "max/core/concurrency_query.h"

#include <atomic>

#include "max/core/plugin_log.h"
#include "platform/clock.h"

namespace quorin::max {

namespace {
std::atomic<uint64_t> g_lastQueryMs{0};
}

void noteConcurrencyQuery() {
    g_lastQueryMs.store(os::tickMs());
    recordTrace("concurrency requirement queried");
}

uint64_t lastConcurrencyQueryMs() { return g_lastQueryMs.load(); }

}  // namespace quorin::max
