// ServerConnection with the real quorin_server on the software RTX stand-in: reuse and restart,
// the device check against the GPU the server opened, the exit status of each way a server ends,
// scenes loaded one after another on one server, and a server started from a worker thread that
// still ends with its client.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "common/scene/qsn_writer.h"
#include "common/test_scenes/m2_texture_scenes.h"
#include "common/testing/patience.h"
#include "common/testing/processes.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "ipc/scene_fingerprint.h"
#include "ipc/server_connection.h"

namespace quorin::ipc {
namespace {

using Status = RenderResult::Status;
using namespace std::chrono_literals;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class RealServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(quorin::testing::childrenOf(::getpid()), std::vector<pid_t>{}) << "a server was left behind";
    }

    ServerConfig config(const std::string& logName, const std::string& device = "auto") const {
        ServerConfig c;
        c.serverPath = toWide(builtProgram("quorin_server"));
        // The stall limit is not what these tests are about.
        c.loadStallMs = testing::kCompileStallMs;
        c.device = device;
        c.logPath = toWide(folder / logName);
        return c;
    }
    std::string log(const std::string& name) const { return quorin::testing::readFile(folder / name); }

    quorin::testing::TempFolder folder;
};

TEST_F(RealServerTest, ReuseRestartAndTheExitStatusOfEachEnd) {
    ServerConnection connection;
    EXPECT_EQ(connection.statusText(), "not started");
    std::string error;
    ASSERT_TRUE(connection.start(config("first.log"), error)) << error;
    EXPECT_TRUE(connection.started());
    EXPECT_TRUE(std::regex_match(connection.gpuUuid(), std::regex("GPU-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")));
    const uint32_t first = connection.serverPid();
    const std::string uuid = connection.gpuUuid();

    // The same path and device: the server is kept and hears nothing.
    ASSERT_TRUE(connection.start(config("unused.log"), error)) << error;
    EXPECT_FALSE(connection.started());
    EXPECT_EQ(connection.serverPid(), first);
    EXPECT_EQ(connection.pendingBytes(), 0u);

    // Another device string, for the same GPU in upper case: BYE_ to the old server, a new one.
    ASSERT_TRUE(connection.start(config("second.log", upperCase(uuid)), error)) << error;
    EXPECT_TRUE(connection.started());
    EXPECT_NE(connection.serverPid(), first);
    EXPECT_FALSE(quorin::testing::processAlive(pid_t(first)));
    EXPECT_TRUE(has(log("first.log"), "BYE: exiting"));
    EXPECT_TRUE(has(log("first.log"), "[quorin] exit code 0"));
    EXPECT_FALSE(has(log("first.log"), "HELO sent twice"));

    // The UUID without its prefix names it too.
    ASSERT_TRUE(connection.start(config("third.log", uuid.substr(4)), error)) << error;
    EXPECT_TRUE(connection.started());

    connection.kill();
    EXPECT_EQ(connection.statusText(), "terminated by the client");
    ASSERT_TRUE(connection.start(config("fourth.log"), error)) << error;
    EXPECT_EQ(connection.statusText(), "still running");
    connection.shutdown(5000);
    EXPECT_EQ(connection.statusText(), "exit code 0");
}

TEST_F(RealServerTest, ScenesLoadOneAfterAnotherAndAfterACancelledLoad) {
    // A new machine's empty shader cache: the first load compiles its pipeline for seconds, and
    // is cancelled while it does.
    const ScopedEnv emptyCache("MESA_SHADER_CACHE_DIR", (folder.path() / "shader_cache").string());
    Scene scene = makeTexturedScene();
    scene.settings.width = 32;
    scene.settings.height = 32;
    scene.settings.samples = 2;
    uint64_t cmit = 0;
    const std::vector<uint8_t> stream = serializeScene(scene, kSceneStream, &cmit);
    const std::vector<uint8_t> job = serializeScene(scene, kJobStream);
    const uint64_t id = sceneFingerprint(stream, cmit, scene, "");

    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(connection.start(config("server.log"), error)) << error;
    LoadStats stats;
    RenderHooks cancelAtOnce;
    cancelAtOnce.cancel = [] { return true; };
    EXPECT_EQ(connection.loadScene(stream, id, "", stats, cancelAtOnce, error), Status::Stopped);
    EXPECT_EQ(error, "cancelled during the scene upload (the render server stays up)");
    // A render of the scene the server does not hold is refused, and the server stays.
    const RenderResult refused = connection.render(job, 32, 32, 0, {});
    EXPECT_EQ(refused.status, Status::Failed);
    EXPECT_EQ(refused.error, "RNDR for a scene that is not loaded (send LOAD first)");

    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(connection.loadScene(stream, id + i, "", stats, {}, error), Status::Complete) << i << ": " << error;
        EXPECT_EQ(connection.serverSceneId(), id + i);
        const RenderResult rendered = connection.render(job, 32, 32, 0, {});
        EXPECT_EQ(rendered.status, Status::Complete) << rendered.error;
        EXPECT_EQ(rendered.done.samplesPerPixel, 2u);
    }
    connection.shutdown(5000);
    EXPECT_EQ(connection.statusText(), "exit code 0");
}

TEST_F(RealServerTest, AStopAfterTheFirstFrameEndsTheRenderAndTheServerRendersTheNext) {
    Scene scene = makeTexturedScene();
    scene.settings.width = 32;
    scene.settings.height = 32;
    uint64_t cmit = 0;
    const std::vector<uint8_t> stream = serializeScene(scene, kSceneStream, &cmit);
    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(connection.start(config("server.log"), error)) << error;
    LoadStats stats;
    ASSERT_EQ(connection.loadScene(stream, sceneFingerprint(stream, cmit, scene, ""), "", stats, {}, error),
              Status::Complete)
        << error;

    // A million samples: the render is still going when its first frame has been seen.
    scene.settings.samples = 1000000;
    bool framed = false;
    RenderHooks hooks;
    hooks.frame = [&](const std::vector<float>&, unsigned, bool) { framed = true; };
    hooks.cancel = [&] { return framed; };
    const RenderResult stopped = connection.render(serializeScene(scene, kJobStream), 32, 32, 50, hooks);
    EXPECT_EQ(stopped.status, Status::Stopped) << stopped.error;
    EXPECT_EQ(stopped.done.stopped, 1u);
    EXPECT_LT(stopped.done.samplesPerPixel, 1000000u);
    EXPECT_TRUE(connection.isRunning());

    scene.settings.samples = 2;
    const RenderResult next = connection.render(serializeScene(scene, kJobStream), 32, 32, 0, {});
    EXPECT_EQ(next.status, Status::Complete) << next.error;
    EXPECT_EQ(next.done.samplesPerPixel, 2u);
    connection.shutdown(5000);
    EXPECT_EQ(connection.statusText(), "exit code 0");
}

TEST_F(RealServerTest, AServerStartedFromAThreadThatEndedStillEndsWithItsClient) {
    // The system ties the death signal to the thread that started a child, so a server started
    // from a worker thread must neither die with that thread nor outlive its client: its own
    // watch of its parent ends it. The orphaned server comes to this process, to be reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const char* program = std::getenv("QUORIN_THREAD_CLIENT");
    ASSERT_NE(program, nullptr);
    const std::string out = folder / "client.out";
    const pid_t client =
        spawnProgram(program, {builtProgram("quorin_server"), folder / "server.log"}, out, folder / "client.err");
    ASSERT_GT(client, 0);
    std::smatch found;
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::regex_search(said = quorin::testing::readFile(out), found, std::regex(R"(pid (\d+)\n)")) &&
           std::chrono::steady_clock::now() < deadline && quorin::testing::processAlive(client))
        std::this_thread::sleep_for(20ms);
    const pid_t server = found.empty() ? 0 : pid_t(std::stol(found[1].str()));

    std::this_thread::sleep_for(300ms);  // a death signal armed by the ended thread would have come
    const bool serverLived = server > 0 && quorin::testing::processAlive(server);
    ::kill(client, SIGKILL);
    ASSERT_EQ(::waitpid(client, nullptr, 0), client);
    ASSERT_GT(server, 0) << said << quorin::testing::readFile(folder / "client.err");
    EXPECT_TRUE(serverLived) << "the server ended with the thread that started it";

    int status = 0;
    pid_t reaped = 0;
    const auto ends = std::chrono::steady_clock::now() + 10s;
    while ((reaped = ::waitpid(server, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < ends)
        std::this_thread::sleep_for(10ms);
    if (reaped != server) {
        ::kill(server, SIGKILL);
        ::waitpid(server, &status, 0);
        ADD_FAILURE() << "the server outlived its client";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;  // its parent is gone
    EXPECT_TRUE(has(log("server.log"), "parent process " + std::to_string(client) + " exited"));
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace quorin::ipc
