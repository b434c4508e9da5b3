#pragma once

// The Quorin Material: the plug-in's own layered surface material. The scene translation turns it
// into a scene material; inside the host it gives the viewports a colour, shininess and
// transparency, shades itself on the CPU for the host's own renderers, and keeps a cached scene
// material of its parameters for those uses.

#include "common/scene/scene.h"
#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/param_block.h"

namespace quorin::max {

class QuorinMaterial final : public Mtl {
public:
    // `loading`: read from a scene file, whose block arrives as reference 0.
    explicit QuorinMaterial(bool loading);

    void GetClassName(MSTR& name, bool localized = true) const override;
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    Class_ID ClassID() override;

    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i, bool localized = true) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override;

    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, ReferenceTarget* target, PartID& partId, RefMessage message,
                               BOOL propagate) override;
    ReferenceTarget* Clone(RemapDir& remap) override;

    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue t) override;
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;

    Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
    void SetDiffuse(Color c, TimeValue t) override;
    void Shade(ShadeContext& sc) override;

    int NumSubTexmaps() override;
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i, bool localized = true) override;

protected:
    ~QuorinMaterial() override;
    void SetReference(int i, ReferenceTarget* target) override;

private:
    // Fills the cache from the block at t, unless it already holds for t.
    void refreshCache(TimeValue t);
    void refreshCacheNow();

    IParamBlock2* pblock_ = nullptr;
    Interval cacheValid_;  // empty: the cache holds nothing yet
    Material cache_;
};

// Whether the object (may be null) is a Quorin Material.
bool isQuorinMaterial(Animatable* object);

// Resets `out` to a new scene material, then reads the material's block at t into the fields of
// the same names: transmission_depth times `lengthFactor` (metres per unit for the scene, 1 for
// the host's own uses), geometry_thin_walled as 1.0 or 0.0. Without a block (or for a material
// that is not a Quorin Material) `out` keeps the defaults.
void readMaterialParams(Mtl* material, TimeValue t, double lengthFactor, Material& out);

}  // namespace quorin::max
