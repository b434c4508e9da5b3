#pragma once

#include <atomic>

#include "max/core/renderer_identity.h"
#include "max/core/renderer_settings.h"
#include "max/render/scene_export.h"
#include "sdk/maxsdk/param_block.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max {

// The renderer the user picks in Render Setup. It owns the parameter block of the renderer's
// twelve parameters (reference 0), builds the Render Setup rollout from it and answers the
// host's renderer queries.
class QuorinRenderer : public MaxSDK::RenderingAPI::UnifiedRenderer,
                       public ITabDialogObject,
                       public RendererSettingsSource {
public:
    static constexpr Class_ID kClassId = kQuorinRendererClassId;
    // The renderer's page of the Render Setup dialog.
    static constexpr Class_ID kSetupTabClassId{0x6f1c2a48, 0x3d8b9e16};

    class Descriptor : public MaxSDK::RenderingAPI::UnifiedRenderer::ClassDescriptor {
    public:
        // Made on first use, so it exists before the parameter-block description binds to it.
        static Descriptor& instance();

        const MCHAR* ClassName() override { return L"Quorin"; }
        const MCHAR* NonLocalizedClassName() override { return L"Quorin"; }
        const MCHAR* InternalName() override { return L"Quorin"; }
        const MCHAR* Category() override { return L"Quorin"; }
        Class_ID ClassID() override { return kClassId; }
        HINSTANCE HInstance() override;
        int InitialRollupPageState() override { return 0x7fffffff; }
        // Every material and map renders: those that are not the plug-in's own render grey.
        bool IsCompatibleWithMtlBase(ClassDesc&) override { return true; }

    protected:
        Renderer* CreateRenderer(bool loading) override;
    };

    // A new renderer gets its block with the defaults and the user's default render device; a
    // renderer read from a scene file gets its block from the file (SetReference).
    explicit QuorinRenderer(bool loading);

    // The parameters at time t; the defaults where the block is missing or a read fails.
    RendererSettings readSettings(TimeValue t) const override;

    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override;
    RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL progressive = FALSE) override;
    bool HasRequirement(Requirement requirement) override;
    void GetVendorInformation(MSTR& info) const override;
    void GetPlatformInformation(MSTR& info) const override;
    ClassDescriptor& GetClassDescriptor() const override;
    bool SupportsInteractiveRendering() const override { return true; }
    void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) override;
    // A session for final frames and material-editor swatches, with the parameters at the host's
    // current time.
    std::unique_ptr<MaxSDK::RenderingAPI::IOfflineRenderSession> CreateOfflineSession(
        MaxSDK::RenderingAPI::IRenderSessionContext& context) override;
    // An ActiveShade (or frame-buffer IPR) session.
    std::unique_ptr<MaxSDK::RenderingAPI::IInteractiveRenderSession> CreateInteractiveSession(
        MaxSDK::RenderingAPI::IRenderSessionContext& context) override;
    BaseInterface* GetInterface(Interface_ID id) override;
    // A change of a parameter: one the user (or a script) made, never a value read from a file.
    RefResult NotifyRefChanged(const Interval& changeInt, ReferenceTarget* target, PartID& partId, RefMessage message,
                               BOOL propagate) override;

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    class SceneExport final : public ISceneExport {
    public:
        explicit SceneExport(QuorinRenderer& renderer) : renderer_(renderer) {}
        bool ExportScene(MaxSDK::RenderingAPI::IRenderSessionContext& context, TimeValue t, const MCHAR* path,
                         MSTR& error) override;

    private:
        QuorinRenderer& renderer_;
    };

    IParamBlock2* pblock_ = nullptr;
    SceneExport sceneExport_{*this};
    // The program paths hold what the scene file gave (a renderer read from a file) until the
    // user sets them. Read by sessions on other threads.
    std::atomic<bool> serverPathFromScene_;
    std::atomic<bool> cliPathFromScene_;
};

// The parameter dialog where no rollout is built: accepting and rejecting change nothing.
class EmptyParamDlg final : public RendParamDlg {
public:
    void AcceptParams() override {}
    void RejectParams() override {}
    void DeleteThis() override { delete this; }
};

}  // namespace quorin::max
