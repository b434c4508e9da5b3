#pragma once

// The description of one function of the plug-in's script interfaces (QuorinInfo, QuorinVFB,
// QuorinDevices): none of them has a description string or redraws the viewports.

#include <utility>
#include <vector>

#include "sdk/maxsdk/function_publishing.h"

namespace quorin::max {

inline FPFunctionDef scriptFunction(FunctionID id, const wchar_t* name, ParamType2 result,
                                    std::vector<FPParamDef> params = {}) {
    return {id, name, 0, result, FP_NO_REDRAW, std::move(params)};
}

}  // namespace quorin::max
