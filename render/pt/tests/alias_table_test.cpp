/*
 * Checks the alias table against hand-worked slots, the smallest inputs and a full reconstruction
 * of the weights. A slot keeps its own index with chance prob and otherwise yields alias, while
 * pdf is the normalised weight of the slot's own index.
 */
#include <gtest/gtest.h>

#include <bit>

#include "render/pt/alias_table.h"

namespace quorin {
namespace {

TEST(AliasTable, WeightsOneOneTwo) {
    // Scaled by 3 / 4 the weights are 0.75, 0.75 and 1.5. Slots 0 and 1 each fill their missing
    // 0.25 from slot 2, which is left with exactly 1.
    const auto t = buildAliasTable({1, 1, 2});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_FLOAT_EQ(t[0].prob, 0.75f);
    EXPECT_EQ(t[0].alias, 2u);
    EXPECT_FLOAT_EQ(t[1].prob, 0.75f);
    EXPECT_EQ(t[1].alias, 2u);
    EXPECT_FLOAT_EQ(t[2].prob, 1.0f);
    EXPECT_EQ(t[2].alias, 2u);
    // The pdf field holds the bits of a float, so it has to be cast back.
    EXPECT_FLOAT_EQ(std::bit_cast<float>(t[0].pdf), 0.25f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(t[1].pdf), 0.25f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(t[2].pdf), 0.5f);
    EXPECT_EQ(t[2].pad1, 0u);
}

TEST(AliasTable, SingleWeightAndEmpty) {
    const auto one = buildAliasTable({3.0});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0].prob, 1.0f);
    EXPECT_EQ(one[0].alias, 0u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(one[0].pdf), 1.0f);
    EXPECT_TRUE(buildAliasTable({}).empty());
}

// Sampling the table reproduces the weights: each slot's keep mass plus the mass aliased to it.
TEST(AliasTable, ReproducesTheDistribution) {
    const std::vector<double> w = {0.1, 5, 2.5, 1e-12, 7, 0.4, 3};
    const auto t = buildAliasTable(w);
    double sum = 0;
    for (double x : w) sum += x;
    std::vector<double> mass(w.size(), 0.0);
    for (size_t i = 0; i < t.size(); ++i) {
        mass[i] += t[i].prob / w.size();
        mass[t[i].alias] += (1.0 - t[i].prob) / w.size();
    }
    for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(mass[i], w[i] / sum, 1e-6) << i;
}

}  // namespace
}  // namespace quorin
