#include "max/ui/alerts.h"

#include <mutex>

#include "max/render/paths.h"
#include "platform/ui/main_loop.h"

// The alert log and the test switch. Raising alerts (postAlert, queueAlert) and their poster
// window come with the plug-in's user interface.

namespace quorin::max {

namespace {

struct AlertLog {
    std::mutex mutex;
    std::wstring lines;
};

AlertLog& alertLogState() {
    // Never destroyed: worker threads may still record alerts while the process exits.
    static AlertLog* const state = new AlertLog;
    return *state;
}

}  // namespace

void recordAlert(const std::wstring& key, const std::wstring& text) {
    std::wstring line = key + L": ";
    for (const wchar_t c : text) {
        if (c == L'\n') line += L" | ";
        else line += c;
    }
    line += ui::isMainThread() ? L" [main thread]\n" : L" [OTHER THREAD]\n";
    AlertLog& log = alertLogState();
    std::lock_guard lock(log.mutex);
    log.lines += line;
}

bool alertBoxesSuppressed() {
    const std::wstring value = getEnvW(L"QUORIN_TEST_ALERT_LOG");
    return !value.empty() && value.size() <= 7 && value[0] == L'1';
}

std::wstring alertLog() {
    AlertLog& log = alertLogState();
    std::lock_guard lock(log.mutex);
    return log.lines;
}

}  // namespace quorin::max
