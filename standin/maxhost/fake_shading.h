#pragma once

// Stand-ins for shading with the host's own renderers: a shade context of one point with the
// lights it was given, a directional light, and a texture map of one colour.

#include <vector>

#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/mtl.h"

namespace quorin::maxhost {

// A light from one direction, of one colour, reaching every point whose normal faces it.
class FakeDirectionalLight final : public LightDesc {
public:
    FakeDirectionalLight(Point3 towardsLight, Color colour) : direction_(towardsLight), colour_(colour) {}
    BOOL Illuminate(ShadeContext&, const Point3& normal, Color& color, Point3& dir, float& dotNL,
                    float& diffuseCoef) override;

private:
    Point3 direction_;
    Color colour_;
};

class FakeShadeContext final : public ShadeContext {
public:
    TimeValue CurTime() override { return time; }
    Point3 Normal() override { return normal; }
    Point3 V() override { return view; }
    LightDesc* Light(int i) override { return i >= 0 && size_t(i) < lights.size() ? lights[size_t(i)] : nullptr; }

    // Sets nLights from the list.
    void setLights(std::vector<LightDesc*> list) {
        lights = std::move(list);
        nLights = int(lights.size());
    }

    TimeValue time = 0;
    Point3 normal{0, 0, 1};
    Point3 view{0, 0, -1};  // from the eye towards the point
    std::vector<LightDesc*> lights;
};

// A texture map of one colour; it saves its colour with the scene.
class FakeColorMap final : public Texmap {
public:
    static constexpr Class_ID kClassId{0x51a7e0, 0x1};

    Class_ID ClassID() override { return kClassId; }
    void GetClassName(MSTR& name, bool = true) const override { name = L"Fake Color Map"; }
    AColor EvalColor(ShadeContext&) override { return colour; }
    void Update(TimeValue, Interval& valid) override {
        ++updates;
        valid &= validity;
    }
    void Reset() override { colour = AColor(); }
    Interval Validity(TimeValue) override { return validity; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    ReferenceTarget* Clone(RemapDir& remap) override;

    AColor colour;
    Interval validity = FOREVER;
    int updates = 0;
};

class FakeColorMapDesc final : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    Animatable* Create(BOOL) override { return new FakeColorMap(); }
    const MCHAR* ClassName() override { return L"Fake Color Map"; }
    const MCHAR* NonLocalizedClassName() override { return L"Fake Color Map"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return FakeColorMap::kClassId; }
    const MCHAR* Category() override { return L"Fake"; }
};
FakeColorMapDesc& fakeColorMapDesc();

}  // namespace quorin::maxhost
