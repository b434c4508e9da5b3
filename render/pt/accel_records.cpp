/*
 * Plans how bottom-level builds are split into batches and packs the fields of top-level instance
 * records. The functions are pure and share no state.
 */
#include "render/pt/accel_records.h"

#include <cstring>

#include "render/shaders/pt_records.h"

namespace quorin {

// Greedy and order-preserving. With limit 10, counts 4, 5, 3, 12, 1 give batches of 9, 3, 12 and 1
// triangles. Starting each batch at count 1 guarantees progress even when one BLAS exceeds the
// limit.
std::vector<BlasBatch> planBlasBatches(const std::vector<uint64_t>& triangles, uint64_t limit) {
    std::vector<BlasBatch> batches;
    size_t h = 0;
    while (h < triangles.size()) {
        BlasBatch b{h, 1, triangles[h]};
        while (h + b.count < triangles.size() && b.triangles + triangles[h + b.count] <= limit) {
            b.triangles += triangles[h + b.count];
            ++b.count;
        }
        batches.push_back(b);
        h += b.count;
    }
    return batches;
}

uint32_t instanceMask(uint32_t flags) {
    return ((flags & 1u) ? kMaskCamera : 0u) | ((flags & 2u) ? kMaskShadow : 0u) | ((flags & 4u) ? kMaskIndirect : 0u);
}

uint32_t tlasRecordFlags(bool anyHit) {
    uint32_t f = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    if (anyHit) f |= VK_GEOMETRY_INSTANCE_FORCE_NO_OPAQUE_BIT_KHR;
    return f;
}

VkAccelerationStructureInstanceKHR tlasInstance(const float transform[12], uint32_t customIndex, uint32_t mask,
                                                uint32_t flags, uint64_t blasAddress) {
    VkAccelerationStructureInstanceKHR r{};
    std::memcpy(r.transform.matrix, transform, sizeof(float) * 12);
    // The index has 24 bits, and mask and flags 8 each; masking makes the truncation explicit.
    r.instanceCustomIndex = customIndex & 0xFFFFFFu;
    r.mask = mask & 0xFFu;
    r.instanceShaderBindingTableRecordOffset = 0;
    r.flags = flags & 0xFFu;
    r.accelerationStructureReference = blasAddress;
    return r;
}

// Masking first keeps a large light number from carrying into the marker bit: light 5 gives
// 0x800005.
uint32_t lightQuadCustomIndex(size_t light) { return kLightQuadBit + uint32_t(light & kCustomIndexMask); }

}  // namespace quorin
