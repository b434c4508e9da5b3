#pragma once

#include <vector>

#include "common/image/image.h"

namespace quorin {

// The diff command's block error, in the units of the renderer's noise metric: per 16 x 16
// block, the mean absolute RGB difference of the pixels, each divided by sqrt(mean reference
// value x key), where key is the reference's log-average luminance.
struct BlockError {
    double key = 1;
    std::vector<double> blocks;  // one value per block with at least one counted pixel, sorted
    double mean = 0;
    double p50 = 0, p90 = 0, p99 = 0;
};

// Both images must have the same size.
BlockError computeBlockError(const ImageF& test, const ImageF& reference);

}  // namespace quorin
