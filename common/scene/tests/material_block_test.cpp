/*
 * Checks how a Material maps to its block of 60 floats, in both directions, and what
 * upgradeLegacyMaterial resets. The expected positions are written as plain word numbers, so a
 * field that moves within the block fails here. Most tests look at a material through packWords,
 * which makes the packing itself part of what they check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/scene/material_block.h"

namespace quorin {
namespace {

// The array starts uninitialised, so packMaterialBlock has to write all 60 words, the fieldless
// word 31 included.
std::array<float, 60> packWords(const Material& m) {
    std::array<float, 60> words;
    packMaterialBlock(m, words.data());
    return words;
}

TEST(MaterialBlock, DefaultMaterialWords) {
    auto w = packWords(Material{});
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], 0.8f);
    EXPECT_EQ(w[10], 0.3f);
    EXPECT_EQ(w[11], 1.5f);
    EXPECT_EQ(w[24], 1.6f);
    EXPECT_EQ(w[31], 0.0f);
    EXPECT_EQ(w[37], 20.0f);
    EXPECT_EQ(w[43], 0.8f);
    EXPECT_EQ(w[49], 0.25f);
    EXPECT_EQ(w[58], 1.4f);
    EXPECT_EQ(w[59], 0.0f);
}

TEST(MaterialBlock, GreyFallback) {
    Material m = makeDefaultMaterial();
    EXPECT_EQ(m.name, "quorin_default_grey");
    EXPECT_EQ(m.id, 0u);
    EXPECT_TRUE(m.bindings.empty());
    // The fallback departs from a default Material in its base colour (0.18 for 0.8) and word 10
    // (0.5 for 0.3); words 37 and 58 keep the default values.
    auto w = packWords(m);
    EXPECT_EQ(w[1], 0.18f);
    EXPECT_EQ(w[2], 0.18f);
    EXPECT_EQ(w[3], 0.18f);
    EXPECT_EQ(w[10], 0.5f);
    EXPECT_EQ(w[31], 0.0f);
    EXPECT_EQ(w[37], 20.0f);
    EXPECT_EQ(w[58], 1.4f);
}

TEST(MaterialBlock, EveryFieldRoundTrips) {
    // Distinct values in every word reach a distinct field and come back in the same place.
    std::array<float, 60> in;
    // Word i holds 100 + i, so an expected 111 points to word 11. Whole numbers this small are
    // exact in a float, which permits plain equality.
    for (uint32_t i = 0; i < 60; ++i) in[i] = 100.0f + float(i);
    Material m;
    unpackMaterialBlock(m, in.data(), 60);
    EXPECT_EQ(m.base_weight, 100.0f);
    EXPECT_EQ(m.base_color[2], 103.0f);
    EXPECT_EQ(m.specular_ior, 111.0f);
    EXPECT_EQ(m.geometry_thin_walled, 130.0f);
    EXPECT_EQ(m.coat_darkening, 132.0f);
    EXPECT_EQ(m.reserved58, 158.0f);
    EXPECT_EQ(m.round_edges_radius, 159.0f);
    auto out = packWords(m);
    for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(out[i], i == 31 ? 0.0f : in[i]) << "word " << i;
}

TEST(MaterialBlock, ShortBlocksKeepLaterValues) {
    std::array<float, 60> in;
    in.fill(7.0f);
    Material m;
    // Twelve words end at index 11, so specular_ior is the last field filled. coat_ior staying at
    // 1.6 shows that later fields keep their values and are not zeroed.
    unpackMaterialBlock(m, in.data(), 12);
    EXPECT_EQ(m.base_weight, 7.0f);
    EXPECT_EQ(m.specular_ior, 7.0f);
    EXPECT_EQ(m.reserved12, 0.0f);
    EXPECT_EQ(m.transmission_weight, 0.0f);
    EXPECT_EQ(m.coat_ior, 1.6f);
    EXPECT_EQ(m.round_edges_radius, 0.0f);

    Material untouched;
    unpackMaterialBlock(untouched, in.data(), 0);
    EXPECT_EQ(packWords(untouched), packWords(Material{}));
}

TEST(MaterialBlock, Word31IsIgnoredAndWrittenAsZero) {
    auto words = packWords(Material{});
    // A nonzero input shows that the word is dropped on reading, not copied through.
    words[31] = 5.0f;
    Material m;
    unpackMaterialBlock(m, words.data(), 60);
    EXPECT_EQ(packWords(m)[31], 0.0f);
    // Both the gap at 31 and the first index past the end give null, so callers must test the
    // pointer before using it.
    EXPECT_EQ(materialWord(m, 31), nullptr);
    EXPECT_EQ(materialWord(m, 60), nullptr);
}

TEST(MaterialBlock, LegacyUpgrade) {
    struct Case {
        float metalness;
        float specWeight;
        float baseWeight;
    };
    // Specular weight becomes 0 for metalness of zero or below and 1 otherwise. The NaN row
    // expects 1, so turning a "<= 0" test into its "> 0" opposite would change the result. Base
    // weight rises to 1 only in the fully metallic row.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f},  {0.5f, 1.0f, 0.25f},  // base weight unchanged
        {0.0f, 0.0f, 0.25f}, {-1.0f, 0.0f, 0.25f}, {NAN, 1.0f, 0.25f},
    };
    for (const Case& c : cases) {
        Material m;
        // The starting values differ from the results expected after a reset, so a field the
        // upgrade forgot would show. Roughness is set to 0.42 for the opposite reason: it has to
        // survive.
        m.base_weight = 0.25f;
        m.base_metalness = c.metalness;
        m.specular_weight = 0.7f;
        m.specular_color = {0.1f, 0.2f, 0.3f};
        m.transmission_weight = m.coat_weight = m.emission_luminance = 0.9f;
        m.geometry_opacity = 0.5f;
        m.geometry_thin_walled = 1.0f;
        m.specular_roughness = 0.42f;
        m.bindings.push_back({1, 0, 9});
        upgradeLegacyMaterial(m);
        EXPECT_EQ(m.specular_weight, c.specWeight) << c.metalness;
        EXPECT_EQ(m.base_weight, c.baseWeight) << c.metalness;
        EXPECT_EQ(m.specular_color, (Rgb{1, 1, 1}));
        EXPECT_EQ(m.transmission_weight, 0.0f);
        EXPECT_EQ(m.coat_weight, 0.0f);
        EXPECT_EQ(m.emission_luminance, 0.0f);
        EXPECT_EQ(m.geometry_opacity, 1.0f);
        EXPECT_EQ(m.geometry_thin_walled, 0.0f);
        EXPECT_EQ(m.specular_roughness, 0.42f);
        EXPECT_TRUE(m.bindings.empty());
    }
}

}  // namespace
}  // namespace quorin
