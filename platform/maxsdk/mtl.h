#pragma once

// Materials and texture maps as the host knows them: their names and sub-maps, the
// sub-materials of a multi-material, and where a map takes its texture coordinates.

#include "platform/maxsdk/animatable.h"

class Texmap;

inline constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;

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
    ReferenceTarget* GetRefTarget() override { return this; }

private:
    MSTR name_;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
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
    virtual int GetUVWSource() { return UVWSRC_EXPLICIT; }
    virtual int GetMapChannel() { return 1; }
    virtual int GetTextureTiling() { return U_WRAP | V_WRAP; }
    // The map's texture-coordinate transform (a row-vector matrix on (u, v, w)).
    virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans.IdentityMatrix(); }
    // Loads the files the map needs at t; nonzero on success.
    virtual int LoadMapFiles(TimeValue t) { return 1; }
};
