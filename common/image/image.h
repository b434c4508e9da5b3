#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

// Float RGBA raster, 4 floats a pixel (R, G, B, A), row 0 at the top. The currency of renders,
// image readers, writers and metrics.
struct ImageF {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> pixels;
};

// At least one pixel, and exactly 4 floats for each: what a writer can turn into a valid file.
inline bool isWellFormed(const ImageF& image) {
    return image.width > 0 && image.height > 0 && image.pixels.size() == size_t(image.width) * image.height * 4;
}

// What readImage decoded: exactly one of rgba8 / rgba32f holds width x height x 4 samples.
struct LoadedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    bool isFloat = false;
    std::vector<uint8_t> rgba8;
    std::vector<float> rgba32f;
    std::string decoder;  // "PFM", "PNM", "RGBE", "EXR" or the platform decoder's name
};

}  // namespace quorin
