#pragma once

#include <cstdint>
#include <string>

#include "common/image/image.h"
#include "render/gpu/vk_context.h"
#include "render/rt/rt_scene.h"

namespace quorin {

// Renders spp samples per pixel of one frame into the outputs bound to the scene, split into
// submissions that the cost model keeps near 50 ms of GPU time each; throws when one of them
// took longer than the 150 ms backstop. prevCount of the first submission is sampleBase.
// Returns the largest GPU time of one submission (0 when spp is 0).
double renderPassesWithinBudget(VkContext& context, RtScene& scene, const RtCamera& camera, uint32_t width,
                                uint32_t height, uint32_t mode, uint32_t spp, uint32_t seed, double& gpuMsTotal,
                                uint32_t sampleBase, bool logPasses, uint32_t& submissions);

// Copies width x height pixels from a device buffer at a byte offset into an image: 16 bytes
// (RGBA floats) a pixel, or with grey 4 bytes (one float into R, G and B; alpha 1).
ImageF readBufferToImage(VkContext& context, const GpuBuffer& buffer, uint64_t offset, uint32_t width, uint32_t height,
                         bool grey);

// Writes folder/name.png (exposure 1) and, when asked, folder/name.pfm.
void writePngAndPfm(const std::string& folder, const std::string& name, const ImageF& image, bool alsoPfm);

}  // namespace quorin
