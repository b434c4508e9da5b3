/*
 * Switches the viewport ActiveShade back on after a final render has ended it. A termination that
 * closely follows a concurrency query arms a flag; PRE_RENDER drops the flag again when that
 * termination is too old, and POST_RENDER consumes it and starts a short timer whose callback
 * toggles ActiveShade. The steps share process-wide atomics and expect the order query,
 * termination, PRE_RENDER, POST_RENDER. The session count is kept apart and has no influence on
 * the resume.
 */
#include "max/core/render_pause.h"

#include <atomic>

#include "max/core/concurrency_query.h"
#include "max/core/plugin_log.h"
#include "platform/clock.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/maxsdk/notification_api.h"
#include "sdk/maxsdk/renderer.h"
#include "sdk/ui/main_loop.h"

namespace quorin::max {

namespace {

// Main thread only, but read by tests from it too; atomics keep the sanitizers content.
std::atomic<int> g_activeShadeCount{0};
std::atomic<bool> g_notificationsRegistered{false};
std::atomic<uint64_t> g_lastPreRenderMs{0};
std::atomic<uint64_t> g_lastTerminationMs{0};
std::atomic<bool> g_resumeArmed{false};

constexpr uint64_t kQueryWindowMs = 500;
constexpr uint64_t kTerminationWindowMs = 2000;
constexpr unsigned kResumeDelayMs = 50;

FPInterface* viewportActiveShade() {
    return GetCOREInterface(Interface_ID(kViewportActiveShadeIdA, kViewportActiveShadeIdB));
}

void onResumeTimer(ui::Hwnd, unsigned, uintptr_t id, uint32_t) {
    // Killed before the checks, so that the timer fires once even when they return early.
    ui::killTimer(nullptr, id);
    FPInterface* activeShade = viewportActiveShade();
    // The function below is a toggle: invoked while ActiveShade already runs, for instance because
    // the user restarted it during the 50 ms delay, it would switch it off.
    if (!activeShade || viewportActiveShadeRunning()) return;
    recordTrace("resume: ActiveShade toggled on again after the final render");
    FPValue result;
    try {
        activeShade->Invoke(kFnToggleActiveShade, 0, result);
    } catch (const std::exception& e) {
        recordTrace(std::string("resume failed: ") + e.what());
    }
}

}  // namespace

long long msAgo(uint64_t tickMs) { return tickMs == 0 ? -1 : (long long)(os::tickMs() - tickMs); }

bool viewportActiveShadeRunning() {
    FPInterface* activeShade = viewportActiveShade();
    if (!activeShade) return false;
    FPValue result;
    try {
        // A failed call or an exception counts as not running, so the resume timer then goes on to
        // try the toggle.
        if (activeShade->Invoke(kFnIsActiveShadeRunning, 0, result) != FPS_OK) return false;
    } catch (const std::exception&) {
        return false;
    }
    return result.b != FALSE;
}

void registerRenderNotifications() {
    if (g_notificationsRegistered) return;
    Interface* core = GetCOREInterface();
    if (!core) return;
    if (!core->RegisterNotification(onRenderNotification, nullptr, NOTIFY_PRE_RENDER)) return;
    // Both codes or neither: with PRE_RENDER alone, an armed resume would never start its timer.
    // Undoing the first registration lets a later call begin again without registering it twice.
    if (!core->RegisterNotification(onRenderNotification, nullptr, NOTIFY_POST_RENDER)) {
        core->UnRegisterNotification(onRenderNotification, nullptr, NOTIFY_PRE_RENDER);
        return;
    }
    g_notificationsRegistered = true;
}

void unregisterRenderNotifications() {
    if (!g_notificationsRegistered) return;
    if (Interface* core = GetCOREInterface()) {
        core->UnRegisterNotification(onRenderNotification, nullptr, NOTIFY_PRE_RENDER);
        core->UnRegisterNotification(onRenderNotification, nullptr, NOTIFY_POST_RENDER);
    }
    // Cleared even when there is no core interface, so that a later registration is not skipped.
    g_notificationsRegistered = false;
}

bool renderNotificationsRegistered() { return g_notificationsRegistered; }

void onRenderNotification(void*, NotifyInfo* info) {
    if (!info) return;
    if (info->intcode == NOTIFY_PRE_RENDER) {
        const auto* params = static_cast<const RendParams*>(info->callParam);
        // A material editor render neither overwrites the recorded time nor disarms a pending
        // resume.
        if (params && params->inMtlEdit) return;
        g_lastPreRenderMs = os::tickMs();
        recordTrace(
            formatString("notify PRE_RENDER (last viewport terminate %lld ms ago, last concurrency "
                         "query %lld ms ago, resume armed %d)",
                         msAgo(g_lastTerminationMs), msAgo(lastConcurrencyQueryMs()), int(g_resumeArmed.load())));
        const uint64_t terminated = g_lastTerminationMs;
        // An arm left over from an older termination is dropped here. With a termination at tick
        // 10000, a PRE_RENDER at 12000 keeps the resume armed and one at 12001 clears it.
        if (terminated == 0 || os::tickMs() - terminated > kTerminationWindowMs) g_resumeArmed = false;
    } else if (info->intcode == NOTIFY_POST_RENDER) {
        recordTrace(formatString("notify POST_RENDER (resume %d)", int(g_resumeArmed.load())));
        // The exchange reads and clears the flag in one step, so one termination leads to at most
        // one resume.
        if (g_resumeArmed.exchange(false)) ui::setTimer(nullptr, 0, kResumeDelayMs, onResumeTimer);
    }
}

void noteActiveShadeTermination(bool inViewport) {
    const uint64_t query = lastConcurrencyQueryMs();
    // With a query at tick 10000, a termination at 10499 arms the resume and one at 10500 does
    // not.
    if (inViewport && query != 0 && os::tickMs() - query < kQueryWindowMs) {
        g_lastTerminationMs = os::tickMs();
        g_resumeArmed = true;
    } else {
        // Any other end also cancels an earlier arm, so an ActiveShade that the user closed is not
        // brought back by the next render.
        g_lastTerminationMs = 0;
        g_resumeArmed = false;
    }
}

void disarmResume() { g_resumeArmed = false; }
bool resumeArmed() { return g_resumeArmed; }
uint64_t lastTerminationMs() { return g_lastTerminationMs; }
uint64_t lastPreRenderMs() { return g_lastPreRenderMs; }

void activeShadeStarted() { ++g_activeShadeCount; }
void activeShadeEnded() {
    int count = g_activeShadeCount.load();
    // A failed exchange reloads count, so the loop tests the current value again; an end without a
    // start leaves the count at 0.
    while (count > 0 && !g_activeShadeCount.compare_exchange_weak(count, count - 1)) {}
}

int activeShadeSessionCount() { return g_activeShadeCount; }

}  // namespace quorin::max
