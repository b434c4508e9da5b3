/*
 * Connects a light to the host through one parameter block and one gizmo supplied by the derived
 * class. Display() and HitTest() both go through drawGizmo(), so what can be picked is what is
 * drawn, and the box methods use the same viewport scale. The class descriptor runs the rollouts,
 * and reference messages keep them and pblock_ up to date. pblock_ may be null, before the block
 * arrives or after it is deleted, and the methods here check for that.
 */
#include "max/objects/light_base.h"

#include "max/core/plugin_resources.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

namespace {

// The wire colour 0x00BBGGRR as a colour of 0 to 1.
Point3 wireColour(DWORD rgb) {
    // Red is the lowest byte: 0x000080FF gives 1.0, about 0.5 and 0.
    return Point3(float(rgb & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f, float((rgb >> 16) & 0xff) / 255.0f);
}

bool liveViewport(ViewExp* vpt) { return vpt && vpt->IsAlive(); }

}  // namespace

// Taken by value so callers can pass a brace list or move a vector in. With no colour array, the
// line uses the colour set on the window.
void drawPolyline(GraphicsWindow& gw, std::vector<Point3> points, bool closed) {
    gw.polyline(int(points.size()), points.data(), nullptr, closed ? TRUE : FALSE, nullptr);
}

void QuorinLightBase::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    classDesc_->BeginEditParams(ip, this, flags, prev);
}

void QuorinLightBase::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    classDesc_->EndEditParams(ip, this, flags, next);
    // The object no longer counts as being created once its edit session ends.
    ClearAFlag(A_OBJ_CREATING);
}

Animatable* QuorinLightBase::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

MSTR QuorinLightBase::SubAnimName(int i, bool) { return i == 0 ? pluginString(IDS_PARAMETERS) : MSTR(); }

IParamBlock2* QuorinLightBase::GetParamBlock(int i) { return i == 0 ? pblock_ : nullptr; }

IParamBlock2* QuorinLightBase::GetParamBlockByID(BlockID id) {
    // Matches by block ID, not index; the area light's class-wide creation block has another ID
    // and gives null here.
    return pblock_ && pblock_->ID() == id ? pblock_ : nullptr;
}

ReferenceTarget* QuorinLightBase::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

void QuorinLightBase::SetReference(int i, ReferenceTarget* target) {
    // ReplaceReference() reaches this to store the pointer, after the host's reference
    // bookkeeping; don't call it directly to change the block. A target of another type is stored
    // as null.
    if (i == 0) pblock_ = dynamic_cast<IParamBlock2*>(target);
}

RefResult QuorinLightBase::NotifyRefChanged(const Interval&, ReferenceTarget* target, PartID&, RefMessage message,
                                            BOOL) {
    // Refreshes just the control of the parameter that changed.
    if (message == REFMSG_CHANGE && pblock_ && target == pblock_)
        classDesc_->InvalidateUI(paramBlockDesc(), pblock_->LastNotifyParamID(), -1);
    else if (message == REFMSG_TARGET_DELETED && target == pblock_) pblock_ = nullptr;
    return REF_SUCCEED;
}

float QuorinLightBase::viewportScale(TimeValue t, INode& node, ViewExp& vpt) {
    const Matrix3 tm = node.GetObjectTM(t);
    // Takes the view's width at the node's depth, so the gizmo keeps its screen size as the view
    // zooms. A width of 720 with an object size of 1 gives 2, and a gizmo radius of 12 becomes 24
    // world units.
    return vpt.GetVPWorldWidth(tm.GetTrans()) * vpt.NonScalingObjectSize() / 360.0f;
}

bool QuorinLightBase::drawGizmo(TimeValue t, INode* node, ViewExp* vpt) {
    if (!liveViewport(vpt) || !node) return false;
    GraphicsWindow* gw = vpt->getGW();
    if (!gw) return false;
    // Lets displayGizmo() work in object space.
    gw->setTransform(node->GetObjectTM(t));
    Point3 colour = wireColour(node->GetWireColor());
    // Selection wins over the frozen state, and both win over the wire colour.
    if (node->Selected()) colour = GetUIColor(COLOR_SELECTION);
    else if (node->IsFrozen()) colour = GetUIColor(COLOR_FREEZE);
    gw->setColor(LINE_COLOR, colour);
    displayGizmo(t, *gw, viewportScale(t, *node, *vpt));
    return true;
}

int QuorinLightBase::HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    if (!liveViewport(vpt) || !inode || !p) return 0;
    GraphicsWindow* gw = vpt->getGW();
    if (!gw) return 0;
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, p);
    const DWORD limits = gw->getRndLimits();
    // In pick mode, drawing records hits against the region instead of showing lines. The old
    // limits are put back afterwards, or later drawing in this window would still be picking.
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    gw->setHitRegion(&region);
    // Clears earlier hits, which would otherwise be reported as this light's.
    gw->clearHitCode();
    drawGizmo(t, inode, vpt);
    gw->setRndLimits(limits);
    return gw->checkHitCode();
}

int QuorinLightBase::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    drawGizmo(t, inode, vpt);
    return 0;
}

void QuorinLightBase::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
    // Callers get an empty box, not stale values, when the viewport or node is unusable.
    box.Init();
    if (!liveViewport(vpt) || !inode) return;
    box = gizmoBox(t, viewportScale(t, *inode, *vpt));
}

void QuorinLightBase::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
    box.Init();
    if (!liveViewport(vpt) || !inode) return;
    // The transformed box is aligned to the world axes, so a rotated light can get a larger box
    // than its gizmo needs.
    box = gizmoBox(t, viewportScale(t, *inode, *vpt)) * inode->GetObjectTM(t);
}

Interval QuorinLightBase::ObjectValidity(TimeValue t) {
    Interval valid = FOREVER;
    if (pblock_) valid &= pblock_->GetValidity(t);
    return valid;
}

void QuorinLightBase::ForceNotify(Interval& i) { NotifyDependents(i, PART_ALL, REFMSG_CHANGE); }

void QuorinLightBase::SetUseLight(int onOff) {
    // Works for both lights because each keeps its `enabled` parameter at ID 0, the value
    // enabledParamId() returns by default.
    if (pblock_) pblock_->SetValue(enabledParamId(), 0, onOff ? 1 : 0);
}

BOOL QuorinLightBase::GetUseLight() {
    if (!pblock_) return TRUE;
    Interface* core = GetCOREInterface();
    // Reads the switch at the current time, or at time 0 without a core interface.
    return pblock_->GetInt(enabledParamId(), core ? core->GetTime() : 0) != 0;
}

}  // namespace quorin::max
