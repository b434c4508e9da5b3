// Interactive jobs through ServerConnection with the real quorin_server on the software RTX
// stand-in: start, updates, deltas, a refused resize, and the stop that ends it all.

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/scene/qsn_writer.h"
#include "common/test_scenes/m1_scenes.h"
#include "common/testing/patience.h"
#include "common/testing/processes.h"
#include "common/testing/run_program.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "ipc/server_connection.h"

namespace quorin::ipc {
namespace {

// Only a guard against a hang: a reload on the stand-in compiles its pipeline for many seconds.
constexpr uint32_t kWaitMs = testing::kPatienceMs;

Scene tinyScene(uint32_t size) {
    Scene scene = makeCornellBox();
    scene.settings.width = size;
    scene.settings.height = size;
    scene.settings.samples = 100000;
    scene.settings.maxDepth = 3;
    return scene;
}

// Pumps until a frame reflecting `id` (or later) arrives; the poll then holds it.
bool frameFor(ServerConnection& connection, InteractivePoll& poll, uint64_t id, std::string& error) {
    const double start = nowMs();
    while (nowMs() - start < kWaitMs) {
        if (!connection.pumpInteractive(poll, 20, RenderHooks{}, error)) return false;
        if (poll.frameReady && poll.notice.reflectsRequestId >= id) return true;
    }
    error = "no frame";
    return false;
}

class InteractiveRealServer : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(quorin::testing::childrenOf(::getpid()), std::vector<pid_t>{}) << "a server was left behind";
    }
    quorin::testing::TempFolder folder;
};

TEST_F(InteractiveRealServer, UpdatesDeltasAndARefusedResizeKeepFramesComing) {
    ServerConnection connection;
    ServerConfig config;
    config.serverPath = toWide(builtProgram("quorin_server"));
    config.loadStallMs = testing::kCompileStallMs;
    config.renderStallMs = testing::kCompileStallMs;
    config.logPath = toWide(folder / "server.log");
    std::string error;
    ASSERT_TRUE(connection.start(config, error)) << error;

    Scene scene = tinyScene(16);
    LoadStats stats;
    ASSERT_EQ(connection.loadScene(serializeScene(scene, kSceneStream), 0x51, "", stats, RenderHooks{}, error),
              RenderResult::Status::Complete)
        << error;
    const uint64_t job = connection.startInteractive(serializeScene(scene, kJobStream), 16, 16, 100, error);
    ASSERT_NE(job, 0u) << error;
    InteractivePoll poll;
    ASSERT_TRUE(frameFor(connection, poll, job, error)) << error;
    EXPECT_EQ(poll.width, 16u);
    EXPECT_EQ(poll.pixels.size(), 16u * 16 * 4);

    // A resize the server refuses (its settings say another size): the job goes on as it was.
    Scene wrong = scene;
    wrong.settings.width = 16;
    const uint64_t refused = connection.updateInteractive(serializeScene(wrong, kJobStream), 24, 16, error);
    ASSERT_NE(refused, 0u) << error;
    bool sawRefusal = false;
    const double start = nowMs();
    while (!sawRefusal && nowMs() - start < kWaitMs) {
        ASSERT_TRUE(connection.pumpInteractive(poll, 20, RenderHooks{}, error)) << error;
        for (size_t i = 0; i < poll.errors.size(); ++i)
            sawRefusal =
                sawRefusal || (poll.errors[i].requestId == refused && poll.errorCodes[i] == kErrorRenderFailed);
    }
    ASSERT_TRUE(sawRefusal);
    EXPECT_EQ(connection.jobId(), job);

    // A later change: its frames come, at the old size.
    scene.environment.intensity *= 2;
    SceneDelta delta;
    delta.environment = &scene.environment;
    const uint64_t load = connection.sendLoad(serializeDelta(delta), 0x52, "", kLoadDelta, error);
    ASSERT_NE(load, 0u) << error;
    ASSERT_TRUE(frameFor(connection, poll, load, error)) << error;
    EXPECT_EQ(poll.width, 16u);
    EXPECT_EQ(poll.pixels.size(), 16u * 16 * 4);
    EXPECT_EQ(connection.serverSceneId(), 0x52u);

    // A resize the server takes: frames move to the new section.
    Scene wider = scene;
    wider.settings.width = 24;
    const uint64_t resized = connection.updateInteractive(serializeScene(wider, kJobStream), 24, 16, error);
    ASSERT_NE(resized, 0u) << error;
    ASSERT_TRUE(frameFor(connection, poll, resized, error)) << error;
    EXPECT_EQ(poll.width, 24u);
    EXPECT_EQ(poll.pixels.size(), 24u * 16 * 4);

    // A delta against a scene the server does not hold: EROR 7 and no base any more.
    const uint64_t stale = connection.sendLoad(serializeDelta(delta), 0x53, "", kLoadDelta, error, 0x999);
    ASSERT_NE(stale, 0u);
    bool sawMismatch = false;
    while (!sawMismatch && nowMs() - start < 2 * kWaitMs) {
        ASSERT_TRUE(connection.pumpInteractive(poll, 20, RenderHooks{}, error)) << error;
        for (size_t i = 0; i < poll.errors.size(); ++i)
            sawMismatch =
                sawMismatch || (poll.errors[i].requestId == stale && poll.errorCodes[i] == kErrorBaseSceneMismatch);
    }
    EXPECT_TRUE(sawMismatch);
    EXPECT_EQ(connection.sentSceneId(), 0u);

    ASSERT_TRUE(connection.stopInteractive(10000, error)) << error;
    EXPECT_EQ(connection.jobId(), 0u);
    connection.shutdown(3000);
}

}  // namespace
}  // namespace quorin::ipc
