// Live editing through a real quorin_server on the software RTX stand-in: delta LOADs and what
// they report, and interactive jobs with their updates, loads and ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/scene/qsn_writer.h"
#include "common/test_scenes/m1_scenes.h"
#include "common/testing/patience.h"
#include "common/testing/scoped_env.h"
#include "server/tests/server_driver.h"

namespace quorin::server {
namespace {

using testing::FrameJob;
using testing::SceneUpload;
using testing::TestClient;
namespace fs = std::filesystem;

// Only a guard against a hang: a LOAD on the stand-in may compile a pipeline for many seconds.
constexpr uint32_t kReplyMs = quorin::testing::kPatienceMs;
constexpr uint64_t kSceneId = 0x5eed;

std::string errorText(const std::optional<ipc::Message>& message) {
    if (!message) return "(none)";
    if (message->header.type != ipc::kEror) return ipc::fourccText(message->header.type);
    return ipc::readErrorReply(*message).text;
}

// A 16x16 Cornell box at depth 3: every pass is cheap on the stand-in.
Scene tinyCornell(uint32_t samples) {
    Scene scene = makeCornellBox();
    scene.settings.width = 16;
    scene.settings.height = 16;
    scene.settings.samples = samples;
    scene.settings.maxDepth = 3;
    scene.settings.seed = 7;
    return scene;
}

struct Session {
    TestClient client;
    std::vector<SceneUpload> uploads;  // kept open until the server has read them

    bool open(const Scene& scene) {
        uploads.emplace_back();
        return client.start() && client.handshake() && testing::prepareLoad(scene, kSceneId, uploads.back()) &&
               testing::sendLoad(client, 1, uploads.back()) && client.expect(ipc::kLded, 1, kReplyMs).has_value();
    }
    // Sends the delta as LOAD `id` and returns the answer (LDED or EROR).
    std::optional<ipc::Message> delta(uint64_t id, const SceneDelta& delta, uint64_t sceneId, uint64_t baseId) {
        uploads.emplace_back();
        if (!testing::prepareDelta(delta, sceneId, baseId, uploads.back()) ||
            !testing::sendLoad(client, id, uploads.back()))
            return std::nullopt;
        return client.next(kReplyMs);
    }
    ipc::LoadStats loaded(uint64_t id, const SceneDelta& d, uint64_t sceneId, uint64_t baseId) {
        const auto message = delta(id, d, sceneId, baseId);
        EXPECT_TRUE(message && message->header.type == ipc::kLded && message->header.requestId == id)
            << errorText(message);
        return message ? ipc::readLoadStats(*message).value_or(ipc::LoadStats{}) : ipc::LoadStats{};
    }
    // An offline render of the held scene; the final image.
    std::vector<float> render(uint64_t id, const Scene& job, uint64_t sceneId) {
        FrameJob frame;
        if (!testing::prepareRender(job, sceneId, 0, ipc::kRenderNoProgressiveFrames, frame) ||
            !testing::sendRender(client, id, frame))
            return {};
        const auto message = client.next(kReplyMs);
        if (!message || message->header.type != ipc::kDone) {
            ADD_FAILURE() << errorText(message);
            return {};
        }
        const auto done = ipc::readDoneReport(*message);
        return frame.readSlot(done->slot, done->sequence);
    }
};

void scaleMesh(Mesh& mesh, float factor) {
    for (float& p : mesh.positions) p *= factor;
}

// ---- Delta LOADs

TEST(ServerDelta, DeltasUpdateTheHeldSceneAndReportWhatChanged) {
    Scene scene = tinyCornell(16);
    Session session;
    ASSERT_TRUE(session.open(scene));

    // A vertex move: the mesh gets its own structure, then refits it in place.
    Mesh& moved = scene.meshes[0];
    SceneDelta move;
    move.meshes = {&moved};
    scaleMesh(moved, 1.01f);
    ipc::LoadStats stats = session.loaded(2, move, 0x100, kSceneId);
    EXPECT_EQ(stats.sceneId, 0x100u);
    EXPECT_EQ(stats.changeBits, ipc::kChangeMeshRefitted | ipc::kChangeTlasRebuilt);
    EXPECT_EQ(stats.refittedMeshes, 0u);  // the first edit builds the mesh's own BLAS
    scaleMesh(moved, 1.0f / 1.01f);
    stats = session.loaded(3, move, 0x101, 0x100);
    EXPECT_EQ(stats.changeBits, ipc::kChangeMeshRefitted | ipc::kChangeTlasRebuilt);
    EXPECT_EQ(stats.refittedMeshes, 1u);
    EXPECT_GT(stats.deltaApplyMs, 0.0);
    EXPECT_EQ(stats.pipelineMs, 0.0);
    EXPECT_EQ(stats.meshCount, scene.meshes.size());

    // An added mesh rebuilds the geometry.
    Mesh extra = scene.meshes[0];
    extra.id = 9000;
    scene.meshes.push_back(extra);
    SceneDelta add;
    add.meshes = {&scene.meshes.back()};
    stats = session.loaded(4, add, 0x102, 0x101);
    EXPECT_EQ(stats.changeBits & (ipc::kChangeGeometryRebuilt | ipc::kChangeMeshRefitted), ipc::kChangeGeometryRebuilt);
    EXPECT_EQ(stats.meshCount, scene.meshes.size());

    // An instance removal rebuilds the instance table and the TLAS only.
    const Instance removedInstance = scene.instances.back();
    scene.instances.pop_back();
    SceneDelta remove;
    remove.removedInstances = {removedInstance.id};
    stats = session.loaded(5, remove, 0x103, 0x102);
    EXPECT_EQ(stats.changeBits, ipc::kChangeInstances | ipc::kChangeTlasRebuilt);
    EXPECT_EQ(stats.instanceCount, scene.instances.size());

    // A delta against another base is refused and the held scene stays usable.
    scene.environment.intensity *= 1.5f;
    SceneDelta environment;
    environment.environment = &scene.environment;
    auto answer = session.delta(6, environment, 0x104, 0xbad);
    ASSERT_TRUE(answer && answer->header.type == ipc::kEror) << errorText(answer);
    EXPECT_EQ(ipc::readErrorReply(*answer).code, ipc::kErrorBaseSceneMismatch);
    EXPECT_EQ(ipc::readErrorReply(*answer).text,
              "LOAD delta for scene 0000000000000bad, but the server holds 0000000000000103: send the whole scene");
    stats = session.loaded(7, environment, 0x104, 0x103);
    EXPECT_EQ(stats.changeBits, ipc::kChangeEnvironment | ipc::kChangeTlasRebuilt);

    // The scene the deltas built renders as the same scene loaded whole.
    Scene job = scene;
    job.settings.samples = 8;
    const std::vector<float> live = session.render(8, job, 0x104);
    session.uploads.emplace_back();
    ASSERT_TRUE(testing::prepareLoad(scene, 0x200, session.uploads.back()));
    ASSERT_TRUE(testing::sendLoad(session.client, 9, session.uploads.back()));
    ASSERT_TRUE(session.client.expect(ipc::kLded, 9, kReplyMs));
    const std::vector<float> whole = session.render(10, job, 0x200);
    ASSERT_EQ(live.size(), 16u * 16 * 4);
    ASSERT_EQ(whole.size(), live.size());
    double sum = 0;
    for (size_t i = 0; i < live.size(); ++i)
        if (i % 4 != 3) sum += std::fabs(double(live[i]) - double(whole[i]));
    EXPECT_LT(sum / (16.0 * 16 * 3), 1e-5);

    // A delta that fails validation leaves no scene: the client must send it whole.
    Instance dangling = scene.instances[0];
    dangling.id = 7777;
    dangling.meshId = 4242;
    SceneDelta broken;
    broken.instances = {&dangling};
    answer = session.delta(11, broken, 0x201, 0x200);
    ASSERT_TRUE(answer && answer->header.type == ipc::kEror) << errorText(answer);
    EXPECT_EQ(ipc::readErrorReply(*answer).code, ipc::kErrorLoadFailed);
    EXPECT_EQ(errorText(answer).rfind("scene update failed: ", 0), 0u) << errorText(answer);
    FrameJob frame;
    ASSERT_TRUE(testing::prepareRender(job, 0x200, 0, 0, frame));
    ASSERT_TRUE(testing::sendRender(session.client, 12, frame));
    answer = session.client.next(kReplyMs);
    ASSERT_TRUE(answer && answer->header.type == ipc::kEror) << errorText(answer);
    EXPECT_EQ(ipc::readErrorReply(*answer).code, ipc::kErrorNothingToUse);

    EXPECT_TRUE(session.client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(session.client.server.waitExit(10000), 0);
}

// ---- Interactive jobs

// The job's frame section and its RNDR with the interactive flag.
bool startJob(TestClient& client, uint64_t id, const Scene& job, FrameJob& frame, uint32_t frameIntervalMs = 100) {
    return testing::prepareRender(job, kSceneId, frameIntervalMs, ipc::kRenderInteractive, frame) &&
           testing::sendRender(client, id, frame);
}

// An UPDT for `job` with the job stream of `settings`; a new section when one is given.
bool sendUpdate(TestClient& client, uint64_t id, uint64_t jobId, const Scene& settings, uint32_t width, uint32_t height,
                const FrameJob* newSection = nullptr) {
    const std::vector<uint8_t> stream = serializeScene(settings, kJobStream);
    ipc::UpdateRequest update{};
    update.jobId = jobId;
    update.width = width;
    update.height = height;
    update.jobStreamBytes = uint32_t(stream.size());
    if (newSection) {
        update.sectionBytes = newSection->request.sectionBytes;
        std::memcpy(update.sectionName, newSection->request.sectionName, sizeof update.sectionName);
    }
    return client.sendRecord(ipc::kUpdt, id, update, stream.data(), stream.size());
}

std::optional<ipc::FrameNotice> nextFrame(TestClient& client, uint64_t jobId) {
    const auto message = client.expect(ipc::kFram, jobId, kReplyMs);
    if (!message) return std::nullopt;
    return ipc::readFrameNotice(*message);
}

TEST(ServerInteractive, AJobConvergesFallsSilentAndFollowsUpdatesAndDeltas) {
    Scene scene = tinyCornell(1);
    Session session;
    ASSERT_TRUE(session.open(scene));
    TestClient& client = session.client;

    // One sample: the first pass converges, one frame says so, then nothing at all.
    FrameJob frame;
    ASSERT_TRUE(startJob(client, 10, scene, frame));
    auto notice = nextFrame(client, 10);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->converged, 1u);
    EXPECT_EQ(notice->endReason, ipc::kEndMaxSamples);
    EXPECT_EQ(notice->samplesPerPixel, 1u);
    EXPECT_EQ(notice->reflectsRequestId, 10u);
    EXPECT_EQ(frame.readSlot(notice->slot, notice->sequence).size(), 16u * 16 * 4);
    client.beats.clear();
    client.idle(1500);
    EXPECT_TRUE(client.beats.empty()) << "a converged job sends no heartbeat";

    // A delta during the job: LDED, then a frame that reflects it.
    scene.environment.intensity *= 2;
    SceneDelta environment;
    environment.environment = &scene.environment;
    const auto loaded = session.delta(11, environment, 0x300, kSceneId);
    ASSERT_TRUE(loaded && loaded->header.type == ipc::kLded) << errorText(loaded);
    notice = nextFrame(client, 10);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->reflectsRequestId, 11u);
    EXPECT_EQ(notice->converged, 1u);

    // Bad updates are answered and change nothing.
    Scene wider = scene;
    wider.settings.width = 24;
    ASSERT_TRUE(sendUpdate(client, 12, 999, scene, 16, 16));
    auto answer = client.expect(ipc::kEror, 12, kReplyMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ipc::readErrorReply(*answer).code, ipc::kErrorBadMessage);
    EXPECT_EQ(errorText(answer), "bad UPDT message (sizes / job id)");
    ASSERT_TRUE(sendUpdate(client, 13, 10, wider, 16, 16));
    answer = client.expect(ipc::kEror, 13, kReplyMs);
    EXPECT_EQ(errorText(answer), "job update failed: UPDT size differs from its SETT");
    ASSERT_TRUE(sendUpdate(client, 14, 10, wider, 24, 16));
    answer = client.expect(ipc::kEror, 14, kReplyMs);
    EXPECT_EQ(ipc::readErrorReply(*answer).code, ipc::kErrorRenderFailed);
    EXPECT_EQ(errorText(answer), "job update failed: UPDT with a new size needs a new frame section");

    // A new size with its own section: frames move there.
    FrameJob bigger;
    ASSERT_TRUE(testing::prepareRender(wider, kSceneId, 100, ipc::kRenderInteractive, bigger));
    ASSERT_TRUE(sendUpdate(client, 15, 10, wider, 24, 16, &bigger));
    notice = nextFrame(client, 10);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->reflectsRequestId, 15u);
    EXPECT_EQ(bigger.readSlot(notice->slot, notice->sequence).size(), 24u * 16 * 4);

    // STOP while converged: DONE at once.
    const uint64_t stop = 10;
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(ipc::kStop, 0, &stop, sizeof stop));
    const auto done = client.expect(ipc::kDone, 10, kReplyMs);
    const double stopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
    ASSERT_TRUE(done);
    std::printf("STOP of a converged interactive job -> DONE: %.1f ms\n", stopMs);
    const auto report = ipc::readDoneReport(*done);
    EXPECT_EQ(report->stopped, 1u);
    EXPECT_EQ(report->endReason, ipc::kEndStopped);
    EXPECT_EQ(bigger.readSlot(report->slot, report->sequence).size(), 24u * 16 * 4);

    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

// Whether the session's log has a line beginning with the text.
bool logged(const TestClient& client, const std::string& start) {
    for (const ipc::LogLine& line : client.logLines)
        if (line.text.rfind(start, 0) == 0) return true;
    return false;
}

TEST(ServerInteractive, ANewLobeKeepsTheJobRenderingWhileAPipelineWithItCompiles) {
    // From an empty shader cache the general pipeline, whose compile the job starts, takes seconds.
    const fs::path cache = fs::temp_directory_path() / ("quorin_lobe_cache_" + std::to_string(::getpid()));
    const ScopedEnv emptyCache("MESA_SHADER_CACHE_DIR", cache.string());
    Scene scene = tinyCornell(1000000);
    Session session;
    ASSERT_TRUE(session.open(scene));
    TestClient& client = session.client;
    FrameJob live;
    ASSERT_TRUE(startJob(client, 10, scene, live));
    ASSERT_TRUE(nextFrame(client, 10));

    // The first material gains a coat: the delta is applied at once and the job goes on with the
    // pipeline it has, which renders the scene without the coat until one with it is compiled.
    ASSERT_EQ(scene.materials[0].coat_weight, 0.0f);
    scene.materials[0].coat_weight = 0.6f;
    SceneDelta lobe;
    lobe.materials = {&scene.materials[0]};
    session.uploads.emplace_back();
    ASSERT_TRUE(testing::prepareDelta(lobe, 0x300, kSceneId, session.uploads.back()));
    ASSERT_TRUE(testing::sendLoad(client, 11, session.uploads.back()));
    std::optional<ipc::Message> message;
    while ((message = client.next(kReplyMs)) && message->header.type == ipc::kFram) {}
    ASSERT_TRUE(message && message->header.type == ipc::kLded && message->header.requestId == 11u)
        << errorText(message);
    EXPECT_EQ(ipc::readLoadStats(*message)->changeBits & ipc::kChangeMaterials, ipc::kChangeMaterials);
    std::optional<ipc::FrameNotice> notice;
    do notice = nextFrame(client, 10);
    while (notice && notice->reflectsRequestId != 11);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(logged(client, "pipeline [diffuse only] renders without [coat] while a pipeline with them compiles"));
    EXPECT_FALSE(logged(client, "pipeline [textures specular transmission coat] compiled in the background"))
        << "the frame came only after the compile";

    // Once it is compiled the job swaps to it and starts its image again. Meanwhile the passes go
    // on at their cadence (the figures are for whoever reads the test log).
    uint32_t before = notice->samplesPerPixel;
    const double firstMs = notice->msSinceJobStart;
    double lastMs = firstMs, longestGapMs = 0;
    uint32_t framesMeanwhile = 1;
    while (notice && !logged(client, "pipeline swapped: [diffuse only] -> ")) {
        before = notice->samplesPerPixel;
        notice = nextFrame(client, 10);
        if (!notice) break;
        longestGapMs = std::max(longestGapMs, notice->msSinceJobStart - lastMs);
        lastMs = notice->msSinceJobStart;
        ++framesMeanwhile;
    }
    ASSERT_TRUE(notice);
    std::printf("while the pipeline with the coat compiled: %u frames in %.0f ms, the longest gap %.0f ms\n",
                framesMeanwhile, lastMs - firstMs, longestGapMs);
    notice = nextFrame(client, 10);
    ASSERT_TRUE(notice);
    EXPECT_LT(notice->samplesPerPixel, before + 1) << "the accumulation started again";
    EXPECT_EQ(notice->reflectsRequestId, 11u);

    // BYE while the pipeline of the exact features may still compile: the server ends at once.
    const uint64_t stop = 10;
    ASSERT_TRUE(client.send(ipc::kStop, 0, &stop, sizeof stop));
    while ((message = client.next(kReplyMs)) && message->header.type == ipc::kFram) {}
    ASSERT_TRUE(message && message->header.type == ipc::kDone) << errorText(message);
    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(2000), 0);
    fs::remove_all(cache);
}

TEST(ServerInteractive, OtherRequestsAndFailedLoadsEndTheJob) {
    Scene scene = tinyCornell(100000);
    Session session;
    ASSERT_TRUE(session.open(scene));
    TestClient& client = session.client;

    // A second RNDR ends the running job with DONE, then runs.
    FrameJob live;
    ASSERT_TRUE(startJob(client, 20, scene, live));
    ASSERT_TRUE(nextFrame(client, 20));
    Scene offline = scene;
    offline.settings.samples = 2;
    FrameJob final;
    ASSERT_TRUE(testing::prepareRender(offline, kSceneId, 0, ipc::kRenderNoProgressiveFrames, final));
    ASSERT_TRUE(testing::sendRender(client, 21, final));
    std::optional<ipc::Message> message;
    while ((message = client.next(kReplyMs)) && message->header.type == ipc::kFram) {
        EXPECT_EQ(message->header.requestId, 20u);
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->header.type, ipc::kDone);
    EXPECT_EQ(message->header.requestId, 20u);
    EXPECT_EQ(ipc::readDoneReport(*message)->stopped, 1u);
    ASSERT_TRUE(client.expect(ipc::kDone, 21, kReplyMs));

    // A whole LOAD that fails inside a job: EROR for the LOAD, then EROR 6 for the job.
    FrameJob second;
    ASSERT_TRUE(startJob(client, 30, scene, second));
    ASSERT_TRUE(nextFrame(client, 30));
    session.uploads.emplace_back();
    ASSERT_TRUE(testing::prepareStream(std::vector<uint8_t>(256, 0x5a), 0x400, ipc::kLoadWholeScene, 0,
                                       session.uploads.back()));
    ASSERT_TRUE(testing::sendLoad(client, 31, session.uploads.back()));
    while ((message = client.next(kReplyMs)) && message->header.type == ipc::kFram) {}
    ASSERT_TRUE(message);
    EXPECT_EQ(message->header.type, ipc::kEror);
    EXPECT_EQ(message->header.requestId, 31u);
    EXPECT_EQ(ipc::readErrorReply(*message).code, ipc::kErrorLoadFailed);
    message = client.next(kReplyMs);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->header.type, ipc::kEror);
    EXPECT_EQ(message->header.requestId, 30u);
    EXPECT_EQ(ipc::readErrorReply(*message).code, ipc::kErrorNothingToUse);
    EXPECT_EQ(errorText(message),
              "the interactive job ended: the scene is no longer loaded (send LOAD, then a new RNDR)");
    client.idle(800);  // no DONE follows

    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

}  // namespace
}  // namespace quorin::server
