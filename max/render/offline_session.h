#pragma once

// The renderer's session for final frames and the material editor's sample slots. A sample
// slot is drawn on the CPU as the material's swatch, without a render server.

#include "max/render/renderer_settings.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/rendering_api.h"

namespace quorin::max {

class QuorinOfflineSession final : public MaxSDK::RenderingAPI::IOfflineRenderSession {
public:
    // The settings serve final frames; a swatch needs none of them.
    QuorinOfflineSession(MaxSDK::RenderingAPI::IRenderSessionContext& context, const RendererSettings& settings);

    // A material-editor render only picks the material of the sample scene's first geometric
    // node that has one.
    bool TranslateScene(TimeValue t) override;
    // A material-editor render hands the swatch of that material to the host's frame buffer.
    bool RenderOfflineFrame(TimeValue t) override;

private:
    bool materialEditorRender() const;

    MaxSDK::RenderingAPI::IRenderSessionContext& context_;
    bool translated_ = false;
    Mtl* material_ = nullptr;  // the sample slot's material
};

}  // namespace quorin::max
