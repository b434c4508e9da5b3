/*
 * Turns the host's nodes into meshes and instances for the scene. translateGeometry groups the
 * nodes by instancing pool, has collectMesh build one mesh for each pool and adds an instance for
 * each node that has triangles. In live mode the state carries meshes and ids from one walk to the
 * next, so that only new or changed pools are collected again. collectInstances serves updates in
 * which nodes only moved: it pairs the known instance ids with fresh transforms and leaves the
 * meshes alone.
 */
#include "max/translate/geometry.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "common/utf8.h"
#include "max/translate/materials.h"
#include "max/translate/translate_scene.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/units.h"

namespace quorin::max {

namespace {

using MaxSDK::RenderingAPI::TranslationHelpers::IMeshCollector;
using MaxSDK::RenderingAPI::TranslationHelpers::INodeInstancingPool;
using PoolRef = std::shared_ptr<const INodeInstancingPool>;

// The pooling options the walk asks the host for.
constexpr int kPoolOptions = 3;

// (position, normal, UV set 1..4) indices of one corner.
using VertexKey = std::array<uint32_t, 6>;

struct VertexKeyHash {
    // Hashing the raw bytes works because the array is six 32-bit integers without padding, so
    // equal keys have equal bytes.
    size_t operator()(const VertexKey& key) const { return size_t(fnv1a64(key.data(), sizeof key)); }
};

}  // namespace

// Fills the mesh and returns its largest material ID. Without a collector the mesh stays empty,
// which the caller notices by its triangle count.
uint32_t collectMesh(INode& node, const View& view, TimeValue t, Mesh& mesh) {
    Interval validity = FOREVER;
    const std::unique_ptr<IMeshCollector> collector = IMeshCollector::AllocateInstance(node, view, t, validity);
    if (!collector) return 0;

    const std::vector<Point3>& positions = collector->GetVertexPositions();
    const std::vector<MeshFace>& faces = collector->GetPositionFaces();
    const std::vector<Point3>& normals = collector->GetNormals();
    const std::vector<MeshFace>& normalFaces = collector->GetNormalFaces();
    const std::vector<MtlID>& materialIds = collector->GetFaceMaterialIDs();
    // Normals are used only when they have a face for each position face; otherwise the mesh gets
    // none and key[1] stays 0.
    const bool useNormals = !normals.empty() && normalFaces.size() == faces.size();

    // UV set s (0..3) comes from map channel s + 1 when its faces match the mesh's.
    const std::vector<int>& channels = collector->GetMapChannelNumbers();
    const std::vector<std::vector<Point3>>& channelValues = collector->GetMapChannelValues();
    const std::vector<std::vector<MeshFace>>& channelFaces = collector->GetMapChannelFaces();
    // The three lists are read in parallel, so the shortest one sets the count.
    const size_t channelCount = std::min({channels.size(), channelValues.size(), channelFaces.size()});
    // A null pointer marks an absent UV set. The others point into the collector's lists and copy
    // nothing.
    std::array<const std::vector<Point3>*, 4> setValues{};
    std::array<const std::vector<MeshFace>*, 4> setFaces{};
    for (size_t i = 0; i < channelCount; ++i) {
        const int c = channels[i];
        // Channel 3, for example, fills set 2. Channels outside 1 to 4 have no set to go to.
        if (c < 1 || c > 4 || channelFaces[i].size() != faces.size()) continue;
        setValues[size_t(c - 1)] = &channelValues[i];
        setFaces[size_t(c - 1)] = &channelFaces[i];
    }

    // Corners share an output vertex only when all their indices agree. A cube with 8 positions, 6
    // flat normals and no UVs has 36 corners and ends with 24 vertices.
    std::unordered_map<VertexKey, uint32_t, VertexKeyHash> vertices;
    vertices.reserve(2 * faces.size());
    mesh.indices.reserve(3 * faces.size());
    uint32_t largestId = 0;
    bool anyNonZero = false;
    for (size_t f = 0; f < faces.size(); ++f) {
        uint32_t corners[3];
        bool valid = true;
        for (int k = 0; k < 3 && valid; ++k) {
            VertexKey key{};
            key[0] = faces[f][k];
            valid = key[0] < positions.size();
            if (useNormals) {
                key[1] = normalFaces[f][k];
                valid = valid && key[1] < normals.size();
            }
            for (size_t s = 0; s < 4; ++s) {
                if (!setValues[s]) continue;
                // An absent set leaves its word at 0 in every key, so it never splits a vertex.
                key[2 + s] = (*setFaces[s])[f][k];
                valid = valid && key[2 + s] < setValues[s]->size();
            }
            if (!valid) break;
            // The size is taken before the insertion, so a new key gets the next free index,
            // starting at 0. That matches the order in which the attributes are appended below.
            const auto [entry, added] = vertices.try_emplace(key, uint32_t(vertices.size()));
            if (added) {
                const Point3& p = positions[key[0]];
                mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
                if (useNormals) {
                    const Point3& n = normals[key[1]];
                    mesh.normals.push_back(packOctahedral(n.x, n.y, n.z));
                }
                for (size_t s = 0; s < 4; ++s) {
                    if (!setValues[s]) continue;
                    const Point3& uv = (*setValues[s])[key[2 + s]];
                    mesh.uvs[s].insert(mesh.uvs[s].end(), {uv.x, uv.y});
                }
            }
            corners[k] = entry->second;
        }
        // Neither indices nor a slot are added for such a face, which keeps triSlots in step with
        // the triangles. Vertices that its earlier corners added stay in the mesh.
        if (!valid) continue;  // indices out of range: the face is left out
        mesh.indices.insert(mesh.indices.end(), {corners[0], corners[1], corners[2]});
        // Faces past the end of the ID list take ID 0.
        const MtlID id = f < materialIds.size() ? materialIds[f] : 0;
        mesh.triSlots.push_back(id);
        largestId = std::max<uint32_t>(largestId, id);
        anyNonZero = anyNonZero || id != 0;
    }
    // An empty triSlots stands for ID 0 on every triangle. IDs 0, 0, 2 keep the list and return 2.
    if (!anyNonZero) {
        mesh.triSlots.clear();
        return 0;
    }
    return largestId;
}

GeometryCounts translateGeometry(TranslationContext& context, const std::vector<INode*>& nodes, const View& view,
                                 INodeInstancingPool::IManager& pools) {
    TranslationState& state = *context.state;
    const TimeValue t = context.time;

    std::set<const INodeInstancingPool*> dirtyPools;
    std::vector<PoolRef> held;  // every pool met stays alive (and so keeps its identity) until the walk ends
    if (state.live) {
        Interface* core = GetCOREInterface();
        // Changed nodes are mapped to their pools, so one changed node has the mesh of its whole
        // pool collected again.
        for (const uint32_t handle : state.dirtyNodes) {
            INode* node = core ? core->GetINodeByHandle(handle) : nullptr;
            if (!node) continue;
            if (PoolRef pool = pools.GetPoolFromNode(*node, t, kPoolOptions)) {
                dirtyPools.insert(pool.get());
                // The pointer is moved only after its address has been taken, since the move
                // empties it.
                held.push_back(std::move(pool));
            }
        }
    }
    // The changed nodes have been used by now; the lists below are emptied so that they describe
    // this walk alone.
    state.dirtyNodes.clear();
    state.meshesInUse.clear();
    state.geometryNodes.clear();
    state.usedMaterials.clear();
    state.usedTexmaps.clear();

    GeometryCounts counts;
    // The table is keyed by address. A pool freed during the walk could give its address to
    // another one, which would then be handed the wrong mesh; held prevents that.
    std::map<const INodeInstancingPool*, TranslationState::CachedMesh> poolTable;
    std::unordered_set<uint32_t> seenRepresentatives;
    for (INode* node : nodes) {
        if (!node) continue;
        context.session.CallRenderBegin(*node, t);
        PoolRef pool = pools.GetPoolFromNode(*node, t, kPoolOptions);
        if (!pool) continue;
        // Recorded before the check for an empty mesh, so nodes without triangles are listed as
        // well.
        state.geometryNodes.push_back(node->GetHandle());

        auto entry = poolTable.find(pool.get());
        // The first node met from a pool settles its mesh, and the later ones find the entry here.
        // This table lasts for one walk, while meshCache outlives it and is therefore keyed by
        // node handle.
        if (entry == poolTable.end()) {
            INode* representative = pool->GetRepresentativeNode();
            if (!representative) representative = node;
            const uint32_t repHandle = representative->GetHandle();
            seenRepresentatives.insert(repHandle);
            TranslationState::CachedMesh mesh;
            const auto cached = state.meshCache.find(repHandle);
            if (state.live && cached != state.meshCache.end() && !dirtyPools.count(pool.get())) {
                // Only the id and the counts are taken over. The mesh is not added to the scene
                // again, so whoever applies the update must still hold it; meshesInUse lists its
                // id.
                mesh = cached->second;
            } else {
                Mesh collected;
                collected.name = toUtf8(representative->GetName());
                mesh.largestMaterialId = collectMesh(*representative, view, t, collected);
                mesh.triangles = collected.indices.size() / 3;
                // A mesh without triangles gets no id, and an id of 0 means empty in the rest of
                // the walk.
                if (mesh.triangles > 0) {
                    mesh.meshId = stableId(state.meshIds, repHandle, state.nextMeshId);
                    collected.id = mesh.meshId;
                    context.scene.meshes.push_back(std::move(collected));
                }
                // Empty results are cached too, so an unchanged node without triangles is not
                // collected on each walk.
                if (state.live) state.meshCache[repHandle] = mesh;
            }
            if (state.live && mesh.meshId != 0) state.meshesInUse.push_back(mesh.meshId);
            if (mesh.meshId != 0) counts.uniqueTriangles += mesh.triangles;
            entry = poolTable.emplace(pool.get(), mesh).first;
            held.push_back(std::move(pool));
        }
        const TranslationState::CachedMesh& mesh = entry->second;
        if (mesh.meshId == 0) {
            ++counts.emptySkipped;
            continue;
        }

        // Five nodes sharing a mesh of 100 triangles add 500 here but only 100 to uniqueTriangles.
        counts.instancedTriangles += mesh.triangles;
        Instance instance;
        instance.id = stableId(state.instanceIds, uint32_t(node->GetHandle()), state.nextInstanceId);
        instance.meshId = mesh.meshId;
        instance.name = toUtf8(node->GetName());
        instance.transforms = {toAffine3x4(node->GetObjTMAfterWSM(t), context.metresPerUnit)};
        // Materials are resolved for each node, so instances of one mesh can look different. The
        // largest ID tells how far the mesh's slots reach.
        instance.materialIds = translateNodeMaterials(context, node->GetMtl(), mesh.largestMaterialId);
        if (!node->GetPrimaryVisibility()) instance.flags &= ~kInstanceCameraVisible;
        if (!node->GetSecondaryVisibility()) instance.flags &= ~kInstanceIndirectVisible;
        if (!node->CastShadows()) instance.flags &= ~kInstanceCastsShadows;
        context.scene.instances.push_back(std::move(instance));
    }

    // Meshes whose representative did not turn up are dropped, so the caller must pass the full
    // node list; a partial one would empty the cache of the rest.
    if (state.live) std::erase_if(state.meshCache, [&](const auto& e) { return !seenRepresentatives.count(e.first); });
    return counts;
}

// Handles without an instance id, or whose node is gone, are left out, so the result can be
// shorter than the list.
std::vector<std::pair<uint64_t, Transform3x4>> collectInstances(
    TimeValue t, const std::unordered_map<uint32_t, uint64_t>& instanceIds, const std::vector<uint32_t>& handles) {
    const double metres = GetSystemUnitScale(UNITS_METERS);
    Interface* core = GetCOREInterface();
    std::vector<std::pair<uint64_t, Transform3x4>> moved;
    for (const uint32_t handle : handles) {
        const auto id = instanceIds.find(handle);
        INode* node = id != instanceIds.end() && core ? core->GetINodeByHandle(handle) : nullptr;
        // The same matrix and conversion as in translateGeometry, so a moved instance lands where
        // a full walk would put it, as long as both use the same unit scale.
        if (node) moved.emplace_back(id->second, toAffine3x4(node->GetObjTMAfterWSM(t), metres));
    }
    return moved;
}

}  // namespace quorin::max
