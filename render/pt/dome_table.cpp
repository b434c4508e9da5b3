/*
 * Turns a dome texture into a table for picking bright directions. Texels are averaged into a
 * capped grid, each cell is weighted by its neighbourhood maximum and the sine of its polar angle,
 * and buildAliasTable converts the weights. The mean luminance comes from the cell averages, not
 * from the widened weights.
 */
#include "render/pt/dome_table.h"

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "render/pt/alias_table.h"

namespace quorin {

// Height is at least 1 but width may be 0, which is why buildDomeTable tests the grid width and
// the original h.
DomeTableSize domeTableSize(uint32_t w, uint32_t h) { return {std::min(w, 2048u), std::max(1u, std::min(h, 1024u))}; }

DomeTable buildDomeTable(uint32_t w, uint32_t h, const std::function<double(uint32_t, uint32_t)>& luminanceAt) {
    DomeTable out;
    out.size = domeTableSize(w, h);
    const uint32_t W = out.size.width, H = out.size.height;
    if (W == 0 || h == 0) return out;
    const size_t cells = size_t(W) * H;
    std::vector<double> sum(cells, 0.0);
    std::vector<uint32_t> count(cells, 0);
    for (uint32_t y = 0; y < h; ++y) {
        // Maps the texel centre to a grid row: with h 2048 and H 1024, y = 3 gives 1.75, so row 1.
        const uint32_t row = std::min(H - 1, uint32_t((y + 0.5) / h * H));
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t col = std::min(W - 1, uint32_t((x + 0.5) / w * W));
            const size_t c = size_t(row) * W + col;
            sum[c] += std::max(luminanceAt(x, y), 0.0);
            count[c] += 1;
        }
    }

    const double pi = double(3.1415927410125732f);
    std::vector<double> L(cells), sinTheta(H);
    double weightedSum = 0.0, sinSum = 0.0;
    for (uint32_t i = 0; i < H; ++i) {
        // Rows near the poles cover less solid angle, so they count for less.
        sinTheta[i] = std::sin((i + 0.5) / H * pi);
        for (uint32_t j = 0; j < W; ++j) {
            const size_t c = size_t(i) * W + j;
            double v;
            if (count[c] > 0) {
                v = sum[c] / count[c];
            } else {
                // A cell that received no texel takes the one under its own centre.
                const uint32_t ty = std::min(h - 1, uint32_t((i + 0.5) / H * h));
                const uint32_t tx = std::min(w - 1, uint32_t((j + 0.5) / W * w));
                v = std::max(0.0, luminanceAt(tx, ty));
            }
            // One infinite or NaN cell would otherwise spoil both sums and the weights.
            if (!std::isfinite(v)) v = 0.0;
            L[c] = v;
            weightedSum += v * sinTheta[i];
            sinSum += sinTheta[i];
        }
    }

    // A cell's weight is the brightest of its neighbours, so small bright spots (a sun) are
    // never missed by a cell that straddles them.
    std::vector<double> weights(cells);
    double total = 0.0;
    for (uint32_t i = 0; i < H; ++i) {
        for (uint32_t j = 0; j < W; ++j) {
            double m = 0.0;
            for (int di = -1; di <= 1; ++di) {
                // Rows stop at the poles, while columns wrap because the dome is closed
                // horizontally.
                const uint32_t r = uint32_t(std::clamp<int64_t>(int64_t(i) + di, 0, H - 1));
                for (int dj = -1; dj <= 1; ++dj) {
                    // Adding W keeps the value non-negative: with W = 8, the left neighbour of
                    // column 0 is 7.
                    const uint32_t c = uint32_t((int64_t(j) + dj + W) % W);
                    m = std::max(m, L[size_t(r) * W + c]);
                }
            }
            weights[size_t(i) * W + j] = sinTheta[i] * m;
            total += weights[size_t(i) * W + j];
        }
    }
    // buildAliasTable divides by the weight sum, so it is called only when that is positive.
    if (total > 0.0) {
        out.alias = buildAliasTable(weights);
        out.meanLuminance = weightedSum / sinSum;
    } else {
        log("warning: the dome texture is black: no environment light");
    }
    return out;
}

}  // namespace quorin
