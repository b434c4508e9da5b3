// What a delta's change list asks of the path tracer, and the change bits LDED reports.

#include <gtest/gtest.h>

#include "ipc/records.h"
#include "server/delta_changes.h"

namespace quorin::server {
namespace {

SceneChange change(ChunkKind kind, uint64_t id, bool removed = false) {
    SceneChange c;
    c.kind = kind;
    c.id = id;
    c.removed = removed ? 1 : 0;
    return c;
}

TEST(DeltaChanges, HeldMeshesAreRefittedAndNewOrRemovedOnesRebuildTheGeometry) {
    const std::unordered_set<uint64_t> held = {3, 5, 9};
    // The held ids come in as 9, 3, 9, out of order and with a repeat, so a list merely copied
    // from the changes would fail.
    SceneUpdate update =
        summarizeChanges({change(ChunkKind::MESH, 9), change(ChunkKind::MESH, 3), change(ChunkKind::MESH, 9)}, held);
    EXPECT_EQ(update.refitMeshIds, (std::vector<uint64_t>{3, 9}));  // sorted, unique
    EXPECT_FALSE(update.rebuildGeometry);

    // Mesh 4 is not among the held 3, 5 and 9, so it counts as new; the next case names the held
    // mesh 5 but marks it removed. Either one alone must ask for a rebuild.
    EXPECT_TRUE(summarizeChanges({change(ChunkKind::MESH, 4)}, held).rebuildGeometry);
    EXPECT_TRUE(summarizeChanges({change(ChunkKind::MESH, 5, true)}, held).rebuildGeometry);

    // Six kinds go into one call, so the flags have to add up over the whole list.
    update = summarizeChanges({change(ChunkKind::INST, 1), change(ChunkKind::MATL, 2), change(ChunkKind::TEXR, 7),
                               change(ChunkKind::TEXR, 8, true), change(ChunkKind::LGHT, 4), change(ChunkKind::ENVR, 0),
                               change(ChunkKind::COLR, 0)},
                              held);
    EXPECT_TRUE(update.instances && update.materials && update.textures && update.lights && update.environment &&
                update.colour);
    // Texture 8 was removed and is listed all the same: textureIds covers removals as well as
    // changes.
    EXPECT_EQ(update.textureIds, (std::vector<uint64_t>{7, 8}));

    // The camera, settings and outputs change nothing on the GPU.
    update =
        summarizeChanges({change(ChunkKind::CAMR, 0), change(ChunkKind::SETT, 0), change(ChunkKind::AOVS, 0)}, held);
    EXPECT_TRUE(update.refitMeshIds.empty());
    EXPECT_FALSE(update.rebuildGeometry || update.instances || update.materials || update.textures || update.lights ||
                 update.environment || update.colour);
}

TEST(DeltaChanges, ChangeBitsComeFromTheUpdateAndWhatTheTracerDid) {
    SceneUpdate refit;
    refit.refitMeshIds = {3};
    SceneUpdateResult result;
    result.tlasRebuilt = true;
    EXPECT_EQ(deltaChangeBits(refit, result), ipc::kChangeMeshRefitted | ipc::kChangeTlasRebuilt);
    result.geometryRebuilt = true;  // a refit that did not fit became a rebuild
    // The refit bit gives way to the rebuild bit although refitMeshIds still holds mesh 3: what
    // the tracer did outweighs what was asked.
    EXPECT_EQ(deltaChangeBits(refit, result), ipc::kChangeGeometryRebuilt | ipc::kChangeTlasRebuilt);

    SceneUpdate tables;
    tables.materials = tables.instances = tables.lights = tables.environment = true;
    SceneUpdateResult uploaded;
    // tables.textures is not set, so the texture bit expected below has to come from this result.
    uploaded.texturesUploaded = true;
    // The feature values differ before and after, which is what accounts for kChangePipeline in
    // the expected bits.
    uploaded.featuresBefore = 1;
    uploaded.featuresAfter = 15;
    EXPECT_EQ(deltaChangeBits(tables, uploaded), ipc::kChangeTexturesUploaded | ipc::kChangeMaterials |
                                                     ipc::kChangeInstances | ipc::kChangeLights |
                                                     ipc::kChangeEnvironment | ipc::kChangePipeline);
    // An empty update with an untouched result must report no change at all.
    EXPECT_EQ(deltaChangeBits(SceneUpdate{}, SceneUpdateResult{}), 0u);
}

}  // namespace
}  // namespace quorin::server
