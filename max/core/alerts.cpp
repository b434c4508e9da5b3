#include "max/core/alerts.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/core/plugin_resources.h"
#include "max/core/test_hooks.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

namespace quorin::max {

namespace {

constexpr wchar_t kPosterClass[] = L"QuorinAlertPoster";
constexpr unsigned kDeliverAlerts = ui::WM_APP + 49;
constexpr wchar_t kAlertCaption[] = L"Quorin Render";

// What waits for the main thread: an alert to raise there, or the box of an alert raised and
// recorded on another thread.
struct PendingAlert {
    std::wstring key;
    std::wstring text;
    bool boxOnly = false;
};

struct AlertState {
    std::mutex mutex;  // everything below
    std::set<std::wstring> shownKeys;
    std::vector<PendingAlert> queue;
    std::wstring log;
    ui::Hwnd poster = nullptr;
};

AlertState& alertState() {
    // Never destroyed: render threads may still raise alerts while the process exits.
    static AlertState* const state = new AlertState;
    return *state;
}

void enqueue(PendingAlert alert) {
    AlertState& s = alertState();
    ui::Hwnd poster;
    {
        std::lock_guard lock(s.mutex);
        s.queue.push_back(std::move(alert));
        poster = s.poster;
    }
    if (poster) ui::postMessage(poster, kDeliverAlerts, 0, 0);
}

// The box of an alert, on the main thread: only for a host with a user interface and a visible
// main window, and only while the test switch is off.
void showAlertBox(const std::wstring& text) {
    Interface* core = GetCOREInterface();
    if (!core || core->IsNetServer() || core->GetQuietMode(TRUE) || alertBoxesSuppressed()) return;
    const HWND main = core->GetMAXHWnd();
    if (!main || !ui::isWindowVisible(main)) return;
    ui::messageBox(main, text, kAlertCaption, ui::MB_OK | ui::MB_ICONWARNING);
}

ui::LResult alertPosterWndProc(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    if (message != kDeliverAlerts) return ui::defWindowProc(window, message, w, l);
    std::vector<PendingAlert> pending;
    {
        AlertState& s = alertState();
        std::lock_guard lock(s.mutex);
        pending.swap(s.queue);
    }
    for (const PendingAlert& alert : pending) {
        if (alert.boxOnly) showAlertBox(alert.text);
        else postAlert(alert.key.c_str(), alert.text);
    }
    return 0;
}

}  // namespace

void postAlert(const wchar_t* key, const std::wstring& text) {
    if (!key) return;
    {
        // Checked and taken in one step, so two threads raising one key alert once.
        AlertState& s = alertState();
        std::lock_guard lock(s.mutex);
        if (!s.shownKeys.insert(key).second) return;
    }
    recordAlert(key, text);
    recordTrace("alert " + toUtf8(key) + ": " + toUtf8(text));
    if (ui::isMainThread()) showAlertBox(text);
    else enqueue({key, text, true});
}

void queueAlert(const wchar_t* key, const std::wstring& text) {
    if (key) enqueue({key, text, false});
}

void recordAlert(const std::wstring& key, const std::wstring& text) {
    std::wstring line = key + L": ";
    for (const wchar_t c : text) {
        if (c == L'\n') line += L" | ";
        else line += c;
    }
    line += ui::isMainThread() ? L" [main thread]\n" : L" [OTHER THREAD]\n";
    AlertState& s = alertState();
    std::lock_guard lock(s.mutex);
    s.log += line;
}

std::wstring alertLog() {
    AlertState& s = alertState();
    std::lock_guard lock(s.mutex);
    return s.log;
}

void createAlertPoster() {
    AlertState& s = alertState();
    {
        std::lock_guard lock(s.mutex);
        if (s.poster) return;
    }
    ui::registerClass({kPosterClass, 0, alertPosterWndProc, pluginModuleHandle()});
    // A window that is never shown: it only carries messages to the main thread.
    const ui::Hwnd poster = ui::createWindow(kPosterClass, L"", 0, 0, 0, 0, 0, nullptr, 0, pluginModuleHandle());
    std::lock_guard lock(s.mutex);
    s.poster = poster;
}

void destroyAlertPoster() {
    AlertState& s = alertState();
    ui::Hwnd poster;
    {
        std::lock_guard lock(s.mutex);
        poster = std::exchange(s.poster, nullptr);
    }
    if (poster) ui::destroyWindow(poster);
    ui::unregisterClass(kPosterClass);
}

}  // namespace quorin::max
