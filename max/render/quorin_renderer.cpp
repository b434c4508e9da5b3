/*
 * Connects the renderer to the host: it makes the renderer, keeps its parameter block and hands
 * out sessions. The block reaches the object through SetReference, and readSettings turns it into
 * a plain settings value that offline sessions and the scene export work from. Two flags record
 * whether the program paths still come from a scene file; they start with the constructor, are
 * cleared by change messages and travel with the settings. The creating functions answer null when
 * memory runs out.
 */
#include "max/render/quorin_renderer.h"

#include <exception>
#include <new>

#include "common/scene/qsn_writer.h"

#include "common/utf8.h"
#include "max/core/concurrency_query.h"
#include "max/core/plugin_resources.h"
#include "max/core/user_settings.h"
#include "max/ipr/interactive_session.h"
#include "max/render/offline_session.h"
#include "max/render/renderer_params.h"
#include "max/translate/translate_scene.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

// A function-local static is built once, on the first call, even when several threads arrive
// together.
QuorinRenderer::Descriptor& QuorinRenderer::Descriptor::instance() {
    static Descriptor descriptor;
    return descriptor;
}

HINSTANCE QuorinRenderer::Descriptor::HInstance() { return pluginModuleHandle(); }

// The caller owns the new renderer. A standard exception becomes null and does not pass into the
// host.
Renderer* QuorinRenderer::Descriptor::CreateRenderer(bool loading) {
    try {
        return new QuorinRenderer(loading);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The flags start true only for a renderer being read from a file. That renderer leaves here
// without a block, so the other methods must cope with a null pblock_ until SetReference runs.
QuorinRenderer::QuorinRenderer(bool loading) : serverPathFromScene_(loading), cliPathFromScene_(loading) {
    if (loading) return;
    Descriptor::instance().MakeAutoParamBlocks(this);
    // The block must exist before the user's device can replace the block's own default.
    if (pblock_) pblock_->SetValue(kParamRenderDevice, 0, toWide(userDefaultDevice()).c_str());
}

// Starts from the defaults of RendererSettings and overwrites them one parameter at a time, so
// without a block the defaults come back unchanged.
RendererSettings QuorinRenderer::readSettings(TimeValue t) const {
    RendererSettings settings;
    if (!pblock_) return settings;
    // The value goes through a local and is stored only after a successful read, which keeps the
    // default on failure and lets the caller convert it, as the switches do with v != 0.
    const auto readInt = [&](ParamID id, auto store) {
        int value = 0;
        Interval valid = FOREVER;
        if (pblock_->GetValue(id, t, value, valid)) store(value);
    };
    const auto readFloat = [&](ParamID id, float& field) {
        Interval valid = FOREVER;
        pblock_->GetValue(id, t, field, valid);
    };
    // A successful read can still give a null pointer, which is treated like a failed one.
    const auto readText = [&](ParamID id, auto store) {
        const MCHAR* value = nullptr;
        Interval valid = FOREVER;
        if (pblock_->GetValue(id, t, value, valid) && value) store(value);
    };
    readInt(kParamSpp, [&](int v) { settings.spp = v; });
    readInt(kParamMaxDepth, [&](int v) { settings.max_depth = v; });
    readFloat(kParamIndirectClamp, settings.indirect_clamp);
    readText(kParamCliPath, [&](const MCHAR* v) { settings.cli_path = v; });
    readText(kParamCliExtraArgs, [&](const MCHAR* v) { settings.cli_extra_args = v; });
    readText(kParamServerPath, [&](const MCHAR* v) { settings.server_path = v; });
    readInt(kParamCaptureQsn, [&](int v) { settings.capture_qsn = v != 0; });
    readInt(kParamUseCli, [&](int v) { settings.use_cli = v != 0; });
    // An empty device text keeps the default device. The path parameters differ: an empty text is
    // stored as it is.
    readText(kParamRenderDevice, [&](const MCHAR* v) {
        if (*v) settings.render_device = toUtf8(v);
    });
    readFloat(kParamNoiseThreshold, settings.noise_threshold);
    readFloat(kParamTimeLimit, settings.time_limit);
    readInt(kParamUseVfb, [&](int v) { settings.use_vfb = v != 0; });
    // The origin flags go along with the paths, so whoever chooses the program to run has both in
    // one value.
    settings.server_path_from_scene = serverPathFromScene_;
    settings.cli_path_from_scene = cliPathFromScene_;
    return settings;
}

RefResult QuorinRenderer::NotifyRefChanged(const Interval&, ReferenceTarget* target, PartID&, RefMessage message,
                                           BOOL) {
    // The host reads a scene file's values into the block without change messages.
    if (message == REFMSG_CHANGE && target && target == pblock_) {
        // The block tells which parameter changed last. Each path has its own flag: setting the
        // server path leaves the command-line path marked as coming from the scene.
        const ParamID changed = pblock_->LastNotifyParamID();
        if (changed == kParamServerPath) serverPathFromScene_ = false;
        if (changed == kParamCliPath) cliPathFromScene_ = false;
    }
    return REF_SUCCEED;
}

IParamBlock2* QuorinRenderer::GetParamBlock(int i) { return i == 0 ? pblock_ : nullptr; }

IParamBlock2* QuorinRenderer::GetParamBlockByID(BlockID id) {
    return pblock_ && pblock_->ID() == id ? pblock_ : nullptr;
}

ReferenceTarget* QuorinRenderer::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

void QuorinRenderer::SetReference(int i, ReferenceTarget* target) {
    // The cast gives null for a null target or one of another type, so this also serves to detach
    // the block.
    if (i == 0) pblock_ = dynamic_cast<IParamBlock2*>(target);
}

// The result is never null: a progressive dialog, a null ir or a failed build gets the empty
// dialog, which frees itself in DeleteThis.
RendParamDlg* QuorinRenderer::CreateParamDialog(IRendParams* ir, BOOL progressive) {
    if (!progressive && ir) {
        if (RendParamDlg* dialog = Descriptor::instance().CreateParamDialogs(ir, this)) return dialog;
    }
    return new EmptyParamDlg();
}

bool QuorinRenderer::HasRequirement(Requirement requirement) {
    switch (requirement) {
    case kRequirement_Wants32bitFPOutput:
    case kRequirement_NoGBufferForToneOpPreview:
    case kRequirement_SupportsConcurrentRendering: noteConcurrencyQuery(); return true;
    }
    return false;
}

void QuorinRenderer::GetVendorInformation(MSTR& info) const { info = L"Quorin Render (M5b preview)"; }

void QuorinRenderer::GetPlatformInformation(MSTR& info) const {
    info = L"quorin_server on an NVIDIA RTX GPU (no GPU work in Max)";
}

QuorinRenderer::ClassDescriptor& QuorinRenderer::GetClassDescriptor() const { return Descriptor::instance(); }

std::unique_ptr<MaxSDK::RenderingAPI::IOfflineRenderSession> QuorinRenderer::CreateOfflineSession(
    MaxSDK::RenderingAPI::IRenderSessionContext& context) {
    Interface* core = GetCOREInterface();
    try {
        // The settings are read once, here, and time 0 stands in when there is no core interface.
        return std::make_unique<QuorinOfflineSession>(context, readSettings(core ? core->GetTime() : 0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<MaxSDK::RenderingAPI::IInteractiveRenderSession> QuorinRenderer::CreateInteractiveSession(
    MaxSDK::RenderingAPI::IRenderSessionContext& context) {
    try {
        // This session gets the renderer itself and not a copy of the settings, unlike the offline
        // one.
        return std::make_unique<ipr::QuorinInteractiveSession>(context, this);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void QuorinRenderer::AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) {
    if (!dialog) return;
    dialog->AddRollout(L"Quorin", nullptr, kSetupTabClassId, tab, -1, 222, 0, 0, 20, -1);
}

BaseInterface* QuorinRenderer::GetInterface(Interface_ID id) {
    // The pointer leads to a member, so it lives as long as the renderer and the caller must not
    // delete it.
    return id == kSceneExportInterfaceId ? &sceneExport_ : nullptr;
}

// Translates into a scene of its own, apart from any session's. Both a failed translation and an
// exception leave their reason in error and return false.
bool QuorinRenderer::SceneExport::ExportScene(MaxSDK::RenderingAPI::IRenderSessionContext& context, TimeValue t,
                                              const MCHAR* path, MSTR& error) {
    try {
        Scene scene;
        if (!translateScene(context, t, renderer_.readSettings(t), scene, error, nullptr)) return false;
        // With a null or empty path nothing is written, and the call only tells whether the scene
        // translates.
        if (path && *path) writeSceneFile(toUtf8(path), scene);
        return true;
    } catch (const std::exception& e) {
        error = toWide(e.what());
    } catch (...) {
        error = L"unknown exception";
    }
    return false;
}

}  // namespace quorin::max
