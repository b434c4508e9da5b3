#pragma once

// Class descriptors: how a module makes each of its classes known to the host.

#include <vector>

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/param_block.h"

class IRendParams;
class RendParamDlg;

class ClassDesc {
public:
    virtual ~ClassDesc();

    virtual int IsPublic() = 0;
    // A new object of the class; `loading` when the host reads it from a scene file (its
    // parameter blocks then arrive from the file).
    virtual Animatable* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual const MCHAR* NonLocalizedClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
    virtual int InitialRollupPageState() { return 0x7fffffff; }
};

class ClassDesc2 : public ClassDesc {
public:
    // The parameter-block descriptions bound to the class, in the order they were built.
    int NumParamBlockDescs() const { return int(blockDescs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) const;
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;
    ParamBlockDesc2* GetParamBlockDescByName(const MCHAR* name) const;
    void AddParamBlockDesc(ParamBlockDesc2* desc);

    // Builds every block whose description asks for automatic construction, with its
    // defaults, and hands it to the owner as the description's reference.
    void MakeAutoParamBlocks(ReferenceMaker* owner);
    // Adds the automatic rollouts of the owner's blocks to the render dialog; the dialog
    // object that stands for them, or null when there was none to add.
    RendParamDlg* CreateParamDialogs(IRendParams* ir, ReferenceMaker* owner);

    // A string resource of the class's module; null when it has none with that id.
    virtual const MCHAR* GetRsrcString(int id);

private:
    std::vector<ParamBlockDesc2*> blockDescs_;
};
