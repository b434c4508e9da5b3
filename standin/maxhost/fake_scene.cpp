/*
 * Stores the scene and answers the rendering API's questions about it. The containers refer to the
 * scene and read it on each query, so a changed node, view or output shows in the next answer;
 * telling the registered notifiers is a separate call that the scene does not make itself. Nodes
 * are held by plain pointer and end in deleteNode or clear, while the library's references keep
 * the named objects alive. Instancing pools are the exception to live answers: they keep the node
 * list they were built with.
 */
#include "standin/maxhost/fake_scene.h"

#include <algorithm>

namespace quorin::maxhost {

namespace {

using MaxSDK::RenderingAPI::TranslationHelpers::INodeInstancingPool;

// Metres in one unit of each type, by the unit-type code.
constexpr double kMetresPerUnit[] = {0.0254, 0.3048, 1609.344, 0.001, 0.01, 1.0, 1000.0};

// 0 marks an unknown unit code; systemUnitScale relies on that to avoid dividing by zero.
double metresPer(int unitType) {
    return unitType >= 0 && unitType < int(std::size(kMetresPerUnit)) ? kMetresPerUnit[unitType] : 0.0;
}

class FakePool final : public INodeInstancingPool {
public:
    explicit FakePool(std::vector<INode*> nodes) : nodes_(std::move(nodes)) {}
    // Null for an empty pool, which arises when the node asked about is not in the scene and no
    // scene node shares its object.
    INode* GetRepresentativeNode() const override { return nodes_.empty() ? nullptr : nodes_.front(); }
    size_t GetSize() const override { return nodes_.size(); }
    INode* GetNode(size_t index) const override { return index < nodes_.size() ? nodes_[index] : nullptr; }

private:
    std::vector<INode*> nodes_;
};

}  // namespace

bool isGeometryNode(FakeNode& node) { return node.object() && node.object()->SuperClassID() == GEOMOBJECT_CLASS_ID; }
bool isLightNode(FakeNode& node) { return node.object() && node.object()->SuperClassID() == LIGHT_CLASS_ID; }

void ObjectLibrary::add(ReferenceTarget* target) {
    // The slot has to exist first, because SetReference ignores an index past the end.
    targets_.push_back(nullptr);
    ReplaceReference(int(targets_.size()) - 1, target);
}

ReferenceTarget* ObjectLibrary::GetReference(int i) {
    return i >= 0 && i < int(targets_.size()) ? targets_[size_t(i)] : nullptr;
}

void ObjectLibrary::SetReference(int i, ReferenceTarget* target) {
    if (i >= 0 && i < int(targets_.size())) targets_[size_t(i)] = target;
}

FakeScene::~FakeScene() { clear(); }

// How many units of `unitType` make one system unit, by way of metres. One inch (code 0) asked for
// in code 4 gives 1 * 0.0254 / 0.01 = 2.54. An unknown code on either side gives 0.
double FakeScene::systemUnitScale(int unitType) {
    const double target = metresPer(unitType);
    return target > 0 ? systemUnitCount_ * metresPer(systemUnitType_) / target : 0.0;
}

void FakeScene::setSystemUnit(int type, double count) {
    systemUnitType_ = type;
    systemUnitCount_ = count;
}

// Reusing a name redirects later lookups only: the earlier object stays in the library, so nodes
// that refer to it keep it.
void FakeScene::addObject(const std::string& name, ReferenceTarget* object) {
    library_.add(object);
    objects_[name] = object;
}

ReferenceTarget* FakeScene::target(const std::string& name) const {
    const auto found = objects_.find(name);
    return found == objects_.end() ? nullptr : found->second;
}

// Handles are not reused, even after deleteNode or clear, so an old handle cannot find a newer
// node.
FakeNode& FakeScene::addNode(const std::wstring& name, Object* object) {
    auto* node = new FakeNode(nextHandle_++, name);
    nodes_.push_back(node);
    node->ReplaceReference(0, object);
    return *node;
}

FakeNode* FakeScene::nodeByHandle(ULONG handle) const {
    for (FakeNode* node : nodes_)
        if (node->GetHandle() == handle) return node;
    return nullptr;
}

FakeNode* FakeScene::nodeByName(const std::wstring& name) const {
    for (FakeNode* node : nodes_)
        if (name == node->GetName()) return node;
    return nullptr;
}

bool FakeScene::deleteNode(ULONG handle) {
    const auto at = std::find_if(nodes_.begin(), nodes_.end(), [&](FakeNode* n) { return n->GetHandle() == handle; });
    if (at == nodes_.end()) return false;
    FakeNode* node = *at;
    nodes_.erase(at);
    node->DeleteThis();
    return true;
}

// Nodes go first, while the library still holds their objects. The name table and the environment
// map are plain pointers and are emptied before the library lets go of what they point to. View,
// output, units and the handle counter stay as they are.
void FakeScene::clear() {
    for (FakeNode* node : nodes_) node->DeleteThis();
    nodes_.clear();
    objects_.clear();
    environmentMap = nullptr;
    useEnvironmentMap = false;
    library_.DeleteAllRefs();
}

// Lists nodes in scene order whatever their render flags, and leaves the validity interval
// untouched.
std::vector<INode*> FakeSceneContainer::GetGeometricNodes(TimeValue, Interval&) const {
    std::vector<INode*> nodes;
    for (FakeNode* node : scene_.nodes())
        if (isGeometryNode(*node)) nodes.push_back(node);
    return nodes;
}

std::vector<INode*> FakeSceneContainer::GetLightNodes(TimeValue, Interval&) const {
    std::vector<INode*> nodes;
    for (FakeNode* node : scene_.nodes())
        if (isLightNode(*node)) nodes.push_back(node);
    return nodes;
}

void FakeSceneContainer::notifyNodesChanged() const {
    // The copy lets a notifier register or unregister during the call without upsetting the loop.
    const std::vector<IChangeNotifier*> notifiers = notifiers_;
    for (IChangeNotifier* notifier : notifiers) notifier->NotifySceneNodesChanged();
}

void FakeCameraContainer::notifyCameraChanged() const {
    const std::vector<IChangeNotifier*> notifiers = notifiers_;
    for (IChangeNotifier* notifier : notifiers) notifier->NotifyCameraChanged();
}

bool RecordingRenderingProcess::RunJobFromMainThread(IMainThreadJob& job) {
    int refusals = refuseJobs.load();
    // Takes one refusal off the counter atomically, so concurrent callers cannot use the same one
    // or push it below zero. `refusals` keeps the value from before the decrement: starting at 2,
    // two calls see 2 and 1 and are refused, and the third sees 0 and goes on.
    while (refusals > 0 && !refuseJobs.compare_exchange_weak(refusals, refusals - 1)) {}
    if (refusals > 0) {
        ++jobsRefused;
        return false;
    }
    // A runner that answers false counts as a refusal too.
    const bool ran = mainThreadRunner ? mainThreadRunner(job) : (job.ExecuteMainThreadJob(), true);
    if (ran) ++jobsRun;
    else ++jobsRefused;
    return ran;
}

// Null for a viewport, since no node added to the scene has handle 0, and also once the camera
// node is deleted.
INode* FakeCameraContainer::GetCameraNode() const { return scene_.nodeByHandle(scene_.view.cameraNode); }

FakeCameraContainer::ProjectionType FakeCameraContainer::GetProjectionType(TimeValue, Interval&) const {
    return scene_.view.orthographic ? ProjectionType::Orthographic : ProjectionType::Perspective;
}

Matrix3 FakeCameraContainer::GetCameraTransform(TimeValue, Interval&) const { return scene_.view.transform; }

float FakeCameraContainer::GetPerspectiveFOVRadians(TimeValue, Interval&) const { return scene_.view.fovRadians; }

IPoint2 FakeCameraContainer::GetResolution() const { return {scene_.output.width, scene_.output.height}; }

float FakeCameraContainer::GetPixelAspectRatio() const { return scene_.output.pixelAspect; }

Box2 FakeCameraContainer::GetRegion() const {
    if (scene_.output.region) return *scene_.output.region;
    // The corners are the first and last pixels, hence the - 1: 640 by 480 gives 0, 0, 639, 479.
    return {0, 0, scene_.output.width - 1, scene_.output.height - 1};
}

Point2 FakeCameraContainer::GetImagePlaneOffset(TimeValue, Interval&) const { return scene_.output.imagePlaneOffset; }

View FakeCameraContainer::GetView(TimeValue, Interval&) const {
    View view;
    // World to camera: the inverse of the rigid camera transform (rotation rows transposed).
    const Matrix3& camera = scene_.view.transform;
    const Point3 x = camera.GetRow(0), y = camera.GetRow(1), z = camera.GetRow(2), p = camera.GetTrans();
    view.affineTM.SetRow(0, {x.x, y.x, z.x});
    view.affineTM.SetRow(1, {x.y, y.y, z.y});
    view.affineTM.SetRow(2, {x.z, y.z, z.z});
    // The position has to be measured along the camera's own axes, not just negated. An unrotated
    // camera at (0, 0, 10) gets (0, 0, -10), which puts the world origin 10 units ahead along its
    // -z.
    view.affineTM.SetTrans({-(p.x * x.x + p.y * x.y + p.z * x.z), -(p.x * y.x + p.y * y.y + p.z * y.z),
                            -(p.x * z.x + p.y * z.y + p.z * z.z)});
    view.projType = scene_.view.orthographic ? PROJ_PARALLEL : PROJ_PERSPECTIVE;
    view.fov = scene_.view.fovRadians;
    view.screenW = scene_.output.width;
    view.screenH = scene_.output.height;
    return view;
}

// Nodes sharing an object get the same pool for as long as some caller holds it, since the cache
// keeps weak pointers. Nodes added meanwhile do not appear in it; after the last holder lets go,
// the next call builds a new one from the current scene. Time and options play no part.
std::shared_ptr<const INodeInstancingPool> FakeInstancingManager::GetPoolFromNode(INode& node, TimeValue, int) {
    auto* fake = dynamic_cast<FakeNode*>(&node);
    if (!fake || !isGeometryNode(*fake)) return nullptr;
    Object* object = fake->object();
    if (auto held = pools_[object].lock()) return held;
    std::vector<INode*> members;
    // Sharing the object is enough of a test: it was already found to be geometry.
    for (FakeNode* other : scene_.nodes())
        if (other->object() == object) members.push_back(other);
    auto pool = std::make_shared<const FakePool>(std::move(members));
    pools_[object] = pool;
    return pool;
}

}  // namespace quorin::maxhost
