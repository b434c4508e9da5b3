/*
 * Sorts host notifications into a kind of change with a reason, and joins sets of noted changes.
 * classifyNotification only describes a notification and leaves applying it to the caller.
 * mergeBack builds on the older set and then replaces the pending one with it.
 */
#include "max/ipr/session_dirty.h"

#include <algorithm>

namespace quorin::max::ipr {

void appendReason(std::string& reasons, const std::string& reason) {
    // This is a substring test; it works for classifyNotification's reasons because none of them
    // is part of another.
    if (reason.empty() || reasons.find(reason) != std::string::npos) return;
    reasons += reasons.empty() ? reason : "+" + reason;
}

void mergeBack(Dirty& pending, Dirty taken) {
    taken.scene = taken.scene || pending.scene;
    taken.lights = taken.lights || pending.lights;
    taken.view = taken.view || pending.view;
    taken.movedNodes.insert(pending.movedNodes.begin(), pending.movedNodes.end());
    taken.geometryNodes.insert(pending.geometryNodes.begin(), pending.geometryNodes.end());
    for (auto& [id, transform] : pending.movedInstances) taken.movedInstances[id] = transform;
    if (pending.firstNotifyMs >= 0 && (taken.firstNotifyMs < 0 || pending.firstNotifyMs < taken.firstNotifyMs))
        taken.firstNotifyMs = pending.firstNotifyMs;
    size_t at = 0;
    // For "move+light" the parts are 0-4 and 5-10, then `at` is 11 and the loop ends. An empty
    // text yields one empty part, which appendReason ignores.
    while (at <= pending.reason.size()) {
        const size_t end = std::min(pending.reason.find('+', at), pending.reason.size());
        appendReason(taken.reason, pending.reason.substr(at, end - at));
        at = end + 1;
    }
    pending = std::move(taken);
}

NotificationNote classifyNotification(int notifierType, size_t bits) {
    const bool deleted = (bits & 0x10) != 0;
    switch (notifierType) {
    case 1: return {NoteKind::Lights, "light", deleted};
    case 3:
        // Only a lone 8 is a move: 9 also has bit 1, so it becomes geometry.
        if (bits == 8) return {NoteKind::Move, "move", false};
        if (bits & 0xE203) return {NoteKind::Geometry, "geometry", false};
        if (bits & 0x180) return {NoteKind::NodeMaterial, "material", false};
        return {NoteKind::Node, "node", deleted};
    case 4:
    case 5: return {NoteKind::MaterialOrMap, "material", false};
    case 6: return {NoteKind::Settings, "settings", false};
    case 8: return {NoteKind::Scene, "scene", false};
    default: return {};
    }
}

}  // namespace quorin::max::ipr
