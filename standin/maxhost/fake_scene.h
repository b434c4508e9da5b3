#pragma once

// The stand-in host's scene: nodes in scene order with their objects and render flags, the
// view a render sees it through, the render output, the system unit and the frame rate. It
// answers the SDK's scene queries only with what it was given; where 3ds Max always has a
// value (system unit, frame rate, output size, a view), it starts from 3ds Max's factory
// setting.

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/maxsdk/bitmap.h"
#include "sdk/maxsdk/host_setup.h"
#include "sdk/maxsdk/inode.h"
#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/rendering_api.h"
#include "sdk/maxsdk/view.h"

namespace quorin::maxhost {

// A node with the object, material, transform, render flags and viewport state it was given
// (the object has no offset from its node). Handle 0: a node of no scene, such as one a test or
// a command draws or creates an object with.
class FakeNode final : public INode {
public:
    FakeNode(ULONG handle, std::wstring name) : handle_(handle), name_(std::move(name)) {}

    ULONG GetHandle() override { return handle_; }
    const MCHAR* GetName() override { return name_.c_str(); }
    ObjectState EvalWorldState(TimeValue, BOOL) override { return {object_}; }
    Object* GetObjectRef() override { return object_; }
    Matrix3 GetObjTMAfterWSM(TimeValue, Interval*) override { return transform; }
    Matrix3 GetObjectTM(TimeValue, Interval*) override { return transform; }
    Mtl* GetMtl() override { return material_; }
    BOOL GetPrimaryVisibility() override { return primaryVisibility; }
    BOOL GetSecondaryVisibility() override { return secondaryVisibility; }
    int CastShadows() override { return castShadows; }
    int Selected() override { return selected; }
    int IsFrozen() override { return frozen; }
    DWORD GetWireColor() override { return wireColor; }

    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override {
        if (i == 0) return object_;
        return i == 1 ? material_ : nullptr;
    }

    Object* object() const { return object_; }
    void setObject(Object* object) { ReplaceReference(0, object); }
    void setMaterial(Mtl* material) { ReplaceReference(1, material); }

    Matrix3 transform;
    BOOL primaryVisibility = TRUE;
    BOOL secondaryVisibility = TRUE;
    int castShadows = TRUE;
    bool selected = false;
    bool frozen = false;
    DWORD wireColor = 0;  // 0x00BBGGRR

protected:
    void SetReference(int i, ReferenceTarget* target) override {
        if (i == 0) object_ = dynamic_cast<Object*>(target);
        if (i == 1) material_ = dynamic_cast<Mtl*>(target);
    }

private:
    ULONG handle_;
    std::wstring name_;
    Object* object_ = nullptr;
    Mtl* material_ = nullptr;
};

// The object of a camera node.
class FakeCameraObject final : public Object {
public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
};

// The object of a light node of one of the host's own light classes (Photometric, Standard,
// ...): its class and nothing else.
class FakeLightObject final : public LightObject {
public:
    explicit FakeLightObject(Class_ID classId) : classId_(classId) {}
    Class_ID ClassID() override { return classId_; }
    RefResult EvalLightState(TimeValue, Interval&, LightState*) override { return REF_FAIL; }
    void SetUseLight(int onOff) override { on_ = onOff != 0; }
    BOOL GetUseLight() override { return on_; }

private:
    Class_ID classId_;
    bool on_ = true;
};

// Keeps the scene's named objects alive while no node refers to them.
class ObjectLibrary final : public ReferenceMaker {
public:
    void add(ReferenceTarget* target);
    int NumRefs() override { return int(targets_.size()); }
    ReferenceTarget* GetReference(int i) override;

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    std::vector<ReferenceTarget*> targets_;
};

// The rendered view: a camera node's or a viewport's.
struct FakeView {
    Matrix3 transform;  // camera to world; looks along its local -z with y up
    float fovRadians = 0.785398163f;
    bool orthographic = false;
    ULONG cameraNode = 0;  // 0: a viewport
};

struct FakeOutput {
    int width = 640;
    int height = 480;
    float pixelAspect = 1.0f;
    std::optional<Box2> region;  // none: the whole frame
    Point2 imagePlaneOffset;
    BitmapInfo file;  // the file the render is saved to; no name: none
};

class FakeScene final : public maxsdk_host::SceneUnits {
public:
    FakeScene() = default;
    ~FakeScene() override;
    FakeScene(const FakeScene&) = delete;
    FakeScene& operator=(const FakeScene&) = delete;

    // SceneUnits: 1 system unit = `systemUnitCount` of `systemUnitType`.
    double systemUnitScale(int unitType) override;
    int ticksPerFrame() override { return frameRate_ > 0 ? TIME_TICKSPERSEC / frameRate_ : 0; }
    int frameRate() override { return frameRate_; }
    void setSystemUnit(int type, double count);
    void setFrameRate(int framesPerSecond) { frameRate_ = framesPerSecond; }

    // A named object, material or map for nodes and materials to refer to; the scene keeps it
    // alive. Replaces one of the same name for later statements.
    void addObject(const std::string& name, ReferenceTarget* object);
    // Null when there is none of that name (or it is not of that kind).
    ReferenceTarget* target(const std::string& name) const;
    template <typename Kind>
    Kind* find(const std::string& name) const {
        return dynamic_cast<Kind*>(target(name));
    }
    // A new node at the end of the scene's order; handles count from 1.
    FakeNode& addNode(const std::wstring& name, Object* object);
    FakeNode* nodeByHandle(ULONG handle) const;
    // The first node of that name; null when none.
    FakeNode* nodeByName(const std::wstring& name) const;
    // Takes the node out of the scene and ends it; false when there is none with that handle.
    bool deleteNode(ULONG handle);
    const std::vector<FakeNode*>& nodes() const { return nodes_; }
    // Deletes every node and lets go of every object (before the module that made some unloads).
    void clear();

    FakeView view;
    FakeOutput output;
    // The Environment dialog's map (a named map of the scene) and its "use map" switch.
    Texmap* environmentMap = nullptr;
    bool useEnvironmentMap = false;

private:
    int systemUnitType_ = 0;  // inches, 3ds Max's factory setting
    double systemUnitCount_ = 1.0;
    int frameRate_ = 30;
    std::vector<FakeNode*> nodes_;
    std::map<std::string, ReferenceTarget*> objects_;
    ObjectLibrary library_;
    ULONG nextHandle_ = 1;
};

// Adds `notifier` once.
template <typename Notifier>
void addNotifier(std::vector<Notifier*>& list, Notifier* notifier) {
    if (std::find(list.begin(), list.end(), notifier) == list.end()) list.push_back(notifier);
}

// The rendering API's view of a FakeScene: the containers, the instancing pools and the
// recording render process of one session context.
class FakeSceneContainer final : public MaxSDK::RenderingAPI::ISceneContainer {
public:
    explicit FakeSceneContainer(const FakeScene& scene) : scene_(scene) {}
    std::vector<INode*> GetGeometricNodes(TimeValue t, Interval& validity) const override;
    std::vector<INode*> GetLightNodes(TimeValue t, Interval& validity) const override;
    void RegisterChangeNotifier(IChangeNotifier& notifier) const override { addNotifier(notifiers_, &notifier); }
    void UnregisterChangeNotifier(IChangeNotifier& notifier) const override { std::erase(notifiers_, &notifier); }

    // Tells the registered notifiers that the nodes changed.
    void notifyNodesChanged() const;
    const std::vector<IChangeNotifier*>& notifiers() const { return notifiers_; }

private:
    const FakeScene& scene_;
    mutable std::vector<IChangeNotifier*> notifiers_;
};

class FakeCameraContainer final : public MaxSDK::RenderingAPI::ICameraContainer {
public:
    explicit FakeCameraContainer(const FakeScene& scene) : scene_(scene) {}
    INode* GetCameraNode() const override;
    ProjectionType GetProjectionType(TimeValue t, Interval& validity) const override;
    Matrix3 GetCameraTransform(TimeValue t, Interval& validity) const override;
    float GetPerspectiveFOVRadians(TimeValue t, Interval& validity) const override;
    IPoint2 GetResolution() const override;
    float GetPixelAspectRatio() const override;
    Box2 GetRegion() const override;
    Point2 GetImagePlaneOffset(TimeValue t, Interval& validity) const override;
    View GetView(TimeValue t, Interval& validity) const override;
    void RegisterChangeNotifier(IChangeNotifier& notifier) const override { addNotifier(notifiers_, &notifier); }
    void UnregisterChangeNotifier(IChangeNotifier& notifier) const override { std::erase(notifiers_, &notifier); }

    // Tells the registered notifiers that the view changed.
    void notifyCameraChanged() const;
    const std::vector<IChangeNotifier*>& notifiers() const { return notifiers_; }

private:
    const FakeScene& scene_;
    mutable std::vector<IChangeNotifier*> notifiers_;
};

// Pools the geometry nodes that refer to one object; the first of them in scene order
// represents the pool.
class FakeInstancingManager final : public MaxSDK::RenderingAPI::TranslationHelpers::INodeInstancingPool::IManager {
public:
    explicit FakeInstancingManager(const FakeScene& scene) : scene_(scene) {}
    std::shared_ptr<const MaxSDK::RenderingAPI::TranslationHelpers::INodeInstancingPool> GetPoolFromNode(
        INode& node, TimeValue t, int options) override;

private:
    const FakeScene& scene_;
    std::map<Object*, std::weak_ptr<const MaxSDK::RenderingAPI::TranslationHelpers::INodeInstancingPool>> pools_;
};

// The render process of a session: records what the session reports. It runs main-thread jobs
// through `mainThreadRunner` (none: on the calling thread, which then stands for the main
// thread), and refuses one while `refuseJobs` counts down from a positive value.
class RecordingRenderingProcess final : public MaxSDK::RenderingAPI::IRenderingProcess {
public:
    bool RunJobFromMainThread(IMainThreadJob& job) override;
    std::function<bool(IMainThreadJob&)> mainThreadRunner;
    std::atomic<int> refuseJobs{0};
    std::atomic<int> jobsRun{0};
    std::atomic<int> jobsRefused{0};
    std::atomic<bool> renderingComplete{false};  // the last phase reported is "rendering finished"

    struct SceneStats {
        int lights = 0, rayTracedShadowLights = 0, shadowMappedLights = 0, objects = 0, faces = 0;
        bool operator==(const SceneStats&) const = default;
    };
    void SetSceneStats(int lights, int rayTraced, int shadowMapped, int objects, int faces) override {
        sceneStats = SceneStats{lights, rayTraced, shadowMapped, objects, faces};
    }
    void SetRenderingProgressTitle(const MCHAR* text) override { title = text ? text : L""; }
    void SetRenderingProgress(size_t doneCount, size_t totalCount, ProgressType) override {
        done = doneCount;
        total = totalCount;
        ++progressUpdates;
    }
    void TranslationStarted() override { phases.push_back("translation started"); }
    void TranslationFinished() override { phases.push_back("translation finished"); }
    void RenderingStarted() override {
        phases.push_back("rendering started");
        renderingComplete = false;
    }
    void RenderingFinished() override {
        phases.push_back("rendering finished");
        renderingComplete = true;
    }
    bool HasAbortBeenRequested() override { return abortRequested.load(); }

    std::optional<SceneStats> sceneStats;  // the last reported
    std::wstring title;                    // the progress title now
    size_t done = 0, total = 0;            // the last progress
    int progressUpdates = 0;
    std::vector<std::string> phases;          // the phases reported, in order
    std::atomic<bool> abortRequested{false};  // the user pressed Cancel
};

// Whether a node's object is geometry or a light, as the containers list them.
bool isGeometryNode(FakeNode& node);
bool isLightNode(FakeNode& node);

}  // namespace quorin::maxhost
