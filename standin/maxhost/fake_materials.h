#pragma once

// The stand-in host's own materials and maps, as far as a renderer meets them: materials and
// maps of classes the renderer does not know, the Multi/Sub-Object material, the Bitmap map
// and the Normal Bump map. Each holds what a scene script gave it.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sdk/maxsdk/bitmap_tex.h"
#include "sdk/maxsdk/param_block.h"

namespace quorin::maxhost {

// The class a material or map of the host says it is.
struct HostClass {
    std::wstring name;
    Class_ID id;
};

// A material of a class the renderer knows nothing of (Standard, Physical Material, ...).
class FakeMaterial final : public Mtl {
public:
    explicit FakeMaterial(HostClass hostClass) : class_(std::move(hostClass)) {}
    Class_ID ClassID() override { return class_.id; }
    void GetClassName(MSTR& name, bool) const override { name = class_.name; }

private:
    HostClass class_;
};

class FakeMultiMaterial final : public Mtl {
public:
    static constexpr Class_ID kClassId{0x200, 0};
    explicit FakeMultiMaterial(size_t slots) : subs_(slots, nullptr) {}
    Class_ID ClassID() override { return kClassId; }
    void GetClassName(MSTR& name, bool) const override { name = L"Multi/Sub-Object"; }
    BOOL IsMultiMtl() override { return TRUE; }
    int NumSubMtls() override { return int(subs_.size()); }
    Mtl* GetSubMtl(int i) override { return i >= 0 && i < NumSubMtls() ? subs_[size_t(i)] : nullptr; }
    void setSubMtl(int i, Mtl* material) { ReplaceReference(i, material); }

    int NumRefs() override { return NumSubMtls(); }
    ReferenceTarget* GetReference(int i) override { return GetSubMtl(i); }

protected:
    void SetReference(int i, ReferenceTarget* target) override {
        if (i >= 0 && i < NumSubMtls()) subs_[size_t(i)] = dynamic_cast<Mtl*>(target);
    }

private:
    std::vector<Mtl*> subs_;
};

// A map of a class the renderer knows nothing of (Checker, Noise, ...).
class FakeTexmap final : public Texmap {
public:
    explicit FakeTexmap(HostClass hostClass) : class_(std::move(hostClass)) {}
    Class_ID ClassID() override { return class_.id; }
    void GetClassName(MSTR& name, bool) const override { name = class_.name; }

private:
    HostClass class_;
};

class FakeBitmap final : public Bitmap {
public:
    FakeBitmap(const std::wstring& colourSpace, float gamma) : gamma_(gamma) {
        info_.SetColorSpace(colourSpace.c_str());
    }
    explicit FakeBitmap(const BitmapInfo& info) : info_(info), gamma_(0.0f) {}
    const BitmapInfo& GetBitmapInfo() const override { return info_; }
    float Gamma() const override { return gamma_; }

private:
    BitmapInfo info_;
    float gamma_;
};

// Makes the bitmaps a plug-in asks for (no pixels: nothing here reads them) and counts those
// still alive.
class FakeBitmapManager final : public BitmapManager {
public:
    Bitmap* Create(BitmapInfo* info) override;
    int alive() const { return alive_.load(); }

private:
    class Made;
    std::atomic<int> alive_{0};
};

class FakeBitmapTex final : public BitmapTex {
public:
    void GetClassName(MSTR& name, bool) const override { name = L"Bitmap"; }
    const MaxSDK::AssetManagement::AssetUser& GetMap() override { return asset; }
    const MCHAR* GetMapName() override { return asset.GetFileName().c_str(); }
    // The image once loaded: at once unless the script said `unloaded`, never when it said
    // `unloadable`.
    Bitmap* GetBitmap(TimeValue) override { return loaded ? &bitmap : nullptr; }
    int LoadMapFiles(TimeValue) override {
        ++loadRequests;
        loaded = loaded || loadable;
        return loaded;
    }
    int GetUVWSource() override { return uvwSource; }
    int GetMapChannel() override { return mapChannel; }
    int GetTextureTiling() override { return tiling; }
    void GetUVTransform(Matrix3& m) override { m = uvTransform; }

    MaxSDK::AssetManagement::AssetUser asset;
    FakeBitmap bitmap{L"", 0.0f};
    bool loaded = true;
    bool loadable = true;
    int loadRequests = 0;
    int uvwSource = UVWSRC_EXPLICIT;
    int mapChannel = 1;
    int tiling = U_WRAP | V_WRAP;
    Matrix3 uvTransform;
};

// The Normal Bump map: block 0 of the host's parameters (mult_spin, map1on, map2on, flipred,
// flipgreen, swap_rg, method) and sub-maps 0 (the normal map) and 1 (an additional bump).
class FakeNormalBump final : public Texmap {
public:
    FakeNormalBump();
    Class_ID ClassID() override { return GNORMAL_CLASS_ID; }
    void GetClassName(MSTR& name, bool) const override { name = L"Normal Bump"; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block_ : nullptr; }
    int NumSubTexmaps() override { return 2; }
    Texmap* GetSubTexmap(int i) override { return i == 0 ? normal_ : i == 1 ? bump_ : nullptr; }
    void SetSubTexmap(int i, Texmap* map) override { ReplaceReference(i + 1, map); }

    int NumRefs() override { return 3; }
    ReferenceTarget* GetReference(int i) override;

    // The host's description of the block.
    static ParamBlockDesc2& blockDesc();

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    IParamBlock2* block_ = nullptr;
    Texmap* normal_ = nullptr;
    Texmap* bump_ = nullptr;
};

}  // namespace quorin::maxhost
