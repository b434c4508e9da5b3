/*
 * Checks the CPU side of texture upload with small sizes worked out by hand: mip counts, staging
 * offsets, the box filter for bytes and floats, slot counts and wrap bits. No test creates a GPU
 * device or shares state with another, so they run in whatever order.
 */
#include <gtest/gtest.h>

#include "render/pt/texture_mips.h"

namespace quorin {
namespace {

TEST(TextureMips, Counts) {
    // 32768 takes 15 halvings to reach 1, plus the top level: 16. 5 x 3 goes to 2 x 1, then 1 x 1.
    struct Case {
        uint32_t w, h, mips;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {1000, 10, 10}, {32768, 32768, 16}, {5, 3, 3}};
    for (const Case& c : cases) EXPECT_EQ(mipCount(c.w, c.h), c.mips) << c.w << "x" << c.h;
}

TEST(TextureMips, StagingLayoutAlignsLevels) {
    uint64_t total = 0;
    const auto l = mipChainLayout(5, 3, 4, &total);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].bytes, 60u);
    EXPECT_EQ(l[1].offset, 64u);  // 60 rounded up to 16
    EXPECT_EQ(l[1].width, 2u);
    EXPECT_EQ(l[1].height, 1u);
    EXPECT_EQ(l[2].offset, 80u);
    EXPECT_EQ(total, 96u);
}

// The 2 x 1 level reads columns 0 to 3 and rows 0 to 1, so column 4 and row 2 drop out.
TEST(TextureMips, OddSizeDropsLastRowAndColumn) {
    std::vector<uint8_t> src(5 * 3 * 4, 0);
    // Last column and last row are bright; a correct 2 x 1 level never sees them.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            if (x == 4 || y == 2)
                for (int c = 0; c < 4; ++c) src[(y * 5 + x) * 4 + c] = 255;
    uint32_t w = 0, h = 0;
    const auto dst = downsampleRgba8(src, 5, 3, false, &w, &h);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    for (uint8_t v : dst) EXPECT_EQ(v, 0);
}

TEST(TextureMips, SrgbAveragesInLinearLight) {
    // Texels 0, 255, 0, 255 in a 2 x 2 block.
    std::vector<uint8_t> src = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255};
    const auto srgb = downsampleRgba8(src, 2, 2, true, nullptr, nullptr);
    // The linear mean is 0.5, which the sRGB curve encodes as about 0.7354; times 255 that is
    // 187.5 and rounds to 188.
    EXPECT_EQ(srgb[0], 188);
    EXPECT_EQ(srgb[3], 128);  // alpha is linear
    const auto unorm = downsampleRgba8(src, 2, 2, false, nullptr, nullptr);
    EXPECT_EQ(unorm[0], 128);
}

TEST(TextureMips, SideOfOneRepeatsItsTexel) {
    std::vector<float> src = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 1
    uint32_t w = 0, h = 0;
    const auto dst = downsampleRgba32f(src, 2, 1, &w, &h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    // The single row is read twice: (1 + 5 + 1 + 5) / 4 = 3.
    EXPECT_FLOAT_EQ(dst[0], 3);
    EXPECT_FLOAT_EQ(dst[3], 6);
    // Float levels are not clamped.
    std::vector<float> hdr = {100, -1, 0, 1, 100, -1, 0, 1};
    EXPECT_FLOAT_EQ(downsampleRgba32f(hdr, 1, 2, nullptr, nullptr)[0], 100);
    EXPECT_FLOAT_EQ(downsampleRgba32f(hdr, 1, 2, nullptr, nullptr)[1], -1);
}

TEST(TextureSlots, Counts) {
    EXPECT_EQ(textureSlotCount(0), 1u);
    EXPECT_EQ(textureSlotCount(10), 10u);
    EXPECT_EQ(descriptorTextureSlots(1), 64u);
    EXPECT_EQ(descriptorTextureSlots(10), 64u);
    // The floor of 64 holds up to 32 slots; 40 slots double to 80.
    EXPECT_EQ(descriptorTextureSlots(40), 80u);
}

TEST(TextureSlots, SamplerModes) {
    EXPECT_EQ(samplerIndex(0), 0u);
    EXPECT_EQ(samplerModeU(3), 2u);  // 3 clamps to mirrored repeat
    EXPECT_EQ(samplerModeV(12), 2u);
    EXPECT_EQ(samplerModeU(6), 2u);
    EXPECT_EQ(samplerModeV(6), 1u);
    // 6 is binary 0110: u mode 2, v mode 1, so 2 x 3 + 1 = 7.
    EXPECT_EQ(samplerIndex(6), 7u);
    EXPECT_EQ(samplerIndex(15), 8u);
    // The dome samples u repeat, v clamp whatever its own wrap says.
    EXPECT_EQ(slotWrapBits(2, 3, 10, 2), 4u);
    EXPECT_EQ(slotWrapBits(1, 3, 10, 2), 10u);
    // With no scene textures slot 0 is a placeholder, and ~0 matches no slot.
    EXPECT_EQ(slotWrapBits(0, 0, 10, ~0ull), 0u);
}

}  // namespace
}  // namespace quorin
