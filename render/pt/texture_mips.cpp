/*
 * Does the size arithmetic and CPU filtering behind texture upload, with no GPU calls. mipCount
 * fixes the number of levels, mipChainLayout places them in one buffer, and the two downsample
 * functions make each next level through the shared downsampleBox. All of them halve a side as
 * max(side / 2, 1), and that rule has to stay the same everywhere, or the filtered data no longer
 * fits its place in the layout. The remaining functions turn wrap bits and slot numbers into
 * sampler and array indices.
 */
#include "render/pt/texture_mips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/align.h"
#include "common/scene/scene.h"

namespace quorin {

void domeTexel(const Texture& t, uint64_t i, float out[3]) {
    if (t.pixelFormat == kPixelFormatRgba8) {
        for (int c = 0; c < 3; ++c) out[c] = t.pixels[i * 4 + c] / 255.0f;
    } else {
        // Every format other than RGBA8 is read as four floats, 16 bytes a texel. The index is not
        // checked, so the caller keeps it below width x height.
        std::memcpy(out, t.pixels.data() + i * 16, 3 * sizeof(float));
    }
}

uint32_t mipCount(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while (w > 1 || h > 1) {
        // The shorter side stays at 1 while the longer one keeps halving: 10 x 1 gives 5 x 1, 2 x
        // 1, 1 x 1.
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        ++n;
    }
    return n;
}

std::vector<MipLevel> mipChainLayout(uint32_t w, uint32_t h, uint32_t texelBytes, uint64_t* totalBytes) {
    std::vector<MipLevel> levels;
    const uint32_t n = mipCount(w, h);
    uint64_t offset = 0;
    for (uint32_t k = 0; k < n; ++k) {
        MipLevel l{w, h, offset, uint64_t(w) * h * texelBytes};
        levels.push_back(l);
        // Vulkan wants copy offsets that are multiples of the texel size; 16 serves both 4-byte
        // and 16-byte texels. The total includes the padding after the last level.
        offset += roundUpToMultiple(l.bytes, 16);
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    if (totalBytes) *totalBytes = offset;
    return levels;
}

namespace {

float srgbCurveDecode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float srgbCurveEncode(float v) { return v < 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

// Built once on first use; 256 entries cover each possible byte, which spares a pow per sample.
const std::array<float, 256>& srgbTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = srgbCurveDecode(float(i) / 255.0f);
        return t;
    }();
    return table;
}

// The next level of an RGBA image: each texel averages its 2x2 footprint (rows and columns
// clamped at the edge for odd and one-texel sizes) with average(channel, four source values).
template <typename T, typename Average>
std::vector<T> downsampleBox(const std::vector<T>& src, uint32_t w, uint32_t h, uint32_t* outW, uint32_t* outH,
                             Average average) {
    const uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
    std::vector<T> dst(size_t(nw) * nh * 4);
    for (uint32_t y = 0; y < nh; ++y) {
        // Both sides must be at least 1, or h - 1 wraps around. The clamp takes effect only for a
        // side of one, where both indices become 0; with h = 5 the highest row read is 3.
        const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        for (uint32_t x = 0; x < nw; ++x) {
            const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            const size_t s[4] = {(size_t(y0) * w + x0) * 4, (size_t(y0) * w + x1) * 4, (size_t(y1) * w + x0) * 4,
                                 (size_t(y1) * w + x1) * 4};
            for (int c = 0; c < 4; ++c) {
                dst[(size_t(y) * nw + x) * 4 + c] =
                    average(c, src[s[0] + c], src[s[1] + c], src[s[2] + c], src[s[3] + c]);
            }
        }
    }
    if (outW) *outW = nw;
    if (outH) *outH = nh;
    return dst;
}

}  // namespace

std::vector<uint8_t> downsampleRgba8(const std::vector<uint8_t>& src, uint32_t w, uint32_t h, bool srgb, uint32_t* outW,
                                     uint32_t* outH) {
    const auto& table = srgbTable();
    return downsampleBox(src, w, h, outW, outH, [&](int c, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
        float v;
        if (srgb && c < 3) {
            float lin = (table[p0] + table[p1] + table[p2] + table[p3]) * 0.25f;
            // Encoded again because the level is stored as sRGB bytes, like its source.
            v = srgbCurveEncode(std::clamp(lin, 0.0f, 1.0f));
        } else {
            v = (p0 + p1 + p2 + p3) / 255.0f * 0.25f;
        }
        return uint8_t(std::lroundf(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    });
}

std::vector<float> downsampleRgba32f(const std::vector<float>& src, uint32_t w, uint32_t h, uint32_t* outW,
                                     uint32_t* outH) {
    return downsampleBox(src, w, h, outW, outH,
                         [](int, float p0, float p1, float p2, float p3) { return (p0 + p1 + p2 + p3) * 0.25f; });
}

size_t textureSlotCount(size_t sceneTextures) { return std::max<size_t>(sceneTextures, 1); }

// 32 slots or fewer give 64; above that the array has twice the slots in use.
uint32_t descriptorTextureSlots(size_t textureSetSlots) { return uint32_t(std::max<size_t>(64, 2 * textureSetSlots)); }

uint32_t samplerModeU(uint32_t bits) { return std::min(bits & 3u, 2u); }
uint32_t samplerModeV(uint32_t bits) { return std::min((bits >> 2) & 3u, 2u); }
uint32_t samplerIndex(uint32_t bits) { return samplerModeU(bits) * 3 + samplerModeV(bits); }

uint32_t slotWrapBits(size_t slot, size_t sceneTextures, uint32_t textureWrap, uint64_t domeSlot) {
    // 4 means u mode 0 and v mode 1. The dome is tested first because its slot can also be a scene
    // texture.
    if (slot == domeSlot) return 4;
    if (slot < sceneTextures) return textureWrap;
    return 0;
}

}  // namespace quorin
