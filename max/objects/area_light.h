#pragma once

// The Quorin Area Light: a rectangle or disk emitter, placed by dragging in a viewport.

#include "max/objects/light_base.h"

namespace quorin::max {

class QuorinAreaLight final : public QuorinLightBase {
public:
    QuorinAreaLight();
    ~QuorinAreaLight() override;

    void GetClassName(MSTR& name, bool localized = true) const override;
    Class_ID ClassID() override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName(bool localized = true) const override;
    void InitNodeName(MSTR& name) override { name = L"QuorinAreaLight"; }
    RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;

    void displayGizmo(TimeValue t, GraphicsWindow& gw, float scale) override;
    Box3 gizmoBox(TimeValue t, float scale) override;
    ParamBlockDesc2* paramBlockDesc() override;

private:
    struct Extent {
        float halfWidth, halfLength, arrow;
    };
    // Half the width and length at t, and the length of the direction arrow.
    Extent extent(TimeValue t, float scale);
};

// The creation procedure of area lights: press at one corner (or the centre) and drag.
class AreaCreateCallBack final : public CreateMouseCallBack {
public:
    // The light the next mouse messages create.
    void setLight(QuorinAreaLight* light) { light_ = light; }
    // Stops creating the light when it goes.
    void forget(QuorinAreaLight* light) {
        if (light_ == light) light_ = nullptr;
    }
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;

private:
    QuorinAreaLight* light_ = nullptr;
    Point3 start_;
    int method_ = 0;
};

}  // namespace quorin::max
