#pragma once

#include <cstdint>

#include "common/image/image.h"

namespace quorin {

// Error of a test image against a reference (R, G, B; alpha ignored).
struct ImageMetrics {
    double mse = 0;
    double relMse = 0;
    double psnr = 0;
    // False when the sizes differ (all values 0) or the reference holds a non-finite R, G or B
    // (all values NaN): such a pair has no meaningful error, least of all a perfect one.
    bool comparable = true;
};

// Luminance statistics; non-finite pixels are counted and left out of the luminances.
struct ImageStats {
    double meanLum = 0;
    double minLum = 1e30;
    double maxLum = -1e30;
    uint64_t nonFinite = 0;
    uint64_t nonBlack = 0;
    uint64_t pixels = 0;
};

ImageMetrics compareImages(const ImageF& test, const ImageF& reference, float clampValue);
ImageStats imageStats(const ImageF& image);
ImageF resizeNearest(const ImageF& image, uint32_t width, uint32_t height);

}  // namespace quorin
