#include "max/translate/materials.h"

#include "max/render/plugin_log.h"

namespace quorin::max {

namespace {
constexpr uint64_t kGreyDefault = 1;
}  // namespace

std::vector<uint64_t> translateNodeMaterials(TranslationContext& context, Mtl* material, uint32_t) {
    if (!material) ++context.objectsWithoutMaterial;
    return {kGreyDefault};
}

void reportMaterialSummary(TranslationContext& context) {
    if (context.state->quiet) return;
    if (context.objectsWithoutMaterial > 0)
        postMessage(context.session, 1,
                    std::to_wstring(context.objectsWithoutMaterial) +
                        L" object(s) without a material render with the grey default.");
}

}  // namespace quorin::max
