#pragma once

// Materials and texture maps as the host knows them: their names, sub-maps and G-buffer ids,
// the sub-materials of a multi-material, where a map takes its texture coordinates, the
// viewport's colours, shading at a point for the host's own renderers, and the material
// editor's rollouts.

#include "sdk/maxsdk/animatable.h"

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

class RolloutParamMap;

// The material editor as a material fills it: rollouts built from the module's dialog templates,
// each with the map of the parameters it presents, which lives as long as the material's
// ParamDlg.
class IMtlParams {
public:
    virtual ~IMtlParams();
    virtual void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags,
                               RolloutParamMap* map) = 0;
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

    // A multi-material picks a sub-material for each face by its material ID.
    virtual BOOL IsMultiMtl() { return FALSE; }
    virtual int NumSubMtls() { return 0; }
    // Null for an empty slot.
    virtual Mtl* GetSubMtl(int i) { return nullptr; }
};

// Where a map's texture coordinates come from (GetUVWSource).
inline constexpr int UVWSRC_EXPLICIT = 0;   // a map channel of the mesh
inline constexpr int UVWSRC_OBJXYZ = 1;     // planar from the object's coordinates
inline constexpr int UVWSRC_EXPLICIT2 = 2;  // the vertex colour channel
inline constexpr int UVWSRC_WORLDXYZ = 3;   // planar from world coordinates

// Tiling flags (GetTextureTiling).
inline constexpr int U_WRAP = 1 << 0;
inline constexpr int V_WRAP = 1 << 1;
inline constexpr int U_MIRROR = 1 << 2;
inline constexpr int V_MIRROR = 1 << 3;

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    // The map's colour at the shade context's point.
    virtual AColor EvalColor(ShadeContext& sc) { return AColor(); }
    virtual int GetUVWSource() { return UVWSRC_EXPLICIT; }
    virtual int GetMapChannel() { return 1; }
    virtual int GetTextureTiling() { return U_WRAP | V_WRAP; }
    // The map's texture-coordinate transform (a row-vector matrix on (u, v, w)).
    virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans.IdentityMatrix(); }
    // Loads the files the map needs at t; nonzero on success.
    virtual int LoadMapFiles(TimeValue t) { return 1; }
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
