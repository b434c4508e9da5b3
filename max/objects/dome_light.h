#pragma once

// The Quorin Dome Light: the environment light, with an optional HDR image, placed by one click.

#include "max/objects/light_base.h"

namespace quorin::max {

class QuorinDomeLight final : public QuorinLightBase {
public:
    QuorinDomeLight();

    void GetClassName(MSTR& name, bool localized = true) const override;
    Class_ID ClassID() override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName(bool localized = true) const override;
    void InitNodeName(MSTR& name) override { name = L"QuorinDomeLight"; }
    RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;

    void displayGizmo(TimeValue t, GraphicsWindow& gw, float scale) override;
    Box3 gizmoBox(TimeValue t, float scale) override;
    ParamBlockDesc2* paramBlockDesc() override;
};

// The creation procedure of dome lights: one click places the light.
class DomeCreateCallBack final : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
};

}  // namespace quorin::max
