/*
 * Lets a renderer read a node's triangle mesh through IMeshCollector. AllocateInstance evaluates
 * the node at the given time and, if the result is a TriObject, wraps its mesh in a collector.
 * Geometry and material ids are passed on by reference, so the collector is valid only while that
 * mesh exists.
 */
#include "sdk/maxsdk/translation_helpers.h"

namespace MaxSDK::RenderingAPI::TranslationHelpers {

namespace {

// The mesh of a triangle object, as the collector hands it out; the object outlives it.
class TriMeshCollector final : public IMeshCollector {
public:
    explicit TriMeshCollector(const Mesh& mesh) : mesh_(mesh) {
        // The mesh keeps number, values and faces together per channel, while the interface
        // returns three parallel lists, so they are copied apart here. One push to each list per
        // channel keeps index i the same channel in all three.
        for (const Mesh::MapChannel& map : mesh.maps) {
            channels_.push_back(map.channel);
            values_.push_back(map.values);
            faces_.push_back(map.faces);
        }
    }
    const std::vector<Point3>& GetVertexPositions() const override { return mesh_.verts; }
    const std::vector<MeshFace>& GetPositionFaces() const override { return mesh_.faces; }
    const std::vector<Point3>& GetNormals() const override { return mesh_.normals; }
    const std::vector<MeshFace>& GetNormalFaces() const override { return mesh_.normalFaces; }
    const std::vector<MtlID>& GetFaceMaterialIDs() const override { return mesh_.faceMtlIds; }
    const std::vector<int>& GetMapChannelNumbers() const override { return channels_; }
    const std::vector<std::vector<Point3>>& GetMapChannelValues() const override { return values_; }
    const std::vector<std::vector<MeshFace>>& GetMapChannelFaces() const override { return faces_; }

private:
    const Mesh& mesh_;
    std::vector<int> channels_;
    std::vector<std::vector<Point3>> values_;
    std::vector<std::vector<MeshFace>> faces_;
};

}  // namespace

std::unique_ptr<IMeshCollector> IMeshCollector::AllocateInstance(INode& node, const View&, TimeValue t, Interval&) {
    // The cast also gives null when the evaluation yields no object, so both cases end in a null
    // collector.
    auto* tri = dynamic_cast<TriObject*>(node.EvalWorldState(t).obj);
    if (!tri) return nullptr;
    return std::make_unique<TriMeshCollector>(tri->GetMesh());
}

IMeshCollector::~IMeshCollector() = default;
INodeInstancingPool::~INodeInstancingPool() = default;
INodeInstancingPool::IManager::~IManager() = default;

}  // namespace MaxSDK::RenderingAPI::TranslationHelpers
