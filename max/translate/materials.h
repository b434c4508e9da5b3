#pragma once

// Host materials as scene materials: the material list of each instance. A Quorin Material
// becomes one scene material (with its maps as texture bindings) per translation, with an id
// it keeps over an interactive session; materials of other classes render with the grey
// default (material 1) and are counted by class for the summary.

#include <cstdint>
#include <vector>

#include "max/translate/translation_context.h"

namespace quorin::max {

// The material ids of an instance whose node has `material` (null: none) and whose mesh's
// largest face material ID is `largestFaceId`; entry i serves the triangles of slot i.
std::vector<uint64_t> translateNodeMaterials(TranslationContext& context, Mtl* material, uint32_t largestFaceId);

// The scene material of a host material (1, the grey default, for one the plug-in cannot
// translate); `nested` for a sub-material of a multi-material.
uint64_t translateMaterial(TranslationContext& context, Mtl& material, bool nested);

// The material messages after the walk (not when the state is quiet).
void reportMaterialSummary(TranslationContext& context);

}  // namespace quorin::max
