/*
 * Implements the rectangle or disk emitter: its creation, cloning, viewport gizmo, viewport
 * lighting and the mouse procedure that sizes it. The gizmo and its bounding box both take their
 * dimensions from extent(), so they change together with the width and length parameters. One
 * callback object serves the whole class: GetCreateMouseCallBack() points it at a light, proc()
 * writes the dragged size into that light's block, and the destructor withdraws the pointer. Code
 * that reads the block also handles a light that has none yet.
 */
#include "max/objects/area_light.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "max/objects/light_descs.h"
#include "max/objects/light_params.h"
#include "sdk/maxsdk/colour_pipeline.h"

namespace quorin::max {

namespace {

using namespace area_param;

// Shared by the area lights, so it holds one light at a time and must drop a light that is
// destroyed mid-creation.
AreaCreateCallBack areaCreateCallBack;

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int kEllipsePoints = 48;
// Drags smaller than this in either direction keep the light's size.
constexpr float kSmallestDrag = 0.0001f;

// A direction arrow of length L along -Z (or +Z for `sign` 1) with a four-line head.
void drawArrow(GraphicsWindow& gw, float L, float sign) {
    // The head's lines go as far sideways as back. For L = 10 and sign -1 the tip is at z = -10
    // and the lines end 1.5 off the axis at z = -8.5.
    const float head = 0.15f * L;
    const Point3 tip(0, 0, sign * L);
    const float back = sign * (L - head);
    drawPolyline(gw, {Point3(0, 0, 0), tip});
    drawPolyline(gw, {tip, Point3(head, 0, back)});
    drawPolyline(gw, {tip, Point3(-head, 0, back)});
    drawPolyline(gw, {tip, Point3(0, head, back)});
    drawPolyline(gw, {tip, Point3(0, -head, back)});
}

}  // namespace

Animatable* AreaLightDesc::Create(BOOL loading) {
    try {
        auto* light = new QuorinAreaLight();
        if (!loading) MakeAutoParamBlocks(light);
        return light;
    } catch (const std::bad_alloc&) {
        // Running out of memory gives the host a null object instead of an exception crossing into
        // it.
        return nullptr;
    }
}

QuorinAreaLight::QuorinAreaLight() : QuorinLightBase(&areaLightDesc) {}

QuorinAreaLight::~QuorinAreaLight() { areaCreateCallBack.forget(this); }

void QuorinAreaLight::GetClassName(MSTR& name, bool) const { name = L"Quorin Area Light"; }

Class_ID QuorinAreaLight::ClassID() { return kQuorinAreaLightClassId; }

ReferenceTarget* QuorinAreaLight::Clone(RemapDir& remap) {
    auto* clone = new QuorinAreaLight();
    // The constructor makes no block, so the clone has none until this line gives it a copy of the
    // source's.
    clone->ReplaceReference(0, remap.CloneRef(pblock_));
    BaseClone(this, clone, remap);
    return clone;
}

CreateMouseCallBack* QuorinAreaLight::GetCreateMouseCallBack() {
    areaCreateCallBack.setLight(this);
    return &areaCreateCallBack;
}

const MCHAR* QuorinAreaLight::GetObjectName(bool) const { return L"Quorin Area Light"; }

ParamBlockDesc2* QuorinAreaLight::paramBlockDesc() { return &areaLightParamBlockDesc; }

// At scale 1, a 100 by 40 light gives 50, 20 and an arrow of 50; a 4 by 2 light gives 2, 1 and the
// minimum arrow of 8, which keeps the direction of small lights readable.
QuorinAreaLight::Extent QuorinAreaLight::extent(TimeValue t, float scale) {
    const float hw = pblock_ ? pblock_->GetFloat(width, t) / 2 : 0.0f;
    const float hl = pblock_ ? pblock_->GetFloat(length, t) / 2 : 0.0f;
    return {hw, hl, std::max(8.0f * scale, std::max(hw, hl))};
}

void QuorinAreaLight::displayGizmo(TimeValue t, GraphicsWindow& gw, float scale) {
    const auto [hw, hl, arrow] = extent(t, scale);
    if (pblock_ && pblock_->GetInt(shape, t) == kAreaShapeDisk) {
        std::vector<Point3> ellipse;
        for (int i = 0; i < kEllipsePoints; ++i) {
            const float a = float(i) * kTwoPi / kEllipsePoints;
            // Steps of 7.5 degrees; unequal width and length make the disk an ellipse. The closed
            // flag below joins the last point to the first.
            ellipse.emplace_back(hw * std::cos(a), hl * std::sin(a), 0.0f);
        }
        drawPolyline(gw, std::move(ellipse), true);
    } else {
        drawPolyline(gw, {Point3(-hw, -hl, 0), Point3(hw, -hl, 0), Point3(hw, hl, 0), Point3(-hw, hl, 0)}, true);
        drawPolyline(gw, {Point3(-hw, -hl, 0), Point3(hw, hl, 0)});
        drawPolyline(gw, {Point3(hw, -hl, 0), Point3(-hw, hl, 0)});
    }
    drawArrow(gw, arrow, -1.0f);
    if (pblock_ && pblock_->GetInt(two_sided, t)) drawArrow(gw, arrow, 1.0f);
}

Box3 QuorinAreaLight::gizmoBox(TimeValue t, float scale) {
    const auto [hw, hl, arrow] = extent(t, scale);
    // Reaches along both +Z and -Z whether or not the light is two-sided, so that switch doesn't
    // alter the box.
    Box3 box(Point3(-hw, -hl, -arrow), Point3(hw, hl, arrow));
    box.EnlargeBy(scale);
    return box;
}

RefResult QuorinAreaLight::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    if (!ls) return REF_FAIL;
    *ls = LightState();
    // The viewport shows the emitter as a point light of fixed strength; the block's intensity,
    // units and size are not read here.
    ls->type = OMNI_LGT;
    ls->color = Color(1, 1, 1);
    ls->intens = 1.0f;
    ls->shadow = FALSE;
    ls->affectDiffuse = TRUE;
    ls->affectSpecular = TRUE;
    if (!pblock_) return REF_SUCCEED;  // off, white

    int on = 0, useKelvin = 0;
    float kelvinValue = 0;
    pblock_->GetValue(enabled, t, on, valid);
    pblock_->GetValue(color, t, ls->color, valid);
    pblock_->GetValue(use_kelvin, t, useKelvin, valid);
    auto* pipeline = MaxSDK::ColorManagement::IColorPipelineMgr::GetInstance();
    // Kelvin is read last in the condition, so its animation narrows `valid` only when the
    // temperature is in use.
    if (useKelvin && pipeline && pblock_->GetValue(kelvin, t, kelvinValue, valid)) {
        Color tint = pipeline->ColorFromTemperature(kelvinValue);
        tint.ClampMin();
        // Scaling by the largest channel keeps the hue but not the brightness: (2, 1, 0.5) becomes
        // (1, 0.5, 0.25). The small floor prevents division by zero for a black tint. The result
        // multiplies the chosen colour rather than replacing it.
        ls->color = ls->color * (tint / std::max({tint.r, tint.g, tint.b, 0.000001f}));
    }
    ls->on = on ? TRUE : FALSE;
    return REF_SUCCEED;
}

int AreaCreateCallBack::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) {
    // light_ is also null after forget(), so deleting the light during the drag ends the creation
    // here.
    if (!vpt || !vpt->IsAlive() || !light_ || msg == MOUSE_ABORT) {
        light_ = nullptr;
        return CREATE_ABORT;
    }
    if (msg == MOUSE_FREEMOVE) {
        vpt->SnapPreview(m, m);
        return CREATE_CONTINUE;
    }
    if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;

    if (point == 0) {
        if (msg == MOUSE_POINT) {
            // Read once at the press, so one drag keeps to one method.
            method_ = creationParamBlockDesc.GetInt(creation_param::creation_method, 0);
            start_ = vpt->SnapPoint(m, m);
            mat.SetTrans(start_);
        }
        return CREATE_CONTINUE;
    }

    const Point3 at = vpt->SnapPoint(m, m);
    const float dx = std::fabs(at.x - start_.x);
    const float dy = std::fabs(at.y - start_.y);
    const bool centre = method_ == kCreateCenter;
    // From (10, 10) to (13, 14), the centre method gives 6 by 8 about (10, 10); the corner method
    // gives 3 by 4 about (11.5, 12).
    const float w = centre ? 2 * dx : dx;
    const float l = centre ? 2 * dy : dy;
    IParamBlock2* block = light_->GetParamBlockByID(kLightBlockId);
    // Both sides must pass the limit. Otherwise the last accepted size and position stay, and the
    // light is still created at the final point.
    if (block && w > kSmallestDrag && l > kSmallestDrag) {
        block->SetValue(width, 0, w);
        block->SetValue(length, 0, l);
        mat.SetTrans(centre ? start_ : Point3((start_.x + at.x) / 2, (start_.y + at.y) / 2, start_.z));
    }
    if (msg == MOUSE_MOVE) return CREATE_CONTINUE;
    light_ = nullptr;  // released: the light is made
    return CREATE_STOP;
}

}  // namespace quorin::max
