/*
 * Answers the two published functions by id through one dispatcher: the first reads the running
 * flag, the second only counts the request and leaves that flag alone, so it changes only when set
 * from outside.
 */
#include "standin/maxhost/fake_activeshade.h"

namespace quorin::maxhost {

FakeViewportActiveShade::FakeViewportActiveShade()
    : FPStaticInterface(Interface_ID(0x66c54932, 0x68956852), L"ActiveShadeViewport", 0, nullptr, FP_CORE,
                        {{kIsRunning, L"isActiveShadeRunning", 0, TYPE_BOOL, 1, {}},
                         {kToggle, L"toggleActiveShade", 0, TYPE_VOID, 1, {}}}) {}

FPStatus FakeViewportActiveShade::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) {
    switch (fid) {
    case kIsRunning: result = FPValue::Bool(running); return FPS_OK;
    case kToggle: ++toggles; return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

}  // namespace quorin::maxhost
