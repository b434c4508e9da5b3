// quorin_maxhost ipr: an ActiveShade session of the production renderer on the scene, with timed
// edits, run by the stand-in host's interactive renderer.

#include <cstdio>

#include "common/error.h"
#include "common/input_file.h"
#include "ipc/system.h"
#include "platform/maxhost/fake_interactive_render.h"
#include "platform/maxhost/maxhost_commands.h"
#include "platform/ui/main_loop.h"
#include "render/image/image_writers.h"

namespace quorin::maxhost {

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

// True only when the awaited state came in time and the session did not give up. A missing
// session, an unsuitable renderer or a failed save ends in an Error instead.
bool runInteractiveRender(FakeHost& host, const IprOptions& options) {
    std::vector<TimedEdit> edits;
    if (!options.editsPath.empty()) {
        const FileBytes text = readWholeFile(options.editsPath, {"cannot open the edit file ", "cannot read the edit file "});
        edits = parseEditScript(std::string(text.begin(), text.end()), options.editsPath);
    }
    auto* renderer = dynamic_cast<MaxSDK::RenderingAPI::UnifiedRenderer*>(&productionRenderer(host, "ipr"));
    if (!renderer || !renderer->SupportsInteractiveRendering())
        throwError("ipr: the production renderer renders no interactive sessions");
    // Declared before the session, so it is destroyed after it, also when an Error unwinds the
    // function.
    FakeSessionContext context(host.scene());
    std::unique_ptr<MaxSDK::RenderingAPI::IInteractiveRenderSession> session = renderer->CreateInteractiveSession(context);
    if (!session) throwError("ipr: the renderer made no interactive session");

    ui::bindMainThread();
    FakeInteractiveRender render(host, context, *session);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(); };
    render.start();
    size_t next = 0;
    const auto reached = [&] {
        // While edits are pending, only a finished render ends the wait; being up to date between
        // two edits does not count.
        if (next < edits.size() || render.finished()) return render.finished();
        if (!session->IsInteractiveSessionUpToDate(host.GetTime())) return false;
        // For "uptodate" the session's own answer is enough; any other goal also waits for the
        // rendering-complete flag.
        return options.until == "uptodate" || context.process.renderingComplete.load();
    };
    bool done = false;
    // The goal is tested before the clock, so a session that gets there just as the time runs out
    // still counts as done.
    while (!(done = reached()) && elapsedMs() < options.timeoutS * 1000.0) {
        // Applies every edit that is due, in list order: with edits at 100 and 250 ms, a pass at
        // 260 ms applies both before messages are pumped again.
        while (next < edits.size() && edits[next].atMs <= elapsedMs()) {
            std::printf("edit at %.0f ms: %s\n", edits[next].atMs, joined(edits[next].words).c_str());
            applyEdit(edits[next].words, host, context);
            ++next;
        }
        // Wakes early for the goal or the next edit; the 20 ms limit brings control back to the
        // loop so that the timeout is checked.
        ui::pumpUntil([&] { return reached() || (next < edits.size() && edits[next].atMs <= elapsedMs()); },
                      std::chrono::milliseconds(20));
    }
    // Read before stop(), so that the answer describes the run and not its ending.
    const bool gaveUp = render.gaveUp();
    render.stop();
    printRenderLog(context.logger);
    // A session that gave up may also count as finished, so `done` alone does not mean success.
    const bool ok = done && !gaveUp;
    std::printf("ipr: %s after %.0f ms (%d update calls, %zu frames shown)\n",
                gaveUp ? "the session gave up" : ok ? ("reached " + options.until).c_str() : "timed out", elapsedMs(),
                render.updateCalls(), size_t(context.frameBuffer.frames));
    if (!options.savePath.empty()) {
        // Checked even after a timeout: whatever frame was shown last is saved, but an empty
        // buffer is an Error.
        if (context.frameBuffer.frames == 0) throwError("ipr: no frame was shown, nothing to save");
        ImageF image;
        image.width = uint32_t(context.frameBuffer.width);
        image.height = uint32_t(context.frameBuffer.height);
        // Four floats go in per pixel, so 64000 pixels become 256000 values.
        for (const BMM_Color_fl& p : context.frameBuffer.pixels) image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
        if (!writePfm(options.savePath, image)) throwError("ipr: cannot write " + options.savePath);
        std::printf("ipr: frame %ux%u saved to %s\n", image.width, image.height, options.savePath.c_str());
    }
    session.reset();
    return ok;
}

}  // namespace quorin::maxhost
