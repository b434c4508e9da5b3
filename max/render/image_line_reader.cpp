/*
 * Copies a span of one image row into the host's pixels, replacing values that are not finite by 0
 * and setting alpha to 1; a span outside the image is refused before anything is written.
 */
#include "max/render/image_line_reader.h"

#include <cmath>

namespace quorin::max {

namespace {
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }
}  // namespace

bool ImageLineReader::GetPixelLine(unsigned y, unsigned x, unsigned count, BMM_Color_fl* pixels) {
    // Added in 64 bits: x = 4294967295 with count = 2 would wrap to 1 in 32 bits and pass the
    // test.
    if (y >= image_.height || uint64_t(x) + count > image_.width) return false;
    const float* in = image_.pixel(x, y);
    for (unsigned i = 0; i < count; ++i, in += 3)
        pixels[i] = {finiteOrZero(in[0]), finiteOrZero(in[1]), finiteOrZero(in[2]), 1.0f};
    return true;
}

bool RgbaLineReader::GetPixelLine(unsigned y, unsigned x, unsigned count, BMM_Color_fl* pixels) {
    if (y >= height_ || uint64_t(x) + count > width_ || rgba_.size() < uint64_t(width_) * height_ * 4) return false;
    // For width 4, y 1 and x 2 the first float is at (1 * 4 + 2) * 4 = 24.
    const float* in = &rgba_[(size_t(y) * width_ + x) * 4];
    for (unsigned i = 0; i < count; ++i, in += 4)
        pixels[i] = {finiteOrZero(in[0]), finiteOrZero(in[1]), finiteOrZero(in[2]), 1.0f};
    return true;
}

}  // namespace quorin::max
