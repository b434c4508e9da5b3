#pragma once

#include "max/core/renderer_param_ids.h"
#include "sdk/maxsdk/param_block.h"

namespace quorin::max {

// Built when the module loads; bound to the renderer's descriptor.
extern ParamBlockDesc2 rendererParamBlockDesc;

}  // namespace quorin::max
