/*
 * Prepares a working scene for repeated edits and sends each edit to the server. An edit first
 * changes the scene in memory, then sends the change: camera and settings edits send the whole
 * scene as an update, the others a delta holding just the touched objects. The shared EditState
 * carries what one edit leaves for the next, so chooseEditTargets must run before the edits that
 * use its picks. Many kinds work in pairs, where an odd edit undoes the even one before it, which
 * keeps the scene from drifting over a long run.
 */
#include "cli/scripted_edits.h"

#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/scene_ids.h"
#include "ipc/scene_fingerprint.h"

namespace quorin {

namespace {

constexpr float kGridScale = 0.04f;
// A fraction of the scene's height: a scene 5 units high gets its copies 0.1 above the floor.
constexpr float kGridLift = 0.02f;

void widen(Bounds& b, float x, float y, float z) {
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::min(b[2], z);
    b[3] = std::max(b[3], x);
    b[4] = std::max(b[4], y);
    b[5] = std::max(b[5], z);
}

// Inverted on purpose, so that the first point passed to widen() replaces both the minimum and the
// maximum.
constexpr Bounds kEmptyBounds = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};

// An instance without transforms counts as placed by the identity. It is stored here so that the
// caller has an element to change; the reference lasts until the list is resized.
Transform3x4& firstTransform(Instance& instance) {
    if (instance.transforms.empty()) instance.transforms.push_back(kIdentityTransform);
    return instance.transforms[0];
}

uint64_t deltaOf(EditState& state, const SceneDelta& delta) { return sendDelta(state.deltas, delta, 0); }

}  // namespace

// Boxes each mesh once in its own space, then moves the eight corners of that box through the
// first transform of every instance using it. For a rotated instance the result can be larger than
// the mesh itself, but it costs eight points instead of all vertices.
Bounds sceneBounds(const Scene& scene) {
    IdMap<Bounds> local;
    for (const Mesh& mesh : scene.meshes) {
        Bounds box = kEmptyBounds;
        for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3)
            widen(box, mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]);
        local[mesh.id] = box;
    }
    Bounds world = kEmptyBounds;
    for (const Instance& instance : scene.instances) {
        const auto box = local.find(instance.meshId);
        // An instance whose mesh is not in the scene adds nothing to the bounds.
        if (box == local.end()) continue;
        const Transform3x4& t = instance.transforms.empty() ? kIdentityTransform : instance.transforms[0];
        const Bounds& b = box->second;
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of the corner number picks maximum or minimum on one axis: corner 5 (binary
            // 101) is maximum x, minimum y, maximum z.
            const float x = corner & 1 ? b[3] : b[0], y = corner & 2 ? b[4] : b[1], z = corner & 4 ? b[5] : b[2];
            widen(world, t[0] * x + t[1] * y + t[2] * z + t[3], t[4] * x + t[5] * y + t[6] * z + t[7],
                  t[8] * x + t[9] * y + t[10] * z + t[11]);
        }
    }
    return world;
}

// The grid is the smallest square that holds the missing instances: going from 10 to 110 needs 100
// copies, so side is 10, and copy 23 lands in column 3, row 2. The sources are taken in turn from
// the instances present at the start, so a copy is never shrunk twice.
void growInstances(Scene& scene, size_t target, const Bounds& bounds) {
    const size_t present = scene.instances.size();
    if (present == 0 || present >= target) return;
    const size_t side = size_t(std::ceil(std::sqrt(double(target - present))));
    const float cellWidth = (bounds[3] - bounds[0]) / float(side);
    const float cellDepth = (bounds[4] - bounds[1]) / float(side);
    // New ids start above the largest one in use, so they cannot clash with existing instances.
    uint64_t nextId = 1;
    for (const Instance& instance : scene.instances) nextId = std::max(nextId, instance.id + 1);
    scene.instances.reserve(target);
    for (size_t k = 0; scene.instances.size() < target; ++k) {
        Instance copy = scene.instances[k % present];
        copy.id = nextId++;
        copy.name = "grid_" + std::to_string(k);
        Transform3x4& t = firstTransform(copy);
        // Scales the 3x3 part and leaves the translation in elements 3, 7 and 11, which is then
        // replaced by the centre of the grid cell.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) t[row * 4 + column] *= kGridScale;
        t[3] = (float(k % side) + 0.5f) * cellWidth + bounds[0];
        t[7] = (float(k / side) + 0.5f) * cellDepth + bounds[1];
        t[11] = bounds[2] + kGridLift * (bounds[5] - bounds[2]);
        scene.instances.push_back(std::move(copy));
    }
    log("scene grown to %zu instances (%zu instanced triangles)", scene.instances.size(),
        size_t(scene.instancedTriangleCount()));
}

uint64_t sendDelta(DeltaContext& context, const SceneDelta& delta, uint64_t baseSceneId) {
    const std::vector<uint8_t> bytes = serializeDelta(delta);
    // Computed before the send, while sentSceneId() still gives the scene this delta follows.
    const uint64_t id = ipc::deltaFingerprint(bytes, context.connection.sentSceneId());
    const uint64_t requestId =
        context.connection.sendLoad(bytes, id, context.baseFolder, ipc::kLoadDelta, context.error, baseSceneId);
    if (requestId == 0) throwError("send delta: " + context.error);
    // Dumped after the send because the file name carries the request id: request 7 gives
    // "_delta_007.qsn".
    if (context.args.has("dump-deltas"))
        writeFileBytes(context.outBase + format("_delta_%03llu.qsn", static_cast<unsigned long long>(requestId)),
                       bytes.data(), bytes.size());
    return requestId;
}

uint64_t sendUpdate(EditState& state) {
    const std::vector<uint8_t> stream = serializeScene(state.scene, kJobStream);
    const uint64_t id =
        state.deltas.connection.updateInteractive(stream, state.width, state.height, state.deltas.error);
    if (id == 0) throwError("UPDT: " + state.deltas.error);
    return id;
}

// Turns the first two rows of the matrix, then the position relative to the centre; z stays as it
// is. A quarter turn about (1, 1) takes a camera at (3, 1) to (1, 3).
void rotateCamera(EditState& state, double radians) {
    Transform3x4& t = state.scene.camera.transform;
    const double c = std::cos(radians), s = std::sin(radians);
    for (int column = 0; column < 3; ++column) {
        // Both old values are read before either is written, since each new one needs both.
        const double r0 = t[column], r1 = t[4 + column];
        t[column] = float(r0 * c - r1 * s);
        t[4 + column] = float(r0 * s + r1 * c);
    }
    const double x = double(t[3]) - state.centreX, y = double(t[7]) - state.centreY;
    t[3] = float(x * c - y * s + state.centreX);
    t[7] = float(x * s + y * c + state.centreY);
}

// Among meshes with equally few triangles the first wins; among textures with a path the last
// wins. Without textures the new ids start at 1.
void chooseEditTargets(EditState& state) {
    Scene& scene = state.scene;
    for (size_t i = 1; i < scene.meshes.size(); ++i)
        if (scene.meshes[i].triangleCount() < scene.meshes[state.chosenMesh].triangleCount()) state.chosenMesh = i;
    for (const Instance& instance : scene.instances)
        state.largestInstanceId = std::max(state.largestInstanceId, instance.id);
    uint64_t largestTexture = 0;
    for (const Texture& texture : scene.textures) {
        largestTexture = std::max(largestTexture, texture.id);
        if (!texture.path.empty()) state.chosenTexture = texture;
    }
    state.firstNewTextureId = std::max<uint64_t>(1, largestTexture + 1);
}

// The returned function keeps references to the state and its scene, so both must outlive it.
// Edits must be called with i = 0, 1, 2, ... in order, because paired kinds undo the previous
// call. The scene must hold the object a kind edits, such as a light for "light".
Edit makeEdit(EditState& state, const std::string& kind) {
    Scene& scene = state.scene;
    if (kind == "camera")
        return [&state](unsigned) {
            rotateCamera(state, 0.03);
            return sendUpdate(state);
        };
    if (kind == "material")
        return [&state, &scene](unsigned i) {
            Material& m = scene.materials[i % scene.materials.size()];
            // Cycles through 0.2, 0.4, 0.6 and 0.8, so two successive edits never give a material
            // the same value when the scene has just one.
            m.base_color[0] = float(i & 3) * 0.6f / 3.0f + 0.2f;
            SceneDelta delta;
            delta.materials = {&m};
            return deltaOf(state, delta);
        };
    if (kind == "light")
        return [&state, &scene](unsigned i) {
            Light& light = scene.lights[0];
            // The second factor is 1 / 1.1, so each pair of edits brings the intensity back, up to
            // rounding.
            light.intensity *= i % 2 == 0 ? 1.1f : 0.9090909f;
            SceneDelta delta;
            delta.lights = {&light};
            return deltaOf(state, delta);
        };
    if (kind == "move")
        return [&state, &scene](unsigned i) {
            Instance& instance = scene.instances.back();
            // Taken from the stored bounds, which edits do not update, so the step back is as long
            // as the step out.
            const float step = (state.bounds[3] - state.bounds[0]) * 0.02f;
            firstTransform(instance)[3] += i % 2 == 0 ? step : -step;
            SceneDelta delta;
            delta.instances = {&instance};
            return deltaOf(state, delta);
        };
    if (kind == "environment")
        return [&state, &scene](unsigned i) {
            scene.environment.intensity *= i % 2 == 0 ? 1.05f : 0.952381f;
            SceneDelta delta;
            delta.environment = &scene.environment;
            return deltaOf(state, delta);
        };
    if (kind == "settings")
        return [&state, &scene](unsigned i) {
            scene.settings.maxDepth = i % 2 == 0 ? 6 : 8;
            return sendUpdate(state);
        };
    if (kind == "deform")
        return [&state, &scene](unsigned i) {
            Mesh& mesh = scene.meshes[state.chosenMesh];
            const size_t vertices = mesh.positions.size() / 3;
            double mean[3] = {0, 0, 0};
            for (size_t v = 0; v < vertices; ++v)
                for (int k = 0; k < 3; ++k) mean[k] += mesh.positions[3 * v + k];
            for (double& m : mean) m /= double(std::max<size_t>(1, vertices));
            // Scaling about the mean leaves the mean in place, so the inverse factor restores the
            // shape: with mean 1, a coordinate of 2 goes to 2.02 and back to 2.
            const double f = i % 2 == 0 ? 1.02 : 0.98039216;
            for (size_t v = 0; v < vertices; ++v)
                for (int k = 0; k < 3; ++k)
                    mesh.positions[3 * v + k] = float(mean[k] + (double(mesh.positions[3 * v + k]) - mean[k]) * f);
            SceneDelta delta;
            delta.meshes = {&mesh};
            return deltaOf(state, delta);
        };
    if (kind == "topology")
        return [&state, &scene](unsigned i) {
            Mesh& mesh = scene.meshes[state.chosenMesh];
            if (i % 2 == 0) {
                // Saved before the shrink, so the odd edit can append the same triangle in its old
                // place at the end. The mesh needs at least one triangle.
                std::copy(mesh.indices.end() - 3, mesh.indices.end(), state.keptTriangle.begin());
                mesh.indices.resize(mesh.indices.size() - 3);
                // Stays empty for a mesh without slots, which makes the odd edit's insert add
                // none. Otherwise indices and slots shrink and grow together.
                state.keptSlot.clear();
                if (!mesh.triSlots.empty()) {
                    state.keptSlot.push_back(mesh.triSlots.back());
                    mesh.triSlots.pop_back();
                }
            } else {
                mesh.indices.insert(mesh.indices.end(), state.keptTriangle.begin(), state.keptTriangle.end());
                mesh.triSlots.insert(mesh.triSlots.end(), state.keptSlot.begin(), state.keptSlot.end());
            }
            SceneDelta delta;
            delta.meshes = {&mesh};
            return deltaOf(state, delta);
        };
    if (kind == "create_delete")
        return [&state, &scene](unsigned i) {
            SceneDelta delta;
            if (i % 2 == 0) {
                Instance copy = scene.instances.front();
                copy.id = state.largestInstanceId + 1;
                firstTransform(copy)[11] += 0.1f * (state.bounds[5] - state.bounds[2]);
                scene.instances.push_back(std::move(copy));
                // The address is taken after push_back, which may move the instances. The odd edit
                // removes this same last element, so the id is free again for the next pair.
                delta.instances = {&scene.instances.back()};
            } else {
                delta.removedInstances = {scene.instances.back().id};
                scene.instances.pop_back();
            }
            return deltaOf(state, delta);
        };
    if (kind == "texture")
        return [&state, &scene](unsigned i) {
            SceneDelta delta;
            if (i > 0) {
                // Each edit adds one texture and removes the one before: with a first new id of 5,
                // edit 0 adds 5, and edit 1 removes 5 and adds 6.
                const uint64_t previous = state.firstNewTextureId + i - 1;
                scene.textures.erase(std::remove_if(scene.textures.begin(), scene.textures.end(),
                                                    [previous](const Texture& t) { return t.id == previous; }),
                                     scene.textures.end());
                delta.removedTextures = {previous};
            }
            Texture swap = state.chosenTexture;
            swap.id = state.firstNewTextureId + i;
            swap.name = "swap_" + std::to_string(i);
            // Drops any pixels held in memory, leaving the path to name the image.
            swap.pixels.clear();
            swap.pixelFormat = kPixelFormatNone;
            scene.textures.push_back(std::move(swap));
            Material& last = scene.materials.back();
            TextureBinding binding;
            binding.param = 1;
            binding.textureId = scene.textures.back().id;
            // Replaces the whole binding list, so the material lets go of the previous texture in
            // the same delta that removes it.
            last.bindings = {binding};
            delta.textures = {&scene.textures.back()};
            delta.materials = {&last};
            return deltaOf(state, delta);
        };
    throwError("unknown edit kind " + kind);
}

}  // namespace quorin
