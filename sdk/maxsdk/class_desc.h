#pragma once

// Class descriptors: how a module makes each of its classes known to the host.

#include <memory>
#include <vector>

#include "sdk/maxsdk/animatable.h"
#include "sdk/maxsdk/param_block.h"

class IMtlParams;
class IObjParam;
class IRendParams;
class ParamDlg;
class RendParamDlg;
class RolloutParamMap;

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
    ClassDesc2();
    ~ClassDesc2() override;
    ClassDesc2(const ClassDesc2&) = delete;
    ClassDesc2& operator=(const ClassDesc2&) = delete;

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

    // The automatic rollouts of an object in the command panel: those of its blocks, and those of
    // the class parameters whose show mask holds one of `flags` (BEGIN_EDIT_CREATE while the
    // object is being created). EndEditParams takes them away again.
    void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev);
    void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next);
    // The automatic rollouts of a material or map in the material editor; the dialog object that
    // stands for them, or null when there was none to add.
    ParamDlg* CreateParamDlgs(HWND hwMtlEdit, IMtlParams* imp, ReferenceTarget* obj);
    // Puts every parameter of the object's blocks back to its default.
    void Reset(ReferenceTarget* obj, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    // Asks the open rollouts to show the parameter's value again (tabIndex -1: every entry).
    void InvalidateUI(ParamBlockDesc2* pbd, ParamID id, int tabIndex = -1);

    // A string resource of the class's module; null when it has none with that id.
    virtual const MCHAR* GetRsrcString(int id);

    // The host's record of the last InvalidateUI call and of how many there were.
    struct UiInvalidation {
        ParamBlockDesc2* desc = nullptr;
        ParamID id = -1;
        int tabIndex = 0;
        int count = 0;
    };
    const UiInvalidation& LastUiInvalidation() const { return lastInvalidation_; }

private:
    std::vector<ParamBlockDesc2*> blockDescs_;
    std::vector<int> openPages_;                              // dialogs of the rollouts BeginEditParams added
    std::vector<std::unique_ptr<RolloutParamMap>> openMaps_;  // and their maps
    UiInvalidation lastInvalidation_;
};
