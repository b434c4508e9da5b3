#pragma once

// What an interactive session's notifications noted since the update loop last took them, and
// how a host notification maps onto it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/scene/scene.h"

namespace quorin::max::ipr {

struct Dirty {
    bool scene = false;                                         // translate the whole scene again
    bool lights = false;                                        // lights, environment and light textures again
    bool view = false;                                          // camera, view, settings or region
    std::unordered_set<uint32_t> movedNodes;                    // transforms to read on the main thread
    std::unordered_set<uint32_t> geometryNodes;                 // geometry to collect again
    std::unordered_map<uint64_t, Transform3x4> movedInstances;  // transforms read when notified
    double firstNotifyMs = -1.0;                                // session time of the first change; -1: none
    std::string reason;                                         // the change reasons, each once, joined with "+"

    bool empty() const {
        return !scene && !lights && !view && movedNodes.empty() && geometryNodes.empty() && movedInstances.empty();
    }
};

// Adds `reason` to the dirty's reasons unless the text holds it already.
void appendReason(std::string& reasons, const std::string& reason);

// Puts changes that were taken out but not handled back in front of those noted since: flags and
// sets are joined, transforms noted later win, the earlier first-notify time is kept and the
// reasons keep their order.
void mergeBack(Dirty& pending, Dirty taken);

// What one host notification changes.
enum class NoteKind {
    Ignore,
    Lights,         // light node: `lights`
    Move,           // geometry node moved: its transform, or its handle into movedNodes
    Geometry,       // handle into geometryNodes
    NodeMaterial,   // a node's material replaced or edited: `scene`
    Node,           // anything else of a geometry node: `scene`
    MaterialOrMap,  // `scene`
    Settings,       // renderer parameters: `view`
    Scene,          // nodes added or removed: `scene`
};

struct NotificationNote {
    NoteKind kind = NoteKind::Ignore;
    const char* reason = "";
    bool nodeDeleted = false;  // the node goes: stop counting it as watched
};

// The table of host notifications: notifier type and event bits -> the change and its reason.
NotificationNote classifyNotification(int notifierType, size_t eventBits);

}  // namespace quorin::max::ipr
