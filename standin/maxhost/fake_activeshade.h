#pragma once

// The host's viewport ActiveShade interface as the stand-in offers it: whether an ActiveShade
// runs in a viewport (what it was told) and the requests to toggle it (recorded; the toggle
// itself starts nothing, the test or script decides what follows).

#include <atomic>

#include "sdk/maxsdk/function_publishing.h"

namespace quorin::maxhost {

class FakeViewportActiveShade final : public FPStaticInterface {
public:
    static constexpr FunctionID kIsRunning = 1;
    static constexpr FunctionID kToggle = 2;

    FakeViewportActiveShade();

    std::atomic<bool> running{false};
    std::atomic<int> toggles{0};

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

}  // namespace quorin::maxhost
