/*
 * Turns a recorded page into a live window and connects it to the page's parameter map. open()
 * builds the window and its controls, enters the window in a shared table and only then sends
 * WM_INITDIALOG; from there on the window procedure finds the map through that table. The
 * destructor undoes this. The map is held by reference, so it must outlive the rollout.
 */
#include "platform/maxhost/rollout_window.h"

#include <map>

#include "platform/maxsdk/core_interface.h"
#include "platform/maxsdk/resources.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/window.h"

namespace quorin::maxhost {

namespace {

constexpr wchar_t kRolloutClass[] = L"QuorinHostRollout";

// The rollouts' windows and their maps (main thread only).
std::map<HWND, RolloutParamMap*>& openMaps() {
    static std::map<HWND, RolloutParamMap*> maps;
    return maps;
}

TimeValue hostTime() {
    Interface* core = GetCOREInterface();
    return core ? core->GetTime() : 0;
}

// Dialog units of the templates' 8-point font, in pixels.
int horizontalPixels(int units) { return units * 3 / 2; }
// Whole-number division drops the fraction: 10 units give 15 pixels across and 130 / 8 = 16 down.
int verticalPixels(int units) { return units * 13 / 8; }

// A dialog's window hands every message to its procedure first; what that leaves is handled as
// any window's. WM_CREATE is no dialog's message (it gets WM_INITDIALOG instead).
ui::LResult rolloutWndProc(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    const auto found = openMaps().find(window);
    // Messages sent while the window is being created find no entry yet and get the default
    // handling. Later a non-zero answer from the map ends the message, and zero passes it on.
    if (found != openMaps().end() && message != ui::WM_CREATE) {
        if (const intptr_t handled = found->second->DialogMessage(hostTime(), message, w, l)) return handled;
    }
    return ui::defWindowProc(window, message, w, l);
}

bool builtInControl(const MCHAR* windowClass) {
    const std::wstring name = windowClass;
    return name == ui::kStaticClass || name == ui::kButtonClass || name == ui::kComboBoxClass;
}

}  // namespace

std::unique_ptr<RolloutWindow> RolloutWindow::open(const RecordingRendParams::Page& page) {
    const DialogTemplate* dialog = FindDialogTemplate(page.module, page.dialogId);
    if (!page.map || !dialog || !ui::isMainThread()) return nullptr;
    ui::registerClass({kRolloutClass, 0, rolloutWndProc, nullptr});
    Interface* core = GetCOREInterface();
    const HWND window = ui::createWindow(kRolloutClass, page.title, 0, 0, 0, horizontalPixels(dialog->width),
                                         verticalPixels(dialog->height), core ? core->GetMAXHWnd() : nullptr, 0,
                                         page.module);
    if (!window) return nullptr;
    for (const DialogControl& c : dialog->controls) {
        // Controls of other classes are skipped, so code that asks for one by its id must cope
        // with not finding it.
        if (!builtInControl(c.windowClass)) continue;
        ui::createWindow(c.windowClass, c.text, ui::WS_CHILD | ui::WS_VISIBLE | c.style, horizontalPixels(c.x),
                         verticalPixels(c.y), horizontalPixels(c.width), verticalPixels(c.height), window, c.id,
                         page.module);
    }
    ui::showWindow(window, ui::SW_SHOWNOACTIVATE);
    // The map gets its window before the table entry is made, so it already knows the window when
    // the first message reaches it.
    page.map->SetHWnd(window);
    openMaps()[window] = page.map;
    // The rollout owns the window before the map runs its set-up, so an exception there still
    // destroys the window and removes the entry.
    std::unique_ptr<RolloutWindow> rollout(new RolloutWindow(*page.map, window));
    page.map->DialogMessage(hostTime(), ui::WM_INITDIALOG, 0, 0);
    return rollout;
}

RolloutWindow::~RolloutWindow() {
    // The window goes while its entry still stands, so messages sent during its destruction reach
    // the map. Only then is the entry erased and the map told that it has no window.
    ui::destroyWindow(window_);
    openMaps().erase(window_);
    map_.SetHWnd(nullptr);
}

void RolloutWindow::update() { map_.Update(hostTime()); }

}  // namespace quorin::maxhost
