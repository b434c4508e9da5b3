#include "max/render/offline_session.h"

#include <algorithm>
#include <exception>

#include "ipc/system.h"
#include "max/render/image_line_reader.h"
#include "max/render/material_preview.h"
#include "max/render/plugin_log.h"
#include "platform/maxsdk/inode.h"

namespace quorin::max {

using namespace MaxSDK::RenderingAPI;

QuorinOfflineSession::QuorinOfflineSession(IRenderSessionContext& context, const RendererSettings&)
    : context_(context) {}

bool QuorinOfflineSession::materialEditorRender() const {
    return context_.GetRenderSettings().GetRenderTargetType() == IRenderSettingsContainer::RenderTargetType_MaterialEditor;
}

bool QuorinOfflineSession::TranslateScene(TimeValue t) {
    try {
        recordTrace("offline TranslateScene begin");
        translated_ = false;
        if (materialEditorRender()) {
            material_ = nullptr;
            Interval valid = FOREVER;
            for (INode* node : context_.GetScene().GetGeometricNodes(t, valid)) {
                if (node && node->GetMtl()) {
                    material_ = node->GetMtl();
                    break;
                }
            }
            return true;
        }
        // Final frames translate the whole scene; this session does not render them yet.
        recordTrace("offline TranslateScene end");
        return false;
    } catch (const std::exception& e) {
        postMessage(context_, 3, L"scene translation failed: " + ipc::toWide(e.what()));
    } catch (...) {
        postMessage(context_, 3, L"scene translation failed: unknown exception");
    }
    return false;
}

bool QuorinOfflineSession::RenderOfflineFrame(TimeValue t) {
    try {
        recordTrace("offline RenderOfflineFrame begin");
        if (materialEditorRender()) {
            const IPoint2 size = context_.GetCamera().GetResolution();
            const RgbImage image =
                renderMaterialPreview(material_, t, uint32_t(std::max(size.x, 1)), uint32_t(std::max(size.y, 1)));
            ImageLineReader reader(image, context_.GetCamera().GetRegion());
            if (IFrameBufferProcessor* frameBuffer = context_.GetMainFrameBufferProcessor())
                frameBuffer->ProcessFrameBuffer(false, t, reader);
            context_.UpdateBitmapDisplay();
            return true;
        }
        return translated_;
    } catch (const std::exception& e) {
        postMessage(context_, 3, L"render failed: " + ipc::toWide(e.what()));
    } catch (...) {
        postMessage(context_, 3, L"render failed: unknown exception");
    }
    return false;
}

}  // namespace quorin::max
