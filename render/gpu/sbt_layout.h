#pragma once

#include <cstdint>

#include "common/align.h"

namespace quorin {

// Shader binding table of the three groups (ray generation, miss, hit), each handle at the
// start of its own base-aligned region.
struct SbtLayout {
    uint64_t stride = 0;       // handle size rounded up to the handle alignment
    uint64_t region = 0;       // stride rounded up to the group base alignment
    uint64_t bufferBytes = 0;  // 3 regions + one base alignment of slack
};

inline SbtLayout sbtLayout(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment) {
    SbtLayout l;
    l.stride = roundUpToMultiple(handleSize, handleAlignment);
    l.region = roundUpToMultiple(l.stride, baseAlignment);
    l.bufferBytes = 3 * l.region + baseAlignment;
    return l;
}

}  // namespace quorin
