/*
 * Turns a folder into an xdg-open request and passes it to the installed handler or, without one,
 * starts it as a detached process if there is a desktop session.
 */
#include "sdk/ui/shell.h"

#include <cstdlib>
#include <mutex>

#include "platform/detached_process.h"
#include "platform/text_encoding.h"

namespace quorin::ui {

namespace {

struct ShellState {
    std::mutex mutex;
    std::function<bool(const ShellRequest&)> handler;
};

ShellState& state() {
    static ShellState* const instance = new ShellState;
    return *instance;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value && *value;
}

}  // namespace

bool openFolder(const std::wstring& folder) {
    const ShellRequest request{{"xdg-open", os::wideToUtf8(folder)}, isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")};
    std::function<bool(const ShellRequest&)> handler;
    {
        ShellState& s = state();
        std::lock_guard lock(s.mutex);
        // Copied so that the handler runs without the lock and may call setShellHandler itself.
        handler = s.handler;
    }
    if (handler) return handler(request);
    return request.desktopSession && startDetached(request.argv).has_value();
}

void setShellHandler(std::function<bool(const ShellRequest&)> handler) {
    ShellState& s = state();
    std::lock_guard lock(s.mutex);
    s.handler = std::move(handler);
}

}  // namespace quorin::ui
