#pragma once

// The working scene of ipc-interactive and the edits it makes to it while an interactive job
// runs: its world bounds, the grid of extra instances, deltas sent as LOADs (with their chained
// ids and optional dump files), and the ten kinds of edit, each returning the id of the request
// that carries it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/interactive_harness.h"
#include "common/scene/scene.h"
#include "ipc/server_connection.h"

namespace quorin {

// Minimum x, y, z, then maximum x, y, z of the instances' boxes in world space; +1e30 / -1e30
// for a scene without instances.
using Bounds = std::array<float, 6>;
Bounds sceneBounds(const Scene& scene);

// Adds copies of the instances, shrunk to 4 %, on a grid over the scene's floor until it holds
// `target` instances; nothing when it holds that many already.
void growInstances(Scene& scene, size_t target, const Bounds& bounds);

struct DeltaContext {
    ipc::ServerConnection& connection;
    std::string baseFolder;
    std::string& error;
    const Args& args;
    std::string outBase;
};

// Sends the delta as a LOAD; its id is XXH64 of its bytes after the file header, seeded with the
// id of the newest scene sent. Throws "send delta: " when it cannot be sent.
uint64_t sendDelta(DeltaContext& context, const SceneDelta& delta, uint64_t baseSceneId);

// The state the edit kinds keep between edits.
struct EditState {
    Scene& scene;
    Bounds bounds;
    float centreX = 0, centreY = 0;
    uint32_t width = 0, height = 0;
    DeltaContext& deltas;
    size_t chosenMesh = 0;
    std::array<uint32_t, 3> keptTriangle{};
    std::vector<uint16_t> keptSlot;
    uint64_t largestInstanceId = 0;
    uint64_t firstNewTextureId = 0;
    Texture chosenTexture;
};

// Sends the whole working scene's job stream as UPDT; throws "UPDT: " when it cannot.
uint64_t sendUpdate(EditState& state);
// Rotates the camera about the world z axis through the scene's centre.
void rotateCamera(EditState& state, double radians);

// Picks the mesh of "deform" / "topology" (the fewest triangles), the texture of "texture",
// and the ids the kinds start from.
void chooseEditTargets(EditState& state);
// The edit of a kind ("camera", "material", ...), ready for measureEditLatency.
Edit makeEdit(EditState& state, const std::string& kind);

}  // namespace quorin
