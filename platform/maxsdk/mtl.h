#pragma once

// Materials and texture maps as the host knows them: their sub-maps, the viewport's colours,
// shading at a point for the host's own renderers, the material editor's rollouts, and the
// name and G-buffer id that every material and map carries into a scene file.

#include "platform/maxsdk/animatable.h"

class ShadeContext;
class Texmap;

inline constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;

// The material editor's part of an open material or map; the host ends it with DeleteThis.
class ParamDlg {
public:
    virtual ~ParamDlg();
    virtual Class_ID ClassID() = 0;
    virtual void DeleteThis() = 0;
};

// The material editor as a material fills it.
class IMtlParams {
public:
    virtual ~IMtlParams();
    virtual void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags) = 0;
};

// The texture-map slots of a material or map.
class ISubMap {
public:
    virtual ~ISubMap();
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int i) { return nullptr; }
    virtual void SetSubTexmap(int i, Texmap* map) {}
    virtual MSTR GetSubTexmapSlotName(int i, bool localized = true) { return MSTR(); }
    virtual ReferenceTarget* GetRefTarget() = 0;
};

class MtlBase : public ReferenceTarget, public ISubMap {
public:
    const MSTR& GetName() const { return name_; }
    void SetName(const MSTR& name) { name_ = name; }
    // The G-buffer id (material effects channel); 0 when it has none.
    ULONG GetGBufID() const { return gbufId_; }
    void SetGBufID(ULONG id) { gbufId_ = id; }

    // Gets the object ready to shade at t; `valid` narrows to the times that holds for.
    virtual void Update(TimeValue t, Interval& valid) {}
    virtual void Reset() {}
    virtual Interval Validity(TimeValue t) { return FOREVER; }
    // Null for objects without rollouts in the material editor.
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) { return nullptr; }

    // The name and the G-buffer id (the host's chunks 0x1000 and 0x1001).
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    ReferenceTarget* GetRefTarget() override { return this; }

protected:
    // What a clone takes over of the host's part of the original.
    void CopyMtlBaseMembers(const MtlBase& from) {
        name_ = from.name_;
        gbufId_ = from.gbufId_;
    }

private:
    MSTR name_;
    ULONG gbufId_ = 0;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }

    // What the interactive viewports show of the material (black and dull for a material that
    // says nothing).
    virtual Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) { return Color(); }
    virtual Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) { return Color(); }
    virtual Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) { return Color(); }
    virtual float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) { return 0; }
    virtual float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) { return 0; }
    virtual float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) { return 0; }
    virtual void SetAmbient(Color c, TimeValue t) {}
    virtual void SetDiffuse(Color c, TimeValue t) {}
    virtual void SetSpecular(Color c, TimeValue t) {}
    virtual void SetShininess(float v, TimeValue t) {}

    // Colour and transparency at the shade context's point, into sc.out.
    virtual void Shade(ShadeContext& sc) {}
};

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    // The map's colour at the shade context's point.
    virtual AColor EvalColor(ShadeContext& sc) { return AColor(); }
};

// What a material writes back to the renderer.
struct ShadeOutput {
    Color c;         // colour
    Color t;         // transparency
    int gbufId = 0;  // the G-buffer id of the material that shaded the point
};

// A light as a material sees it at the shade context's point.
class LightDesc {
public:
    virtual ~LightDesc();
    // Whether the light reaches the point; its colour there and the direction towards it.
    virtual BOOL Illuminate(ShadeContext& sc, const Point3& normal, Color& color, Point3& dir, float& dotNL,
                            float& diffuseCoef) = 0;
};

// One point being shaded by one of the host's renderers.
class ShadeContext {
public:
    virtual ~ShadeContext();
    virtual TimeValue CurTime() = 0;
    virtual Point3 Normal() = 0;  // the shading normal
    virtual Point3 V() = 0;       // the view direction, from the eye towards the point
    virtual LightDesc* Light(int i) = 0;
    virtual void SetGBufferID(int id) { out.gbufId = id; }

    int nLights = 0;
    Color ambientLight;
    ShadeOutput out;
};
