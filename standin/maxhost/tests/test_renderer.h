/*
 * Gives the tests a renderer whose life and change messages can be counted. The class description
 * creates it and passes on whether it is being loaded: a new renderer builds its block in the
 * constructor, while a loaded one starts with a null block and receives it later through
 * SetReference. Changes to the block come back through NotifyRefChanged.
 */
#pragma once

// A small renderer class for the host's tests: one block of one parameter of each kind the
// scripts can set, built the way the plug-in builds its own.

#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/param_block.h"
#include "sdk/maxsdk/renderer.h"
#include "sdk/maxsdk/resources.h"

namespace quorin::maxhost::testing {

class TestRenderer final : public Renderer {
public:
    explicit TestRenderer(bool loading);
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block : nullptr; }
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override { return i == 0 ? block : nullptr; }
    RendParamDlg* CreateParamDialog(IRendParams*, BOOL) override { return nullptr; }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    // Other messages are accepted without being counted.
    RefResult NotifyRefChanged(const Interval&, ReferenceTarget*, PartID&, RefMessage message, BOOL) override {
        if (message == REFMSG_CHANGE) ++changes;
        return REF_SUCCEED;
    }

    IParamBlock2* block = nullptr;
    int changes = 0;   // change messages from its block
    static int alive;  // renderers not yet deleted

protected:
    ~TestRenderer() override { --alive; }
    // A null target, or one that is no parameter block, leaves block null, since the cast then
    // yields null.
    void SetReference(int i, ReferenceTarget* target) override {
        if (i == 0) block = dynamic_cast<IParamBlock2*>(target);
    }
};

class TestRendererDesc final : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    Animatable* Create(BOOL loading) override { return new TestRenderer(loading != FALSE); }
    const MCHAR* ClassName() override { return L"Test Renderer"; }
    const MCHAR* NonLocalizedClassName() override { return L"Test Renderer"; }
    // Without a space, so a script can write it unquoted.
    const MCHAR* InternalName() override { return L"TestRenderer"; }
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    const MCHAR* Category() override { return L"Test"; }
    // The address serves only as a distinct module handle; the test's string resources are
    // registered under the same value.
    HINSTANCE HInstance() override { return reinterpret_cast<HINSTANCE>(&TestRenderer::alive); }
};

TestRendererDesc& testRendererDesc();
ParamBlockDesc2& testBlockDesc();

enum TestParam : ParamID { kCount = 0, kScale = 1, kOn = 2, kLabel = 3, kTint = 4, kFile = 5 };

}  // namespace quorin::maxhost::testing
