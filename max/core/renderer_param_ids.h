#pragma once

#include "sdk/maxsdk/param_block.h"

namespace quorin::max {

// The renderer's parameter block: block 0, reference 0 of the renderer, saved with the scene.
inline constexpr BlockID kRendererParamBlockId = 0;

enum RendererParamId : ParamID {
    kParamSpp = 0,
    kParamMaxDepth = 1,
    kParamIndirectClamp = 2,
    kParamCliPath = 3,
    kParamCliExtraArgs = 4,
    kParamCaptureQsn = 5,
    kParamServerPath = 6,
    kParamUseCli = 7,
    kParamRenderDevice = 8,
    kParamNoiseThreshold = 9,
    kParamTimeLimit = 10,
    kParamUseVfb = 11,
};

}  // namespace quorin::max
