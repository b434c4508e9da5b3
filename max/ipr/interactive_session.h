#pragma once

// The plug-in's interactive render session (ActiveShade, and the frame-buffer window's IPR).
// The host initiates and terminates it on its main thread and calls UpdateSession on its
// interactive-render thread. Notifications on the main thread note what changed in a Dirty
// under the session mutex; the update step takes it, has it translated on the main thread into
// the live scene (the scene the render server holds or is about to receive), sends the
// differences as deltas into an open interactive job and presents the newest frame.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/scene/scene.h"
#include "max/core/renderer_identity.h"
#include "max/core/renderer_settings.h"
#include "max/ipr/interactive_server.h"
#include "max/ipr/pending_changes.h"
#include "max/ipr/session_dirty.h"
#include "max/translate/translation_state.h"
#include "max/vfb/ipr_controller.h"
#include "sdk/maxsdk/notification_api.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max::ipr {

// The path of one change from its notification to the screen; times in session milliseconds.
struct LatencyRecord {
    uint64_t requestId = 0;  // the request that carried it; 0 until sent
    std::string reason;
    double notifyMs = 0;
    double pickedUpMs = 0;
    double translatedMs = 0;
    double sentMs = 0;
    double translationMs = 0;  // the translation jobs' own time
};

class QuorinInteractiveSession final : public MaxSDK::RenderingAPI::IInteractiveRenderSession,
                                       public MaxSDK::RenderingAPI::ICameraContainer::IChangeNotifier,
                                       public MaxSDK::RenderingAPI::ISceneContainer::IChangeNotifier,
                                       public MaxSDK::NotificationAPI::INotificationCallback,
                                       public TimeChangeCallback,
                                       public vfb::IprSession {
public:
    // On the main thread: opens the session log.
    QuorinInteractiveSession(MaxSDK::RenderingAPI::IRenderSessionContext& context, Renderer* renderer);
    ~QuorinInteractiveSession() override;
    QuorinInteractiveSession(const QuorinInteractiveSession&) = delete;
    QuorinInteractiveSession& operator=(const QuorinInteractiveSession&) = delete;

    // IInteractiveRenderSession
    bool InitiateSession(TimeValue t) override;
    bool UpdateSession(TimeValue t, bool& done) override;
    void TerminateSession() override;
    bool IsInteractiveSessionUpToDate(TimeValue) override { return upToDate_.load(); }

    // Change notifications (main thread).
    void NotifyCameraChanged() override;
    void NotifySceneNodesChanged() override;
    void NotifySceneBoundingBoxChanged() override {}
    void NotificationCallback_NotifyEvent(const MaxSDK::NotificationAPI::IGenericEvent& event, void* userData) override;
    void TimeChanged(TimeValue t) override;

    // The IPR controller's region changed.
    void requestViewUpdate(const char* reason) override;
    // The one way a change is recorded.
    template <typename Apply>
    void markDirty(const std::string& reason, Apply apply) {
        std::lock_guard lock(mutex_);
        if (pendingDirty_.empty()) pendingDirty_.firstNotifyMs = nowMs();
        apply(pendingDirty_);
        wake();
        appendReason(pendingDirty_.reason, reason);
        upToDate_ = false;
    }

    // One update step (the host's UpdateSession runs several); false when the session gave up.
    bool updateOnce(TimeValue t, bool& done);
    // The main-thread translation of the changes handed over in jobDirty_.
    void translateChangesOnMainThread();
    // Applies transforms captured when a move was notified.
    void applyMovedInstances(const std::unordered_map<uint64_t, Transform3x4>& moved);

    // For tests and the controller: what the session holds.
    bool isVfbIpr() const { return isVfbIpr_; }
    const Scene& liveScene() const { return liveScene_; }
    const PendingChanges& pending() const { return pending_; }
    bool translationOk() const { return translationOk_; }
    bool nothingRenderable() const { return nothingRenderable_; }
    const std::wstring& translationError() const { return translationError_; }
    const std::wstring& logPath() const { return logPath_; }
    Dirty pendingDirtyCopy() {
        std::lock_guard lock(mutex_);
        return pendingDirty_;
    }
    // Takes the noted changes (as the update step does).
    Dirty takeDirty();
    void setJobDirty(Dirty dirty, TimeValue t) {
        jobDirty_ = std::move(dirty);
        translationTime_ = t;
    }
    bool stopped() const { return stopped_; }
    bool holding() const { return holding_; }
    const std::set<uint32_t>& monitoredGeometryNodes() const { return monitoredGeometryNodes_; }
    // The session time in milliseconds.
    double nowMs() const;

private:
    class TranslationJob;
    struct UpdateStep;

    void wake();
    // Waits up to `ms` for a change notification.
    void waitForWake(int ms);
    void logSessionLine(const std::string& text);
    void traceFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Translation (main thread).
    bool collectSceneChanges(TimeValue t, int depth = 0);
    void translateLightChanges(TimeValue t);
    void translateMovedNodes(TimeValue t, const std::unordered_set<uint32_t>& nodes);
    void translateCameraChange(TimeValue t);
    void startMonitoring();
    void stopMonitoring();
    void rebuildIndices();
    void noteJobStream();

    // Update loop (interactive-render thread).
    void noteTimeStep(TimeValue t, Dirty& d);
    bool takeChanges(TimeValue t, Dirty d, UpdateStep& step);
    void noteLatency(const std::string& reason, double firstNotifyMs, double stepStartMs);
    bool exchangeWithServer(InteractiveServer& server, UpdateStep& step);
    bool sendStepScene(UpdateStep& step);
    bool pumpInteractiveJob(InteractiveServer& server, UpdateStep& step);
    bool takePoll();
    bool noteServerLoss(const std::string& error);
    bool changesWaiting();
    void presentStepFrame(TimeValue t, const UpdateStep& step);
    void endStep(const UpdateStep& step, double presentStartMs);
    void noteUpToDate();
    bool sendSceneToServer(std::string& error);
    bool sendWholeScene(std::string& error);
    void handleRefusedScene(const std::string& text);
    void endInteractiveJob();
    void presentFrame(TimeValue t);
    void presentIprFrame();
    void presentEmptyFrame(TimeValue t);
    void reportLatency(double presentMs);
    void reportConvergence();
    void onInteractiveServerLine(const std::string& line, bool flagged);
    void resetLatency(const std::string& reason, double notifyMs, double pickedUpMs);

    MaxSDK::RenderingAPI::IRenderSessionContext& context_;
    Renderer* renderer_;
    const RendererSettingsSource* settingsSource_;  // the renderer's, when it is Quorin's
    ReferenceTarget* monitoredParamBlock_ = nullptr;
    RendererSettings settings_;
    TranslationState translationState_;
    Scene liveScene_;
    std::unordered_map<uint64_t, size_t> meshIndex_, instanceIndex_;
    PendingChanges pending_;
    bool needWholeLoad_ = true;
    uint64_t liveSceneId_ = 0;
    std::vector<uint8_t> lastJobStream_;
    uint32_t outputWidth_ = 0, outputHeight_ = 0;

    std::mutex mutex_;  // guards pendingDirty_ only
    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool wakeSignalled_ = false;  // an auto-reset event
    Dirty pendingDirty_;
    std::atomic<bool> upToDate_{false};
    std::atomic<bool> terminating_{false};
    std::atomic<int> timeChangeCount_{0};
    bool timeCallbackRegistered_ = false;
    std::string testFault_;
    bool viewportAtStart_ = false;
    bool isVfbIpr_ = false;
    Dirty jobDirty_;
    TimeValue translationTime_ = 0;
    bool translationOk_ = true, nothingRenderable_ = false;
    std::wstring translationError_;
    double translationMs_ = 0;
    std::set<uint32_t> monitoredGeometryNodes_, monitoredLightNodes_;
    std::set<uint64_t> monitoredMaterials_, monitoredTexmaps_;
    bool sceneMonitored_ = false, paramBlockMonitored_ = false;
    bool notifiersRegistered_ = false;
    TimeValue lastStepTime_ = 0;
    bool liveScenePresent_ = false;

    bool renderingStarted_ = false, stopped_ = false;
    int serverLossCount_ = 0, refusalCount_ = 0;
    bool holding_ = false;
    uint64_t lastWholeLoadRequest_ = 0;
    bool nothingRenderableShown_ = false, endJobRequested_ = false;

    std::vector<LatencyRecord> pendingLatency_;
    LatencyRecord latency_;
    bool latencyActive_ = false;

    ServerPoll poll_;
    std::vector<float> frame_;
    uint32_t frameWidth_ = 0, frameHeight_ = 0;
    uint64_t frameRequestId_ = 0;
    uint32_t frameSpp_ = 0, frameTargetSpp_ = 0;
    float frameNoise_ = -1.0f;
    uint32_t frameEndReason_ = 0;
    bool frameFinal_ = false;
    double frameMsSinceChange_ = 0;
    uint64_t lastPresentedRequestId_ = 0, awaitedRequestId_ = 0;
    double lastPresentMs_ = -1e9, lastStepEndMs_ = 0;
    bool frameBufferFlag_ = true;
    double presentCostMs_ = 0, frameReadMs_ = 0, processMs_ = 0, updateDisplayMs_ = 0, readToPresentMs_ = 0;

    std::chrono::steady_clock::time_point start_;
    std::FILE* sessionLog_ = nullptr;
    std::wstring logPath_;
};

}  // namespace quorin::max::ipr
