// The translation job of an interactive session: on the host's main thread it turns the noted
// changes into an updated live scene and the pending changes, and keeps the host watching every
// object the translation used.

#include <algorithm>
#include <exception>

#include "common/elapsed.h"
#include "common/scene/qsn_writer.h"
#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/ipr/interactive_session.h"
#include "max/ipr/live_scene.h"
#include "max/translate/geometry.h"
#include "max/translate/lights.h"
#include "max/translate/translate_scene.h"
#include "max/vfb/ipr_controller.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/mtl.h"

namespace quorin::max::ipr {

namespace {

using namespace MaxSDK::NotificationAPI;

// Each mask is used both to start and to stop watching, so the two calls name the same events.
// kNodeEvents covers all the bits classifyNotification tests for type 3 (8, 0x10, 0x180 and
// 0xE203) and adds 0x20 and 0x400, which on their own end up as a plain node change.
constexpr size_t kNodeEvents = 0xE7BB;
constexpr size_t kMaterialEvents = 13;
constexpr size_t kTexmapEvents = 5;
constexpr size_t kSceneEvents = 3;
constexpr size_t kParamBlockEvents = 5;

}  // namespace

// Picks the cheapest translation that covers jobDirty_: a full collection, or any combination of
// the light, moved-node and camera steps. The outcome is left in translationOk_, translationError_
// and nothingRenderable_ instead of being returned, and exceptions are turned into a failed
// translation so that none leaves this method.
void QuorinInteractiveSession::translateChangesOnMainThread() {
    const auto started = std::chrono::steady_clock::now();
    // The partial steps only ever set this to false, so it has to start out true, and a later step
    // that succeeds does not hide an earlier failure.
    translationOk_ = true;
    nothingRenderable_ = false;
    translationError_.clear();
    try {
        // The settings are read before the branches because both the full translation and the
        // camera step take them from settings_. The region from the frame buffer window then
        // overrides whatever the source supplied.
        settings_ = settingsSource_ ? settingsSource_->readSettings(translationTime_) : RendererSettings();
        if (isVfbIpr_) {
            const vfb::IprRegion region = vfb::iprRegion();
            settings_.region_x0 = region.x0;
            settings_.region_y0 = region.y0;
            settings_.region_x1 = region.x1;
            settings_.region_y1 = region.y1;
        }
        frameBufferFlag_ = context_.GetRenderSettings().GetRenderElementsEnabled();
        // Changed geometry goes through the full collection too, with its handles passed on in
        // dirtyNodes. Without a live scene the partial steps would have nothing to compare with,
        // so the first run always comes here. The full pass also covers lights, moves and view,
        // hence the else.
        if (jobDirty_.scene || !jobDirty_.geometryNodes.empty() || !liveScenePresent_) {
            for (uint32_t handle : jobDirty_.geometryNodes) translationState_.dirtyNodes.push_back(handle);
            translationOk_ = collectSceneChanges(translationTime_);
        } else {
            if (jobDirty_.lights) translateLightChanges(translationTime_);
            if (!jobDirty_.movedNodes.empty()) translateMovedNodes(translationTime_, jobDirty_.movedNodes);
            if (jobDirty_.view) translateCameraChange(translationTime_);
        }
        // Runs after a translation that reported failure as well, so the objects it listed are
        // still watched and a change to them can be noticed.
        startMonitoring();
    } catch (const std::exception& e) {
        translationOk_ = false;
        translationError_ = toWide(e.what());
    } catch (...) {
        translationOk_ = false;
        translationError_ = L"unknown exception";
    }
    translationMs_ = msSince(started);
}

// Maps ids to positions in the live lists. Positions go stale when a list is erased from or
// replaced, so this must follow each such step before an index is used again.
void QuorinInteractiveSession::rebuildIndices() {
    meshIndex_.clear();
    instanceIndex_.clear();
    for (size_t i = 0; i < liveScene_.meshes.size(); ++i) meshIndex_[liveScene_.meshes[i].id] = i;
    for (size_t i = 0; i < liveScene_.instances.size(); ++i) instanceIndex_[liveScene_.instances[i].id] = i;
}

// Call it once the live camera and settings are in place, since both the output size and the job
// stream are taken from the live scene. It only raises jobChanged and leaves lastJobStream_ alone,
// so a change that is undone before sending keeps the flag.
void QuorinInteractiveSession::noteJobStream() {
    outputWidth_ = liveScene_.settings.width;
    outputHeight_ = liveScene_.settings.height;
    if (serializeScene(liveScene_, kJobStream) != lastJobStream_) pending_.jobChanged = true;
}

// Translates the whole scene into `fresh` and merges it into the live scene, marking differences
// as pending. `depth` counts restarts: at most one follows the first pass.
bool QuorinInteractiveSession::collectSceneChanges(TimeValue t, int depth) {
    translationState_.live = true;
    if (liveScenePresent_) translationState_.quiet = true;
    Scene fresh;
    std::wstring error;
    // On failure the method returns before this pass touches the live scene or the pending
    // changes.
    if (!translateScene(context_, t, settings_, fresh, error, &translationState_)) {
        translationError_ = error;
        nothingRenderable_ = translationState_.sceneEmpty;
        // Meshes collected by the failed pass are lost with `fresh`; emptying the cache makes the
        // next pass collect them again. An empty scene keeps its cache.
        if (!nothingRenderable_) translationState_.meshCache.clear();
        return false;
    }

    // Meshes: the fresh scene holds only those collected this time.
    for (Mesh& mesh : fresh.meshes) {
        // diffRecords would not do here, because a mesh missing from `fresh` may simply not have
        // been collected again. Each one is therefore merged alone, and removal is decided from
        // meshesInUse below.
        const auto found = meshIndex_.find(mesh.id);
        if (found == meshIndex_.end()) {
            pending_.markChanged(RecordKind::Mesh, mesh.id);
            // The size before the push is the new mesh's position: with three live meshes it gets
            // index 3. Keeping the index current also means a repeated id in `fresh` is compared
            // with the mesh just added.
            meshIndex_[mesh.id] = liveScene_.meshes.size();
            liveScene_.meshes.push_back(std::move(mesh));
        } else if (!sameMesh(liveScene_.meshes[found->second], mesh)) {
            pending_.markChanged(RecordKind::Mesh, mesh.id);
            liveScene_.meshes[found->second] = std::move(mesh);
        }
    }
    const std::unordered_set<uint64_t> inUse(translationState_.meshesInUse.begin(),
                                             translationState_.meshesInUse.end());
    std::erase_if(liveScene_.meshes, [&](const Mesh& mesh) {
        if (inUse.count(mesh.id)) return false;
        pending_.markRemoved(RecordKind::Mesh, mesh.id);
        return true;
    });
    // Erasing shifted the positions, and the check below needs an index of the surviving meshes
    // only.
    rebuildIndices();
    // An instance whose mesh is neither live nor fresh means the cache counted a mesh the live
    // scene lacks. The restart happens before the instances are diffed, so only mesh marks exist
    // by then, and they stay pending. If the second pass still finds such an instance, it logs the
    // warning and carries on.
    for (const Instance& instance : fresh.instances) {
        if (meshIndex_.count(instance.meshId)) continue;
        logSessionLine(
            formatString("warning: instance %llu names mesh %llu, not in the live scene: collecting every "
                         "mesh again",
                         (unsigned long long)instance.id, (unsigned long long)instance.meshId));
        if (depth > 0) break;
        translationState_.meshCache.clear();
        return collectSceneChanges(t, depth + 1);
    }

    // These four lists are complete in `fresh`, so an id that is absent really is gone and
    // diffRecords can mark it removed.
    diffRecords<Instance>(liveScene_.instances, std::move(fresh.instances), RecordKind::Instance, pending_,
                          sameInstance);
    diffRecords<Material>(liveScene_.materials, std::move(fresh.materials), RecordKind::Material, pending_,
                          sameMaterial);
    diffRecords<Texture>(liveScene_.textures, std::move(fresh.textures), RecordKind::Texture, pending_, sameTexture);
    diffRecords<Light>(liveScene_.lights, std::move(fresh.lights), RecordKind::Light, pending_, sameLight);
    // Both comparisons need the old live values and so must stay ahead of the assignments below.
    // With no live environment yet, or no live scene for the colour, the setting counts as changed
    // without being compared.
    if (!(liveScene_.hasEnvironment && sameEnvironment(liveScene_.environment, fresh.environment)))
        pending_.environmentChanged = true;
    if (!(liveScenePresent_ && sameColour(liveScene_.colour, fresh.colour))) pending_.colourChanged = true;

    liveScene_.metresPerUnit = fresh.metresPerUnit;
    liveScene_.frame = fresh.frame;
    liveScene_.time = fresh.time;
    liveScene_.camera = fresh.camera;
    liveScene_.hasCamera = fresh.hasCamera;
    liveScene_.settings = std::move(fresh.settings);
    liveScene_.hasSettings = fresh.hasSettings;
    liveScene_.environment = fresh.environment;
    liveScene_.hasEnvironment = fresh.hasEnvironment;
    liveScene_.colour = std::move(fresh.colour);
    // The instance list now has the fresh order, so the positions from the first rebuild no longer
    // hold.
    rebuildIndices();
    noteJobStream();
    // Set only at the end: until then the colour test above treats the scene as new, and a pass
    // that fails earlier leaves the next run to collect everything.
    liveScenePresent_ = true;
    return true;
}

void QuorinInteractiveSession::translateLightChanges(TimeValue t) {
    double metres = 0;
    std::wstring error;
    // Checked before anything is translated, so an invalid unit scale leaves the live scene as it
    // was.
    if (!systemUnitScaleMetres(metres, error)) {
        translationOk_ = false;
        translationError_ = L"invalid system unit scale";
        return;
    }
    Scene fresh;
    translateSceneSettings(context_, t, translationState_, fresh);
    diffRecords<Light>(liveScene_.lights, std::move(fresh.lights), RecordKind::Light, pending_, sameLight);
    if (!(liveScene_.hasEnvironment && sameEnvironment(liveScene_.environment, fresh.environment)))
        pending_.environmentChanged = true;
    liveScene_.environment = fresh.environment;
    liveScene_.hasEnvironment = true;

    // `fresh` holds only the textures translated along with the lights. Handing them to
    // diffRecords would mark the materials' textures removed, so they are merged one at a time.
    std::unordered_set<uint64_t> produced;
    for (Texture& texture : fresh.textures) {
        produced.insert(texture.id);
        const auto live = std::find_if(liveScene_.textures.begin(), liveScene_.textures.end(),
                                       [&](const Texture& x) { return x.id == texture.id; });
        if (live == liveScene_.textures.end()) {
            pending_.markChanged(RecordKind::Texture, texture.id);
            liveScene_.textures.push_back(std::move(texture));
        } else if (!sameTexture(*live, texture)) {
            pending_.markChanged(RecordKind::Texture, texture.id);
            *live = std::move(texture);
        }
    }
    // Only textures known as dome textures may be dropped. If 20 is a dome id, 10 is not, and this
    // pass produced neither, 20 is removed and 10 stays.
    std::unordered_set<uint64_t> domeTextures;
    for (const auto& [node, id] : translationState_.domeTextureIds) domeTextures.insert(id);
    std::erase_if(liveScene_.textures, [&](const Texture& texture) {
        if (!domeTextures.count(texture.id) || produced.count(texture.id)) return false;
        pending_.markRemoved(RecordKind::Texture, texture.id);
        return true;
    });
}

void QuorinInteractiveSession::applyMovedInstances(const std::unordered_map<uint64_t, Transform3x4>& moved) {
    for (const auto& [id, transform] : moved) {
        const auto found = instanceIndex_.find(id);
        // An id may be gone from the live scene by the time its move is applied; such moves are
        // skipped. An unchanged transform is not marked either, because moveInstance returns false
        // for it.
        if (found == instanceIndex_.end()) continue;
        if (moveInstance(liveScene_.instances[found->second], transform))
            pending_.markChanged(RecordKind::Instance, id);
    }
}

void QuorinInteractiveSession::translateMovedNodes(TimeValue t, const std::unordered_set<uint32_t>& nodes) {
    const std::vector<uint32_t> handles(nodes.begin(), nodes.end());
    std::unordered_map<uint64_t, Transform3x4> moved;
    // Only the given handles are looked up, and the result is keyed by instance id so it takes the
    // same path as transforms that were read earlier. If an id comes back twice, the last
    // transform stays.
    for (auto& [id, transform] : collectInstances(t, translationState_.instanceIds, handles)) moved[id] = transform;
    applyMovedInstances(moved);
}

void QuorinInteractiveSession::translateCameraChange(TimeValue t) {
    Scene fresh;
    std::wstring error;
    // A failure returns before the live scene is written, so the previous camera and settings
    // remain in force.
    if (!translateCamera(context_, t, settings_, fresh, error)) {
        translationOk_ = false;
        translationError_ = error;
        return;
    }
    liveScene_.camera = fresh.camera;
    liveScene_.settings = std::move(fresh.settings);
    liveScene_.frame = fresh.frame;
    liveScene_.time = fresh.time;
    // Both flags have to be set before noteJobStream serializes the scene.
    liveScene_.hasCamera = liveScene_.hasSettings = true;
    noteJobStream();
}

// Adds watches for objects the translation newly used and leaves existing ones alone, so it can
// run after every translation. A handle is recorded only once the host accepts the watch; a
// refused one is tried again next time.
void QuorinInteractiveSession::startMonitoring() {
    IImmediateNotificationClient* client = context_.GetNotificationClient();
    Interface* core = GetCOREInterface();
    if (!client || !core) return;
    const auto watchNodes = [&](const std::vector<uint32_t>& handles, NotifierType type, std::set<uint32_t>& watched) {
        for (uint32_t handle : handles) {
            if (watched.count(handle)) continue;
            // Handles are resolved at the moment of use, since the node may have been deleted
            // since the translation listed it; the lookup then gives null and the handle is passed
            // over.
            INode* node = core->GetINodeByHandle(handle);
            if (node && client->MonitorNode(*node, type, kNodeEvents, *this, nullptr)) watched.insert(handle);
        }
    };
    watchNodes(translationState_.geometryNodes, NotifierType_Node_Geom, monitoredGeometryNodes_);
    watchNodes(translationState_.lightNodes, NotifierType_Node_Light, monitoredLightNodes_);
    for (uint64_t handle : translationState_.usedMaterials) {
        if (monitoredMaterials_.count(handle)) continue;
        // The cast gives null both for a handle that no longer resolves and for an object that is
        // not a material.
        auto* material = dynamic_cast<Mtl*>(Animatable::GetAnimByHandle(handle));
        if (material && client->MonitorMaterial(*material, kMaterialEvents, *this, nullptr))
            monitoredMaterials_.insert(handle);
    }
    for (uint64_t handle : translationState_.usedTexmaps) {
        if (monitoredTexmaps_.count(handle)) continue;
        auto* map = dynamic_cast<Texmap*>(Animatable::GetAnimByHandle(handle));
        if (map && client->MonitorTexmap(*map, kTexmapEvents, *this, nullptr)) monitoredTexmaps_.insert(handle);
    }
    if (!sceneMonitored_) sceneMonitored_ = client->MonitorScene(kSceneEvents, *this, nullptr);
    // The watched parameter block is the renderer's reference 0. Its pointer is kept so that
    // stopMonitoring can name the same target.
    if (!paramBlockMonitored_ && renderer_) {
        if (ReferenceTarget* block = renderer_->GetReference(0)) {
            if (client->MonitorReferenceTarget(*block, kParamBlockEvents, *this, nullptr)) {
                monitoredParamBlock_ = block;
                paramBlockMonitored_ = true;
            }
        }
    }
}

// Undoes the change notifiers and the watches, then forgets them. The flags and the emptied sets
// make a second call do nothing more.
void QuorinInteractiveSession::stopMonitoring() {
    if (notifiersRegistered_) {
        context_.GetCamera().UnregisterChangeNotifier(*this);
        context_.GetScene().UnregisterChangeNotifier(*this);
        notifiersRegistered_ = false;
    }
    IImmediateNotificationClient* client = context_.GetNotificationClient();
    Interface* core = GetCOREInterface();
    if (client) {
        for (const std::set<uint32_t>* nodes : {&monitoredGeometryNodes_, &monitoredLightNodes_}) {
            for (uint32_t handle : *nodes) {
                // Looked up again by handle, so nodes deleted in the meantime are skipped.
                INode* node = core ? core->GetINodeByHandle(handle) : nullptr;
                if (node) client->StopMonitoringNode(*node, kNodeEvents, *this, nullptr);
            }
        }
        for (uint64_t handle : monitoredMaterials_)
            if (auto* material = dynamic_cast<Mtl*>(Animatable::GetAnimByHandle(handle)))
                client->StopMonitoringMaterial(*material, kMaterialEvents, *this, nullptr);
        for (uint64_t handle : monitoredTexmaps_)
            if (auto* map = dynamic_cast<Texmap*>(Animatable::GetAnimByHandle(handle)))
                client->StopMonitoringTexmap(*map, kTexmapEvents, *this, nullptr);
        if (sceneMonitored_) client->StopMonitoringScene(kSceneEvents, *this, nullptr);
        if (paramBlockMonitored_ && monitoredParamBlock_)
            client->StopMonitoringReferenceTarget(*monitoredParamBlock_, kParamBlockEvents, *this, nullptr);
    }
    // Cleared even when there was no client to tell, so that a later startMonitoring registers
    // everything afresh instead of taking old handles as still watched.
    monitoredGeometryNodes_.clear();
    monitoredLightNodes_.clear();
    monitoredMaterials_.clear();
    monitoredTexmaps_.clear();
    sceneMonitored_ = paramBlockMonitored_ = false;
    monitoredParamBlock_ = nullptr;
}

}  // namespace quorin::max::ipr
