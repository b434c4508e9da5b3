/*
 * Keeps watches in one list, in the order they were made, and calls the matching callbacks
 * directly from the fire functions, before those return. The Monitor and Stop functions reduce a
 * sender to a kind and an untyped address, so a stop has to name the same sender, mask, callback
 * and user data as its start. The list owns nothing it points to: a callback must stay alive until
 * its watch is removed.
 */
#include "standin/maxhost/fake_notifications.h"

#include <algorithm>

#include "sdk/maxsdk/inode.h"
#include "sdk/maxsdk/mtl.h"

namespace quorin::maxhost {

namespace {

using namespace MaxSDK::NotificationAPI;

// Built on the stack for one callback call, so a callback that needs the type, bits or node later
// has to copy them out.
class FakeEvent final : public INodeEvent {
public:
    FakeEvent(NotifierType type, size_t bits, INode* node) : type_(type), bits_(bits), node_(node) {}
    NotifierType GetNotifierType() const override { return type_; }
    size_t GetEventType() const override { return bits_; }
    INode* GetNode() const override { return node_; }

private:
    NotifierType type_;
    size_t bits_;
    INode* node_;
};

}  // namespace

// Makes no check for duplicates: the same watch added twice is called twice per matching event and
// takes two removals to end.
bool FakeNotificationClient::add(Kind kind, void* target, NotifierType type, size_t mask, Callback& callback,
                                 void* userData) {
    if (refuse) return false;
    watches_.push_back({kind, target, type, mask, &callback, userData});
    return true;
}

// Ends one watch, the oldest that matches, whatever `refuse` says. The mask must be equal, not
// just overlap: a watch on 0x6 is not found by 0x2. The notifier type is not compared because the
// Stop functions are not given it.
bool FakeNotificationClient::remove(Kind kind, void* target, size_t mask, Callback& callback, void* userData) {
    const auto at = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) {
        return w.kind == kind && w.target == target && w.mask == mask && w.callback == &callback &&
               w.userData == userData;
    });
    if (at == watches_.end()) return false;
    watches_.erase(at);
    return true;
}

int FakeNotificationClient::fire(Kind kind, void* target, size_t eventBits, INode* node) {
    // With the copy, a watch removed by an earlier callback of this round is still called, and one
    // added meanwhile waits for the next event.
    const std::vector<Watch> watches = watches_;  // a callback may stop watching
    int reached = 0;
    for (const Watch& w : watches) {
        if (w.kind != kind || w.target != target || (w.mask & eventBits) == 0) continue;
        // The callback sees just the bits it asked for: mask 0x6 and event bits 0x3 give 0x2.
        const FakeEvent event(w.type, eventBits & w.mask, node);
        w.callback->NotificationCallback_NotifyEvent(event, w.userData);
        ++reached;
    }
    return reached;
}

// The caller chooses the type that events of a node report; the other kinds have a fixed one.
bool FakeNotificationClient::MonitorNode(INode& node, NotifierType type, size_t mask, Callback& callback,
                                         void* userData) {
    return add(Kind::Node, &node, type, mask, callback, userData);
}
bool FakeNotificationClient::StopMonitoringNode(INode& node, size_t mask, Callback& callback, void* userData) {
    return remove(Kind::Node, &node, mask, callback, userData);
}
bool FakeNotificationClient::MonitorMaterial(Mtl& material, size_t mask, Callback& callback, void* userData) {
    return add(Kind::Material, &material, NotifierType_Material, mask, callback, userData);
}
bool FakeNotificationClient::StopMonitoringMaterial(Mtl& material, size_t mask, Callback& callback, void* userData) {
    return remove(Kind::Material, &material, mask, callback, userData);
}
bool FakeNotificationClient::MonitorTexmap(Texmap& map, size_t mask, Callback& callback, void* userData) {
    return add(Kind::Texmap, &map, NotifierType_Texmap, mask, callback, userData);
}
bool FakeNotificationClient::StopMonitoringTexmap(Texmap& map, size_t mask, Callback& callback, void* userData) {
    return remove(Kind::Texmap, &map, mask, callback, userData);
}
bool FakeNotificationClient::MonitorScene(size_t mask, Callback& callback, void* userData) {
    return add(Kind::Scene, nullptr, NotifierType_SceneNode, mask, callback, userData);
}
bool FakeNotificationClient::StopMonitoringScene(size_t mask, Callback& callback, void* userData) {
    return remove(Kind::Scene, nullptr, mask, callback, userData);
}
bool FakeNotificationClient::MonitorReferenceTarget(ReferenceTarget& target, size_t mask, Callback& callback,
                                                    void* userData) {
    return add(Kind::ReferenceTarget, &target, NotifierType_ReferenceTarget, mask, callback, userData);
}
bool FakeNotificationClient::StopMonitoringReferenceTarget(ReferenceTarget& target, size_t mask, Callback& callback,
                                                           void* userData) {
    return remove(Kind::ReferenceTarget, &target, mask, callback, userData);
}

int FakeNotificationClient::fireNode(INode& node, size_t eventBits) {
    return fire(Kind::Node, &node, eventBits, &node);
}
// The event carries a null node, as do those of maps, the scene and reference targets.
int FakeNotificationClient::fireMaterial(Mtl& material, size_t eventBits) {
    return fire(Kind::Material, &material, eventBits, nullptr);
}
int FakeNotificationClient::fireTexmap(Texmap& map, size_t eventBits) {
    return fire(Kind::Texmap, &map, eventBits, nullptr);
}
int FakeNotificationClient::fireScene(size_t eventBits) { return fire(Kind::Scene, nullptr, eventBits, nullptr); }
int FakeNotificationClient::fireReferenceTarget(ReferenceTarget& target, size_t eventBits) {
    return fire(Kind::ReferenceTarget, &target, eventBits, nullptr);
}

// Counts entries, so duplicates add up. Scene watches are counted with a null `target`.
size_t FakeNotificationClient::count(Kind kind, const void* target) const {
    return size_t(std::count_if(watches_.begin(), watches_.end(),
                                [&](const Watch& w) { return w.kind == kind && (!target || w.target == target); }));
}

}  // namespace quorin::maxhost
