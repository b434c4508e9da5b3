#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "common/scene/scene.h"
#include "render/colour/colour_context.h"
#include "render/gpu/vk_context.h"
#include "render/shaders/pt_records.h"

namespace quorin {

// The scene's textures on the GPU: one sampled image with a full mip chain per slot, the
// samplers by wrap mode, and the TexGpu records that finish uv mapping and colour in the shader.
struct TextureSet {
    VkContext* dev_ = nullptr;
    std::vector<GpuImage> images;
    std::array<VkSampler, 9> samplers{};
    std::vector<VkDescriptorImageInfo> imageInfos;
    std::vector<TexGpu> texInfo;
    std::vector<bool> loaded;
    uint64_t gpuBytes = 0;

    TextureSet() = default;
    TextureSet(const TextureSet&) = delete;
    TextureSet& operator=(const TextureSet&) = delete;
    ~TextureSet() { release(); }

    // domeIndex: the dome texture's slot, or ~0 for none.
    void uploadTextures(VkContext& device, const std::vector<Texture>& textures, const ColourContext& colour,
                        uint64_t domeIndex);
    VkSampler sampler(uint32_t wrapBits);
    void release();

private:
    void uploadSlot(VkContext& device, const std::vector<Texture>& textures, const ColourContext& colour,
                    uint64_t domeIndex, size_t slot);
};

// The record of a slot without a texture of its own: identity uv and colour.
TexGpu defaultTexGpu();

}  // namespace quorin
