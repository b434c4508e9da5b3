/*
 * Builds an alias table by pairing slots below the average weight with slots above it, then stores
 * each entry's normalised probability. A non-empty input needs a positive sum, because every
 * weight is divided by it.
 */
#include "render/pt/alias_table.h"

#include <bit>
#include <cstdint>

namespace quorin {

std::vector<AliasGpu> buildAliasTable(const std::vector<double>& weights) {
    const size_t n = weights.size();
    std::vector<AliasGpu> table(n, AliasGpu{});
    if (n == 0) return table;
    double sum = 0.0;
    for (double w : weights) sum += w;

    std::vector<double> scaled(n);
    std::vector<size_t> small, large;
    for (size_t i = 0; i < n; ++i) {
        // Scaled so the average is 1: weights 1 and 3 become 0.5 and 1.5.
        scaled[i] = double(n) * weights[i] / sum;
        (scaled[i] < 1.0 ? small : large).push_back(i);
    }
    while (!small.empty() && !large.empty()) {
        const size_t s = small.back();
        small.pop_back();
        const size_t l = large.back();
        large.pop_back();
        table[s].prob = float(scaled[s]);
        table[s].alias = uint32_t(l);
        // The large slot gives up what fills the small one: 1.5 + 0.5 - 1 = 1.0.
        scaled[l] = scaled[l] + scaled[s] - 1.0;
        (scaled[l] < 1.0 ? small : large).push_back(l);
    }
    for (size_t i : large) table[i] = AliasGpu{1.0f, uint32_t(i), 0, 0};
    // Rounding can strand entries here that should be about 1, so they keep their own slot.
    for (size_t i : small) table[i] = AliasGpu{1.0f, uint32_t(i), 0, 0};
    for (size_t i = 0; i < n; ++i) {
        table[i].pdf = std::bit_cast<uint32_t>(float(weights[i] / sum));
        table[i].pad1 = 0;
    }
    return table;
}

}  // namespace quorin
