/*
 * Keeps one armed name in an atomic pointer; a matching test swaps it for null, so only one racing
 * caller succeeds.
 */
#include "common/test_fault.h"

#include <atomic>
#include <cstring>

namespace quorin {

namespace {
std::atomic<const char*> g_armed{nullptr};
}

void armTestFault(const char* name) { g_armed.exchange(name); }

bool consumeTestFault(const char* name) {
    const char* armed = g_armed.load();
    if (!armed || !name || std::strcmp(armed, name) != 0) return false;
    return g_armed.compare_exchange_strong(armed, nullptr);
}

}  // namespace quorin
