#pragma once

// Scene objects: what a node shows once the host has evaluated it.

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/mesh.h"

class Object : public ReferenceTarget {};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

inline constexpr Class_ID TRIOBJ_CLASS_ID{0x0009, 0};

// A geometry object that is a triangle mesh.
class TriObject : public GeomObject {
public:
    Class_ID ClassID() override { return TRIOBJ_CLASS_ID; }
    Mesh& GetMesh() { return mesh; }

    Mesh mesh;
};

// A node's object after its modifiers and space warps.
struct ObjectState {
    Object* obj = nullptr;
};
