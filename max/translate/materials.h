#pragma once

// Host materials as scene materials: the material list of each instance.

#include <cstdint>
#include <vector>

#include "max/translate/translation_context.h"

namespace quorin::max {

// The material ids of an instance whose node has `material` (null: none) and whose mesh's
// largest face material ID is `largestFaceId`; entry i serves the triangles of slot i.
std::vector<uint64_t> translateNodeMaterials(TranslationContext& context, Mtl* material, uint32_t largestFaceId);

// The material messages after the walk (not when the state is quiet).
void reportMaterialSummary(TranslationContext& context);

}  // namespace quorin::max
