#pragma once

// Scene nodes: where an object stands in the scene and how the user sees it.

#include "platform/maxsdk/animatable.h"

class Mtl;
class Object;

class INode : public ReferenceTarget {
public:
    virtual const MCHAR* GetName() = 0;
    // The object's transform in world space at t (with the object offset).
    virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) = 0;
    virtual int Selected() = 0;
    virtual int IsFrozen() = 0;
    // 0x00BBGGRR.
    virtual DWORD GetWireColor() = 0;
    virtual Object* GetObjectRef() = 0;
    // The node's material; null when it has none.
    virtual Mtl* GetMtl() = 0;
};
