#pragma once

// What the Quorin Area Light and the Quorin Dome Light share: one automatic parameter block
// (reference 0) with an automatic rollout, a wire-frame gizmo drawn, picked and boxed in the
// viewports at a size that follows the viewport's scale, and the host's light queries.

#include <vector>

#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/inode.h"
#include "sdk/maxsdk/object.h"
#include "sdk/maxsdk/param_block.h"

namespace quorin::max {

class QuorinLightBase : public LightObject {
public:
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;

    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i, bool localized = true) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, ReferenceTarget* target, PartID& partId, RefMessage message,
                               BOOL propagate) override;

    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

    ObjectState Eval(TimeValue t) override { return {this}; }
    int CanConvertToType(Class_ID type) override { return type == anyObjectClassID; }
    Object* ConvertToType(TimeValue t, Class_ID type) override { return type == anyObjectClassID ? this : nullptr; }
    Interval ObjectValidity(TimeValue t) override;
    void ForceNotify(Interval& i) override;

    void SetUseLight(int onOff) override;
    BOOL GetUseLight() override;

    // The class's gizmo in object space, at the viewport scale `scale`.
    virtual void displayGizmo(TimeValue t, GraphicsWindow& gw, float scale) = 0;
    virtual Box3 gizmoBox(TimeValue t, float scale) = 0;
    virtual ParamBlockDesc2* paramBlockDesc() = 0;
    // The "on" parameter.
    virtual ParamID enabledParamId() { return 0; }

protected:
    explicit QuorinLightBase(ClassDesc2* classDesc) : classDesc_(classDesc) {}
    void SetReference(int i, ReferenceTarget* target) override;

    // The size in world units of what is drawn at a constant size on screen, at the node.
    static float viewportScale(TimeValue t, INode& node, ViewExp& vpt);
    // Draws the gizmo for the node in its wire colour (or the selection or freeze colour); false
    // when the viewport is missing or not alive, or there is no node.
    bool drawGizmo(TimeValue t, INode* node, ViewExp* vpt);

    IParamBlock2* pblock_ = nullptr;
    ClassDesc2* classDesc_;
};

// Draws an open or closed line through the points.
void drawPolyline(GraphicsWindow& gw, std::vector<Point3> points, bool closed = false);

}  // namespace quorin::max
