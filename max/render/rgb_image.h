#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorin::max {

// The plug-in's float image: width x height RGB triples, rows top to bottom.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> rgb;

    float* pixel(uint32_t x, uint32_t y) { return &rgb[(size_t(y) * width + x) * 3]; }
    const float* pixel(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

}  // namespace quorin::max
