/*
 * Keeps a class's parameter-block descriptions and acts on their flags. Descriptions add
 * themselves through AddParamBlockDesc, and lookups, block construction and rollouts then walk
 * them in that order. The descriptor stores bare pointers and does not delete them, so a
 * description has to outlive its use here.
 */
#include "platform/maxsdk/class_desc.h"

#include "platform/maxsdk/renderer.h"
#include "platform/maxsdk/resources.h"

namespace {

// The dialog that stands for the automatic rollouts of one owner in the render dialog.
class AutoRendParamDlg final : public RendParamDlg {
public:
    void AcceptParams() override {}
    void DeleteThis() override { delete this; }
};

}  // namespace

ClassDesc::~ClassDesc() = default;

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) const {
    return i >= 0 && i < NumParamBlockDescs() ? blockDescs_[size_t(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const {
    for (ParamBlockDesc2* desc : blockDescs_)
        if (desc->ID() == id) return desc;
    return nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByName(const MCHAR* name) const {
    for (ParamBlockDesc2* desc : blockDescs_)
        if (name && desc->InternalName() == name) return desc;
    return nullptr;
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* desc) { blockDescs_.push_back(desc); }

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    for (ParamBlockDesc2* desc : blockDescs_) {
        if (!(desc->Flags() & P_AUTO_CONSTRUCT) || (desc->Flags() & P_CLASS_PARAMS)) continue;
        // The reference is what keeps the new block alive: it is deleted once the owner, and
        // anyone else referring to it, lets go.
        owner->ReplaceReference(desc->RefNo(), CreateParameterBlock2(desc, owner));
    }
}

RendParamDlg* ClassDesc2::CreateParamDialogs(IRendParams* ir, ReferenceMaker* owner) {
    if (!ir || !owner) return nullptr;
    // Descriptions may all lack automatic rollouts; the caller then gets null rather than a dialog
    // standing for nothing.
    bool added = false;
    for (ParamBlockDesc2* desc : blockDescs_) {
        if (!(desc->Flags() & P_AUTO_UI) || (desc->Flags() & P_CLASS_PARAMS)) continue;
        for (const RolloutSpec& rollout : desc->Rollouts()) {
            const MCHAR* title = GetRsrcString(rollout.titleId);
            ir->AddRollupPage(HInstance(), rollout.dialogId, title ? title : L"", rollout.rollupFlags);
            added = true;
        }
    }
    // The caller ends this object through DeleteThis.
    return added ? new AutoRendParamDlg() : nullptr;
}

const MCHAR* ClassDesc2::GetRsrcString(int id) { return LoadStringResource(HInstance(), id); }
