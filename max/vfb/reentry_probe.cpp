#include "max/vfb/reentry_probe.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "common/utf8.h"
#include "max/core/action_ids.h"
#include "max/core/plugin_log.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/vfb_window.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

namespace quorin::max::vfb {

namespace {

// A send that does not come back in this time (the main thread stuck, or ending) is given up,
// so a render thread never waits on the main thread for ever.
constexpr std::chrono::milliseconds kPressLimit{5000};

std::mutex g_reportMutex;
std::string g_report;

bool pressButton(ui::Hwnd window, int id) {
    const ui::Hwnd button = ui::dlgItem(window, id);
    const bool enabled = button && ui::isWindowEnabled(button);
    ui::sendMessageTimeout(window, ui::WM_COMMAND, ui::WParam(id), ui::LParam(0), kPressLimit);
    return enabled;
}

// 1 or 0 for whether the action is enabled, -1 when the host has no such action; executes it.
int runAction(ActionTable* table, int id) {
    ActionItem* action = table ? table->GetAction(id) : nullptr;
    if (!action) return -1;
    const int enabled = action->IsEnabled() ? 1 : 0;
    action->ExecuteAction();
    return enabled;
}

}  // namespace

void runReentryProbe() {
    const uint32_t before = refusedDuringFinalCount();
    bool startButton = false, renderButton = false;
    if (const ui::Hwnd window = vfb::vfbWindow()) {
        startButton = pressButton(window, vfb::IDC_VFB_START_IPR);
        renderButton = pressButton(window, vfb::IDC_VFB_RENDER);
    }
    Interface* core = GetCOREInterface();
    IActionManager* manager = core ? core->GetActionManager() : nullptr;
    ActionTable* table = manager ? manager->FindTable(kQuorinActionTableId) : nullptr;
    const int startAction = runAction(table, kActionStartIpr);
    const int renderAction = runAction(table, kActionRender);
    char text[256];
    std::snprintf(text, sizeof text,
                  "refused %u of 4 (VFB Start IPR + Render buttons, Start IPR + Render actions); enabled during the "
                  "final: buttons %d %d, actions %d %d; IPR running %d",
                  refusedDuringFinalCount() - before, int(startButton), int(renderButton), startAction, renderAction,
                  int(iprRunning()));
    {
        std::lock_guard lock(g_reportMutex);
        g_report = text;
    }
    recordTrace(std::string("re-entry probe: ") + text);
}

std::wstring reentryReport() {
    std::lock_guard lock(g_reportMutex);
    return toWide(g_report);
}

}  // namespace quorin::max::vfb
