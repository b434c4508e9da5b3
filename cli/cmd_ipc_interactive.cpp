// ipc-interactive: interactive rendering through the render server, end to end. One server, one
// scene loaded whole, an interactive job, then a fixed sequence of checks while it runs: the
// latency of live edits, a new shading lobe, camera navigation, a delta against a wrong base, a
// whole reload, a final render of the live scene, deltas against a whole load, resuming, and a
// cancelled load. Each check prints one "M5A PASS|FAIL" line.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/interactive_harness.h"
#include "cli/output_paths.h"
#include "cli/scripted_edits.h"
#include "cli/settings.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/validate.h"
#include "common/utf8.h"
#include "ipc/scene_fingerprint.h"
#include "ipc/server_connection.h"

namespace quorin {

namespace {

using Status = ipc::RenderResult::Status;

constexpr uint32_t kFrameIntervalMs = 100;
constexpr double kWaitMs = 10000;
constexpr double kLatencyTargetMs = 100;
constexpr uint32_t kStopTimeoutMs = 10000;
constexpr uint32_t kShutdownWaitMs = 3000;
// 1000 / 60, the interval of updates at 60 Hz.
constexpr double kNavigationUpdateMs = 16.666666666666668;
constexpr uint64_t kWrongBase = 0x1234567812345678ull;
constexpr double kMismatchWaitMs = 5000;
constexpr uint32_t kEqualitySpp = 64;
// Frames before the final one are not needed there, so the interval is set to 100 seconds.
constexpr uint32_t kFinalOnlyIntervalMs = 100000;
constexpr double kCancelAfterMs = 5;

const char* const kUsage =
    "usage: quorincli ipc-interactive <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <base>] [--res WxH] "
    "[--spp N] [--instances N] [--edits N] [--nav-seconds S] [--verbose]";

// "WxH", split at the first lower-case x; the sides convert as any unsigned option does.
void readResolution(const std::string& text, JobSettings& settings) {
    // "1280x720" gives 1280 and 720. Text after the digits is ignored, so "1280x720p" reads the
    // same, and no range is checked here; readSetup validates the scene afterwards.
    const size_t x = text.find('x');
    if (x == std::string::npos) throwError("--res WxH");
    settings.width = parseUnsignedOption(text.substr(0, x));
    settings.height = parseUnsignedOption(text.substr(x + 1));
}

// The final frame of an offline render of the held scene; empty when none came.
std::vector<float> renderFinalPixels(ipc::ServerConnection& connection, const Scene& job,
                                     const ipc::RenderHooks& hooks) {
    std::vector<float> pixels;
    ipc::RenderHooks keep = hooks;
    // The callback writes to a local by reference, so it must not be called after this function
    // returns. Frames that are not final are dropped.
    keep.frame = [&pixels](const std::vector<float>& rgba, unsigned, bool final) {
        if (final) pixels = rgba;
    };
    connection.render(serializeScene(job, kJobStream), job.settings.width, job.settings.height, kFinalOnlyIntervalMs,
                      keep);
    return pixels;
}

// What one run works on: the scene as the options shape it, and where its files go.
struct RunSetup {
    // The client's working copy. InteractiveChecks edits this very object and describes the
    // changes to the server.
    Scene scene;
    Bounds bounds{};
    std::string base;        // the output files' path, without their endings
    std::string baseFolder;  // the scene file's folder, which its relative paths start from
    unsigned edits = 0;
    bool verbose = false;
    float navSeconds = 0;
};

RunSetup readSetup(const Args& args) {
    RunSetup setup;
    // Relies on cmdIpcInteractive having checked that there is exactly one positional.
    const std::string scenePath = args.positionals[0];
    setup.scene = loadSceneFile(scenePath);

    const std::string stem = std::filesystem::u8path(scenePath).stem().string();
    setup.base = checkOutputPath(args.get("out", std::string(m5OutputDir) + stem + "_ipr"), "--out");
    const std::string outFolder = std::filesystem::u8path(setup.base).parent_path().string();
    if (!outFolder.empty()) createOutputFolder(outFolder, !args.has("out"));
    setup.baseFolder = std::filesystem::u8path(scenePath).parent_path().string();

    Scene& scene = setup.scene;
    if (args.has("res")) readResolution(args.get("res", ""), scene.settings);
    scene.settings.samples = args.getUnsigned("spp", 1024);
    // Smaller requests are raised, so "--edits 1" still makes 3 edits of each kind.
    setup.edits = std::max(args.getUnsigned("edits", 12), 3u);
    setup.verbose = args.has("verbose");
    setup.navSeconds = args.getFloat("nav-seconds", 3.0f);

    // The bounds are taken before growInstances, which receives them, so they describe the scene
    // as loaded. Validation comes last in order to see the new size, sample count and instances.
    setup.bounds = sceneBounds(scene);
    growInstances(scene, args.getUnsigned("instances", 0), setup.bounds);
    validateScene(scene);
    // Later checks index the chosen mesh and read the last instance without testing for empty
    // lists, so such scenes are refused here.
    if (scene.instances.empty() || scene.meshes.empty())
        throwError("ipc-interactive needs a scene with at least one mesh and one instance");
    return setup;
}

void startServer(ipc::ServerConnection& connection, const Args& args, const std::string& base) {
    ipc::ServerConfig config;
    config.serverPath = toWide(args.get("server", exeDir() + "/quorin_server"));
    config.device = args.get("gpu", "auto");
    config.logPath = toWide(base + "_server.log");
    config.fault = args.get("fault", "");
    std::string error;
    if (!connection.start(config, error)) throwError("server start: " + error);
}

// The checks of one run, in the order they run, on one server and its interactive job. Each
// prints its line; a lost server or a request that cannot be sent ends the run with an error.
class InteractiveChecks {
public:
    // Members are initialised in the order they are declared, not in the order of this list. The
    // deltas need error_, and the edit state needs the scene, the size and the deltas, so those
    // declarations must stay first. The two halved sums are midpoints: bounds of -2 and 4 give 1.
    InteractiveChecks(ipc::ServerConnection& connection, RunSetup& setup, const Args& args)
        : connection_(connection), setup_(setup), scene_(setup.scene), width_(setup.scene.settings.width),
          height_(setup.scene.settings.height),
          hooks_(serverLogHooks(setup.verbose)), deltas_{connection, setup.baseFolder, error_, args, setup.base},
          state_{scene_,
                 setup.bounds,
                 (setup.bounds[0] + setup.bounds[3]) * 0.5f,
                 (setup.bounds[1] + setup.bounds[4]) * 0.5f,
                 width_,
                 height_,
                 deltas_} {}

    // The order matters, since each check continues from the state the last one left. The first
    // job runs from startJob until checkFinalWhileLive stops it; the comparison after that works
    // without an interactive job, and checkResume starts and stops a second one. Edits to the
    // scene accumulate along the way unless a check undoes them.
    void run() {
        loadWholeScene();
        startJob();
        checkFirstFrame();
        checkEditKinds();
        checkNewLobe();
        checkNavigation();
        checkLatencies();
        checkDeltaBaseMismatch();
        checkWholeReload();
        checkFinalWhileLive();
        checkDeltasEqualWholeScene();
        checkResume();
        checkCancelledLoad();
    }

    int failures() const { return failures_; }

private:
    // The server's warnings always, its other lines with --verbose.
    static ipc::RenderHooks serverLogHooks(bool verbose) {
        ipc::RenderHooks hooks;
        // The flag is captured by value, so copies of these hooks do not depend on the setup.
        hooks.log = [verbose](const std::string& line, bool warning) {
            if (!verbose && !warning) return;
            std::printf("  server: %s\n", line.c_str());
            std::fflush(stdout);
        };
        hooks.pollMs = 50;
        return hooks;
    }

    void loadWholeScene();
    void startJob();
    void checkFirstFrame();
    void checkEditKinds();
    void putBackRemovedTriangle();
    void removeCreatedInstance();
    void checkNewLobe();
    void checkNavigation();
    void checkLatencies();
    void checkDeltaBaseMismatch();
    void checkWholeReload();
    void checkFinalWhileLive();
    void checkDeltasEqualWholeScene();
    void checkResume();
    void checkCancelledLoad();

    // References to the caller's objects, which must both outlive this one.
    ipc::ServerConnection& connection_;
    RunSetup& setup_;
    Scene& scene_;
    const uint32_t width_, height_;
    ipc::RenderHooks hooks_;
    // Declared ahead of the contexts below because they are built from it; the same holds for
    // poll_ and hooks_.
    std::string error_;
    ipc::InteractivePoll poll_;
    // Both contexts are given the same poll object, so what a pump reported has to be read before
    // the next pump or wait.
    PollContext settle_{connection_, poll_, hooks_, error_};
    PollContext wait_{connection_, poll_, hooks_, error_};
    LatencyTable latencies_;
    int failures_ = 0;
    LatencyContext latency_{latencies_, setup_.edits, settle_, wait_, failures_};
    DeltaContext deltas_;
    EditState state_;
    uint64_t fingerprint_ = 0;  // of the scene last loaded whole under its own id
    ipc::LoadStats stats_;
    uint64_t jobId_ = 0;
    double jobStartMs_ = 0;
};

// The whole scene, then the job.
void InteractiveChecks::loadWholeScene() {
    uint64_t cmitOffset = 0;
    const std::vector<uint8_t> stream = serializeScene(scene_, kSceneStream, &cmitOffset);
    // The fingerprint takes the stream together with the offset that serializing reported, so both
    // must come from the same call.
    fingerprint_ = ipc::sceneFingerprint(stream, cmitOffset, scene_, setup_.baseFolder);
    // The clock starts after serializing and fingerprinting, so the logged time covers only the
    // load call.
    const double t = monotonicMs();
    if (connection_.loadScene(stream, fingerprint_, setup_.baseFolder, stats_, hooks_, error_) != Status::Complete)
        throwError("LOAD: " + error_);
    log("full LOAD: %.1f ms (server %.1f; %llu instances)", monotonicMs() - t, stats_.totalMs,
        static_cast<unsigned long long>(stats_.instanceCount));
}

void InteractiveChecks::startJob() {
    // Taken before the job stream is built, so the first-frame time includes serializing and
    // sending the request.
    jobStartMs_ = monotonicMs();
    jobId_ =
        connection_.startInteractive(serializeScene(scene_, kJobStream), width_, height_, kFrameIntervalMs, error_);
    // A request id of 0 means the request was not sent; the reason is in error_.
    if (jobId_ == 0) throwError("interactive RNDR: " + error_);
}

void InteractiveChecks::checkFirstFrame() {
    const double firstFrame = waitForFrame(wait_, jobId_, jobStartMs_, kWaitMs);
    log("interactive job: first frame %.1f ms after RNDR (%ux%u)", firstFrame, width_, height_);
    // Only a positive time counts as a frame that arrived.
    printTestLine(failures_, "first_frame", firstFrame > 0, format("%.1f ms", firstFrame));
}

// Each kind the scene can take; the kinds that add or remove something are undone afterwards,
// so that the next kind starts from the same scene.
void InteractiveChecks::checkEditKinds() {
    // Must come before the edits: the tests below and the two undo steps read the targets it
    // stores in state_.
    chooseEditTargets(state_);
    const bool withTexture = !state_.chosenTexture.path.empty() && !scene_.materials.empty();
    for (const char* kind : {"camera", "material", "light", "move", "environment", "settings", "deform", "topology",
                             "create_delete", "texture"}) {
        const std::string name = kind;
        // Kinds the scene has nothing for are skipped without a line, whereas a chosen mesh
        // without triangles is reported as a failed check.
        if ((name == "material" && scene_.materials.empty()) || (name == "light" && scene_.lights.empty()) ||
            (name == "texture" && !withTexture))
            continue;
        if ((name == "deform" || name == "topology") && scene_.meshes[state_.chosenMesh].triangleCount() == 0) {
            printTestLine(failures_, name, false, "the chosen mesh has no triangle");
            continue;
        }
        measureEditLatency(latency_, name, makeEdit(state_, name));
        // An odd number of edits ends on a removal: with 3 the triangle is removed, put back and
        // removed again. With the default of 12 it is already back.
        if (name == "topology" && setup_.edits % 2 == 1) putBackRemovedTriangle();
        // The id test recognises an instance that the edits added, so an instance belonging to the
        // original scene is never taken out.
        if (name == "create_delete" && scene_.instances.back().id == state_.largestInstanceId + 1)
            removeCreatedInstance();
    }
}

// The last topology edit removed the triangle.
void InteractiveChecks::putBackRemovedTriangle() {
    Mesh& mesh = scene_.meshes[state_.chosenMesh];
    // The corner indices and the material slot are appended together, so both arrays keep
    // describing the same triangles in the same order.
    mesh.indices.insert(mesh.indices.end(), state_.keptTriangle.begin(), state_.keptTriangle.end());
    mesh.triSlots.insert(mesh.triSlots.end(), state_.keptSlot.begin(), state_.keptSlot.end());
    SceneDelta delta;
    // The delta holds a pointer into the scene, so the mesh must stay in place until the delta has
    // been sent.
    delta.meshes = {&mesh};
    // The returned time is not used. The wait lets this change reach a frame, or time out, before
    // the next kind is measured.
    waitForFrame(wait_, sendDelta(deltas_, delta, 0), monotonicMs(), kWaitMs);
}

void InteractiveChecks::removeCreatedInstance() {
    SceneDelta delta;
    // The id has to be read before pop_back destroys the instance.
    delta.removedInstances = {scene_.instances.back().id};
    scene_.instances.pop_back();
    waitForFrame(wait_, sendDelta(deltas_, delta, 0), monotonicMs(), kWaitMs);
}

// A shading lobe the running pipeline does not have must not hold up the frames.
void InteractiveChecks::checkNewLobe() {
    if (scene_.materials.empty()) return;
    // Pumping before the clock starts gives work left over from earlier edits time to finish.
    pumpFor(settle_, 300);
    Material& first = scene_.materials.front();
    // A coat that is already present would bring no new lobe, so transmission is raised instead.
    // Either change stays in the scene for the checks that follow.
    if (first.coat_weight > 0) {
        log("note: material 1 already has coat (the scene's pipeline compiles it): the new-lobe check edits "
            "transmission");
        first.transmission_weight = 0.5f;
    } else {
        first.coat_weight = 0.6f;
    }
    const double t = monotonicMs();
    SceneDelta delta;
    delta.materials = {&first};
    const double ms = waitForFrame(wait_, sendDelta(deltas_, delta, 0), t, kWaitMs);
    latencies_["new_lobe"].push_back(ms);
    log("M5A latency new_lobe: n=1 median %.1f ms p90 %.1f max %.1f", ms, ms, ms);
    // A time of zero or less means no frame came and must not pass as a fast one.
    printTestLine(failures_, "new_lobe_no_block", ms > 0 && ms < kLatencyTargetMs,
                  format("%.1f ms to the first frame with the new lobe", ms));
    pumpFor(settle_, 1500);
}

// Camera updates at 60 Hz, frames as they come.
void InteractiveChecks::checkNavigation() {
    const double n = monotonicMs();
    const double duration = double(setup_.navSeconds) * 1000.0;
    double nextUpdate = 0;
    std::map<uint64_t, double> sent;
    uint64_t largestSeen = 0;
    unsigned frames = 0;
    std::vector<double> delays;
    while (monotonicMs() - n < duration) {
        // At most one update is sent per pass, and the due time advances by a fixed step instead
        // of restarting from now. After a pause until 40 ms, the update due at 16.7 is sent, and
        // the one due at 33.3 follows on the next pass, which keeps the average rate.
        if (monotonicMs() - n >= nextUpdate) {
            rotateCamera(state_, 0.01);
            const uint64_t id =
                connection_.updateInteractive(serializeScene(scene_, kJobStream), width_, height_, error_);
            if (id == 0) throwError("UPDT: " + error_);
            // Stored relative to the loop's start, like the time it is later subtracted from. It
            // is taken after the send, so the delay leaves out serializing.
            sent[id] = monotonicMs() - n;
            nextUpdate += kNavigationUpdateMs;
        }
        if (!connection_.pumpInteractive(poll_, 1, hooks_, error_)) throwError("server lost: " + error_);
        // Counts a frame only when it shows a newer request than before, so further frames of the
        // same camera do not raise the rate. If the frame after request 7 shows request 10, that
        // is one frame, and 8 and 9 get no delay entry.
        if (poll_.frameReady && poll_.notice.reflectsRequestId > largestSeen) {
            largestSeen = poll_.notice.reflectsRequestId;
            ++frames;
            // A frame may reflect a request made before this loop; it counts as a frame but has no
            // send time to measure from.
            if (const auto at = sent.find(largestSeen); at != sent.end())
                delays.push_back(monotonicMs() - n - at->second);
        }
    }
    const double seconds = (monotonicMs() - n) / 1000.0;
    const double fps = seconds > 0 ? frames / seconds : 0.0;
    log("M5A navigation: %.1f fps presented (%u frames with a new camera in %.1f s; camera updates at 60 Hz), "
        "update -> frame median %.1f ms p90 %.1f",
        fps, frames, seconds, percentile(delays, 0.5), percentile(delays, 0.9));
    // Any rate above zero passes; the figure is there to be read, not held to a target.
    printTestLine(failures_, "navigation_fps", fps > 0, format("%.1f fps at %ux%u", fps, width_, height_));
}

// The edit kinds' latencies; the new lobe has its own line.
void InteractiveChecks::checkLatencies() {
    for (const auto& [kind, values] : latencies_) {
        if (kind == "new_lobe") continue;
        const double median = percentile(values, 0.5);
        // The verdict rests on the median alone, so single slow edits show up in the p90 and
        // maximum without failing the kind.
        printTestLine(failures_, "latency_" + kind, median > 0 && median < kLatencyTargetMs,
                      format("median %.1f ms p90 %.1f max %.1f (n=%zu, target < 100 ms)", median,
                             percentile(values, 0.9), percentile(values, 1.0), values.size()));
    }
}

// A delta against a scene the server does not hold is refused, and the client then loads whole.
void InteractiveChecks::checkDeltaBaseMismatch() {
    SceneDelta delta;
    // The environment is sent unchanged, so the wrong base is the only thing the server has to
    // object to.
    delta.environment = &scene_.environment;
    const uint64_t id = sendDelta(deltas_, delta, kWrongBase);
    const double start = monotonicMs();
    bool refused = false;
    while (!refused && monotonicMs() - start < kMismatchWaitMs) {
        if (!connection_.pumpInteractive(poll_, 5, hooks_, error_)) throwError("server lost: " + error_);
        // errors and errorCodes run in parallel. Matching the request id keeps an error about
        // another request from counting, and once set the flag stays set.
        for (size_t i = 0; i < poll_.errors.size(); ++i)
            refused =
                refused || (poll_.errors[i].requestId == id && poll_.errorCodes[i] == ipc::kErrorBaseSceneMismatch);
    }
    // The refusal alone is not enough: the client must also have dropped the id of the scene it
    // sent, which then reads 0.
    printTestLine(failures_, "delta_base_mismatch", refused && connection_.sentSceneId() == 0,
                  refused ? "EROR 7, client falls back to a full LOAD" : "no EROR 7");
}

// A whole reload during the job, and a delta on top of it.
void InteractiveChecks::checkWholeReload() {
    uint64_t cmitOffset = 0;
    const std::vector<uint8_t> stream = serializeScene(scene_, kSceneStream, &cmitOffset);
    // Computed afresh because the edits so far have changed the scene since the first load.
    fingerprint_ = ipc::sceneFingerprint(stream, cmitOffset, scene_, setup_.baseFolder);
    const double t = monotonicMs();
    // Unlike loadScene, this call returns a request id, and completion is seen through the first
    // frame that reflects it. The interactive job is not stopped for the reload.
    const uint64_t id = connection_.sendLoad(stream, fingerprint_, setup_.baseFolder, ipc::kLoadWholeScene, error_, 0);
    if (id == 0) throwError("LOAD: " + error_);
    const double ms = waitForFrame(wait_, id, t, kWaitMs);
    printTestLine(failures_, "full_reload_in_job", ms > 0,
                  format("%.1f ms (a whole-scene LOAD during the interactive job)", ms));
    if (!scene_.materials.empty()) {
        scene_.materials.back().base_color[2] = 0.3f;
        SceneDelta delta;
        delta.materials = {&scene_.materials.back()};
        waitForFrame(wait_, sendDelta(deltas_, delta, 0), monotonicMs(), kWaitMs);
    }
}

// A final render of the live scene, without a new LOAD.
void InteractiveChecks::checkFinalWhileLive() {
    // Taken before the stop, so the first-pixel time includes the pause.
    const double s = monotonicMs();
    if (!connection_.stopInteractive(kStopTimeoutMs, error_)) throwError("endInteractive: " + error_);
    const double pause = monotonicMs() - s;
    // Works on a copy, so the lower sample count does not reach the live scene that later checks
    // send.
    Scene job = scene_;
    job.settings.samples = kEqualitySpp;
    double firstPixel = -1;
    ipc::RenderHooks finalHooks = hooks_;
    // Only the first call records a time. The initial -1 remains if no frame arrives, which fails
    // the check below.
    finalHooks.frame = [&firstPixel, s](const std::vector<float>&, unsigned, bool) {
        if (firstPixel < 0) firstPixel = monotonicMs() - s;
    };
    // No load precedes this render, so it shows the scene as the deltas left it on the server.
    const ipc::RenderResult result =
        connection_.render(serializeScene(job, kJobStream), width_, height_, kFrameIntervalMs, finalHooks);
    const double total = monotonicMs() - s;
    printTestLine(failures_, "final_while_live",
                  result.status == Status::Complete && firstPixel > 0 && firstPixel < 1000,
                  format("first pixel %.1f ms (pause %.1f ms, no re-LOAD: the live scene is the final's), total "
                         "%.1f ms, %u spp",
                         firstPixel, pause, total, result.done.samplesPerPixel));
}

// The scene the deltas built renders as the same scene loaded whole.
void InteractiveChecks::checkDeltasEqualWholeScene() {
    Scene job = scene_;
    job.settings.samples = kEqualitySpp;
    // Must be rendered before the load below, which replaces the scene the deltas built;
    // afterwards both images would come from the same load.
    const std::vector<float> a = renderFinalPixels(connection_, job, hooks_);
    uint64_t cmitOffset = 0;
    const std::vector<uint8_t> stream = serializeScene(scene_, kSceneStream, &cmitOffset);
    // The changed bits give an id other than the scene's own fingerprint, so this load is not
    // requested under that id. fingerprint_ keeps its old value.
    const uint64_t id = ipc::sceneFingerprint(stream, cmitOffset, scene_, setup_.baseFolder) ^ 0x5a5a;
    if (connection_.loadScene(stream, id, setup_.baseFolder, stats_, hooks_, error_) != Status::Complete)
        throwError("LOAD: " + error_);
    const std::vector<float> b = renderFinalPixels(connection_, job, hooks_);
    double sum = 0, worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Every fourth value is alpha and is left out of the difference.
        if (i % 4 == 3) continue;
        const double d = std::fabs(double(a[i]) - double(b[i]));
        sum += d;
        worst = std::max(worst, d);
    }
    // The divisor is the number of colour values: 1280 x 720 pixels give 2764800. The -1 for an
    // empty image would pass the limit below, so emptiness is tested separately there.
    const double mean = b.empty() ? -1.0 : sum / double(3 * (b.size() / 4));
    printTestLine(failures_, "deltas_equal_whole_scene", !b.empty() && a.size() == b.size() && mean < 1e-5,
                  format("mean |diff| %.3g, max %.3g (64 spp, same seed)", mean, worst));
}

// A new interactive job after the final render.
void InteractiveChecks::checkResume() {
    const double t = monotonicMs();
    // The earlier job has been stopped, so this starts a new one under a new id, on the scene that
    // the comparison loaded.
    jobId_ =
        connection_.startInteractive(serializeScene(scene_, kJobStream), width_, height_, kFrameIntervalMs, error_);
    if (jobId_ == 0) throwError("resume: " + error_);
    const double ms = waitForFrame(wait_, jobId_, t, kWaitMs);
    printTestLine(failures_, "resume_after_final", ms > 0,
                  format("first frame %.1f ms after the new interactive RNDR", ms));
    // Stopped again so that the load check that follows runs without an interactive job.
    if (!connection_.stopInteractive(kStopTimeoutMs, error_)) throwError("endInteractive: " + error_);
}

// A scene load cancelled after 5 ms keeps the server, and the next load goes through.
void InteractiveChecks::checkCancelledLoad() {
    const double c = monotonicMs();
    ipc::RenderHooks cancelling = hooks_;
    // The 5 ms count from before serializing, so for a large scene the cancel may be due as soon
    // as the load first asks.
    cancelling.cancel = [c] { return monotonicMs() - c > kCancelAfterMs; };
    uint64_t cmitOffset = 0;
    const std::vector<uint8_t> stream = serializeScene(scene_, kSceneStream, &cmitOffset);
    std::string cancelError;
    // The load has to end as stopped: one that completes before the cancel takes effect fails the
    // check. Its message goes to a separate string for the line below.
    const Status status =
        connection_.loadScene(stream, fingerprint_ ^ 0x77, setup_.baseFolder, stats_, cancelling, cancelError);
    const bool alive = connection_.isRunning();
    printTestLine(failures_, "load_cancel_keeps_server", status == Status::Stopped && alive,
                  format("%s after %.1f ms: %s", alive ? "server alive" : "server KILLED", monotonicMs() - c,
                         cancelError.c_str()));
    // This text is printed when the server is gone, because the load after the && is then not
    // attempted.
    std::string loadError = "the render server is not running";
    const bool loaded = alive && connection_.loadScene(stream, fingerprint_, setup_.baseFolder, stats_, hooks_,
                                                       loadError) == Status::Complete;
    printTestLine(failures_, "load_after_cancel", loaded, loaded ? format("%.1f ms", stats_.totalMs) : loadError);
}

}  // namespace

int cmdIpcInteractive(const Args& args) {
    if (args.positionals.size() != 1) throwError(kUsage);
    const double commandStart = monotonicMs();
    RunSetup setup = readSetup(args);
    // Declared before the checks, which hold references to it and to the setup, so it is destroyed
    // after them.
    ipc::ServerConnection connection;
    startServer(connection, args, setup.base);
    InteractiveChecks checks(connection, setup, args);
    checks.run();
    // Shut down before the summary, so that the status text describes the server after it was
    // asked to end.
    connection.shutdown(kShutdownWaitMs);
    log("ipc-interactive: %d failure(s); server %s; wall %.1f s", checks.failures(), connection.statusText().c_str(),
        (monotonicMs() - commandStart) / 1000.0);
    // Failed checks give 2; a run that could not continue leaves by exception and does not reach
    // this line.
    return checks.failures() != 0 ? 2 : 0;
}

}  // namespace quorin
