/*
 * Measures the error of an image against a reference, summarises an image's luminance, and
 * resamples by nearest pixel. A comparison rejects unequal sizes and then a non-finite reference
 * before it sums clamped per-channel differences, whereas the statistics skip bad pixels and carry
 * on. The functions share no state; they index pixels as four floats each, row after row, so the
 * array must hold width x height x 4 values.
 */
#include "render/image/metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorin {

namespace {

// Clamp to [0, limit] with NaN passing through unchanged.
double clampSample(double v, double limit) {
    // Both comparisons are false for NaN, so it reaches the last return; with a finite limit,
    // +infinity becomes limit and -infinity becomes 0.
    if (v > limit) return limit;
    if (v < 0) return 0;
    return v;
}

bool referenceIsFinite(const ImageF& reference) {
    const size_t count = size_t(reference.width) * reference.height;
    for (size_t i = 0; i < count; ++i) {
        const float* p = &reference.pixels[i * 4];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    }
    return true;
}

}  // namespace

ImageMetrics compareImages(const ImageF& test, const ImageF& reference, float clampValue) {
    ImageMetrics metrics;
    if (test.width != reference.width || test.height != reference.height) {
        metrics.comparable = false;
        return metrics;
    }
    if (!referenceIsFinite(reference)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return ImageMetrics{nan, nan, nan, false};
    }
    const double limit = clampValue;
    const size_t count = size_t(test.width) * test.height;
    double sum = 0;
    double relSum = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            double t = clampSample(test.pixels[i * 4 + c], limit);
            const double r = clampSample(reference.pixels[i * 4 + c], limit);
            if (!std::isfinite(t)) t = limit;  // a broken test pixel counts as the largest error
            const double d2 = (t - r) * (t - r);
            sum += d2;
            // The 0.01 keeps the quotient finite for a black reference: a difference of 0.1 adds 1
            // at r = 0 but only about 0.0099 at r = 1.
            relSum += d2 / (r * r + 0.01);
        }
    }
    const double n = 3.0 * double(count);
    metrics.mse = count ? sum / n : 0;
    metrics.relMse = count ? relSum / n : 0;
    // The peak is taken as 1.0 whatever the clamp limit, so an mse of 0.01 gives 20 dB. A zero
    // mse, also the result for an empty image, would divide by zero and reports 999 instead.
    metrics.psnr = metrics.mse > 0 ? 10.0 * std::log10(1.0 / metrics.mse) : 999.0;
    return metrics;
}

ImageStats imageStats(const ImageF& image) {
    ImageStats stats;
    stats.pixels = uint64_t(image.width) * image.height;
    double sum = 0;
    uint64_t finite = 0;
    for (uint64_t i = 0; i < stats.pixels; ++i) {
        const float* p = &image.pixels[i * 4];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            ++stats.nonFinite;
            continue;
        }
        if (p[0] != 0 || p[1] != 0 || p[2] != 0) ++stats.nonBlack;
        const double lum = 0.2126 * double(p[0]) + 0.7152 * double(p[1]) + 0.0722 * double(p[2]);
        stats.minLum = std::min(stats.minLum, lum);
        stats.maxLum = std::max(stats.maxLum, lum);
        sum += lum;
        ++finite;
    }
    // With no finite pixel the mean is 0, while minLum and maxLum keep their starting values of
    // 1e30 and -1e30.
    stats.meanLum = finite ? sum / double(finite) : 0;
    return stats;
}

ImageF resizeNearest(const ImageF& image, uint32_t width, uint32_t height) {
    ImageF out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 4);
    if (image.width == 0 || image.height == 0) return out;
    for (uint32_t y = 0; y < height; ++y) {
        // The product is formed in 64 bits so large sides cannot overflow it. Shrinking 4 rows to
        // 2 picks rows 0 and 2; growing 2 to 4 picks 0, 0, 1, 1.
        const uint64_t sy = std::min<uint64_t>(uint64_t(y) * image.height / height, image.height - 1);
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t sx = std::min<uint64_t>(uint64_t(x) * image.width / width, image.width - 1);
            std::copy_n(&image.pixels[(sy * image.width + sx) * 4], 4, &out.pixels[(uint64_t(y) * width + x) * 4]);
        }
    }
    return out;
}

}  // namespace quorin
