#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorin {

struct Texture;

// R, G, B of one decoded texel as stored (bytes / 255 or the floats), without colour conversion.
void domeTexel(const Texture& texture, uint64_t texelIndex, float out[3]);

// Full mip chain: 1 + halvings until both sides are 1 (1000 x 10 has 10 levels).
uint32_t mipCount(uint32_t width, uint32_t height);

struct MipLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t offset = 0;  // in the staging buffer
    uint64_t bytes = 0;   // width x height x texel size
};

// Levels of a chain packed in one staging buffer, each starting on a 16-byte boundary.
std::vector<MipLevel> mipChainLayout(uint32_t width, uint32_t height, uint32_t texelBytes, uint64_t* totalBytes);

// Next level of an RGBA8 image: 2 x 2 box filter (odd sizes drop the last row or column),
// in linear light for R, G and B when srgb is set.
std::vector<uint8_t> downsampleRgba8(const std::vector<uint8_t>& texels, uint32_t width, uint32_t height, bool srgb,
                                     uint32_t* outWidth, uint32_t* outHeight);
// The same for RGBA32F, plain averages without clamping.
std::vector<float> downsampleRgba32f(const std::vector<float>& texels, uint32_t width, uint32_t height,
                                     uint32_t* outWidth, uint32_t* outHeight);

// Slots of the texture set: one per scene texture, one placeholder when there is none.
size_t textureSlotCount(size_t sceneTextures);
// Elements of the texture array binding: max(64, 2 x the texture set's slots).
uint32_t descriptorTextureSlots(size_t textureSetSlots);

// Sampler cache index for wrap bits: u mode x 3 + v mode, modes clamped to 2.
uint32_t samplerIndex(uint32_t wrapBits);
uint32_t samplerModeU(uint32_t wrapBits);
uint32_t samplerModeV(uint32_t wrapBits);
// Wrap bits of a slot: u repeat + v clamp for the dome, the texture's own for a texture,
// 0 for a placeholder beyond the scene's textures.
uint32_t slotWrapBits(size_t slot, size_t sceneTextures, uint32_t textureWrap, uint64_t domeSlot);

}  // namespace quorin
