// QuorinVFBTestFeed: through it the stand-in test host plays the part of a render session
// (frames and states from any thread, final renders held and released). It is built only into
// the test module (build/tests/quorin_test.dlr: the plug-in's code and this feed), never into the
// module that ships; quorin_maxhost attaches it after LibInitialize and detaches it before
// LibShutdown through the two entry points at the end.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "max/core/test_hooks.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/reentry_probe.h"
#include "max/vfb/vfb_frame.h"
#include "max/vfb/vfb_state.h"
#include "sdk/maxsdk/function_publishing.h"

namespace quorin::max::vfb {

namespace {

FPFunctionDef function(FunctionID id, const wchar_t* name, ParamType2 result, std::vector<FPParamDef> params = {}) {
    return {id, name, 0, result, FP_NO_REDRAW, std::move(params)};
}

enum FeedFunction : FunctionID { kSubmitFrame = 0, kSetState = 1, kHoldFinalRender = 2 };

class QuorinVfbTestFeed final : public FPStaticInterface {
public:
    QuorinVfbTestFeed()
        : FPStaticInterface(Interface_ID(0x6f1c2a5f, 0x3d8b9e2f), L"QuorinVFBTestFeed", 0, nullptr, FP_CORE,
                            {
                                function(kSubmitFrame, L"submitFrame", TYPE_VOID,
                                         {{L"pixels", TYPE_INTPTR},
                                          {L"width", TYPE_INT},
                                          {L"height", TYPE_INT},
                                          {L"samples", TYPE_INT},
                                          {L"targetSamples", TYPE_INT},
                                          {L"noise", TYPE_FLOAT},
                                          {L"noiseThreshold", TYPE_FLOAT},
                                          {L"stopReason", TYPE_INT},
                                          {L"converged", TYPE_BOOL},
                                          {L"elapsedMs", TYPE_DOUBLE},
                                          {L"ipr", TYPE_BOOL},
                                          {L"region", TYPE_BOOL},
                                          {L"x0", TYPE_INT},
                                          {L"y0", TYPE_INT},
                                          {L"x1", TYPE_INT},
                                          {L"y1", TYPE_INT}}),
                                function(kSetState, L"setState", TYPE_VOID,
                                         {{L"state", TYPE_INT}, {L"message", TYPE_TSTR_BV}}),
                                function(kHoldFinalRender, L"holdFinalRender", TYPE_VOID, {{L"hold", TYPE_BOOL}}),
                            }) {
        // The state is made first, so it is still there when this goes with the final renders
        // it holds.
        vfbState();
    }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams* p) override {
        const auto param = [&](int i) -> const FPValue& { return p->Param(i); };
        const auto count = [&](int i) { return uint32_t(std::max(param(i).i, 0)); };
        switch (fid) {
        case kSubmitFrame: {
            VfbFrameInfo info;
            info.samples = count(3);
            info.targetSamples = count(4);
            info.noise = param(5).f;
            info.noiseThreshold = param(6).f;
            info.stopReason = count(7);
            info.converged = param(8).b != FALSE;
            info.elapsedMs = param(9).d;
            info.iprFrame = param(10).b != FALSE;
            info.regionActive = param(11).b != FALSE;
            info.regionX0 = count(12);
            info.regionY0 = count(13);
            info.regionX1 = count(14);
            info.regionY1 = count(15);
            submitVfbFrame(reinterpret_cast<const float*>(param(0).ptr), count(1), count(2), info);
            if (!info.iprFrame && probeAtNextFrame_.exchange(false)) runReentryProbe();
            break;
        }
        case kSetState: setVfbState(param(0).i, param(1).s); break;
        case kHoldFinalRender: {
            const bool hold = param(0).b != FALSE;
            {
                std::lock_guard lock(mutex_);
                if (hold) scopes_.push_back(std::make_unique<FinalRenderScope>());
                else if (!scopes_.empty()) scopes_.pop_back();
            }
            // A final render takes the re-entry arm as it starts and probes at its first frame.
            if (hold && takeReentryTestArm()) probeAtNextFrame_ = true;
            break;
        }
        default: return FPS_NO_SUCH_FUNCTION;
        }
        return FPS_OK;
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<FinalRenderScope>> scopes_;
    std::atomic<bool> probeAtNextFrame_{false};
};

std::unique_ptr<QuorinVfbTestFeed> g_feed;

}  // namespace

}  // namespace quorin::max::vfb

// Publishes the feed (main thread, after LibInitialize).
extern "C" void QuorinTestAttach() {
    using namespace quorin::max::vfb;
    if (!g_feed) g_feed = std::make_unique<QuorinVfbTestFeed>();
}

// Withdraws it with the final renders it holds (main thread, before LibShutdown).
extern "C" void QuorinTestDetach() { quorin::max::vfb::g_feed.reset(); }
