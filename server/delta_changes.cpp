/*
 * Translates the scene changes of a delta into the two forms used around the update.
 * summarizeChanges folds the change list into one SceneUpdate; once that has been carried out,
 * deltaChangeBits combines the request with its SceneUpdateResult into a bit mask. Neither keeps
 * any state.
 */
#include "server/delta_changes.h"

#include <algorithm>

#include "ipc/records.h"

namespace quorin::server {

SceneUpdate summarizeChanges(const std::vector<SceneChange>& changes, const std::unordered_set<uint64_t>& heldMeshIds) {
    SceneUpdate update;
    for (const SceneChange& change : changes) {
        switch (change.kind) {
        case ChunkKind::MESH:
            // An edited mesh that was already held can be refitted; a new or removed one changes
            // the set of meshes and asks for a rebuild. One delta may ask for both.
            if (!change.removed && heldMeshIds.count(change.id)) update.refitMeshIds.push_back(change.id);
            else update.rebuildGeometry = true;
            break;
        case ChunkKind::INST: update.instances = true; break;
        case ChunkKind::MATL: update.materials = true; break;
        case ChunkKind::TEXR:
            update.textures = true;
            update.textureIds.push_back(change.id);
            break;
        case ChunkKind::LGHT: update.lights = true; break;
        case ChunkKind::ENVR: update.environment = true; break;
        case ChunkKind::COLR: update.colour = true; break;
        case ChunkKind::CAMR:  // the camera comes from the held scene on every update
        case ChunkKind::SETT:  // job settings come with RNDR and UPDT
        case ChunkKind::AOVS: break;
        }
    }
    // unique drops only equal neighbours, so the sort must come first: 7, 3, 7 becomes 3, 7.
    std::sort(update.refitMeshIds.begin(), update.refitMeshIds.end());
    update.refitMeshIds.erase(std::unique(update.refitMeshIds.begin(), update.refitMeshIds.end()),
                              update.refitMeshIds.end());
    return update;
}

// Geometry, texture, TLAS and pipeline bits follow what the update did; material, instance, light
// and environment bits follow what was asked.
uint32_t deltaChangeBits(const SceneUpdate& update, const SceneUpdateResult& result) {
    uint32_t bits = 0;
    if (result.geometryRebuilt) bits |= ipc::kChangeGeometryRebuilt;
    // Edited meshes updated in place (their first edit builds their own structure, later ones refit it).
    if (!result.geometryRebuilt && !update.refitMeshIds.empty()) bits |= ipc::kChangeMeshRefitted;
    if (result.texturesUploaded) bits |= ipc::kChangeTexturesUploaded;
    if (update.materials) bits |= ipc::kChangeMaterials;
    if (update.instances) bits |= ipc::kChangeInstances;
    if (update.lights) bits |= ipc::kChangeLights;
    if (update.environment) bits |= ipc::kChangeEnvironment;
    if (result.tlasRebuilt) bits |= ipc::kChangeTlasRebuilt;
    if (result.featuresAfter != result.featuresBefore) bits |= ipc::kChangePipeline;
    return bits;
}

}  // namespace quorin::server
