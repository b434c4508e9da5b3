/*
 * Measures how far a test image is from a reference in 16 x 16 blocks and reduces the block errors
 * to a mean and three percentiles. The reference alone supplies the key and decides which pixels
 * are too dark to count. Pixels are read as four floats, of which the fourth is ignored.
 */
#include "cli/block_error.h"

#include <algorithm>
#include <cmath>

namespace quorin {

namespace {

constexpr uint32_t kBlock = 16;

double logAverageLuminance(const ImageF& image) {
    double sum = 0;
    size_t count = 0;
    const size_t pixels = size_t(image.width) * image.height;
    for (size_t i = 0; i < pixels; ++i) {
        const float* p = &image.pixels[i * 4];
        const double y = 0.2126 * std::max(p[0], 0.0f) + 0.7152 * std::max(p[1], 0.0f) + 0.0722 * std::max(p[2], 0.0f);
        // The logarithm of zero is minus infinity and would ruin the average, so near-black pixels
        // are left out. If none remain, the key is 1, which keeps later divisions by it valid.
        if (y > 1e-6) {
            sum += std::log(y);
            ++count;
        }
    }
    return count ? std::exp(sum / double(count)) : 1.0;
}

double percentile(const std::vector<double>& sorted, double p) {
    const size_t n = sorted.size();
    // Nearest rank: 5 values at p = 0.9 give floor(0.9 * 4 + 0.5) = 4, the last one. The list must
    // be sorted and not empty, since n - 1 wraps at zero.
    const size_t index = std::min(size_t(std::floor(p * double(n - 1) + 0.5)), n - 1);
    return sorted[index];
}

}  // namespace

BlockError computeBlockError(const ImageF& test, const ImageF& reference) {
    BlockError result;
    result.key = logAverageLuminance(reference);
    const uint32_t width = reference.width, height = reference.height;
    for (uint32_t by = 0; by < height; by += kBlock) {
        for (uint32_t bx = 0; bx < width; bx += kBlock) {
            double sum = 0;
            size_t counted = 0;
            // The minimum clips blocks at the right and bottom edges: a width of 40 gives columns
            // of 16, 16 and 8 pixels.
            for (uint32_t y = by; y < std::min(by + kBlock, height); ++y) {
                for (uint32_t x = bx; x < std::min(bx + kBlock, width); ++x) {
                    const size_t i = (size_t(y) * width + x) * 4;
                    const float* t = &test.pixels[i];
                    const float* r = &reference.pixels[i];
                    // Three-channel sums in single precision, the rest in double.
                    const float refSum = std::max(r[0], 0.0f) + std::max(r[1], 0.0f) + std::max(r[2], 0.0f);
                    const double m = double(refSum) / 3.0;
                    // The lower bound on m keeps the square root below away from zero.
                    if (m <= 1e-6 || !std::isfinite(t[0] + t[1] + t[2])) continue;
                    const float diffSum = std::fabs(t[0] - r[0]) + std::fabs(t[1] - r[1]) + std::fabs(t[2] - r[2]);
                    // With key 0.25, a reference mean of 1 and a mean difference of 0.1, the pixel
                    // adds 0.1 / sqrt(0.25) = 0.2.
                    sum += (double(diffSum) / 3.0) / std::sqrt(m * result.key);
                    ++counted;
                }
            }
            // A block without counted pixels adds no entry, so an index in the list does not tell
            // a block's position.
            if (counted) result.blocks.push_back(sum / double(counted));
        }
    }
    if (result.blocks.empty()) return result;
    std::sort(result.blocks.begin(), result.blocks.end());
    double total = 0;
    for (double v : result.blocks) total += v;
    result.mean = total / double(result.blocks.size());
    result.p50 = percentile(result.blocks, 0.5);
    result.p90 = percentile(result.blocks, 0.9);
    result.p99 = percentile(result.blocks, 0.99);
    return result;
}

}  // namespace quorin
