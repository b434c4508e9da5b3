/*
 * Uploads the scene's textures to Vulkan images and keeps the descriptors and shader records that
 * go with them. uploadTextures checks the device, the sizes and the memory budget first, then
 * calls uploadSlot for each slot, which writes a mip chain to a staging buffer, creates the image,
 * copies the levels and fills imageInfos. dev_ is set at the start of the upload; sampler() and
 * release() depend on it, so the VkContext must outlive the set. A set that already holds textures
 * needs release() before another upload, because the slot arrays are overwritten without
 * destroying their handles.
 */
#include "render/pt/texture_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "render/gpu/vk_objects.h"
#include "render/gpu/vk_result.h"
#include "render/pt/texture_mips.h"

namespace quorin {
namespace {

// The sRGB curve on R, G and B; alpha stays linear.
void decodeSrgbTexels(std::vector<float>& texels) {
    // The size must be a multiple of 4. Negative values take the linear branch, so pow never gets
    // a negative base; values above 1 follow the curve unclamped.
    for (size_t i = 0; i < texels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            const float v = texels[i + c];
            texels[i + c] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        }
    }
}

// Returned by reference to a static, so uploadSlot can bind either this or an entry of
// colour.textures without a copy.
const TextureColour& defaultTextureColour() {
    static const TextureColour colour;
    return colour;
}

// The one test for a usable texture: the size check, the budget and uploadSlot all rely on it, so
// they agree on which slots fall back to the white texel.
bool hasPixels(const Texture& t) { return t.pixelFormat != kPixelFormatNone && !t.pixels.empty(); }

// Refuses textures that the device cannot hold or whose pixel array does not match their size,
// before any GPU object exists.
void checkTextureSizes(const VkContext& d, const std::vector<Texture>& textures) {
    const uint32_t maxSide = d.properties.limits.maxImageDimension2D;
    for (const Texture& t : textures) {
        if (!hasPixels(t)) continue;
        if (t.width == 0 || t.height == 0 || t.width > maxSide || t.height > maxSide) {
            throwError(format("texture %llu '%s': %ux%u texels, but %s takes 1 to %u a side", (unsigned long long)t.id,
                              t.name.c_str(), t.width, t.height, d.gpu.name.c_str(), maxSide));
        }
        // Widened before multiplying, since 32768 x 32768 x 16 is 2^34 and overflows 32 bits. The
        // match must be exact: the mip writers read the whole top level by its computed size and
        // do not look at pixels.size().
        const uint64_t expected = uint64_t(t.width) * t.height * pixelFormatBytes(t.pixelFormat);
        if (t.pixels.size() != expected) {
            throwError(
                format("texture %llu '%s': %zu pixel bytes for %ux%u texels of format %u "
                       "(%llu expected)",
                       (unsigned long long)t.id, t.name.c_str(), t.pixels.size(), t.width, t.height, t.pixelFormat,
                       (unsigned long long)expected));
        }
    }
}

// The engine samples every texture as RGBA32F with linear filtering where it needs floats.
void checkLinearFiltering(const VkContext& d) {
    // Vulkan leaves linear filtering of this format optional, so it has to be queried. The check
    // runs even when the scene has only 8-bit textures.
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(d.gpu.phys, VK_FORMAT_R32G32B32A32_SFLOAT, &fp);
    if (!(fp.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)) {
        throwError("textures: RGBA32F linear filtering is not supported on " + d.gpu.name);
    }
}

// The device memory the textures take with their mip chains (a third more than the top level).
uint64_t textureBudget(const std::vector<Texture>& textures, const ColourContext& colour) {
    uint64_t budget = 0;
    for (size_t i = 0; i < textures.size(); ++i) {
        const Texture& t = textures[i];
        if (!hasPixels(t)) continue;
        // An 8-bit texture with a colour processor is stored as RGBA32F, so it counts 16 bytes a
        // texel. This has to follow the format choice in uploadSlot.
        const bool cpuConverted = i < colour.textures.size() && colour.textures[i].processor;
        const uint64_t texel = (t.pixelFormat == kPixelFormatRgba32f || cpuConverted) ? 16 : 4;
        // Each level has a quarter of the texels above it, and 1 + 1/4 + 1/16 + ... approaches
        // 4/3. A 1024 x 1024 RGBA8 texture counts 5,592,405 bytes.
        budget += uint64_t(t.width) * t.height * texel * 4 / 3;
    }
    return budget;
}

// The uv mapping and the colour matrix the shader applies to the texture's samples.
void writeSlotRecord(TexGpu& r, const Texture& t, const TextureColour& tc) {
    const auto& uv = t.uvTransform;
    // The fourth lane carries integer bits, not a number: uvSet 1 is stored as the bit pattern
    // 0x00000001, not as 1.0f. The shader has to reinterpret it, and arithmetic on it here would
    // destroy it.
    r.r0 = {uv[0], uv[1], uv[2], std::bit_cast<float>(std::min(t.uvSet, 3u))};
    r.r1 = {uv[3], uv[4], uv[5], std::bit_cast<float>(tc.matrixKind)};
    r.m0 = {tc.matrix[0], tc.matrix[1], tc.matrix[2], 0};
    r.m1 = {tc.matrix[3], tc.matrix[4], tc.matrix[5], 0};
    r.m2 = {tc.matrix[6], tc.matrix[7], tc.matrix[8], 0};
}

VkBufferImageCopy levelRegion(const std::vector<MipLevel>& levels, uint32_t level) {
    // Row length and image height stay 0, which tells Vulkan that the rows are tightly packed, as
    // the mip writers leave them.
    VkBufferImageCopy c{};
    c.bufferOffset = levels[level].offset;
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    c.imageExtent = {levels[level].width, levels[level].height, 1};
    return c;
}

// The float chain: the texels converted to linear (by the colour processor or the sRGB curve)
// once at the top level, then each level averaged from the one above.
std::vector<VkBufferImageCopy> writeFloatMips(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                              bool floatSource, const TextureColour& tc,
                                              const std::vector<MipLevel>& levels, uint8_t* dst) {
    // `levels` must come from mipChainLayout with the same size and 16 bytes a texel, and dst must
    // hold its total.
    std::vector<float> level(size_t(width) * height * 4);
    if (floatSource) {
        std::memcpy(level.data(), pixels.data(), level.size() * sizeof(float));
    } else {
        for (size_t k = 0; k < level.size(); ++k) level[k] = pixels[k] * (1.0f / 255.0f);
    }
    // The processor replaces the sRGB curve and the two are never both applied. Conversion comes
    // before any averaging, so the lower levels are means of linear values.
    if (tc.processor) {
        applyProcessorToTexels(tc, level.data(), uint64_t(width) * height);
    } else if (tc.srgbDecode) {
        decodeSrgbTexels(level);
    }
    std::vector<VkBufferImageCopy> regions;
    const uint32_t mips = uint32_t(levels.size());
    uint32_t w = width, h = height;
    for (uint32_t k = 0; k < mips; ++k) {
        // level.size() x 4 equals levels[k].bytes because the filter and the layout halve alike. A
        // 4 x 4 image writes 256 bytes at 0, 64 at 256 and 16 at 320.
        std::memcpy(dst + levels[k].offset, level.data(), levels[k].bytes);
        regions.push_back(levelRegion(levels, k));
        // w and h go in by value and come back as the new size. The result is a new vector, so
        // assigning it over its own source is fine.
        if (k + 1 < mips) level = downsampleRgba32f(level, w, h, &w, &h);
    }
    return regions;
}

// The 8-bit chain: the top level as it came, each level below averaged from the one above.
std::vector<VkBufferImageCopy> writeRgba8Mips(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                              bool srgbDecode, const std::vector<MipLevel>& levels, uint8_t* dst) {
    std::vector<VkBufferImageCopy> regions;
    std::memcpy(dst, pixels.data(), levels[0].bytes);
    regions.push_back(levelRegion(levels, 0));
    std::vector<uint8_t> level;
    // Starts at the caller's pixels, which avoids copying the top level, and points to `level`
    // from then on.
    const std::vector<uint8_t>* prev = &pixels;
    uint32_t w = width, h = height;
    for (uint32_t k = 1; k < uint32_t(levels.size()); ++k) {
        // srgbDecode must agree with the image format chosen in uploadSlot: the bytes stay
        // sRGB-encoded and the GPU decodes them when it samples.
        level = downsampleRgba8(*prev, w, h, srgbDecode, &w, &h);
        prev = &level;
        std::memcpy(dst + levels[k].offset, level.data(), levels[k].bytes);
        regions.push_back(levelRegion(levels, k));
    }
    return regions;
}

// The sampled image of `img`'s format and size with `mips` levels, its memory (counted in
// `gpuBytes` once allocated) and its view; the image's memory size.
VkDeviceSize createSampledImage(VkContext& d, GpuImage& img, uint32_t mips, uint64_t& gpuBytes) {
    // img.format, width and height must be set beforehand. Each handle goes straight into img,
    // which belongs to the set's images, so if a later step throws, release() still finds what was
    // created.
    VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = img.format;
    ici.extent = {img.width, img.height, 1};
    ici.mipLevels = mips;
    ici.arrayLayers = 1;
    ici.samples = VK_SAMPLE_COUNT_1_BIT;
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    ici.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    ici.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    QUORIN_VK_CHECK(vkCreateImage(d.device, &ici, nullptr, &img.image));
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(d.device, img.image, &req);
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The driver's size, which can exceed the sum of the levels through alignment and tiling; this
    // is the figure added to gpuBytes and logged.
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = d.findMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    QUORIN_VK_CHECK(vkAllocateMemory(d.device, &mai, nullptr, &img.memory));
    gpuBytes += req.size;
    // Every image has an allocation of its own, so offset 0 meets any alignment.
    QUORIN_VK_CHECK(vkBindImageMemory(d.device, img.image, img.memory, 0));
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = img.image;
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = img.format;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, 1};
    QUORIN_VK_CHECK(vkCreateImageView(d.device, &vci, nullptr, &img.view));
    return req.size;
}

// Copies the staged levels into the image and leaves it ready for the ray-tracing shaders;
// waits for the copy.
void copyStagedLevels(VkContext& d, VkBuffer staging, VkImage image, uint32_t mips,
                      const std::vector<VkBufferImageCopy>& regions) {
    VkCommandBuffer cmd = d.beginOneShot();
    VkImageMemoryBarrier toDst{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toDst.srcAccessMask = 0;
    toDst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // UNDEFINED lets the driver discard the old contents, which suits a new image. The barrier
    // covers all mips, so each level needs a region in `regions` or its texels stay undefined.
    toDst.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toDst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toDst.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toDst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toDst.image = image;
    toDst.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toDst);
    vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
                           regions.data());
    VkImageMemoryBarrier toRead = toDst;
    toRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toRead.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    toRead.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toRead.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Only ray-tracing shader stages are made to wait for the copy. Sampling from another stage,
    // such as compute, would need that stage added here.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, 0, 0,
                         nullptr, 0, nullptr, 1, &toRead);
    // Waiting here lets the caller free the staging buffer as soon as this returns.
    d.submitAndWait(cmd);
}

}  // namespace

// r0 and r1 are the two rows of the uv transform, u' = u and v' = v. Their fourth lanes are 0.0f,
// whose bits are all zero, so they read as uv set 0 and matrix kind 0.
TexGpu defaultTexGpu() {
    TexGpu r{};
    r.r0 = {1, 0, 0, 0};
    r.r1 = {0, 1, 0, 0};
    r.m0 = {1, 0, 0, 0};
    r.m1 = {0, 1, 0, 0};
    r.m2 = {0, 0, 1, 0};
    return r;
}

void TextureSet::uploadTextures(VkContext& d, const std::vector<Texture>& textures, const ColourContext& colour,
                                uint64_t domeIndex) {
    // Set before anything can throw, so that release() can clean up an upload that stopped
    // halfway.
    dev_ = &d;
    gpuBytes = 0;
    // At least 1, so an empty scene still gets a valid image and descriptor in slot 0.
    const size_t n = textureSlotCount(textures.size());
    images.assign(n, GpuImage{});
    imageInfos.assign(n, VkDescriptorImageInfo{});
    texInfo.assign(n, defaultTexGpu());
    loaded.assign(n, false);

    // These three checks come before the loop, so a refused scene has created no image yet.
    checkLinearFiltering(d);
    checkTextureSizes(d, textures);
    d.checkMemoryBudget(textureBudget(textures, colour), format("%zu texture(s)", textures.size()).c_str());
    for (size_t i = 0; i < n; ++i) uploadSlot(d, textures, colour, domeIndex, i);
}

// A slot without a texture of its own, or with one without pixels, holds one white texel.
void TextureSet::uploadSlot(VkContext& d, const std::vector<Texture>& textures, const ColourContext& colour,
                            uint64_t domeIndex, size_t i) {
    // Static because `pixels` below refers to it.
    static const std::vector<uint8_t> kWhite = {255, 255, 255, 255};
    const bool isTexture = i < textures.size();
    const bool real = isTexture && hasPixels(textures[i]);
    const Texture* tex = real ? &textures[i] : nullptr;
    const TextureColour& tc = (real && i < colour.textures.size()) ? colour.textures[i] : defaultTextureColour();
    loaded[i] = real;
    const uint32_t width = real ? tex->width : 1;
    const uint32_t height = real ? tex->height : 1;
    const std::vector<uint8_t>& pixels = real ? tex->pixels : kWhite;
    const bool floatSource = real && tex->pixelFormat == kPixelFormatRgba32f;
    // A texture without pixels still gets its own uv mapping, but with the default colour, since
    // tc falls back when `real` is false.
    if (isTexture) writeSlotRecord(texInfo[i], textures[i], tc);

    // Floats and processor output need RGBA32F. Plain 8-bit texels stay at 4 bytes, and the sRGB
    // format leaves decoding to the GPU. Float sources marked srgbDecode are decoded on the CPU in
    // writeFloatMips instead.
    const bool floatFormat = floatSource || tc.processor != nullptr;
    const VkFormat vkFormat = floatFormat     ? VK_FORMAT_R32G32B32A32_SFLOAT
                              : tc.srgbDecode ? VK_FORMAT_R8G8B8A8_SRGB
                                              : VK_FORMAT_R8G8B8A8_UNORM;
    const uint32_t texelBytes = floatFormat ? 16 : 4;
    uint64_t stagingBytes = 0;
    const std::vector<MipLevel> levels = mipChainLayout(width, height, texelBytes, &stagingBytes);
    const uint32_t mips = uint32_t(levels.size());
    StagingBuffer staging(d, stagingBytes);
    uint8_t* dst = static_cast<uint8_t*>(staging.buffer.mapped);
    const std::vector<VkBufferImageCopy> regions =
        floatFormat ? writeFloatMips(pixels, width, height, floatSource, tc, levels, dst)
                    : writeRgba8Mips(pixels, width, height, tc.srgbDecode, levels, dst);

    GpuImage& img = images[i];
    img.format = vkFormat;
    img.width = width;
    img.height = height;
    const VkDeviceSize imageBytes = createSampledImage(d, img, mips, gpuBytes);
    copyStagedLevels(d, staging.buffer.buffer, img.image, mips, regions);

    // isTexture guards the index: in an empty scene slot 0 has no textures[0].
    const uint32_t wrap = slotWrapBits(i, textures.size(), isTexture ? textures[i].wrap : 0, domeIndex);
    imageInfos[i] = {sampler(wrap), img.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};

    if (real) {
        const char* formatName = floatFormat ? "RGBA32F" : tc.srgbDecode ? "RGBA8 sRGB" : "RGBA8 UNORM";
        log("texture %zu: %ux%u, %u mips, %s, colour %s, %.1f MiB on the GPU", i, width, height, mips, formatName,
            tc.description.c_str(), double(imageBytes) / 1048576.0);
    }
}

VkSampler TextureSet::sampler(uint32_t bits) {
    // Bits that clamp to the same modes share one sampler: 10 and 15 both give index 8, the last
    // of the nine. The set owns the handle, and callers must not destroy it.
    const uint32_t index = samplerIndex(bits);
    if (samplers[index] != VK_NULL_HANDLE) return samplers[index];
    // The order defines the mode numbers used by the wrap bits: 0 repeat, 1 clamp, 2 mirror.
    static const VkSamplerAddressMode kModes[3] = {VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                                   VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                                   VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT};
    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    si.addressModeU = kModes[samplerModeU(bits)];
    si.addressModeV = kModes[samplerModeV(bits)];
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    si.mipLodBias = 0.0f;
    // Vulkan requires the samplerAnisotropy feature to be enabled on the device for this.
    si.anisotropyEnable = VK_TRUE;
    si.maxAnisotropy = std::min(dev_->properties.limits.maxSamplerAnisotropy, 16.0f);
    si.compareEnable = VK_FALSE;
    si.minLod = 0.0f;
    // Far above the last level of a real chain (a side of 32768 has 16 levels), so one sampler
    // serves images of every size.
    si.maxLod = 1000.0f;
    si.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    si.unnormalizedCoordinates = VK_FALSE;
    VkSampler s = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreateSampler(dev_->device, &si, nullptr, &s));
    samplers[index] = s;
    return s;
}

// The GPU must have finished with these images and samplers. A second call returns at once because
// dev_ is null by then, so the destructor can follow an explicit release.
void TextureSet::release() {
    if (!dev_) return;
    for (GpuImage& img : images) destroyImage(*dev_, img);
    images.clear();
    for (VkSampler& s : samplers) {
        if (s != VK_NULL_HANDLE) vkDestroySampler(dev_->device, s, nullptr);
        // Null is how sampler() recognises an entry it still has to create, so a later upload
        // makes fresh samplers.
        s = VK_NULL_HANDLE;
    }
    imageInfos.clear();
    texInfo.clear();
    loaded.clear();
    dev_ = nullptr;
}

}  // namespace quorin
