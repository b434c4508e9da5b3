/*
 * Carries one host render session through its two calls, translation first and rendering second.
 * For a sample slot the first call picks a material and the second draws it; for a final frame the
 * first fills the scene and the second passes it to the server or the command-line road. The
 * scene, the picked material, the success flag and the start time are the state the calls share.
 * Exceptions are turned into a message and a false return, so none of them reaches the host from
 * these two calls.
 */
#include "max/render/offline_session.h"
#include "max/core/test_hooks.h"

#include <algorithm>
#include <exception>

#include "common/elapsed.h"
#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/render/image_line_reader.h"
#include "max/render/material_preview.h"
#include "max/translate/translate_scene.h"
#include "max/vfb/ipr_controller.h"
#include "sdk/maxsdk/inode.h"

namespace quorin::max {

using namespace MaxSDK::RenderingAPI;

// The context is held by reference and must outlive the session. The settings are a copy, so a
// later change of a parameter does not reach this session.
QuorinOfflineSession::QuorinOfflineSession(IRenderSessionContext& context, const RendererSettings& settings)
    : context_(context), settings_(settings), startTime_(std::chrono::steady_clock::now()) {}

bool QuorinOfflineSession::materialEditorRender() const {
    return context_.GetRenderSettings().GetRenderTargetType() ==
           IRenderSettingsContainer::RenderTargetType_MaterialEditor;
}

bool QuorinOfflineSession::TranslateScene(TimeValue t) {
    try {
        recordTrace("offline TranslateScene begin");
        // Cleared before anything can fail, so that a failed translation cannot leave an earlier
        // scene marked as ready to render.
        translated_ = false;
        if (materialEditorRender()) {
            // If no node has a material this stays null, and the swatch shows the default
            // material.
            material_ = nullptr;
            Interval valid = FOREVER;
            for (INode* node : context_.GetScene().GetGeometricNodes(t, valid)) {
                if (node && node->GetMtl()) {
                    material_ = node->GetMtl();
                    break;
                }
            }
            // translated_ stays false here; the sample-slot branch of RenderOfflineFrame does not
            // look at it.
            return true;
        }
    } catch (const std::exception& e) {
        postMessage(context_, 3, L"scene translation failed: " + toWide(e.what()));
        return false;
    } catch (...) {
        postMessage(context_, 3, L"scene translation failed: unknown exception");
        return false;
    }

    // Restarted for each frame: the translation time, the time to the first picture and the
    // frame's total all count from here.
    startTime_ = std::chrono::steady_clock::now();
    IRenderingProcess& process = context_.GetRenderingProcess();
    std::wstring error;
    bool result = false;
    // The exceptions are caught between this call and TranslationFinished, so the host gets both
    // calls on success and on failure.
    process.TranslationStarted();
    try {
        // A fresh translation: an offline session keeps no state between frames.
        scene_ = Scene();
        result = translateScene(context_, t, settings_, scene_, error, nullptr);
    } catch (const std::exception& e) {
        error = toWide(e.what());
        result = false;
    } catch (...) {
        error = L"unknown exception";
        result = false;
    }
    process.TranslationFinished();
    if (!result) postMessage(context_, 3, L"scene translation failed: " + error);
    translated_ = result;
    translateMs_ = msSince(startTime_);
    recordTrace("offline TranslateScene end");
    return result;
}

bool QuorinOfflineSession::RenderOfflineFrame(TimeValue t) {
    try {
        recordTrace("offline RenderOfflineFrame begin");
        if (materialEditorRender()) {
            const IPoint2 size = context_.GetCamera().GetResolution();
            // A size below 1 is raised to 1, the smallest the swatch accepts.
            const RgbImage image =
                renderMaterialPreview(material_, t, uint32_t(std::max(size.x, 1)), uint32_t(std::max(size.y, 1)));
            ImageLineReader reader(image, context_.GetCamera().GetRegion());
            if (IFrameBufferProcessor* frameBuffer = context_.GetMainFrameBufferProcessor())
                frameBuffer->ProcessFrameBuffer(false, t, reader);
            context_.UpdateBitmapDisplay();
            return true;
        }
        if (!translated_) return false;  // the translation said why
        vfb::FinalRenderScope finalRender;
        // Counted before the road runs, so the first frame sees 1, and a frame that fails or is
        // cancelled counts too. The server road uses this to limit its snapshot to the first
        // frame.
        ++renderCount_;
        return settings_.use_cli ? renderViaCli(t) : renderViaServer(t);
    } catch (const std::exception& e) {
        postMessage(context_, 3, L"render failed: " + toWide(e.what()));
    } catch (...) {
        postMessage(context_, 3, L"render failed: unknown exception");
    }
    return false;
}

}  // namespace quorin::max
