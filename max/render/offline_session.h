#pragma once

// The renderer's session for final frames and the material editor's sample slots. A sample
// slot is drawn on the CPU as the material's swatch, without a render server. A final frame is
// translated into the scene model and rendered by the shared render server, or, on the debug
// road (use_cli), by a quorincli child process.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/scene/scene.h"
#include "max/core/renderer_settings.h"
#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max {

class QuorinOfflineSession final : public MaxSDK::RenderingAPI::IOfflineRenderSession {
public:
    QuorinOfflineSession(MaxSDK::RenderingAPI::IRenderSessionContext& context, const RendererSettings& settings);

    // A material-editor render only picks the material of the sample scene's first geometric
    // node that has one; a final frame translates the whole scene.
    bool TranslateScene(TimeValue t) override;
    // A material-editor render hands the swatch of that material to the host's frame buffer; a
    // final frame renders the translated scene.
    bool RenderOfflineFrame(TimeValue t) override;

private:
    class ServerRoad;

    bool materialEditorRender() const;
    bool renderViaServer(TimeValue t);
    bool renderViaCli(TimeValue t);

    MaxSDK::RenderingAPI::IRenderSessionContext& context_;
    RendererSettings settings_;
    Scene scene_;
    bool translated_ = false;
    Mtl* material_ = nullptr;  // the sample slot's material
    std::chrono::steady_clock::time_point startTime_;
    double translateMs_ = 0;
    uint32_t renderCount_ = 0;  // production frames started
};

// The debug road's handling of one line of quorincli's output: a pass line "(samples A..B)"
// becomes the host's progress (B + 1 of the target, never above it); a line with "ERROR:" is
// kept as the last error; any other non-empty line goes to the render message window.
class CliOutputLines {
public:
    CliOutputLines(MaxSDK::RenderingAPI::IRenderSessionContext& context, uint32_t target)
        : context_(context), target_(target) {}
    void operator()(const std::string& line);
    const std::wstring& lastError() const { return lastError_; }

private:
    MaxSDK::RenderingAPI::IRenderSessionContext& context_;
    uint32_t target_;
    std::wstring lastError_;
};

}  // namespace quorin::max
