// QuorinVFB: the script interface through which scripts (the macro scripts, the toolbar, tests)
// drive and read the frame-buffer window.
#include <algorithm>
#include <vector>

#include "max/core/script_function.h"
#include "max/core/test_hooks.h"
#include "max/ui/quorin_actions.h"
#include "max/vfb/colour_state.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/reentry_probe.h"
#include "max/vfb/vfb_save.h"
#include "max/vfb/vfb_state.h"
#include "max/vfb/vfb_window.h"
#include "sdk/maxsdk/function_publishing.h"

namespace quorin::max {

namespace {

// Shared by setRegion and meanRGB. It must be defined above g_quorinVfb: that object's constructor
// reads it during static initialisation, which follows the order of definition within a file.
const std::vector<FPParamDef> kRectangle = {{L"x0", TYPE_INT}, {L"y0", TYPE_INT}, {L"x1", TYPE_INT}, {L"y1", TYPE_INT}};

// Each number ties a table entry in the constructor to a case in _dispatch_fn, so a new function
// needs an unused number, an entry and a case. An id with an entry but no case answers
// FPS_NO_SUCH_FUNCTION.
enum VfbFunction : FunctionID {
    kOpen = 0,
    kClose = 1,
    kIsOpen = 2,
    kStartIpr = 3,
    kStopIpr = 4,
    kIprRunning = 5,
    kRender = 6,
    kState = 7,
    kSpp = 8,
    kNoise = 9,
    kStopReason = 10,
    kElapsed = 11,
    kFrames = 12,
    kSetExposure = 13,
    kGetExposure = 14,
    kSnapshot = 15,
    kHistoryCount = 16,
    kSetCompare = 17,
    kSetWipe = 18,
    kSetRegion = 19,
    kClearRegion = 20,
    kSaveImage = 21,
    kSaveDisplay = 22,
    kMeanRgb = 23,
    kShowToolbar = 24,
    kHwnd = 25,
    kDisplayInfo = 26,
    kPaintLag = 27,
    kLastError = 28,
    kFinalRunning = 29,
    kRefusedDuringFinal = 30,
    kArmReentryTest = 31,
    kReentryReport = 32,
};

// Forwards script calls to the window and IPR functions and keeps nothing between calls except the
// last error text.
class QuorinVfbFP final : public FPStaticInterface {
public:
    // The parameter types given here decide which FPValue member the dispatch reads: i for
    // TYPE_INT, f for TYPE_FLOAT, s for TYPE_TSTR_BV and b for TYPE_BOOL. Change a type together
    // with its case.
    QuorinVfbFP()
        : FPStaticInterface(Interface_ID(0x6f1c2a4b, 0x3d8b9e18), L"QuorinVFB", 0, nullptr, FP_CORE,
                            {
                                scriptFunction(kOpen, L"open", TYPE_VOID),
                                scriptFunction(kClose, L"close", TYPE_VOID),
                                scriptFunction(kIsOpen, L"isOpen", TYPE_BOOL),
                                scriptFunction(kStartIpr, L"startIPR", TYPE_BOOL),
                                scriptFunction(kStopIpr, L"stopIPR", TYPE_VOID),
                                scriptFunction(kIprRunning, L"iprRunning", TYPE_BOOL),
                                scriptFunction(kRender, L"render", TYPE_VOID),
                                scriptFunction(kState, L"state", TYPE_TSTR_BV),
                                scriptFunction(kSpp, L"spp", TYPE_INT),
                                scriptFunction(kNoise, L"noise", TYPE_FLOAT),
                                scriptFunction(kStopReason, L"stopReason", TYPE_INT),
                                scriptFunction(kElapsed, L"elapsed", TYPE_FLOAT),
                                scriptFunction(kFrames, L"frames", TYPE_INT),
                                scriptFunction(kSetExposure, L"setExposure", TYPE_VOID, {{L"ev", TYPE_FLOAT}}),
                                scriptFunction(kGetExposure, L"getExposure", TYPE_FLOAT),
                                scriptFunction(kSnapshot, L"snapshot", TYPE_INT, {{L"label", TYPE_TSTR_BV}}),
                                scriptFunction(kHistoryCount, L"historyCount", TYPE_INT),
                                scriptFunction(kSetCompare, L"setCompare", TYPE_BOOL, {{L"index", TYPE_INT}}),
                                scriptFunction(kSetWipe, L"setWipe", TYPE_VOID, {{L"fraction", TYPE_FLOAT}}),
                                scriptFunction(kSetRegion, L"setRegion", TYPE_VOID, kRectangle),
                                scriptFunction(kClearRegion, L"clearRegion", TYPE_VOID),
                                scriptFunction(kSaveImage, L"saveImage", TYPE_BOOL, {{L"path", TYPE_TSTR_BV}}),
                                scriptFunction(kSaveDisplay, L"saveDisplay", TYPE_BOOL, {{L"path", TYPE_TSTR_BV}}),
                                scriptFunction(kMeanRgb, L"meanRGB", TYPE_POINT3_BV, kRectangle),
                                scriptFunction(kShowToolbar, L"showToolbar", TYPE_BOOL),
                                scriptFunction(kHwnd, L"hwnd", TYPE_HWND),
                                scriptFunction(kDisplayInfo, L"displayInfo", TYPE_TSTR_BV),
                                scriptFunction(kPaintLag, L"paintLag", TYPE_POINT3_BV, {{L"reset", TYPE_BOOL}}),
                                scriptFunction(kLastError, L"lastError", TYPE_TSTR_BV),
                                scriptFunction(kFinalRunning, L"finalRunning", TYPE_BOOL),
                                scriptFunction(kRefusedDuringFinal, L"refusedDuringFinal", TYPE_INT),
                                scriptFunction(kArmReentryTest, L"armReentryTest", TYPE_VOID),
                                scriptFunction(kReentryReport, L"reentryReport", TYPE_TSTR_BV),
                            }) {}

protected:
    // FPS_OK only says that the id was known. Whether the operation itself worked is told by the
    // function's own result or by lastError, and the TYPE_VOID functions leave result untouched.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override {
        // Dereferences p only when it is called, so functions without parameters never touch p.
        const auto param = [&](int i) -> const FPValue& { return p->Param(i); };
        // Script integers are signed and the region's are not: -5 becomes 0 here instead of
        // wrapping to 4294967291.
        const auto nonNegative = [&](int i) { return uint32_t(std::max(param(i).i, 0)); };
        switch (fid) {
        case kOpen: vfb::openVfb(); break;
        case kClose: vfb::closeVfb(); break;
        case kIsOpen: result = FPValue::Bool(vfb::isVfbOpen()); break;
        case kStartIpr:
            // startIpr writes the text only when it refuses, so without this a successful start
            // would leave an older failure in lastError.
            lastError_.clear();
            result = FPValue::Bool(vfb::startIpr(lastError_));
            break;
        case kStopIpr: vfb::stopIpr(L"Stop IPR"); break;
        case kIprRunning: result = FPValue::Bool(vfb::iprRunning()); break;
        case kRender:
            lastError_.clear();
            // The boolean answer is dropped because render is published as TYPE_VOID; a script
            // recognises a refusal by a non-empty lastError.
            vfb::renderFinalFromVfb(&lastError_);
            break;
        case kState: result = FPValue::String(vfb::vfbStateText()); break;
        case kSpp: result = FPValue::Int(int(vfb::vfbSpp())); break;
        case kNoise: result = FPValue::Float(vfb::vfbNoise()); break;
        case kStopReason: result = FPValue::Int(int(vfb::vfbStopReason())); break;
        // Milliseconds become seconds with their fraction: 2500 gives 2.5.
        case kElapsed: result = FPValue::Float(float(vfb::vfbElapsedMs() / 1000.0)); break;
        case kFrames: result = FPValue::Int(int(vfb::vfbFrameCount())); break;
        case kSetExposure: vfb::setVfbExposure(param(0).f); break;
        case kGetExposure: result = FPValue::Float(vfb::vfbExposure()); break;
        case kSnapshot: result = FPValue::Int(int(vfb::takeVfbSnapshot(param(0).s))); break;
        case kHistoryCount: result = FPValue::Int(int(vfb::vfbSnapshotCount())); break;
        // Scripts count from 1, so index 1 is passed on as 0, and index 0 as -1.
        case kSetCompare: result = FPValue::Bool(vfb::setVfbCompare(param(0).i - 1)); break;
        case kSetWipe: vfb::setVfbWipe(param(0).f); break;
        // Clamping can leave an empty rectangle, which setIprRegion takes as no region: (-10, -10,
        // 0, 0) arrives as four zeros and clears it.
        case kSetRegion: vfb::setIprRegion(nonNegative(0), nonNegative(1), nonNegative(2), nonNegative(3)); break;
        case kClearRegion: vfb::setIprRegion(0, 0, 0, 0); break;
        case kSaveImage:
            lastError_.clear();
            result = FPValue::Bool(vfb::saveVfbImage(param(0).s, lastError_));
            break;
        // Leaves lastError_ alone, so only the boolean tells how this call went.
        case kSaveDisplay: result = FPValue::Bool(vfb::saveVfbDisplay(&param(0).s)); break;
        case kMeanRgb: {
            const auto mean = vfb::vfbMeanRgb(param(0).i, param(1).i, param(2).i, param(3).i);
            // Without a mean the answer is (-1, -1, -1), so a script must test for that before
            // using the numbers as a colour.
            result = FPValue::Point(mean ? Point3(float((*mean)[0]), float((*mean)[1]), float((*mean)[2]))
                                         : Point3(-1, -1, -1));
            break;
        }
        case kShowToolbar: result = FPValue::Bool(showQuorinToolbar()); break;
        case kHwnd: result = FPValue::Window(vfb::vfbWindow()); break;
        case kDisplayInfo: result = FPValue::String(vfb::vfbDisplayInfo()); break;
        case kPaintLag: {
            // Comparing with FALSE makes any non-zero BOOL ask for the reset.
            const vfb::PaintLag lag = vfb::vfbPaintLag(param(0).b != FALSE);
            // The point is used as a plain triple: x is the mean and y the largest lag in
            // milliseconds, z the number of samples.
            result = FPValue::Point(Point3(float(lag.meanMs), float(lag.largestMs), float(lag.count)));
            break;
        }
        case kLastError: result = FPValue::String(lastError_); break;
        case kFinalRunning: result = FPValue::Bool(vfb::finalRunning()); break;
        case kRefusedDuringFinal: result = FPValue::Int(int(vfb::refusedDuringFinalCount())); break;
        case kArmReentryTest: armReentryTest(); break;
        case kReentryReport: result = FPValue::String(vfb::reentryReport()); break;
        default: return FPS_NO_SUCH_FUNCTION;
        }
        return FPS_OK;
    }

private:
    // Set by startIPR, render and saveImage, each of which clears it first. Reading it through
    // lastError does not clear it, so a script may ask more than once.
    std::wstring lastError_;
};

// Nothing else here refers to this object: its construction at load hands the description to the
// base class, and calls then arrive through _dispatch_fn.
QuorinVfbFP g_quorinVfb;

}  // namespace

}  // namespace quorin::max
