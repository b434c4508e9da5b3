/*
 * Implements the environment light: creation, cloning, a gizmo of constant screen size, ambient
 * lighting for the viewport and placement with the mouse. Its size on screen comes from the
 * viewport scale alone, and the block's rotation turns the heading line. The creation callback
 * keeps no state between messages, so unlike the area light's it needs no pointer to the light and
 * no cleanup when a light is destroyed.
 */
#include "max/objects/dome_light.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "max/objects/light_descs.h"
#include "max/objects/light_params.h"

namespace quorin::max {

namespace {

using namespace dome_param;

// One object can serve every dome light, because proc() works only on its arguments.
DomeCreateCallBack domeCreateCallBack;

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int kCirclePoints = 48;

// A closed circle of radius r about the origin, in the plane of the two axes.
void drawCircle(GraphicsWindow& gw, float r, const Point3& first, const Point3& second) {
    std::vector<Point3> circle;
    for (int i = 0; i < kCirclePoints; ++i) {
        const float a = float(i) * kTwoPi / kCirclePoints;
        // The axes must be perpendicular unit vectors; otherwise the result is a skewed or scaled
        // ellipse.
        circle.push_back(first * (r * std::cos(a)) + second * (r * std::sin(a)));
    }
    drawPolyline(gw, std::move(circle), true);
}

}  // namespace

Animatable* DomeLightDesc::Create(BOOL loading) {
    try {
        auto* light = new QuorinDomeLight();
        if (!loading) MakeAutoParamBlocks(light);
        return light;
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported as a null object, so the exception doesn't reach the
        // host.
        return nullptr;
    }
}

QuorinDomeLight::QuorinDomeLight() : QuorinLightBase(&domeLightDesc) {}

void QuorinDomeLight::GetClassName(MSTR& name, bool) const { name = L"Quorin Dome Light"; }

Class_ID QuorinDomeLight::ClassID() { return kQuorinDomeLightClassId; }

ReferenceTarget* QuorinDomeLight::Clone(RemapDir& remap) {
    auto* clone = new QuorinDomeLight();
    // Fills reference 0, which the constructor leaves empty, with the copied block.
    clone->ReplaceReference(0, remap.CloneRef(pblock_));
    BaseClone(this, clone, remap);
    return clone;
}

CreateMouseCallBack* QuorinDomeLight::GetCreateMouseCallBack() { return &domeCreateCallBack; }

const MCHAR* QuorinDomeLight::GetObjectName(bool) const { return L"Quorin Dome Light"; }

ParamBlockDesc2* QuorinDomeLight::paramBlockDesc() { return &domeLightParamBlockDesc; }

void QuorinDomeLight::displayGizmo(TimeValue t, GraphicsWindow& gw, float scale) {
    const float r = 12.0f * scale;
    const Point3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    // Three circles in the XY, XZ and YZ planes suggest a sphere from any view direction.
    drawCircle(gw, r, x, y);
    drawCircle(gw, r, x, z);
    drawCircle(gw, r, y, z);
    const float b = pblock_ ? pblock_->GetFloat(hdri_rotation, t) : 0.0f;
    // The heading starts at +Y and turns counterclockwise seen from +Z: a rotation of 0 points
    // along +Y, a quarter turn along -X. Without a block it stays at +Y.
    drawPolyline(gw, {Point3(0, 0, 0), Point3(-std::sin(b) * 1.6f * r, std::cos(b) * 1.6f * r, 0)});
}

Box3 QuorinDomeLight::gizmoBox(TimeValue, float scale) {
    const float s = 16.0f * scale;
    return Box3(Point3(-s, -s, -s), Point3(s, s, s));
}

RefResult QuorinDomeLight::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    if (!ls) return REF_FAIL;
    *ls = LightState();
    // The viewport gets a plain ambient light without highlights or shadows; the image file plays
    // no part here.
    ls->type = AMBIENT_LGT;
    ls->intens = 1.0f;
    ls->shadow = FALSE;
    ls->affectDiffuse = TRUE;
    ls->affectSpecular = FALSE;
    ls->ambientOnly = TRUE;
    if (!pblock_) return REF_SUCCEED;  // off, black

    int on = 0;
    float level = 0;
    // Each read also narrows `valid` to the time over which the value holds, so animated
    // parameters cause a new evaluation.
    pblock_->GetValue(enabled, t, on, valid);
    pblock_->GetValue(intensity, t, level, valid);
    // Capped so that strong domes don't wash out the viewport: intensity 0.5 gives grey 0.2, while
    // 1 and 5 both give 0.4.
    const float grey = std::min(level, 1.0f) * 0.4f;
    ls->color = Color(grey, grey, grey);
    ls->on = on ? TRUE : FALSE;
    return REF_SUCCEED;
}

int DomeCreateCallBack::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) {
    if (!vpt || !vpt->IsAlive() || msg == MOUSE_ABORT) return CREATE_ABORT;
    if (msg == MOUSE_FREEMOVE) {
        vpt->SnapPreview(m, m);
        return CREATE_CONTINUE;
    }
    if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
    // Set on presses and moves alike, so the light follows the cursor until creation ends.
    mat.SetTrans(vpt->SnapPoint(m, m));
    // The first press is point 0 and continues; the next point message ends the creation.
    return msg == MOUSE_POINT && point > 0 ? CREATE_STOP : CREATE_CONTINUE;
}

}  // namespace quorin::max
