/*
 * Derives the HELO wait limit from an environment text, falling back to the default for anything
 * malformed or out of range.
 */
#include "server/hello_limit.h"

#include <cstdlib>
#include <string_view>

namespace quorin::server {

uint32_t helloTimeoutMs(const char* testValue) {
    if (!testValue) return kHelloTimeoutMs;
    const std::string_view text(testValue);
    // Five digits are enough for 30000 and keep ms at 99999 or less.
    if (text.empty() || text.size() > 5) return kHelloTimeoutMs;
    uint32_t ms = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return kHelloTimeoutMs;
        ms = ms * 10 + uint32_t(c - '0');
    }
    return ms >= 1 && ms <= kHelloTimeoutMs ? ms : kHelloTimeoutMs;
}

uint32_t helloTimeoutMs() { return helloTimeoutMs(std::getenv("QUORIN_TEST_HELO_TIMEOUT_MS")); }

}  // namespace quorin::server
