#pragma once

// The host's notification system: change events of the objects a client asked to watch (nodes,
// materials, maps, the scene, any reference target), delivered at once on the main thread to
// the callback that asked; and the broadcast notifications and time-change callbacks of the
// core interface.

#include <cstddef>

#include "sdk/maxsdk/animatable.h"
#include "sdk/maxsdk/core_interface.h"

class INode;
class Mtl;
class Texmap;

namespace MaxSDK::NotificationAPI {

// What sends an event.
enum NotifierType {
    NotifierType_Unknown = 0,
    NotifierType_Node_Light = 1,
    NotifierType_Node_Camera = 2,
    NotifierType_Node_Geom = 3,
    NotifierType_Material = 4,
    NotifierType_Texmap = 5,
    NotifierType_ReferenceTarget = 6,
    NotifierType_View = 7,
    NotifierType_SceneNode = 8,
};

// Event-type bits of node events.
enum NodeEventType : size_t {
    EventType_Node_ParamBlock = 0x1,
    EventType_Node_Uncategorized = 0x2,
    EventType_Node_Deleted = 0x10,
    EventType_Node_Transform = 0x8,
    EventType_Node_Material_Replaced = 0x80,
    EventType_Node_Material_Updated = 0x100,
    EventType_Mesh_Vertices = 0x200,
    EventType_Mesh_Faces = 0x2000,
    EventType_Mesh_UVs = 0x4000,
    EventType_Mesh_Material_IDs = 0x8000,
};

class IGenericEvent {
public:
    virtual ~IGenericEvent();
    virtual NotifierType GetNotifierType() const = 0;
    // The event's type bits.
    virtual size_t GetEventType() const = 0;
};

// An event of a node notifier.
class INodeEvent : public IGenericEvent {
public:
    virtual INode* GetNode() const = 0;
};

class INotificationCallback {
public:
    virtual ~INotificationCallback();
    virtual void NotificationCallback_NotifyEvent(const IGenericEvent& event, void* userData) = 0;
};

// Watches objects for a client: each Monitor call asks for the events of `eventMask` to reach
// `callback` with `userData`; false when the host refuses. Stop calls with the same arguments
// end it.
class IImmediateNotificationClient {
public:
    virtual ~IImmediateNotificationClient();
    virtual bool MonitorNode(INode& node, NotifierType type, size_t eventMask, INotificationCallback& callback,
                             void* userData) = 0;
    virtual bool StopMonitoringNode(INode& node, size_t eventMask, INotificationCallback& callback, void* userData) = 0;
    virtual bool MonitorMaterial(Mtl& material, size_t eventMask, INotificationCallback& callback, void* userData) = 0;
    virtual bool StopMonitoringMaterial(Mtl& material, size_t eventMask, INotificationCallback& callback,
                                        void* userData) = 0;
    virtual bool MonitorTexmap(Texmap& map, size_t eventMask, INotificationCallback& callback, void* userData) = 0;
    virtual bool StopMonitoringTexmap(Texmap& map, size_t eventMask, INotificationCallback& callback,
                                      void* userData) = 0;
    // The scene as a whole (nodes added or removed).
    virtual bool MonitorScene(size_t eventMask, INotificationCallback& callback, void* userData) = 0;
    virtual bool StopMonitoringScene(size_t eventMask, INotificationCallback& callback, void* userData) = 0;
    virtual bool MonitorReferenceTarget(ReferenceTarget& target, size_t eventMask, INotificationCallback& callback,
                                        void* userData) = 0;
    virtual bool StopMonitoringReferenceTarget(ReferenceTarget& target, size_t eventMask,
                                               INotificationCallback& callback, void* userData) = 0;
};

}  // namespace MaxSDK::NotificationAPI

// Told whenever the scene's current time changes (Interface::RegisterTimeChangeCallback).
class TimeChangeCallback {
public:
    virtual ~TimeChangeCallback();
    virtual void TimeChanged(TimeValue t) = 0;
};
