/*
 * A node's material becomes a list of scene material ids, one per face-ID slot for a
 * multi-material and a single one otherwise. Each host material goes through translateMaterial,
 * which builds a Quorin Material once per context and answers with the grey default for the rest.
 * The context holds the per-translation cache and counters, the state the ids that outlast it. The
 * summary reads those counters, so it belongs after the last node.
 */
#include "max/translate/materials.h"

#include <algorithm>

#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/objects/material_params.h"
#include "max/objects/quorin_material.h"
#include "max/translate/textures.h"
#include "sdk/maxsdk/mtl.h"

namespace quorin::max {

namespace {

constexpr uint64_t kGreyDefault = 1;
// The longest material list an instance gets from a multi-material.
constexpr uint32_t kMaxMaterialSlots = 4096;

// A Quorin Material as a scene material with its texture bindings.
uint64_t translateQuorinMaterial(TranslationContext& context, Mtl& material) {
    // A material shared by many nodes is appended to the scene once; later uses get the cached id.
    if (const auto known = context.materials.find(&material); known != context.materials.end()) return known->second;
    TranslationState& state = *context.state;
    state.usedMaterials.insert(Animatable::GetHandleByAnim(&material));
    Material out;
    readMaterialParams(&material, context.time, context.metresPerUnit, out);
    convertMaterialColours(*context.colourSpace, out);
    // Keyed by the animatable's handle, unlike the cache above, which uses the address and lasts
    // for one context.
    out.id = stableId(state.materialIds, Animatable::GetHandleByAnim(&material), state.nextMaterialId);
    out.name = toUtf8(material.GetName());
    for (int i = 0; i < kMaterialMapSlotCount; ++i) {
        Texmap* map = material.GetSubTexmap(i);
        if (!map) continue;
        const MaterialMapSlot& slot = materialMapSlot(i);
        // A normal map sets a strength as well as a binding, so it gets the whole material to
        // write to. For other slots a texture id of 0 means no binding, and the parameter value
        // stays in force.
        if (slot.normalMap) {
            translateNormalBump(context, material, *map, slot, out);
        } else if (const uint64_t texture = translateTexmap(context, material, *map, slot.name, false)) {
            out.bindings.push_back({slot.binding, 0, texture});
        }
    }
    // Copied out because the material is moved into the scene next.
    const uint64_t id = out.id;
    context.scene.materials.push_back(std::move(out));
    context.materials.emplace(&material, id);
    return id;
}

}  // namespace

uint64_t translateMaterial(TranslationContext& context, Mtl& material, bool nested) {
    if (isQuorinMaterial(&material)) return translateQuorinMaterial(context, material);
    if (material.IsMultiMtl() && nested)
        postMessageOnce(context.session, 2,
                        L"nested multi-materials are not translated: '" + material.GetName() + L"' renders grey.");
    // The emplace succeeds on first sight only, so the summary counts materials, not their uses. A
    // multi-material without sub-materials also ends here.
    if (context.unsupportedMaterials.emplace(&material, 1).second)
        ++context.unsupportedClassCounts[classNameOf(material)];
    return kGreyDefault;
}

std::vector<uint64_t> translateNodeMaterials(TranslationContext& context, Mtl* material, uint32_t largestFaceId) {
    if (!material) {
        ++context.objectsWithoutMaterial;
        return {kGreyDefault};
    }
    context.state->usedMaterials.insert(Animatable::GetHandleByAnim(material));
    // A multi-material with no sub-materials gives 0 and takes the single-material path, which
    // also keeps the modulo below from dividing by zero.
    const int subCount = material->IsMultiMtl() ? material->NumSubMtls() : 0;
    if (subCount < 1) return {translateMaterial(context, *material, false)};

    ++context.objectsWithMultiMaterial;
    // IDs start at 0, so a largest ID of 5 needs 6 entries; a largest ID of 5000 is cut to 4096.
    const uint32_t length = std::min(largestFaceId + 1, kMaxMaterialSlots);
    if (largestFaceId + 1 > kMaxMaterialSlots)
        postMessageOnce(context.session, 2,
                        L"face material IDs above 4096 use the sub-material of ID 4096 (Multi/Sub-Object '" +
                            material->GetName() + L"').");
    // Empty sub-material slots keep this grey fill.
    std::vector<uint64_t> ids(length, kGreyDefault);
    // IDs past the last sub-material wrap around: with 3 sub-materials, face ID 4 uses index 1.
    for (uint32_t i = 0; i < length; ++i)
        if (Mtl* sub = material->GetSubMtl(int(i % uint32_t(subCount))))
            ids[i] = translateMaterial(context, *sub, true);
    return ids;
}

void reportMaterialSummary(TranslationContext& context) {
    if (context.state->quiet) return;
    for (const auto& [className, count] : context.unsupportedClassCounts)
        postMessage(context.session, 2,
                    L"material class '" + className + L"' is not a Quorin Material: " + std::to_wstring(count) +
                        L" material(s) render with the grey default (base_color 0.18, specular_roughness 0.5).");
    if (context.objectsWithoutMaterial > 0)
        postMessage(context.session, 1,
                    std::to_wstring(context.objectsWithoutMaterial) +
                        L" object(s) without a material render with the grey default.");
    if (context.objectsWithMultiMaterial > 0)
        postMessage(context.session, 1,
                    std::to_wstring(context.objectsWithMultiMaterial) +
                        L" object(s) with a multi-material: sub-material = face material ID mod the sub-material "
                        L"count.");
}

}  // namespace quorin::max
