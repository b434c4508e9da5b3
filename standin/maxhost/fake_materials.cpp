/*
 * Implements the Normal Bump map's parameter block and references, and the creation of counted
 * bitmaps without pixels. The map keeps its block and both sub-maps as references, so they are set
 * through ReplaceReference and land in SetReference.
 */
#include "standin/maxhost/fake_materials.h"

namespace quorin::maxhost {

namespace {

ParamDef intParam(ParamID id, const wchar_t* name, int value) {
    ParamDef def;
    def.id = id;
    def.internalName = name;
    def.type = TYPE_INT;
    def.defaultValue = value;
    return def;
}

}  // namespace

ParamBlockDesc2& FakeNormalBump::blockDesc() {
    // Built on the first call and shared by all Normal Bump maps.
    static ParamBlockDesc2 desc(
        ParamBlockDesc2::Spec{.id = 0, .internalName = L"parameters", .flags = P_AUTO_CONSTRUCT},
        {ParamDef{.id = 0, .internalName = L"mult_spin", .type = TYPE_FLOAT, .defaultValue = 1.0f},
         intParam(1, L"map1on", 1), intParam(2, L"map2on", 1), intParam(3, L"method", 0), intParam(4, L"flipred", 0),
         intParam(5, L"flipgreen", 0), intParam(6, L"swap_rg", 0)});
    return desc;
}

FakeNormalBump::FakeNormalBump() { ReplaceReference(0, CreateParameterBlock2(&blockDesc(), this)); }

// Reference 0 is the block, so sub-map i sits at reference i + 1; SetReference must keep the same
// numbering.
ReferenceTarget* FakeNormalBump::GetReference(int i) {
    switch (i) {
    case 0: return block_;
    case 1: return normal_;
    case 2: return bump_;
    }
    return nullptr;
}

void FakeNormalBump::SetReference(int i, ReferenceTarget* target) {
    switch (i) {
    // A target of the wrong type is stored as null by the cast.
    case 0: block_ = dynamic_cast<IParamBlock2*>(target); break;
    case 1: normal_ = dynamic_cast<Texmap*>(target); break;
    case 2: bump_ = dynamic_cast<Texmap*>(target); break;
    }
}

class FakeBitmapManager::Made final : public Bitmap {
public:
    // Holds a reference to the manager's counter, so the manager must outlive its bitmaps.
    Made(const BitmapInfo& info, std::atomic<int>& alive) : info_(info), alive_(alive) { ++alive_; }
    ~Made() override { --alive_; }
    const BitmapInfo& GetBitmapInfo() const override { return info_; }
    float Gamma() const override { return 0.0f; }

private:
    BitmapInfo info_;
    std::atomic<int>& alive_;
};

Bitmap* FakeBitmapManager::Create(BitmapInfo* info) {
    // A size of 0 x 480 gives null.
    if (!info || info->Width() < 1 || info->Height() < 1) return nullptr;
    return new Made(*info, alive_);
}

}  // namespace quorin::maxhost
