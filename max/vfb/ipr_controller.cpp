/*
 * Runs the one interactive render behind the frame-buffer window. startIpr checks the host's
 * state, gives the renderer a new bitmap and calls BeginSession; the start counts only if
 * attachIprSession was called meanwhile. stopIpr undoes this for scripts, for host notifications
 * and for the deferred stop that onIprSessionEnded queues when the host ends the session itself.
 * FinalRenderScope counts final renders, and while that count is above zero new IPRs and renders
 * are refused. All of it meets in g_state.
 */
#include "max/vfb/ipr_controller.h"
#include "max/core/render_pause.h"

#include <mutex>

#include "max/core/plugin_log.h"
#include "max/core/renderer_identity.h"
#include "max/vfb/colour_state.h"
#include "max/vfb/vfb_frame.h"
#include "max/vfb/vfb_window.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/maxsdk/interactive_render.h"
#include "sdk/maxsdk/maxscript.h"
#include "sdk/maxsdk/notify.h"
#include "sdk/maxsdk/rendering_api.h"
#include "sdk/maxsdk/viewport.h"
#include "sdk/ui/main_loop.h"

namespace quorin::max::vfb {

IprSession::~IprSession() = default;

namespace {

constexpr wchar_t kFinalRunningText[] =
    L"a final render is running: wait for it to end (or press Esc), then try again.";

// What the host shows of an interactive render's progress: it always goes on.
class ProgressCallback final : public IInteractiveRender::IProgressCallback {
public:
    void SetTitle(const MCHAR*) override {}
    int Progress(int, int) override { return 1; }
    void SetCurField(int) override {}
    void SetSceneStats(int, int, int, int, int) override {}
    void SetStep(int, int) override {}
    void SetProgressLineOrientation(IInteractiveRender::LineOrientation) override {}
    IInteractiveRender::LineOrientation GetProgressLineOrientation() const override {
        return IInteractiveRender::LO_Horizontal;
    }
    void SetProgressLineColor(const Color&) override {}
    const Color& GetProgressLineColor() const override { return white_; }
    void SetIRenderTitle(const MCHAR*) override {}
    const MCHAR* GetIRenderTitle() const override { return L"Quorin IPR"; }

private:
    // A member because GetProgressLineColor returns a reference to it.
    Color white_{1.0f, 1.0f, 1.0f};
};

// The process's one IPR. The interface and the bitmap belong to the main thread; what other
// threads touch (the final render's nesting and refusals, the re-entry arm, the session's
// start and attachment, the deferred stop) is atomic.
struct IprState {
    // Set together with bitmap once a start has succeeded, and cleared together by stopIpr.
    IInteractiveRender* render = nullptr;
    Bitmap* bitmap = nullptr;
    std::atomic<bool> running{false};
    // True only while BeginSession is running.
    std::atomic<bool> sessionStarting{false};
    // Claimed with an exchange in stopIpr, so a nested or simultaneous stop turns back.
    std::atomic<bool> stopping{false};
    // The session bound to the IPR, or null. It is filled during BeginSession and emptied when the
    // session ends.
    std::atomic<IprSession*> attached{nullptr};
    // Guards region, whose four coordinates have to be read and written as one set.
    std::mutex regionMutex;
    IprRegion region;
    // Kept here because the renderer receives its address and the session outlasts the call to
    // startIpr.
    ProgressCallback progress;
    bool notificationsRegistered = false;
    std::atomic<int32_t> finalNesting{0};
    // Orders the greying and enabling of the window's buttons when final renders overlap.
    std::mutex finalTransitionMutex;
    std::atomic<uint32_t> refusedDuringFinal{0};
    // The ticket of the pending deferred stop (0: none); a stop in between withdraws it.
    std::atomic<uint64_t> deferredStop{0};
    // Starts at 1 because 0 in deferredStop means that nothing is pending.
    std::atomic<uint64_t> nextTicket{1};
};

IprState g_state;

// Registration and removal both walk this list, so they cannot drift apart. A code added here also
// needs a case in onIprNotify.
constexpr int kIprNotifications[] = {NOTIFY_PRE_RENDER,
                                     NOTIFY_POST_RENDERER_CHANGE,
                                     NOTIFY_SYSTEM_PRE_RESET,
                                     NOTIFY_SYSTEM_PRE_NEW,
                                     NOTIFY_FILE_PRE_OPEN,
                                     NOTIFY_SYSTEM_SHUTDOWN,
                                     NOTIFY_COLOR_MANAGEMENT_POST_CHANGE};

void onIprNotify(void*, NotifyInfo* info) {
    if (!info) return;
    switch (info->intcode) {
    case NOTIFY_PRE_RENDER: {
        const auto* params = static_cast<const RendParams*>(info->callParam);
        // Material editor renders leave the IPR running. Without render parameters the event is
        // treated as a final render.
        if (!params || !params->inMtlEdit) stopIpr(L"a final render started");
        break;
    }
    case NOTIFY_SYSTEM_PRE_RESET:
    case NOTIFY_SYSTEM_PRE_NEW:
    case NOTIFY_FILE_PRE_OPEN: stopIpr(L"the scene changed"); break;
    case NOTIFY_SYSTEM_SHUTDOWN:
        stopIpr(L"Max exits");
        vfb::releaseVfbColorPipeline();
        break;
    case NOTIFY_POST_RENDERER_CHANGE: stopIpr(L"the renderer changed"); break;
    case NOTIFY_COLOR_MANAGEMENT_POST_CHANGE: vfb::refreshVfbColorState(); break;
    default: break;
    }
}

// The host's viewport ActiveShade, published as a core interface: when it runs in a viewport,
// toggling it ends it.
constexpr Interface_ID kViewportActiveShadeId(0x66c54932, 0x68956852);

// Asks whether it is running before toggling, because a toggle while idle would start it. When the
// interface or either function is absent, nothing is done.
void stopViewportActiveShade() {
    FPInterface* shade = GetCOREInterface(kViewportActiveShadeId);
    if (!shade) return;
    const FPFunctionDef* running = shade->GetDesc()->GetFunction(MSTR(L"isActiveShadeRunning"));
    const FPFunctionDef* toggle = shade->GetDesc()->GetFunction(MSTR(L"toggleActiveShade"));
    if (!running || !toggle) return;
    FPValue answer;
    FPParams none;
    if (shade->Invoke(running->id, 0, answer, &none) != FPS_OK || !answer.b) return;
    recordTrace("ipr: stopping Max's ActiveShade (viewport) for the VFB IPR");
    FPValue ignored;
    shade->Invoke(toggle->id, 0, ignored, &none);
}

bool refuse(std::wstring& error, const wchar_t* text) {
    error = text;
    return false;
}

// Acts only if its ticket is still the pending one. Say ticket 5 is queued, then the user stops
// and restarts the IPR: the stop wrote 0, so the late call for 5 leaves the new session alone.
void deferredStop(uint64_t ticket) {
    uint64_t expected = ticket;
    if (!g_state.deferredStop.compare_exchange_strong(expected, 0)) return;  // withdrawn by a stop
    // If a session has attached again since the ticket was issued, the IPR is alive and is left
    // running.
    if (g_state.running.load() && !g_state.attached.load()) stopIpr(L"session ended");
}

}  // namespace

bool finalRunning() { return g_state.finalNesting.load() > 0; }

uint32_t refusedDuringFinalCount() { return g_state.refusedDuringFinal.load(); }

bool iprRunning() { return g_state.running.load(); }

bool iprSessionStarting() { return g_state.sessionStarting.load(); }

void attachIprSession(IprSession* session) { g_state.attached.store(session); }

// Main thread. The error is written only on refusal. Checks that need no clean-up come before the
// bitmap is created; after that, each refusal has to delete it.
bool startIpr(std::wstring& error) {
    if (finalRunning()) {
        ++g_state.refusedDuringFinal;
        recordTrace("ipr: Start IPR refused (a final is running)");
        return refuse(error, kFinalRunningText);
    }
    // A second start is no error: it only opens the window and reports success.
    if (iprRunning()) {
        vfb::openVfb();
        return true;
    }
    Interface* core = GetCOREInterface();
    if (!core) return refuse(error, L"no Max interface");
    Renderer* production = core->GetRenderer(RS_Production, true);
    auto* renderer =
        quorinSettingsOf(production) ? dynamic_cast<MaxSDK::RenderingAPI::UnifiedRenderer*>(production) : nullptr;
    if (!renderer) return refuse(error, L"the production renderer is not Quorin (Render Setup > Renderer).");
    ViewExp& view = core->GetActiveViewExp();
    // GetViewCamera is called only on a live view. A null camera is still acceptable if the view
    // is a perspective one.
    INode* camera = view.IsAlive() ? view.GetViewCamera() : nullptr;
    if (!view.IsAlive() || !(camera || view.IsPerspView()))
        return refuse(
            error,
            L"the active viewport must be a camera or perspective view (Quorin renders perspective views only).");
    const int width = core->GetRendWidth(), height = core->GetRendHeight();
    if (width < 1 || height < 1) return refuse(error, L"invalid output size");

    // Opened this early because the window's handle becomes the session's owner below. It stays
    // open if a later check refuses.
    vfb::openVfb();
    // Must precede the count: a viewport ActiveShade is ended for the user, while a session that
    // remains afterwards leads to a refusal.
    stopViewportActiveShade();
    if (activeShadeSessionCount() >= 1)
        return refuse(error, L"Max's ActiveShade window is running: close it first (one IPR at a time).");

    BitmapInfo info;
    info.SetType(BMM_FLOAT_RGBA_32);
    info.SetFlags(info.Flags() | MAP_HAS_ALPHA);
    info.SetWidth(width);
    info.SetHeight(height);
    BitmapManager* bitmaps = TheManager();
    Bitmap* bitmap = bitmaps ? bitmaps->Create(&info) : nullptr;
    if (!bitmap) return refuse(error, L"cannot create the IPR bitmap");
    {
        std::lock_guard lock(g_state.regionMutex);
        // The region may date from another output size. One that ends at x = 1920 is dropped
        // whole, not clipped, when the width is now 1280.
        if (g_state.region.x1 > uint32_t(width) || g_state.region.y1 > uint32_t(height)) g_state.region = {};
    }
    IInteractiveRender* render = renderer->GetIInteractiveRender();
    if (!render) {
        bitmap->DeleteThis();
        return refuse(error, L"the renderer has no interactive interface");
    }
    const HWND window = vfb::vfbWindow();
    render->SetOwnerWnd(window ? window : core->GetMAXHWnd());
    render->SetIIRenderMgr(nullptr);
    render->SetBitmap(bitmap);
    render->SetSceneINode(core->GetRootNode());
    render->SetUseViewINode(camera != nullptr);
    render->SetViewINode(camera);
    render->SetViewExp(&view);
    // Passes the whole image as inclusive corners, 1919 and 1079 for 1920 x 1080. The user's
    // region stays in g_state and is not applied here.
    render->SetRegion(Box2(0, 0, width - 1, height - 1));
    render->SetDefaultLights(nullptr, 0);
    render->SetProgressCallback(&g_state.progress);

    // Cleared so that only an attachment made during BeginSession counts as success below.
    g_state.attached.store(nullptr);
    g_state.sessionStarting.store(true);
    recordTrace("ipr: BeginSession");
    render->BeginSession();
    g_state.sessionStarting.store(false);
    // A missing attachment is the sign of failure. EndSession comes before the bitmap is deleted,
    // because the renderer was given that bitmap.
    if (!g_state.attached.load()) {
        render->EndSession();
        bitmap->DeleteThis();
        recordTrace("ipr: no session after BeginSession");
        return refuse(error, L"the interactive session did not start (see the Render Message Window).");
    }
    g_state.render = render;
    g_state.bitmap = bitmap;
    // Set after both pointers, so until then stopIpr and onIprSessionEnded start no stop, even
    // when called from within BeginSession.
    g_state.running.store(true);
    vfb::setVfbState(vfb::kVfbRendering, L"starting");
    recordTrace("ipr: started");
    return true;
}

void stopIpr(const wchar_t* reason) {
    // The order of the tests matters: exchanging first with no IPR running would leave stopping
    // set and block every later stop.
    if (!g_state.running.load() || g_state.stopping.exchange(true)) return;
    // Withdraws a queued deferred stop, which could otherwise hit an IPR started after this one.
    g_state.deferredStop.store(0);
    recordTrace("ipr: stopping");
    // Ending the session calls back into the plug-in (onIprSessionEnded): the stopping flag
    // keeps that from starting a stop of its own.
    if (g_state.render) g_state.render->EndSession();
    // Only after EndSession, since the session renders into this bitmap.
    if (g_state.bitmap) g_state.bitmap->DeleteThis();
    g_state.render = nullptr;
    g_state.bitmap = nullptr;
    g_state.attached.store(nullptr);
    g_state.running.store(false);
    // Cleared after running, so a stop arriving between the two stores is still turned away. The
    // other order would let it in with the pointers already null.
    g_state.stopping.store(false);
    vfb::setVfbState(vfb::kVfbStopped, reason ? reason : L"");
    recordTrace("ipr: stopped");
}

void onIprSessionEnded(IprSession* session) {
    IprSession* expected = session;
    // Detaches only if this very session is still attached, so a late end of an older session
    // cannot detach its successor.
    if (!session || !g_state.attached.compare_exchange_strong(expected, nullptr)) return;
    // A stop under way finishes on its own, and a pending ticket means that one is already queued.
    if (!g_state.running.load() || g_state.stopping.load() || g_state.deferredStop.load() != 0) return;
    // The host is ending the session itself, perhaps on a thread without a message loop: the
    // stop runs later on the main loop, outside the host's termination of the session.
    recordTrace("ipr: the session ended outside Stop IPR (deferred stop)");
    const uint64_t ticket = g_state.nextTicket.fetch_add(1);
    // Stored before queuing; otherwise the main thread could run the callback first, find another
    // value and take itself for withdrawn.
    g_state.deferredStop.store(ticket);
    ui::deferToMain([ticket] { deferredStop(ticket); });
}

void onActiveShadeStarted() {
    if (iprRunning()) stopIpr(L"Max's ActiveShade started (one IPR at a time)");
}

bool renderFinalFromVfb(std::wstring* error) {
    if (!finalRunning()) {
        // Goes through the host's own quick render, whose pre-render notification then stops a
        // running IPR. True means that the render was requested, not that it succeeded.
        ExecuteMAXScriptScript(L"max quick render", MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, TRUE);
        return true;
    }
    if (error) *error = kFinalRunningText;
    ++g_state.refusedDuringFinal;
    recordTrace("ipr: Render refused (a final is running)");
    return false;
}

// A rectangle without width or height, such as (10, 10, 10, 50), stores the empty region. The
// output size is not checked here; startIpr does that.
void setIprRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    {
        std::lock_guard lock(g_state.regionMutex);
        g_state.region = x0 >= x1 || y0 >= y1 ? IprRegion{} : IprRegion{x0, y0, x1, y1};
    }
    // The lock is already released: iprRegion takes the same std::mutex, so a session reading the
    // region from within this call would deadlock otherwise.
    if (g_state.running.load())
        if (IprSession* session = g_state.attached.load()) session->requestViewUpdate("region");
    vfb::invalidateVfb();
}

IprRegion iprRegion() {
    std::lock_guard lock(g_state.regionMutex);
    return g_state.region;
}

void registerIprNotifications() {
    // Keeps a repeated call from registering the handler twice, which would deliver each event
    // twice.
    if (g_state.notificationsRegistered) return;
    for (const int code : kIprNotifications) RegisterNotification(onIprNotify, nullptr, code);
    g_state.notificationsRegistered = true;
}

void shutdownIpr() {
    // Stops the IPR even if the notifications were never registered. Calling this again does no
    // harm, as both steps check their flags.
    stopIpr(L"shutdown");
    if (!g_state.notificationsRegistered) return;
    for (const int code : kIprNotifications) UnRegisterNotification(onIprNotify, nullptr, code);
    g_state.notificationsRegistered = false;
}

FinalRenderScope::FinalRenderScope() {
    // Count and buttons change as one step. Without the lock, a render that ends could enable the
    // buttons just after a new one had greyed them.
    std::lock_guard lock(g_state.finalTransitionMutex);
    firstHolder_ = g_state.finalNesting.fetch_add(1) == 0;
    if (firstHolder_) vfb::setVfbFinalRunning(true);
}

// The last scope to go enables the buttons again, whether or not it was the first holder: with
// overlapping renders the first may end before the others.
FinalRenderScope::~FinalRenderScope() {
    std::lock_guard lock(g_state.finalTransitionMutex);
    // fetch_sub answers the count before the subtraction, so 1 means the last scope. With A and B
    // overlapping, A's end goes from 2 to 1 and changes nothing; B's end goes from 1 to 0 and
    // enables the buttons.
    if (g_state.finalNesting.fetch_sub(1) == 1) vfb::setVfbFinalRunning(false);
}

}  // namespace quorin::max::vfb
