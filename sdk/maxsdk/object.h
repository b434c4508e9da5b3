#pragma once

// Scene objects as the host knows them: what a node shows once the host has evaluated it, the
// command panel's rollouts, the viewports' drawing, picking and boxes, interactive creation with
// the mouse, triangle meshes, and the light state the viewports shade with.

#include "sdk/maxsdk/animatable.h"
#include "sdk/maxsdk/mesh.h"
#include "sdk/maxsdk/viewport.h"

class INode;
class Object;

class RolloutParamMap;

// The command panel as an object fills it while the user edits it. A rollout built from the
// module's dialog template comes with the map of the parameters it presents (the host gives the
// map the rollout's window and passes it the window's messages); the map lives until the page
// is deleted.
class IObjParam {
public:
    virtual ~IObjParam();
    virtual void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags,
                               RolloutParamMap* map) = 0;
    virtual void DeleteRollupPage(HINSTANCE module, int dialogId) = 0;
};

// Mouse messages of interactive creation.
enum MouseMessage {
    MOUSE_ABORT = 0,
    MOUSE_IDLE = 1,
    MOUSE_POINT = 2,  // a button pressed (point 0) or released (later points)
    MOUSE_MOVE = 3,   // moved with the button held
    MOUSE_DBLCLICK = 4,
    MOUSE_FREEMOVE = 7,  // moved with no button held
};

// What a creation procedure answers.
inline constexpr int CREATE_STOP = 0;
inline constexpr int CREATE_CONTINUE = 1;
inline constexpr int CREATE_ABORT = -1;

// An object's creation procedure: the host feeds it the mouse until it stops or aborts.
class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack();
    // `mat` is the new node's transform, which the procedure may move.
    virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
};

// A node's object after its modifiers and space warps.
struct ObjectState {
    Object* obj = nullptr;
};

// The class id every object converts to: the object as it is.
inline constexpr Class_ID anyObjectClassID{0xcaeb5f5d, 0x3e91c4d8};

class BaseObject : public ReferenceTarget {
public:
    // Picking: whether the object drawn for the node meets the mouse (`type` and `crossing`
    // as MakeHitRegion takes them).
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) {
        return 0;
    }
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) { return 0; }
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) { box.Init(); }
    virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) { box.Init(); }
    // Null for objects the user does not create in the viewports.
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual const MCHAR* GetObjectName(bool localized = true) const { return L""; }
    virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {}
    virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {}
};

class Object : public BaseObject {
public:
    virtual ObjectState Eval(TimeValue t) { return {this}; }
    // The default name of a new node of the object.
    virtual void InitNodeName(MSTR& name) {}
    virtual int CanConvertToType(Class_ID type) { return FALSE; }
    virtual Object* ConvertToType(TimeValue t, Class_ID type) { return nullptr; }
    virtual Interval ObjectValidity(TimeValue t) { return FOREVER; }
    // Tells the dependents that everything changed over the interval.
    virtual void ForceNotify(Interval& i) {}
};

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

// Light types of a LightState.
enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AMBIENT_LGT = 3 };

// How the interactive viewports light the scene with a light.
struct LightState {
    LightType type = OMNI_LGT;
    Color color;
    float intens = 0;
    int shadow = FALSE;
    BOOL on = FALSE;
    BOOL affectDiffuse = FALSE;
    BOOL affectSpecular = FALSE;
    BOOL ambientOnly = FALSE;
};

class LightObject : public Object {
public:
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    // The light state at t; `valid` narrows to the times it holds for.
    virtual RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) = 0;
    virtual void SetUseLight(int onOff) = 0;
    virtual BOOL GetUseLight() = 0;
};
