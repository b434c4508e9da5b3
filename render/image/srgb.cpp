/*
 * Encodes linear values with the sRGB curve, a straight segment near black and a power above: 0.5
 * becomes 188.
 */
#include <cmath>

#include "render/image/image_writers.h"

namespace quorin {

int linearToSrgb8(float x) {
    if (!(x > 0.0f)) return 0;  // also NaN
    if (x >= 1.0f) return 255;
    float v = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    v = std::fmin(std::fmax(v, 0.0f), 1.0f);
    return int(std::lroundf(v * 255.0f));
}

}  // namespace quorin
