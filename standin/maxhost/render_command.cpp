// quorin_maxhost render: final frames of the host's scene through the production renderer's
// offline session, as the host's Render button runs them: one session, and for each frame
// TranslateScene then RenderOfflineFrame, all on a render thread of the host's.
#include <cstdio>
#include <thread>

#include "common/error.h"
#include "render/image/image_writers.h"
#include "sdk/maxsdk/units.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/maxhost_commands.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::maxhost {

bool renderHostFrames(FakeHost& host, const std::vector<int>& frames, const std::vector<std::string>& params,
                      const std::string& savePath) {
    Renderer& production = productionRenderer(host, "render");
    auto* renderer = dynamic_cast<MaxSDK::RenderingAPI::UnifiedRenderer*>(&production);
    if (!renderer) throwError("render: the production renderer makes no render sessions");
    if (!params.empty()) setObjectParams(production, params, 0, "the production renderer", host);

    FakeSessionContext context(host.scene());
    std::unique_ptr<MaxSDK::RenderingAPI::IOfflineRenderSession> session = renderer->CreateOfflineSession(context);
    if (!session) throwError("render: the renderer made no offline session");

    std::vector<std::string> outcomes;
    bool allRendered = true;
    // The render thread ends before the host does, as the host's own render threads do.
    std::thread renderThread([&] {
        for (const int frame : frames) {
            const TimeValue t = frame * GetTicksPerFrame();
            const bool translated = session->TranslateScene(t);
            const bool rendered = translated && session->RenderOfflineFrame(t);
            outcomes.push_back("frame " + std::to_string(frame) + ": " +
                               (rendered     ? "rendered"
                                : translated ? "render failed"
                                             : "translation failed"));
            allRendered = allRendered && rendered;
            if (!rendered) break;  // the host ends the render at the first failed frame
        }
        session.reset();
    });
    renderThread.join();

    printRenderLog(context.logger);
    for (const std::string& outcome : outcomes) std::printf("%s\n", outcome.c_str());
    std::printf("progress: %zu of %zu\n", context.process.done, context.process.total);

    if (!savePath.empty() && allRendered) {
        const RecordingFrameBuffer& frameBuffer = context.frameBuffer;
        if (frameBuffer.frames == 0 || !frameBuffer.complete)
            throwError("render: the frame buffer holds no whole image");
        ImageF image;
        image.width = uint32_t(frameBuffer.width);
        image.height = uint32_t(frameBuffer.height);
        for (const BMM_Color_fl& p : frameBuffer.pixels) image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
        if (!writePfm(savePath, image)) throwError("render: cannot write " + savePath);
        std::printf("saved %ux%u to %s\n", image.width, image.height, savePath.c_str());
    }
    return allRendered;
}

}  // namespace quorin::maxhost
