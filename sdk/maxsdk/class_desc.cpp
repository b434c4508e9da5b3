/*
 * Builds parameter blocks and automatic rollouts from the block descriptions bound to a class. The
 * flags of a description decide whether it takes part, and each of its rollouts gets a map that
 * links the host's page to the owner's block. In the render dialog and the material editor a
 * returned dialog object owns the maps until its DeleteThis; in the command panel the descriptor
 * itself keeps them between BeginEditParams and EndEditParams. That open state belongs to the
 * class descriptor, not to the edited object.
 */
#include "sdk/maxsdk/class_desc.h"

#include <memory>
#include <vector>

#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/object.h"
#include "sdk/maxsdk/param_map.h"
#include "sdk/maxsdk/renderer.h"
#include "sdk/maxsdk/resources.h"

namespace {

// The maps of a set of rollouts; they end their user dialog procedures with them.
void endMaps(std::vector<std::unique_ptr<RolloutParamMap>>& maps) {
    // The procedures are ended while their maps still exist, since the maps are what leads to
    // them; a map without a procedure is simply destroyed.
    for (const std::unique_ptr<RolloutParamMap>& map : maps)
        if (ParamMap2UserDlgProc* proc = map->GetUserDlgProc()) proc->DeleteThis();
    maps.clear();
}

// The dialog that stands for the automatic rollouts of one owner in the render dialog; it owns
// their maps, and ends their user dialog procedures with them.
class AutoRendParamDlg final : public RendParamDlg {
public:
    void AcceptParams() override {}
    void DeleteThis() override {
        endMaps(maps);
        delete this;
    }
    std::vector<std::unique_ptr<RolloutParamMap>> maps;
};

// The dialog that stands for the automatic rollouts of a material or map in the material
// editor; it owns their maps.
class AutoParamDlg final : public ParamDlg {
public:
    explicit AutoParamDlg(Class_ID id) : id_(id) {}
    Class_ID ClassID() override { return id_; }
    void DeleteThis() override {
        endMaps(maps);
        delete this;
    }
    std::vector<std::unique_ptr<RolloutParamMap>> maps;

private:
    Class_ID id_;
};

bool automaticUi(const ParamBlockDesc2& desc) { return desc.Flags() & P_AUTO_UI; }
bool classParams(const ParamBlockDesc2& desc) { return desc.Flags() & P_CLASS_PARAMS; }

}  // namespace

ClassDesc::~ClassDesc() = default;

ClassDesc2::ClassDesc2() = default;
ClassDesc2::~ClassDesc2() = default;

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) const {
    return i >= 0 && i < NumParamBlockDescs() ? blockDescs_[size_t(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const {
    // With duplicate ids the description added first wins.
    for (ParamBlockDesc2* desc : blockDescs_)
        if (desc->ID() == id) return desc;
    return nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByName(const MCHAR* name) const {
    for (ParamBlockDesc2* desc : blockDescs_)
        if (name && desc->InternalName() == name) return desc;
    return nullptr;
}

// Keeps the bare pointer and never deletes it, so the description has to stay alive as long as
// this descriptor uses it.
void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* desc) { blockDescs_.push_back(desc); }

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    for (ParamBlockDesc2* desc : blockDescs_) {
        // Class parameters are left out because they have no block in an object.
        if (!(desc->Flags() & P_AUTO_CONSTRUCT) || (desc->Flags() & P_CLASS_PARAMS)) continue;
        // The reference keeps the new block alive; a block already held there is let go, and ends
        // if nobody else refers to it. RefNo must therefore be the index under which the owner
        // stores this block.
        owner->ReplaceReference(desc->RefNo(), CreateParameterBlock2(desc, owner));
    }
}

RendParamDlg* ClassDesc2::CreateParamDialogs(IRendParams* ir, ReferenceMaker* owner) {
    if (!ir || !owner) return nullptr;
    auto dialog = std::make_unique<AutoRendParamDlg>();
    bool added = false;
    for (ParamBlockDesc2* desc : blockDescs_) {
        if (!(desc->Flags() & P_AUTO_UI) || (desc->Flags() & P_CLASS_PARAMS)) continue;
        for (const RolloutSpec& rollout : desc->Rollouts()) {
            const MCHAR* title = GetRsrcString(rollout.titleId);
            // Each map is allocated on its own, so the pointer given to the page below stays valid
            // when the vector grows.
            auto& map =
                dialog->maps.emplace_back(std::make_unique<RolloutParamMap>(owner->GetParamBlockByID(desc->ID()), desc,
                                                                            rollout.mapId, rollout.dialogProc));
            ir->AddRollupPage(HInstance(), rollout.dialogId, title ? title : L"", rollout.rollupFlags, map.get());
            added = true;
        }
    }
    // The caller takes over the dialog and ends it with DeleteThis; if no page was added, the
    // empty dialog is destroyed here and null tells the caller so.
    return added ? dialog.release() : nullptr;
}

void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable*) {
    if (!ip || !obj) return;
    for (ParamBlockDesc2* desc : blockDescs_) {
        // The show mask counts for class parameters only: with a mask of 1 they appear for flags 1
        // or 3 but not for 2, while an object's own blocks appear whatever the flags are.
        if (!automaticUi(*desc) || (classParams(*desc) && !(desc->ShowMask() & int(flags)))) continue;
        for (const RolloutSpec& rollout : desc->Rollouts()) {
            const MCHAR* title = GetRsrcString(rollout.titleId);
            // A null block marks the map as one for class parameters, which is then served by the
            // description alone.
            IParamBlock2* block = classParams(*desc) ? nullptr : obj->GetParamBlockByID(desc->ID());
            auto& map = openMaps_.emplace_back(
                std::make_unique<RolloutParamMap>(block, desc, rollout.mapId, rollout.dialogProc));
            ip->AddRollupPage(HInstance(), rollout.dialogId, title ? title : L"", rollout.rollupFlags, map.get());
            // The dialog id is recorded because EndEditParams removes pages by id.
            openPages_.push_back(rollout.dialogId);
        }
    }
}

void ClassDesc2::EndEditParams(IObjParam* ip, ReferenceMaker*, ULONG, Animatable*) {
    if (!ip) return;
    // The host takes the rollouts away before their maps go.
    for (const int dialogId : openPages_) ip->DeleteRollupPage(HInstance(), dialogId);
    openPages_.clear();
    // Everything opened since the last end goes at once, whichever object is passed, so the calls
    // have to come in pairs.
    endMaps(openMaps_);
}

ParamDlg* ClassDesc2::CreateParamDlgs(HWND, IMtlParams* imp, ReferenceTarget* obj) {
    if (!imp || !obj) return nullptr;
    // The dialog carries the class id of this descriptor, which it reports from its own ClassID.
    auto dialog = std::make_unique<AutoParamDlg>(ClassID());
    for (ParamBlockDesc2* desc : blockDescs_) {
        if (!automaticUi(*desc) || classParams(*desc)) continue;
        for (const RolloutSpec& rollout : desc->Rollouts()) {
            const MCHAR* title = GetRsrcString(rollout.titleId);
            auto& map =
                dialog->maps.emplace_back(std::make_unique<RolloutParamMap>(obj->GetParamBlockByID(desc->ID()), desc,
                                                                            rollout.mapId, rollout.dialogProc));
            imp->AddRollupPage(HInstance(), rollout.dialogId, title ? title : L"", rollout.rollupFlags, map.get());
        }
    }
    // Every rollout adds one map, so an empty list means that no page was added.
    return dialog->maps.empty() ? nullptr : dialog.release();
}

void ClassDesc2::Reset(ReferenceTarget* obj, BOOL updateUI, BOOL callSetHandlers) {
    if (!obj) return;
    for (ParamBlockDesc2* desc : blockDescs_) {
        if (classParams(*desc)) continue;
        // An object may lack a block for a description; that one is passed over and the others are
        // still reset.
        if (IParamBlock2* block = obj->GetParamBlockByID(desc->ID())) block->ResetAll(updateUI, callSetHandlers);
    }
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd, ParamID id, int tabIndex) {
    // The right side is built from the old record before it is overwritten, so the count goes up
    // by one with each call.
    lastInvalidation_ = {pbd, id, tabIndex, lastInvalidation_.count + 1};
    // The entry index is only recorded above; the open maps are told the description and the
    // parameter id.
    RolloutParamMap::Invalidate(pbd, id);
}

const MCHAR* ClassDesc2::GetRsrcString(int id) { return LoadStringResource(HInstance(), id); }
