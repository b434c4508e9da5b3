#pragma once

// The notification client of a fake session context: it keeps what the session asked to watch
// and delivers an event only to the callbacks watching its sender with a mask that has one of
// the event's bits. It invents no event: tests and the edit files fire them.

#include <cstddef>
#include <string>
#include <vector>

#include "sdk/maxsdk/notification_api.h"

namespace quorin::maxhost {

class FakeNotificationClient final : public MaxSDK::NotificationAPI::IImmediateNotificationClient {
public:
    using NotifierType = MaxSDK::NotificationAPI::NotifierType;
    using Callback = MaxSDK::NotificationAPI::INotificationCallback;

    enum class Kind { Node, Material, Texmap, Scene, ReferenceTarget };
    struct Watch {
        Kind kind;
        void* target;  // the node, material, map or reference target; null for the scene
        NotifierType type;
        size_t mask;
        Callback* callback;
        void* userData;
    };

    bool MonitorNode(INode& node, NotifierType type, size_t mask, Callback& callback, void* userData) override;
    bool StopMonitoringNode(INode& node, size_t mask, Callback& callback, void* userData) override;
    bool MonitorMaterial(Mtl& material, size_t mask, Callback& callback, void* userData) override;
    bool StopMonitoringMaterial(Mtl& material, size_t mask, Callback& callback, void* userData) override;
    bool MonitorTexmap(Texmap& map, size_t mask, Callback& callback, void* userData) override;
    bool StopMonitoringTexmap(Texmap& map, size_t mask, Callback& callback, void* userData) override;
    bool MonitorScene(size_t mask, Callback& callback, void* userData) override;
    bool StopMonitoringScene(size_t mask, Callback& callback, void* userData) override;
    bool MonitorReferenceTarget(ReferenceTarget& target, size_t mask, Callback& callback, void* userData) override;
    bool StopMonitoringReferenceTarget(ReferenceTarget& target, size_t mask, Callback& callback,
                                       void* userData) override;

    // Events of a watched sender; each answers how many callbacks it reached.
    int fireNode(INode& node, size_t eventBits);
    int fireMaterial(Mtl& material, size_t eventBits);
    int fireTexmap(Texmap& map, size_t eventBits);
    int fireScene(size_t eventBits);
    int fireReferenceTarget(ReferenceTarget& target, size_t eventBits);

    const std::vector<Watch>& watches() const { return watches_; }
    // How many watches of that kind (and target, when given) exist.
    size_t count(Kind kind, const void* target = nullptr) const;
    // Every Monitor call is refused while set.
    bool refuse = false;

private:
    bool add(Kind kind, void* target, NotifierType type, size_t mask, Callback& callback, void* userData);
    bool remove(Kind kind, void* target, size_t mask, Callback& callback, void* userData);
    int fire(Kind kind, void* target, size_t eventBits, INode* node);

    std::vector<Watch> watches_;
};

}  // namespace quorin::maxhost
