#pragma once

// The working set of one translation: where it reads the host's scene and writes the scene
// model, and which host materials and maps it has translated so far.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/scene/scene.h"
#include "common/scene/scene_ids.h"
#include "max/translate/colour_space.h"
#include "max/translate/translation_state.h"
#include "sdk/maxsdk/rendering_api.h"

class Mtl;

namespace quorin::max {

// Hashes an object's address (FNV-1a over its eight bytes).
struct AddressHash {
    size_t operator()(const void* address) const { return size_t(hashId(uint64_t(uintptr_t(address)))); }
};

struct TranslationContext {
    TranslationContext(MaxSDK::RenderingAPI::IRenderSessionContext& session, TimeValue t, double metresPerUnit,
                       const RenderingColourSpace& colourSpace, Scene& scene, TranslationState& state)
        : session(session), time(t), metresPerUnit(metresPerUnit), colourSpace(&colourSpace), scene(scene),
          state(&state) {}

    MaxSDK::RenderingAPI::IRenderSessionContext& session;
    TimeValue time;
    double metresPerUnit;
    const RenderingColourSpace* colourSpace;
    Scene& scene;
    std::unordered_map<Mtl*, uint64_t, AddressHash> materials;  // host material -> scene material id
    std::unordered_map<Mtl*, int, AddressHash> unsupportedMaterials;
    std::map<std::wstring, uint64_t> unsupportedClassCounts;     // class name -> distinct materials
    std::map<std::pair<uint64_t, uint32_t>, uint64_t> textures;  // (texmap handle, colour-space code)
    TranslationState* state;
    uint64_t objectsWithoutMaterial = 0;
    uint64_t objectsWithMultiMaterial = 0;
};

}  // namespace quorin::max
