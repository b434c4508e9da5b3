// quorin_maxhost ipr and final-during-ipr: ActiveShade sessions of the production renderer on the
// scene, with timed edits, run by the stand-in host's interactive renderer; and a final render
// in the middle of one, as 3ds Max runs it: the viewport ActiveShade is ended first and the
// plug-in may ask for it to be switched on again afterwards.

#include <cstdio>
#include <functional>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/input_file.h"
#include "render/image/image_writers.h"
#include "sdk/maxsdk/host_setup.h"
#include "sdk/maxsdk/interactive_render.h"
#include "sdk/maxsdk/notification_api.h"
#include "sdk/ui/main_loop.h"
#include "standin/maxhost/fake_activeshade.h"
#include "standin/maxhost/fake_interactive_render.h"
#include "standin/maxhost/maxhost_commands.h"

namespace quorin::maxhost {

namespace {

using Clock = std::chrono::steady_clock;

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

MaxSDK::RenderingAPI::UnifiedRenderer& interactiveRenderer(FakeHost& host, const char* command) {
    auto* renderer = dynamic_cast<MaxSDK::RenderingAPI::UnifiedRenderer*>(&productionRenderer(host, command));
    if (!renderer || !renderer->SupportsInteractiveRendering())
        throwError(std::string(command) + ": the production renderer renders no interactive sessions");
    return *renderer;
}

// One ActiveShade session from its start to the goal (or the time-out), then `beforeEnd` (what
// the host does before it ends the session), then its end. True when the goal was reached; the
// context keeps what the session showed.
bool runSession(FakeHost& host, FakeSessionContext& context, const std::vector<TimedEdit>& edits,
                const IprOptions& options, const char* command, const std::function<void()>& beforeEnd = {}) {
    std::unique_ptr<MaxSDK::RenderingAPI::IInteractiveRenderSession> session =
        interactiveRenderer(host, command).CreateInteractiveSession(context);
    if (!session) throwError(std::string(command) + ": the renderer made no interactive session");
    FakeInteractiveRender render(host, context, *session);
    const Clock::time_point started = Clock::now();
    const auto elapsedMs = [&] { return msSince(started); };
    render.start();
    size_t next = 0;
    const auto reached = [&] {
        if (next < edits.size() || render.finished()) return false;
        if (!session->IsInteractiveSessionUpToDate(host.GetTime())) return false;
        return options.until == "uptodate" || context.process.renderingComplete.load();
    };
    bool done = false;
    while (!(done = reached()) && !render.finished() && elapsedMs() < options.timeoutS * 1000.0) {
        while (next < edits.size() && edits[next].atMs <= elapsedMs()) {
            std::printf("edit at %.0f ms: %s\n", edits[next].atMs, joined(edits[next].words).c_str());
            applyEdit(edits[next].words, host, context);
            ++next;
        }
        ui::pumpUntil(
            [&] { return reached() || render.finished() || (next < edits.size() && edits[next].atMs <= elapsedMs()); },
            std::chrono::milliseconds(20));
    }
    if (beforeEnd) beforeEnd();
    render.stop();
    const char* outcome = render.gaveUp() ? "the session gave up" : done ? "reached" : "timed out";
    std::printf("%s: %s%s%s after %.0f ms (%d update calls, %d frames shown)\n", command, outcome, done ? " " : "",
                done ? options.until.c_str() : "", elapsedMs(), render.updateCalls(), context.frameBuffer.frames);
    return done && !render.gaveUp();
}

void saveFrame(const FakeSessionContext& context, const std::string& path, const char* command) {
    if (path.empty()) return;
    if (context.frameBuffer.frames == 0) throwError(std::string(command) + ": no frame was shown, nothing to save");
    ImageF image;
    image.width = uint32_t(context.frameBuffer.width);
    image.height = uint32_t(context.frameBuffer.height);
    for (const BMM_Color_fl& p : context.frameBuffer.pixels)
        image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
    if (!writePfm(path, image)) throwError(std::string(command) + ": cannot write " + path);
    std::printf("%s: frame %ux%u saved to %s\n", command, image.width, image.height, path.c_str());
}

// The host's interactive render for a window that asks for one (the frame buffer's Start IPR):
// a session of the renderer on the host's scene, run by the stand-in's interactive renderer
// until the window ends it.
class HostInteractiveRender final : public SessionOnlyInteractiveRender {
public:
    HostInteractiveRender(FakeHost& host, MaxSDK::RenderingAPI::UnifiedRenderer& renderer)
        : host_(host), renderer_(renderer) {}
    ~HostInteractiveRender() override { EndSession(); }

    void BeginSession() override {
        EndSession();
        context_ = std::make_unique<FakeSessionContext>(host_.scene());
        session_ = renderer_.CreateInteractiveSession(*context_);
        if (!session_) return;
        render_ = std::make_unique<FakeInteractiveRender>(host_, *context_, *session_);
        render_->start();
    }
    void EndSession() override {
        if (render_) render_->stop();
        render_.reset();
        session_.reset();
        context_.reset();
    }

private:
    FakeHost& host_;
    MaxSDK::RenderingAPI::UnifiedRenderer& renderer_;
    std::unique_ptr<FakeSessionContext> context_;
    std::unique_ptr<MaxSDK::RenderingAPI::IInteractiveRenderSession> session_;
    std::unique_ptr<FakeInteractiveRender> render_;
};

std::unique_ptr<HostInteractiveRender> g_hostRender;

}  // namespace

void provideInteractiveRender(FakeHost& host) {
    maxsdk_host::setInteractiveRenderProvider(
        [&host](MaxSDK::RenderingAPI::UnifiedRenderer& renderer) -> IInteractiveRender* {
            if (!renderer.SupportsInteractiveRendering()) return nullptr;
            if (!g_hostRender) g_hostRender = std::make_unique<HostInteractiveRender>(host, renderer);
            return g_hostRender.get();
        });
}

void endInteractiveRender() {
    g_hostRender.reset();
    maxsdk_host::setInteractiveRenderProvider({});
}

bool runInteractiveRender(FakeHost& host, const IprOptions& options) {
    std::vector<TimedEdit> edits;
    if (!options.editsPath.empty()) {
        const FileBytes text =
            readWholeFile(options.editsPath, {"cannot open the edit file ", "cannot read the edit file "});
        edits = parseEditScript(std::string(text.begin(), text.end()), options.editsPath);
    }
    ui::bindMainThread();
    FakeSessionContext context(host.scene());
    const bool ok = runSession(host, context, edits, options, "ipr");
    printRenderLog(context.logger);
    saveFrame(context, options.savePath, "ipr");
    return ok;
}

bool runFinalDuringInteractive(FakeHost& host, const IprOptions& options) {
    ui::bindMainThread();
    FakeViewportActiveShade viewport;
    Renderer& renderer = productionRenderer(host, "final-during-ipr");

    // ActiveShade in a viewport, until the user starts a final render: the host asks the renderer
    // what it needs and ends the viewport ActiveShade first.
    viewport.running = true;
    FakeSessionContext first(host.scene());
    bool ok = runSession(host, first, {}, options, "ipr", [&] {
        std::printf("final: the host prepares a final render and ends the viewport ActiveShade\n");
        renderer.HasRequirement(Renderer::kRequirement_SupportsConcurrentRendering);
        viewport.running = false;
    });
    printRenderLog(first.logger);

    // The final render between PRE_RENDER and POST_RENDER.
    host.notifications().broadcast(NOTIFY_PRE_RENDER);
    FakeSessionContext finalRender(host.scene());
    std::unique_ptr<MaxSDK::RenderingAPI::IOfflineRenderSession> offline =
        interactiveRenderer(host, "final-during-ipr").CreateOfflineSession(finalRender);
    const bool rendered =
        offline && offline->TranslateScene(host.GetTime()) && offline->RenderOfflineFrame(host.GetTime());
    offline.reset();
    printRenderLog(finalRender.logger);
    std::printf("final: %s\n", rendered ? "rendered" : "failed");
    host.notifications().broadcast(NOTIFY_POST_RENDER);

    // The plug-in switches ActiveShade on again through the viewport interface; the host then
    // starts a new session.
    if (!ui::pumpUntil([&] { return viewport.toggles > 0; }, std::chrono::milliseconds(2000))) {
        std::printf("final: ActiveShade stays off\n");
        return false;
    }
    std::printf("final: ActiveShade toggled on again\n");
    viewport.running = true;
    FakeSessionContext resumed(host.scene());
    ok = runSession(host, resumed, {}, options, "ipr") && ok && rendered;
    printRenderLog(resumed.logger);
    saveFrame(resumed, options.savePath, "final-during-ipr");
    return ok;
}

}  // namespace quorin::maxhost
