/*
 * Checks the CPU conversion of whole images against the conversion of single pixels. A small scene
 * supplies a texture record with an OCIO processor. The chunked walk must then give the same
 * colours as the record's own apply, and leave alpha alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/colour/colour_context.h"
#include "render/colour/ocio_support.h"
#include "render/colour/tests/test_configs.h"

namespace quorin {
namespace {

// Goes through the full scene setup, so the record is the one a real texture would get. No matrix
// fits log_space, which is why a processor is expected.
TextureColour logSpaceRecord() {
    Scene scene;
    scene.colour.ocioConfig = testing::configPath("studio.ocio");
    scene.colour.renderingSpaceName = "lin_rec709";
    Texture t;
    t.id = 1;
    t.colourSpaceName = "log_space";
    scene.textures = {t};
    return setupColour(scene, "").textures.at(0);
}

TEST(TexelConversion, ChunkedImageEqualsPerPixel) {
    const TextureColour record = logSpaceRecord();
    ASSERT_TRUE(record.processor);

    const uint64_t pixels = kTexelChunkPixels * 2 + 37;  // two whole chunks and a short one
    std::vector<float> image(pixels * 4);
    for (uint64_t i = 0; i < pixels; ++i) {
        // Red runs from -1 to just under 3, so values outside 0 to 1 are covered. The period 1013
        // doesn't divide the chunk size, so a chunk read from the wrong offset would show.
        image[i * 4 + 0] = static_cast<float>(i % 1013) / 1013.0f * 4.0f - 1.0f;
        image[i * 4 + 1] = static_cast<float>(i % 769) / 769.0f;
        image[i * 4 + 2] = static_cast<float>(i % 97) * 0.05f;
        image[i * 4 + 3] = static_cast<float>(i % 5) * 0.25f;
    }
    const std::vector<float> original = image;
    applyProcessorToTexels(record, image.data(), pixels);

    for (uint64_t i = 0; i < pixels; ++i) {
        float expected[3];
        record.apply(&original[i * 4], expected);
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(image[i * 4 + c], expected[c], 1e-6f) << "pixel " << i;
        // Alpha must be bit-identical, so it is compared without a tolerance.
        ASSERT_EQ(image[i * 4 + 3], original[i * 4 + 3]) << "alpha of pixel " << i;
    }
}

TEST(TexelConversion, WithoutProcessorNothingChanges) {
    // Code 1 sets srgbDecode, yet the texels stay as they are: without a processor the curve is
    // left to the shader.
    TextureColour record = builtinTextureColour(1, 1);
    std::vector<float> image = {0.5f, 0.25f, 1.0f, 0.5f};
    applyProcessorToTexels(record, image.data(), 1);
    EXPECT_EQ(image, (std::vector<float>{0.5f, 0.25f, 1.0f, 0.5f}));

    const TextureColour withProcessor = logSpaceRecord();
    applyProcessorToTexels(withProcessor, nullptr, 0);  // an empty image is fine
}

}  // namespace
}  // namespace quorin
