/*
 * Turns environment variables into test switches, looked up on each call with nothing cached here.
 * The one piece of state is an atomic flag that arms the re-entry probe for a single use.
 */
#include "max/core/test_hooks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/utf8.h"
#include "max/core/paths.h"

namespace quorin::max {

namespace {

std::atomic<bool> g_reentryArmed{false};

}  // namespace

std::wstring testRenderDevice() { return getEnvW(L"QUORIN_GPU"); }

std::string testFaultFromEnv() { return toUtf8(getEnvW(L"QUORIN_TEST_FAULT")); }

double testAbortAfterMs() {
    const char* value = std::getenv("QUORIN_TEST_ABORT_MS");
    if (!value) return -1;
    const size_t length = std::strlen(value);
    // An empty value would pass the digit loop untouched and return 0, a real limit, instead of
    // -1.
    if (length < 1 || length > 31) return -1;
    double ms = 0;
    for (size_t i = 0; i < length; ++i) {
        // One character that is no digit rejects the whole value: "250" gives 250, "2.5" and "-1"
        // give -1.
        if (value[i] < '0' || value[i] > '9') return -1;
        ms = ms * 10 + (value[i] - '0');
    }
    return ms;
}

bool alertBoxesSuppressed() {
    const std::wstring value = getEnvW(L"QUORIN_TEST_ALERT_LOG");
    return !value.empty() && value.size() <= 7 && value[0] == L'1';
}

bool captureRequestedByEnv() {
    const char* value = std::getenv("QUORIN_CAPTURE_QSN");
    return value && std::string(value) == "1";
}

void armReentryTest() { g_reentryArmed.store(true); }

// Reads and clears in one step, so two callers cannot both take the same arm.
bool takeReentryTestArm() { return g_reentryArmed.exchange(false); }

}  // namespace quorin::max
