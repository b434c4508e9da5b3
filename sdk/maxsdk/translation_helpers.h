#pragma once

// Helpers of the rendering API for turning the host's scene into a renderer's own: the
// triangle mesh of a node as a renderer reads it, and the pools of nodes that instance one
// object.

#include <memory>
#include <vector>

#include "sdk/maxsdk/inode.h"
#include "sdk/maxsdk/mesh.h"
#include "sdk/maxsdk/view.h"

namespace MaxSDK::RenderingAPI::TranslationHelpers {

// A node's render mesh at one time, in the node's object space.
class IMeshCollector {
public:
    // The mesh of the node's object at t seen from `view`; null when the object gives none.
    // Narrows `validity` to the times the mesh holds for.
    static std::unique_ptr<IMeshCollector> AllocateInstance(INode& node, const View& view, TimeValue t,
                                                            Interval& validity);
    virtual ~IMeshCollector();

    virtual const std::vector<Point3>& GetVertexPositions() const = 0;
    virtual const std::vector<MeshFace>& GetPositionFaces() const = 0;
    virtual const std::vector<Point3>& GetNormals() const = 0;
    virtual const std::vector<MeshFace>& GetNormalFaces() const = 0;
    // One a position face, or shorter.
    virtual const std::vector<MtlID>& GetFaceMaterialIDs() const = 0;
    // The map channels present; entry i's values and faces are entry i of the two lists below.
    virtual const std::vector<int>& GetMapChannelNumbers() const = 0;
    virtual const std::vector<std::vector<Point3>>& GetMapChannelValues() const = 0;
    virtual const std::vector<std::vector<MeshFace>>& GetMapChannelFaces() const = 0;
};

// Nodes that the host knows to instance one object, so that a renderer builds its mesh once.
class INodeInstancingPool {
public:
    virtual ~INodeInstancingPool();
    // The node whose object space the pool's mesh is collected in; null when none is named.
    virtual INode* GetRepresentativeNode() const = 0;
    virtual size_t GetSize() const = 0;
    virtual INode* GetNode(size_t index) const = 0;

    class IManager {
    public:
        virtual ~IManager();
        // The pool of the node at t; the same pool for every node of it while anybody holds
        // it. Null when the node belongs to none. `options`: the host's pooling options.
        virtual std::shared_ptr<const INodeInstancingPool> GetPoolFromNode(INode& node, TimeValue t, int options) = 0;
    };
};

}  // namespace MaxSDK::RenderingAPI::TranslationHelpers
