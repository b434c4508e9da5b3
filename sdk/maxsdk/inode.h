#pragma once

// Scene nodes: an object placed in the scene with a transform, a material, render flags, and
// how the user sees it in the viewports.

#include "sdk/maxsdk/animatable.h"
#include "sdk/maxsdk/object.h"

class Mtl;

class INode : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }

    // Unique in the scene for the node's lifetime.
    virtual ULONG GetHandle() = 0;
    virtual const MCHAR* GetName() = 0;
    // The node's object at t; `evalHidden` also evaluates a hidden node.
    virtual ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = TRUE) = 0;
    // The object the node refers to, before its modifiers.
    virtual Object* GetObjectRef() = 0;
    // Object space to world space at t, after the space warps; narrows `valid` when given.
    virtual Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) = 0;
    // The object's transform in world space at t (with the object offset), as the viewports
    // draw it.
    virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) = 0;
    // Null when the node has none.
    virtual Mtl* GetMtl() = 0;
    // Seen by camera rays.
    virtual BOOL GetPrimaryVisibility() = 0;
    // Seen by reflection, refraction and other secondary rays.
    virtual BOOL GetSecondaryVisibility() = 0;
    virtual int CastShadows() = 0;
    virtual int Selected() = 0;
    virtual int IsFrozen() = 0;
    // 0x00BBGGRR.
    virtual DWORD GetWireColor() = 0;
};
