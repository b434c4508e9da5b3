/*
 * Implements the material that the host edits, saves and shades, with all its parameters in one
 * block held as reference 0. readMaterialParams copies the block into a scene Material;
 * refreshCache keeps that copy in cache_ together with the interval in which it holds, and change
 * messages empty the interval. The viewport getters refresh the cache for the current time by
 * themselves. Shade does not, so Update must have run for the frame's time before it.
 */
#include "max/objects/quorin_material.h"

#include <algorithm>
#include <new>

#include "max/core/plugin_resources.h"
#include "max/objects/material_desc.h"
#include "max/objects/material_param_table.h"
#include "max/objects/preview_shading.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

namespace {

using namespace material_param;

// The chunk that holds the host's part of the material (its name and G-buffer id).
constexpr USHORT kMtlBaseChunk = 0x4000;

// Without a core interface the getters fall back to time 0.
TimeValue currentTime() {
    Interface* core = GetCOREInterface();
    return core ? core->GetTime() : 0;
}

bool validSubMap(int i) { return i >= 0 && i < kMaterialMapSlotCount; }

}  // namespace

Animatable* QuorinMaterialDesc::Create(BOOL loading) {
    // An allocation failure becomes a null result here, so that bad_alloc does not pass into the
    // host.
    try {
        return new QuorinMaterial(loading != FALSE);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

QuorinMaterial::QuorinMaterial(bool loading) {
    // When loading, no block is made, because the stored one arrives through SetReference. Clone
    // takes the same path and attaches its own copy.
    if (!loading) materialClassDesc.MakeAutoParamBlocks(this);
}

QuorinMaterial::~QuorinMaterial() = default;

void QuorinMaterial::GetClassName(MSTR& name, bool) const { name = L"Quorin Material"; }

Class_ID QuorinMaterial::ClassID() { return kQuorinMaterialClassId; }

Animatable* QuorinMaterial::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

MSTR QuorinMaterial::SubAnimName(int i, bool) { return i == 0 ? pluginString(IDS_PARAMETERS) : MSTR(); }

IParamBlock2* QuorinMaterial::GetParamBlock(int i) { return i == 0 ? pblock_ : nullptr; }

IParamBlock2* QuorinMaterial::GetParamBlockByID(BlockID id) {
    return pblock_ && pblock_->ID() == id ? pblock_ : nullptr;
}

ReferenceTarget* QuorinMaterial::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

void QuorinMaterial::SetReference(int i, ReferenceTarget* target) {
    // A target that is not a parameter block leaves pblock_ null, which is why its users test it
    // first.
    if (i == 0) pblock_ = dynamic_cast<IParamBlock2*>(target);
}

IOResult QuorinMaterial::Save(ISave* isave) {
    // The base class's data gets a chunk of its own, so Load can tell it from other chunks by id.
    isave->BeginChunk(kMtlBaseChunk);
    const IOResult result = MtlBase::Save(isave);
    isave->EndChunk();
    return result;
}

IOResult QuorinMaterial::Load(ILoad* iload) {
    IOResult result;
    // A chunk with another id is closed unread, so the loop steps over data it does not know. It
    // ends at the first result other than IO_OK, which is normally the end of the data.
    while ((result = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kMtlBaseChunk) {
            const IOResult base = MtlBase::Load(iload);
            if (base != IO_OK) return base;
        }
        iload->CloseChunk();
    }
    cacheValid_.SetEmpty();
    // Chunks that do not hold together are a damaged file, not the end of the material's data.
    return result == IO_ERROR ? IO_ERROR : IO_OK;
}

RefResult QuorinMaterial::NotifyRefChanged(const Interval&, ReferenceTarget* target, PartID&, RefMessage message,
                                           BOOL) {
    // The block is going away, so the pointer is dropped before anything can read through it.
    if (message == REFMSG_TARGET_DELETED && target == pblock_) {
        pblock_ = nullptr;
        cacheValid_.SetEmpty();
    } else if (message == REFMSG_CHANGE) {
        cacheValid_.SetEmpty();
        // Only a change in the block itself redraws the interface, and then just for the parameter
        // that was last notified.
        if (pblock_ && target == pblock_)
            materialClassDesc.InvalidateUI(pblock_->GetDesc(), pblock_->LastNotifyParamID(), -1);
    }
    return REF_SUCCEED;
}

ReferenceTarget* QuorinMaterial::Clone(RemapDir& remap) {
    // Constructed as if loading, so that no default block is made only to be replaced by the
    // cloned one two lines on.
    auto* clone = new QuorinMaterial(true);
    clone->CopyMtlBaseMembers(*this);
    clone->ReplaceReference(0, remap.CloneRef(pblock_));
    BaseClone(this, clone, remap);
    return clone;
}

// Re-reads the parameters only when t lies outside the cached interval. The interval restarts at
// FOREVER and is narrowed to the block's validity at t, so an unanimated block is read once and
// stays cached until a message empties the interval. The length factor of 1.0 leaves depths in the
// block's own units.
void QuorinMaterial::refreshCache(TimeValue t) {
    if (cacheValid_.InInterval(t)) return;
    cacheValid_ = FOREVER;
    readMaterialParams(this, t, 1.0, cache_);
    if (pblock_) cacheValid_ &= pblock_->GetValidity(t);
}

void QuorinMaterial::refreshCacheNow() { refreshCache(currentTime()); }

void QuorinMaterial::Update(TimeValue t, Interval& valid) {
    // Must come before the maps, since it may reset cacheValid_ to FOREVER. Each map then narrows
    // that same interval, so an animated map also makes the next Update refresh the cache.
    refreshCache(t);
    for (int i = 0; i < kMaterialMapSlotCount; ++i)
        if (Texmap* map = GetSubTexmap(i)) map->Update(t, cacheValid_);
    valid &= cacheValid_;
}

void QuorinMaterial::Reset() {
    cacheValid_.SetEmpty();
    materialClassDesc.Reset(this, TRUE, TRUE);
}

// Works the interval out afresh from the block and the maps, without touching the cache.
Interval QuorinMaterial::Validity(TimeValue t) {
    Interval valid = FOREVER;
    if (pblock_) valid &= pblock_->GetValidity(t);
    for (int i = 0; i < kMaterialMapSlotCount; ++i)
        if (Texmap* map = GetSubTexmap(i)) valid &= map->Validity(t);
    return valid;
}

ParamDlg* QuorinMaterial::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
    return materialClassDesc.CreateParamDlgs(hwMtlEdit, imp, this);
}

Color QuorinMaterial::GetAmbient(int, BOOL) { return GetDiffuse(); }

Color QuorinMaterial::GetDiffuse(int, BOOL) {
    refreshCacheNow();
    return toColor(cache_.base_color) * cache_.base_weight;
}

// A fixed grey, whatever the parameters say; 0.04 is the reflectance of an IOR of 1.5 at normal
// incidence.
Color QuorinMaterial::GetSpecular(int, BOOL) { return Color(0.04f, 0.04f, 0.04f); }

float QuorinMaterial::GetShininess(int, BOOL) {
    refreshCacheNow();
    return std::clamp(1.0f - cache_.specular_roughness, 0.0f, 1.0f);
}

float QuorinMaterial::GetShinStr(int, BOOL) {
    refreshCacheNow();
    return cache_.specular_weight * 0.5f;
}

float QuorinMaterial::GetXParency(int, BOOL) {
    refreshCacheNow();
    // Full transmission on an opaque non-metal gives 0.8. Opacity 0 gives at least 1 for metalness
    // within 0..1 and is cut to 0.95, so the surface never vanishes entirely.
    const float transparency =
        (1.0f - cache_.base_metalness) * cache_.transmission_weight * 0.8f + (1.0f - cache_.geometry_opacity);
    return std::clamp(transparency, 0.0f, 0.95f);
}

void QuorinMaterial::SetDiffuse(Color c, TimeValue t) {
    // Only the colour is written; GetDiffuse multiplies it by base_weight, so it returns c
    // unchanged only at weight 1.
    if (pblock_) pblock_->SetValue(base_color, t, c);
}

void QuorinMaterial::Shade(ShadeContext& sc) {
    if (GetGBufID() != 0) sc.SetGBufferID(int(GetGBufID()));
    Color base = toColor(cache_.base_color);
    // The map's colour replaces base_color rather than multiplying it. Of the map slots, this is
    // the one that Shade evaluates.
    if (Texmap* map = GetSubTexmap(base_color_map - 100)) {
        const AColor mapped = map->EvalColor(sc);
        base = Color(mapped.r, mapped.g, mapped.b);
    }
    const Point3 N = sc.Normal();
    // The context's view vector runs from the eye to the surface; evalPreviewLight wants the
    // opposite direction.
    const Point3 V = -sc.V();
    Color colour;
    for (int i = 0; i < sc.nLights; ++i) {
        LightDesc* light = sc.Light(i);
        Color lightColour;
        Point3 direction;
        float dotNL = 0, diffuseCoef = 0;
        // Ambient is passed as black here, otherwise it would be added once for every light.
        if (light && light->Illuminate(sc, N, lightColour, direction, dotNL, diffuseCoef))
            colour += evalPreviewLight(cache_, base, N, V, Normalize(direction), lightColour, Color());
    }
    // Adds the ambient term once. The black light makes evalPreviewLight return before it uses the
    // light direction, so N merely fills that argument.
    colour += evalPreviewLight(cache_, base, N, V, N, Color(), sc.ambientLight);
    // Luminance is scaled for display: 50 adds half the emission colour, and 100 or more adds it
    // in full.
    if (cache_.emission_luminance > 0.0f)
        colour += toColor(cache_.emission_color) * std::min(cache_.emission_luminance / 100.0f, 1.0f);
    sc.out.c = colour;
    sc.out.t = previewTransparency(cache_);
}

int QuorinMaterial::NumSubTexmaps() { return kMaterialMapSlotCount; }

Texmap* QuorinMaterial::GetSubTexmap(int i) {
    // Sub-map i is parameter 100 + i, the numbering of materialMapSlots. A bad index or a missing
    // block gives null, so callers can loop over all slots unchecked.
    return validSubMap(i) && pblock_ ? pblock_->GetTexmap(ParamID(100 + i), 0) : nullptr;
}

void QuorinMaterial::SetSubTexmap(int i, Texmap* map) {
    if (validSubMap(i) && pblock_) pblock_->SetValue(ParamID(100 + i), 0, map);
}

MSTR QuorinMaterial::GetSubTexmapSlotName(int i, bool) {
    return validSubMap(i) ? materialMapSlots[size_t(i)].name : MSTR();
}

bool isQuorinMaterial(Animatable* object) { return object && object->ClassID() == kQuorinMaterialClassId; }

void readMaterialParams(Mtl* material, TimeValue t, double lengthFactor, Material& out) {
    // Starting from the defaults means that a null material, one of another class or one without
    // its block still yields a usable result.
    out = Material();
    IParamBlock2* block = isQuorinMaterial(material) ? material->GetParamBlockByID(kMaterialBlockId) : nullptr;
    if (!block) return;
    // GetValue needs an interval to narrow, but this one is dropped; refreshCache asks the block
    // for its validity instead.
    Interval valid = FOREVER;
    for (const MaterialParamRow& row : kMaterialParams) {
        // Points at the row's first word inside out, so the writes below land directly in the
        // scene field.
        float* field = materialWord(out, row.word);
        switch (row.kind) {
        case MaterialParamKind::kFloat: block->GetValue(row.id, t, *field, valid); break;
        // With a factor of 0.0254, for instance, a stored depth of 100 becomes 2.54.
        case MaterialParamKind::kLength:
            block->GetValue(row.id, t, *field, valid);
            *field = float(double(*field) * lengthFactor);
            break;
        case MaterialParamKind::kColour:
            // The three channels are written only if the read succeeds; otherwise the default
            // colour stays.
            if (Color c; block->GetValue(row.id, t, c, valid)) {
                field[0] = c.r;
                field[1] = c.g;
                field[2] = c.b;
            }
            break;
        case MaterialParamKind::kCheckBox:
            if (int on = 0; block->GetValue(row.id, t, on, valid)) *field = on ? 1.0f : 0.0f;
            break;
        case MaterialParamKind::kNormalMap: break;  // the strength comes with the map's translation
        }
    }
}

}  // namespace quorin::max
