#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "common/align.h"

namespace quorin {

// Bottom-level builds go to the GPU in batches of at most this many triangles per submission.
inline constexpr uint64_t kBlasBatchTriangles = 2'000'000;
// A build submission that took longer than this ends the load (GPU time-out backstop).
inline constexpr double kBuildBackstopMs = 150.0;

struct BlasBatch {
    size_t first = 0;  // index of the first BLAS
    size_t count = 0;
    uint64_t triangles = 0;
};

// Consecutive BLASes while the batch's triangle sum stays within the limit; a BLAS above the
// limit forms a batch alone.
std::vector<BlasBatch> planBlasBatches(const std::vector<uint64_t>& triangles, uint64_t limit = kBlasBatchTriangles);

// Ray mask of a geometry instance from its visibility flags: bit 0 -> 4 (camera), bit 1 -> 8
// (shadows), bit 2 -> 16 (indirect).
uint32_t instanceMask(uint32_t flags);

// Instance flags: cull disable always; force no-opaque where the any-hit shader must run.
uint32_t tlasRecordFlags(bool anyHit);

VkAccelerationStructureInstanceKHR tlasInstance(const float transform[12], uint32_t customIndex, uint32_t mask,
                                                uint32_t flags, uint64_t blasAddress);

// Custom index of light quad i: bit 23 set, the light in the low 23 bits.
uint32_t lightQuadCustomIndex(size_t light);

}  // namespace quorin
