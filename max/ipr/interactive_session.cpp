/*
 * Covers the start, the end and the change intake of an interactive session. InitiateSession
 * registers the callbacks and translates the whole scene once before it returns. After that,
 * notifications are sorted by kind and merged through markDirty into one pending Dirty, which
 * takeDirty hands over as a whole. TerminateSession first removes the registrations and then ends
 * the server job under the server lock, with bounded waits. One mutex guards the pending changes;
 * a second one, with a flag, serves only the wake-up.
 */
#include "max/ipr/interactive_session.h"
#include "max/core/test_hooks.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/elapsed.h"
#include "common/utf8.h"
#include "max/core/concurrency_query.h"
#include "max/core/output_folder.h"
#include "max/core/plugin_log.h"
#include "max/core/render_pause.h"
#include "max/server/shared_server.h"
#include "max/translate/geometry.h"
#include "platform/this_process.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max::ipr {

namespace {

// Counts sessions of both kinds in this process. Together with the process id it keeps log names
// apart: the second session of process 1234 could write activeshade_1234_2.log.
std::atomic<unsigned> g_sessionLogCounter{0};

}  // namespace

QuorinInteractiveSession::QuorinInteractiveSession(MaxSDK::RenderingAPI::IRenderSessionContext& context,
                                                   Renderer* renderer)
    : context_(context), renderer_(renderer), settingsSource_(quorinSettingsOf(renderer)),
      start_(std::chrono::steady_clock::now()) {
    // Asked before anything else, because the answer picks the log name, the messages and which
    // start and end hooks run.
    isVfbIpr_ = vfb::iprSessionStarting();
    if (isVfbIpr_) vfb::attachIprSession(this);

    const std::wstring& folder = outputFolder();
    const unsigned n = ++g_sessionLogCounter;
    // The log is optional: without a folder or a file sessionLog_ stays null, and logSessionLine
    // then returns without writing.
    if (!folder.empty() && createOutputFolder(folder)) {
        logPath_ = folder + (isVfbIpr_ ? L"/vfbipr_" : L"/activeshade_") + std::to_wstring(os::processId()) + L"_" +
                   std::to_wstring(n) + L".log";
        sessionLog_ = std::fopen(toUtf8(logPath_).c_str(), "w");
        if (sessionLog_)
            postMessage(context_, 1, (isVfbIpr_ ? L"VFB IPR session log: " : L"ActiveShade session log: ") + logPath_);
    }
}

QuorinInteractiveSession::~QuorinInteractiveSession() {
    recordTrace("interactive destructor");
    // A host that deletes the session without terminating it must not keep calling into it: the
    // unregistrations are idempotent, and nothing here waits.
    try {
        // TerminateSession clears the same flag, so after a regular end this block is skipped. An
        // exception leaving a destructor would end the process, hence the catch around it.
        if (timeCallbackRegistered_) {
            if (Interface* core = GetCOREInterface()) core->UnRegisterTimeChangeCallback(this);
            timeCallbackRegistered_ = false;
        }
        stopMonitoring();
    } catch (...) {}
    if (sessionLog_) std::fclose(sessionLog_);
}

double QuorinInteractiveSession::nowMs() const { return msSince(start_); }

void QuorinInteractiveSession::wake() {
    {
        // The flag is set under the mutex so that a wake falling between the waiter's test and its
        // sleep is not lost.
        std::lock_guard lock(wakeMutex_);
        wakeSignalled_ = true;
    }
    wakeCondition_.notify_one();
}

void QuorinInteractiveSession::waitForWake(int ms) {
    std::unique_lock lock(wakeMutex_);
    // The predicate returns at once when a wake came earlier and ignores spurious ones. Several
    // wakes before the wait count as one, and a timeout looks the same as a wake to the caller.
    wakeCondition_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return wakeSignalled_; });
    wakeSignalled_ = false;
}

void QuorinInteractiveSession::logSessionLine(const std::string& text) {
    if (!sessionLog_) return;
    // Session time in a field ten wide with one decimal: 1234.56 ms is written as "[    1234.6] ".
    writeLogLine(sessionLog_, formatString("[%10.1f] ", nowMs()) + text);
}

void QuorinInteractiveSession::traceFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatLimited(512, format, args);
    va_end(args);
    recordTrace(text);
}

Dirty QuorinInteractiveSession::takeDirty() {
    std::lock_guard lock(mutex_);
    Dirty taken = std::move(pendingDirty_);
    // A moved-from Dirty need not be empty, and markDirty stamps firstNotifyMs only on an empty
    // one. The fresh object makes the next change start a new batch with its own time.
    pendingDirty_ = Dirty();
    return taken;
}

bool QuorinInteractiveSession::InitiateSession(TimeValue t) {
    // Kept for TerminateSession, which reports a viewport session if one was running at either
    // end.
    viewportAtStart_ = viewportActiveShadeRunning();
    traceFormat("interactive Initiate (viewport %d, VFB %d)", int(viewportAtStart_), int(isVfbIpr_));
    if (!isVfbIpr_) {
        vfb::onActiveShadeStarted();
        activeShadeStarted();
    }
    registerRenderNotifications();
    registerShutdownNotify();
    testFault_ = testFaultFromEnv();
    if (Interface* core = GetCOREInterface()) {
        core->RegisterTimeChangeCallback(this);
        timeCallbackRegistered_ = true;
    }
    disarmResume();
    logSessionLine(isVfbIpr_ ? "VFB IPR session start" : "ActiveShade session start");
    context_.GetCamera().RegisterChangeNotifier(*this);
    context_.GetScene().RegisterChangeNotifier(*this);
    notifiersRegistered_ = true;

    // The first translation goes straight into the job slot, not through markDirty. Changes
    // notified from here on therefore stay in pendingDirty_ for a later step. setJobDirty must
    // come before the translation, which reads what it stored.
    Dirty first;
    first.scene = true;
    setJobDirty(std::move(first), t);
    lastStepTime_ = t;
    translateChangesOnMainThread();

    // Zero is the moment the session was constructed, so the latency of the first picture includes
    // the setup and the initial translation.
    resetLatency("start", 0, 0);
    latency_.translatedMs = nowMs();
    latency_.translationMs = translationMs_;

    std::string suffix;
    // A failed translation does not fail the session: the user gets the text, the method still
    // returns true, and a later change can bring a new attempt.
    if (!translationOk_) {
        postMessage(context_, 2, L"ActiveShade: " + translationError_ + L" (ActiveShade waits for a change)");
        suffix = ", failed: " + toUtf8(translationError_);
    }
    logSessionLine(formatString("initial translation %.1f ms (%zu instances, %zu meshes)%s", translationMs_,
                                liveScene_.instances.size(), liveScene_.meshes.size(), suffix.c_str()));
    return true;
}

void QuorinInteractiveSession::TerminateSession() {
    terminating_ = true;
    const bool viewportNow = viewportActiveShadeRunning();
    traceFormat(
        "interactive Terminate begin (viewport at start %d, now %d; last PRE_RENDER %lld ms ago, last "
        "concurrency query %lld ms ago)",
        int(viewportAtStart_), int(viewportNow), msAgo(lastPreRenderMs()), msAgo(lastConcurrencyQueryMs()));
    if (isVfbIpr_) {
        vfb::onIprSessionEnded(this);
    } else {
        noteActiveShadeTermination(viewportAtStart_ || viewportNow);
        activeShadeEnded();
    }
    // Whatever is thrown here is traced and goes no further, so the host gets a normal return and
    // the end lines are still written.
    try {
        if (timeCallbackRegistered_) {
            if (Interface* core = GetCOREInterface()) core->UnRegisterTimeChangeCallback(this);
            timeCallbackRegistered_ = false;
        }
        stopMonitoring();
        recordTrace("interactive Terminate: monitoring stopped");
        InteractiveServer& server = interactiveServer();
        const double lockStart = nowMs();
        // Up to 2 s for the lock and up to 2 s for the stop request, so the host may be held here
        // for about 4 s.
        if (server.tryLockFor(2000)) {
            const double locked = nowMs();
            // Asked under the lock. With id 0 there is nothing to stop, which is also what the
            // fallback server answers.
            if (server.jobId() != 0) {
                std::string error;
                if (!server.stopInteractive(2000, error)) logSessionLine("end of the interactive job: " + error);
            }
            logSessionLine(formatString("terminate: connection lock %.1f ms, end of the interactive job %.1f ms",
                                        locked - lockStart, nowMs() - locked));
            server.unlock();
        } else {
            logSessionLine("terminate: the connection stayed busy for 2 s (the job ends with the next request)");
        }
        recordTrace("interactive Terminate: job ended");
    } catch (const std::exception& e) {
        recordTrace(std::string("interactive Terminate: exception ") + e.what());
    } catch (...) {
        recordTrace("interactive Terminate: unknown exception");
    }
    logSessionLine(isVfbIpr_ ? "VFB IPR session end" : "ActiveShade session end");
    recordTrace("interactive Terminate end");
}

void QuorinInteractiveSession::NotifyCameraChanged() {
    markDirty("camera", [](Dirty& d) { d.view = true; });
}

void QuorinInteractiveSession::NotifySceneNodesChanged() {
    markDirty("scene", [](Dirty& d) { d.scene = true; });
}

void QuorinInteractiveSession::requestViewUpdate(const char* reason) {
    // A std::string must not be built from a null pointer, so a missing reason becomes empty text.
    markDirty(reason ? reason : "", [](Dirty& d) { d.view = true; });
}

void QuorinInteractiveSession::TimeChanged(TimeValue) {
    // Only counts and wakes; no Dirty is marked here, and the new time reaches the session as the
    // argument of UpdateSession.
    ++timeChangeCount_;
    wake();
}

void QuorinInteractiveSession::NotificationCallback_NotifyEvent(const MaxSDK::NotificationAPI::IGenericEvent& event,
                                                                void*) {
    const int type = int(event.GetNotifierType());
    const size_t bits = event.GetEventType();
    const NotificationNote note = classifyNotification(type, bits);
    if (note.kind == NoteKind::Ignore) return;
    INode* node = nullptr;
    // Only these two notifier types are asked for a node; the cast gives null when the event
    // carries none. The handle is then 0, so the code below tests node before using it.
    if (type == 1 || type == 3) {
        if (const auto* nodeEvent = dynamic_cast<const MaxSDK::NotificationAPI::INodeEvent*>(&event))
            node = nodeEvent->GetNode();
    }
    const uint32_t handle = node ? uint32_t(node->GetHandle()) : 0;
    // Drops the handle at once, or the deleted node would still count as monitored. Type 1 belongs
    // to the light set, type 3 to the geometry set.
    if (note.nodeDeleted && node) (type == 1 ? monitoredLightNodes_ : monitoredGeometryNodes_).erase(handle);

    switch (note.kind) {
    case NoteKind::Lights: markDirty(note.reason, [](Dirty& d) { d.lights = true; }); break;
    case NoteKind::Move: {
        // With a live scene the transform is read right now, before markDirty takes the mutex, and
        // stored under its instance id. Three moves of one node before the next step thus leave a
        // single entry with the last transform. Without a live scene, or when no instance is found
        // for the handle, only the handle is noted and the node is translated later.
        if (liveScenePresent_ && node) {
            Interface* core = GetCOREInterface();
            const auto moved = collectInstances(core ? core->GetTime() : 0, translationState_.instanceIds, {handle});
            if (!moved.empty()) {
                markDirty(note.reason, [&](Dirty& d) { d.movedInstances[moved.front().first] = moved.front().second; });
                break;
            }
        }
        if (node) markDirty(note.reason, [&](Dirty& d) { d.movedNodes.insert(handle); });
        break;
    }
    case NoteKind::Geometry:
        // A geometry note is recorded by handle, so one without a node marks nothing; repeated
        // notes for one node collapse in the set.
        if (node) markDirty(note.reason, [&](Dirty& d) { d.geometryNodes.insert(handle); });
        break;
    case NoteKind::Settings: markDirty(note.reason, [](Dirty& d) { d.view = true; }); break;
    // Every kind not listed above counts as a change of the whole scene, the broadest mark.
    default: markDirty(note.reason, [](Dirty& d) { d.scene = true; }); break;
    }
}

}  // namespace quorin::max::ipr
