/*
 * Checks how a dome texture becomes a grid of cells with an alias table over them. Luminance comes
 * from a callback per texel, so the tests need no image, and they follow it through the size cap,
 * the averaging into cells, the spread to neighbours and the handling of black or non-finite
 * texels.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "render/pt/dome_table.h"

namespace quorin {
namespace {

TEST(DomeTable, Sizes) {
    struct Case {
        uint32_t w, h, W, H;
    } cases[] = {{1, 1, 1, 1}, {4096, 2048, 2048, 1024}, {100, 50, 100, 50}, {3000, 10, 2048, 10}};
    // Each axis is capped on its own, so 3000 x 10 becomes 2048 x 10 and the aspect ratio is not
    // kept.
    for (const Case& c : cases) {
        const DomeTableSize s = domeTableSize(c.w, c.h);
        EXPECT_EQ(s.width, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.H) << c.w << "x" << c.h;
    }
}

TEST(DomeTable, OneTexelDome) {
    const DomeTable t = buildDomeTable(1, 1, [](uint32_t, uint32_t) { return 2.0; });
    EXPECT_EQ(t.size.width, 1u);
    EXPECT_EQ(t.size.height, 1u);
    ASSERT_EQ(t.alias.size(), 1u);
    EXPECT_DOUBLE_EQ(t.meanLuminance, 2.0);
}

TEST(DomeTable, CellsAverageTwoByTwoTexels) {
    // The table is capped at 2048 x 1024 cells, so a 4096 x 2048 texture has 2 x 2 texels a cell.
    const uint32_t w = 4096, h = 2048;
    const DomeTable t = buildDomeTable(w, h, [](uint32_t x, uint32_t y) {
        return (x % 2 == 0 && y % 2 == 0) ? 4.0 : 0.0;  // one bright texel per 2 x 2 block
    });
    EXPECT_EQ(t.size.width, 2048u);
    EXPECT_EQ(t.size.height, 1024u);
    ASSERT_EQ(t.alias.size(), 2048u * 1024u);
    EXPECT_NEAR(t.meanLuminance, 1.0, 1e-9);  // every cell's mean is 1
}

TEST(DomeTable, BrightSpotRaisesItsNeighbours) {
    const uint32_t w = 8, h = 4;
    // At this size a cell is one texel, so a positive pdf beside the spot can come only from the
    // spread to neighbouring cells.
    const DomeTable t = buildDomeTable(w, h, [](uint32_t x, uint32_t y) { return (x == 0 && y == 1) ? 10.0 : 0.0; });
    ASSERT_EQ(t.alias.size(), 32u);
    auto pdf = [&](uint32_t row, uint32_t col) { return std::bit_cast<float>(t.alias[row * w + col].pdf); };
    EXPECT_GT(pdf(1, 0), 0.0f);
    EXPECT_GT(pdf(0, 7), 0.0f);  // columns wrap around
    EXPECT_GT(pdf(2, 1), 0.0f);
    EXPECT_EQ(pdf(3, 0), 0.0f);  // two rows away
    EXPECT_EQ(pdf(1, 3), 0.0f);
}

TEST(DomeTable, BlackDomeHasNoTable) {
    const DomeTable t = buildDomeTable(4, 2, [](uint32_t, uint32_t) { return 0.0; });
    // The empty table is what tells a black dome apart, since the size is still filled in.
    EXPECT_TRUE(t.alias.empty());
    EXPECT_EQ(t.meanLuminance, 0.0);
    EXPECT_EQ(t.size.width, 4u);
}

TEST(DomeTable, NonFiniteTexelsCountAsBlack) {
    const DomeTable t = buildDomeTable(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? NAN : 1.0; });
    ASSERT_EQ(t.alias.size(), 2u);
    EXPECT_TRUE(std::isfinite(t.meanLuminance));
    // The NaN texel still counts in the average: (0 + 1) / 2, not 1.
    EXPECT_NEAR(t.meanLuminance, 0.5, 1e-9);
}

}  // namespace
}  // namespace quorin
