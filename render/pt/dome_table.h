#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "render/shaders/pt_records.h"

namespace quorin {

// The dome's importance table: W x H cells over the texture, row 0 at the zenith.
struct DomeTableSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
DomeTableSize domeTableSize(uint32_t textureWidth, uint32_t textureHeight);

struct DomeTable {
    DomeTableSize size;
    std::vector<AliasGpu> alias;  // empty for a black dome
    double meanLuminance = 0.0;   // sin-weighted mean over the cells
};

// luminanceAt(x, y): luminance of texel (x, y) in the rendering space. A black dome logs a
// warning and leaves the alias table empty.
DomeTable buildDomeTable(uint32_t textureWidth, uint32_t textureHeight,
                         const std::function<double(uint32_t x, uint32_t y)>& luminanceAt);

}  // namespace quorin
