#pragma once

// What one translation hands to the next: the record ids given so far (so a node, mesh,
// material, texture or light keeps its id over an interactive session), the mesh cache of live
// mode, and the lists of what the last translation used. A final frame starts from a fresh one.

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorin::max {

struct TranslationState {
    struct CachedMesh {
        uint64_t meshId = 0;  // 0: the pool's mesh is empty
        uint32_t largestMaterialId = 0;
        uint64_t triangles = 0;
    };

    std::unordered_map<uint32_t, uint64_t> instanceIds;            // node handle -> instance id
    std::unordered_map<uint32_t, uint64_t> meshIds;                // representative node handle -> mesh id
    std::unordered_map<uint32_t, uint64_t> lightIds;               // light node handle -> light id
    std::unordered_map<uint32_t, uint64_t> domeTextureIds;         // dome node handle -> texture id
    std::unordered_map<uint64_t, uint64_t> materialIds;            // material animation handle -> material id
    std::map<std::pair<uint64_t, uint32_t>, uint64_t> textureIds;  // (texmap handle, colour-space code)

    // The next id of each kind. Material 1 is the grey default; dome and map textures share
    // one counter. An id once given to a key is never given to another.
    uint64_t nextMeshId = 1;
    uint64_t nextInstanceId = 1;
    uint64_t nextMaterialId = 2;
    uint64_t nextTextureId = 1;
    uint64_t nextLightId = 1;

    // Set by an interactive session: keeps the mesh cache and the dirty list and leaves out
    // the final validation.
    bool live = false;
    std::unordered_map<uint32_t, CachedMesh> meshCache;  // representative node handle -> mesh
    std::vector<uint32_t> dirtyNodes;                    // nodes whose geometry changed
    // No information lines and no material summary.
    bool quiet = false;

    // Rebuilt by every translation.
    std::vector<uint64_t> meshesInUse;  // live mode: the mesh ids the pools use
    std::vector<uint32_t> geometryNodes;
    std::vector<uint32_t> lightNodes;  // rebuilt by every light translation
    std::set<uint64_t> usedMaterials;
    std::set<uint64_t> usedTexmaps;
    bool sceneEmpty = false;  // the last translation found no renderable geometry
};

// The id `map` holds for `key`, or the next one from `counter` (which then counts on).
template <typename Map, typename Key>
uint64_t stableId(Map& map, const Key& key, uint64_t& counter) {
    const auto [entry, added] = map.try_emplace(key, counter);
    if (added) ++counter;
    return entry->second;
}

}  // namespace quorin::max
