/*
 * Compares freshly translated records with a session's live scene and gathers what has to be sent.
 * diffRecords notes new, differing and vanished ids in PendingChanges and then replaces the live
 * list; buildDelta later looks those ids up in the live scene. Meshes and instances are compared
 * field by field, while the other kinds are each serialized into a one-record delta and compared
 * as bytes. A built delta points into the live scene, so it must be used before that scene changes
 * again.
 */
#include "max/ipr/live_scene.h"

#include <cstring>
#include <unordered_map>

#include "common/scene/qsn_writer.h"

namespace quorin::max::ipr {

namespace {

// Elements must match bit for bit, padding included. The size test comes first because memcmp
// reads a.size() elements from both lists, and the empty test keeps null data pointers away from
// it.
template <typename List>
bool sameBytes(const List& a, const List& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(typename List::value_type)) == 0);
}

template <typename List>
bool sameFloatList(const List& a, const List& b) {
    return a.size() == b.size() && sameFloats(a.data(), b.data(), a.size());
}

// The delta only borrows the record that `fill` points it at; serializing before the return means
// the record has to live no longer than this call.
template <typename Fill>
std::vector<uint8_t> deltaBytes(Fill fill) {
    SceneDelta delta;
    fill(delta);
    return serializeDelta(delta);
}

}  // namespace

// A count of zero gives true without reading either pointer. A record holding a NaN differs even
// from its own copy, so each diff marks it changed again.
bool sameFloats(const float* a, const float* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!(a[i] == b[i])) return false;  // NaN compares unequal
    return true;
}

bool sameTransform(const Transform3x4& a, const Transform3x4& b) { return sameFloats(a.data(), b.data(), a.size()); }

// Positions, tangents and UVs compare by float value, so 0.0 against -0.0 is no change; normals,
// indices and triSlots compare by raw bytes.
bool sameMesh(const Mesh& a, const Mesh& b) {
    for (size_t i = 0; i < a.uvs.size(); ++i)
        if (!sameFloatList(a.uvs[i], b.uvs[i])) return false;
    return sameFloatList(a.positions, b.positions) && sameFloatList(a.tangents, b.tangents) && a.name == b.name &&
           sameBytes(a.normals, b.normals) && sameBytes(a.indices, b.indices) && sameBytes(a.triSlots, b.triSlots);
}

bool sameInstance(const Instance& a, const Instance& b) {
    // Equal transform counts must be established here, because the loop below indexes b's list by
    // a's count.
    if (a.meshId != b.meshId || a.name != b.name || a.flags != b.flags || a.transforms.size() != b.transforms.size())
        return false;
    for (size_t i = 0; i < a.transforms.size(); ++i)
        if (!sameTransform(a.transforms[i], b.transforms[i])) return false;
    return sameBytes(a.materialIds, b.materialIds) && a.reservedId == b.reservedId &&
           a.reservedWord == b.reservedWord && a.userId == b.userId && a.randomSeed == b.randomSeed;
}

// Fields that the serializer leaves out cannot count as a difference, so a change invisible to the
// receiver is not marked.
bool sameMaterial(const Material& a, const Material& b) {
    return deltaBytes([&](SceneDelta& d) { d.materials = {&a}; }) ==
           deltaBytes([&](SceneDelta& d) { d.materials = {&b}; });
}

bool sameTexture(const Texture& a, const Texture& b) {
    return deltaBytes([&](SceneDelta& d) { d.textures = {&a}; }) ==
           deltaBytes([&](SceneDelta& d) { d.textures = {&b}; });
}

bool sameLight(const Light& a, const Light& b) {
    return deltaBytes([&](SceneDelta& d) { d.lights = {&a}; }) == deltaBytes([&](SceneDelta& d) { d.lights = {&b}; });
}

bool sameEnvironment(const Environment& a, const Environment& b) {
    return deltaBytes([&](SceneDelta& d) { d.environment = &a; }) ==
           deltaBytes([&](SceneDelta& d) { d.environment = &b; });
}

bool sameColour(const ColourSettings& a, const ColourSettings& b) {
    return deltaBytes([&](SceneDelta& d) { d.colour = &a; }) == deltaBytes([&](SceneDelta& d) { d.colour = &b; });
}

// With live ids 1, 2, 3 and fresh ids 2, 3, 4, where 3 differs, ids 3 and 4 are marked changed, 1
// is marked removed and 2 gets no mark.
template <typename Record>
void diffRecords(std::vector<Record>& live, std::vector<Record> fresh, RecordKind kind, PendingChanges& pending,
                 const std::function<bool(const Record&, const Record&)>& same) {
    std::unordered_map<uint64_t, const Record*> old;
    old.reserve(live.size());
    for (const Record& record : live) old.emplace(record.id, &record);
    std::unordered_map<uint64_t, bool> kept;
    kept.reserve(fresh.size());
    for (const Record& record : fresh) {
        kept.emplace(record.id, true);
        const auto found = old.find(record.id);
        // A record equal to the live one is left alone, but a mark from an earlier diff stays
        // until it is sent.
        if (found == old.end() || !same(*found->second, record)) pending.markChanged(kind, record.id);
    }
    for (const Record& record : live)
        if (!kept.count(record.id)) pending.markRemoved(kind, record.id);
    // This must come last: `old` holds pointers into the live list, which the assignment
    // invalidates.
    live = std::move(fresh);
}

// The template body is visible only here, so other sources can link just the kinds instantiated
// below.
template void diffRecords<Instance>(std::vector<Instance>&, std::vector<Instance>, RecordKind, PendingChanges&,
                                    const std::function<bool(const Instance&, const Instance&)>&);
template void diffRecords<Material>(std::vector<Material>&, std::vector<Material>, RecordKind, PendingChanges&,
                                    const std::function<bool(const Material&, const Material&)>&);
template void diffRecords<Texture>(std::vector<Texture>&, std::vector<Texture>, RecordKind, PendingChanges&,
                                   const std::function<bool(const Texture&, const Texture&)>&);
template void diffRecords<Light>(std::vector<Light>&, std::vector<Light>, RecordKind, PendingChanges&,
                                 const std::function<bool(const Light&, const Light&)>&);

bool moveInstance(Instance& instance, const Transform3x4& transform) {
    // An empty transform list counts as a move, so the instance gains its first transform.
    if (!instance.transforms.empty() && sameTransform(instance.transforms.front(), transform)) return false;
    instance.transforms.assign(1, transform);
    return true;
}

SceneDelta buildDelta(const Scene& live, const PendingChanges& pending) {
    SceneDelta delta;
    // Walking the records instead of the ids gives live order, and drops a changed id that has no
    // live record.
    const auto pick = [&](const auto& records, RecordKind kind, auto& into) {
        const auto& ids = pending.changed[size_t(kind)];
        for (const auto& record : records)
            if (ids.count(record.id)) into.push_back(&record);
    };
    pick(live.meshes, RecordKind::Mesh, delta.meshes);
    pick(live.instances, RecordKind::Instance, delta.instances);
    pick(live.materials, RecordKind::Material, delta.materials);
    pick(live.textures, RecordKind::Texture, delta.textures);
    pick(live.lights, RecordKind::Light, delta.lights);
    if (pending.environmentChanged) delta.environment = &live.environment;
    if (pending.colourChanged) delta.colour = &live.colour;
    const auto removed = [&](RecordKind kind) {
        const auto& ids = pending.removed[size_t(kind)];
        return std::vector<uint64_t>(ids.begin(), ids.end());  // ordered set: ascending
    };
    delta.removedMeshes = removed(RecordKind::Mesh);
    delta.removedInstances = removed(RecordKind::Instance);
    delta.removedMaterials = removed(RecordKind::Material);
    delta.removedTextures = removed(RecordKind::Texture);
    delta.removedLights = removed(RecordKind::Light);
    delta.time = live.time;
    delta.frame = live.frame;
    return delta;
}

}  // namespace quorin::max::ipr
