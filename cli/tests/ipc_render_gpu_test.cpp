// quorincli ipc-render end to end, with the real quorin_server on the software RTX stand-in:
// cold and warm renders, scene reuse, the image against the in-process render, the ten test
// faults, cancellation, a killed and an idle server. After each test no server of it is left.
// An abort or kill comes while the phase it is meant for is under way: a load compiling its
// first pipeline from an empty shader cache, a render of a million samples.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/testing/patience.h"
#include "common/testing/processes.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kLoadStall = std::to_string(testing::kCompileStallMs);

bool has(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

size_t count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

class IpcRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A server that outlives its client comes to this process, so that it can be seen and reaped.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const ProgramRun made = runQuorinCliProgram({"make-tests", folder / "scenes", "--set", "tex"});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        // The textured test scene at 64x64 (its texture file stays beside it).
        Scene scene = loadSceneFile(folder / "scenes/m2_textured.qsn");
        scene.settings.width = 64;
        scene.settings.height = 64;
        scene.settings.seed = 11;
        scenePath = folder / "scenes/textured64.qsn";
        writeSceneFile(scenePath, scene);
        base = folder / "out/textured64";
    }

    void TearDown() override {
        // Every server ended with its client: none is left, running or unreaped.
        const std::vector<pid_t> left = quorin::testing::childrenOf(::getpid());
        EXPECT_EQ(left, std::vector<pid_t>{}) << "a server outlived its client";
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // The load-stall limit is not what these tests are about.
    ProgramRun ipcRender(std::vector<std::string> extra) {
        std::vector<std::string> words{"ipc-render", scenePath, "--spp",           "4",
                                       "--out",      base,      "--load-stall-ms", kLoadStall};
        words.insert(words.end(), extra.begin(), extra.end());
        return runQuorinCliProgram(words);
    }

    bool outputsExist() const {
        return fs::exists(base + ".pfm") && fs::exists(base + ".png") && fs::exists(base + "_server.log");
    }

    quorin::testing::TempFolder folder;
    std::string scenePath;
    std::string base;
};

TEST_F(IpcRenderTest, RepeatedRendersReuseServerAndSceneAndMatchTheInProcessRender) {
    const ProgramRun run = ipcRender({"--repeat", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string& out = run.out;
    EXPECT_EQ(count(out, R"(\[quorin\] server pid \d+ on .+ GPU-[0-9a-f-]{36}: spawn -> HELO )"), 1u) << out;
    EXPECT_TRUE(has(out, R"(timing render 1 \(cold server, scene uploaded\): server start [0-9.]+ ms \| scene LOAD )"
                         R"([0-9.]+ ms \(copy [0-9.]+; server: parse .* \| TTFP [0-9.]+ ms \| complete: 4 spp in )"))
        << out;
    EXPECT_TRUE(has(out,
                    R"(timing render 2 \(warm server, scene reused\): server start [0-9.]+ ms \| scene LOAD 0\.0 ms)"
                    R"( \(copy 0\.0; server: parse 0\.0, textures 0\.0)"))
        << out;
    EXPECT_TRUE(has(out, R"(timing render 3 \(warm server, scene reused\))")) << out;
    EXPECT_TRUE(has(out, "wrote " + base + R"(\.pfm \+ \.png)")) << out;
    EXPECT_TRUE(has(out, R"(\[quorin\] server exit code 0; wall [0-9.]+ ms\n$)")) << out;
    EXPECT_TRUE(has(out, "\n  server: ")) << "the server's log lines are shown";
    EXPECT_TRUE(outputsExist());
    EXPECT_TRUE(has(quorin::testing::readFile(base + "_server.log"), "BYE: exiting"));

    const ProgramRun reference =
        runQuorinCliProgram({"render", scenePath, "--spp", "4", "--out", folder / "out/reference"});
    ASSERT_EQ(reference.exitCode, 0) << reference.out << reference.err;
    EXPECT_EQ(quorin::testing::readFile(base + ".pfm"), quorin::testing::readFile(folder / "out/reference.pfm"));
}

struct FaultCase {
    const char* fault;
    int exitCode;
    const char* render1;  // what render 1 reports (a regular expression)
};

const FaultCase kFaults[] = {
    {"device_lost", 3,
     R"(render 1 SERVER LOST: render failed: the GPU device was lost on .+ \(driver reset, TDR or hardware fault\))"},
    {"oom", 1,
     R"(ERROR render 1: scene load: scene load failed: out of GPU memory \(VRAM\) on .+; reduce the scene / texture sizes)"},
    {"garbage_reply", 1,
     R"(ERROR render 1: scene load: IPC failure with the render server \(pid \d+\): .+ \(terminated by the client\))"},
    {"truncated_reply", 1,
     R"(ERROR render 1: scene load: the render server \(pid \d+\) stopped responding for 3 s while loading the scene and was terminated)"},
    {"pipe_close_load", 1,
     R"(ERROR render 1: scene load: the render server \(pid \d+\) closed the connection unexpectedly \(exit code 8\))"},
    {"old_minor", 0, R"(timing render 1 \(cold server, scene uploaded\): .+ \| complete: 4 spp)"},
    {"refuse_load", 1, R"(ERROR render 1: scene load: test fault refuse_load: the scene is refused)"},
    {"client_garbage", 1,
     R"(ERROR render 1: scene load: the render server \(pid \d+\) closed the connection unexpectedly \(exit code 6\))"},
    {"client_truncated", 1,
     R"(ERROR render 1: scene load: bad LOAD message: truncated or inconsistent sizes \(payload 8 bytes, record 136\))"},
    {"client_close_load", 1,
     R"(ERROR render 1: scene load: test fault client_close_load: the client closed the pipe during LOAD; the render server exited by itself with code 6)"},
};

// Test names and messages show the fault by its name.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.fault; }

class IpcRenderFaultTest : public IpcRenderTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(IpcRenderFaultTest, TheFaultHitsRenderOneOnlyAndRenderTwoCompletesOnAFreshServer) {
    const FaultCase& c = GetParam();
    const ProgramRun run = ipcRender({"--fault", c.fault, "--repeat", "2", "--hang-timeout-ms", "3000"});
    const std::string& out = run.out;
    EXPECT_EQ(run.exitCode, c.exitCode) << out << run.err;
    EXPECT_TRUE(has(out, std::string(R"(\[quorin\] render 1: test fault )") + c.fault + "\n")) << out;
    EXPECT_TRUE(has(out, std::string(R"((^|\n)\[quorin\] )") + c.render1)) << out;
    // A server started with a fault is never reused.
    EXPECT_TRUE(has(out, R"(timing render 2 \(cold server, scene uploaded\): .+ \| complete: 4 spp)")) << out;
    EXPECT_EQ(count(out, R"(\[quorin\] server pid \d+ on )"), 2u) << out;
    EXPECT_TRUE(outputsExist());
}

INSTANTIATE_TEST_SUITE_P(Faults, IpcRenderFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.fault); });

TEST_F(IpcRenderTest, AnAbortDuringTheLoadStopsItAndTheServerStaysUp) {
    // With an empty shader cache the scene's first pipeline compiles for seconds: the abort at
    // the first look of the cancel hook comes while the LOAD is under way.
    const ScopedEnv emptyCache("MESA_SHADER_CACHE_DIR", folder / "empty_shader_cache");
    const ProgramRun run = ipcRender({"--abort-after-ms", "1"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(has(
        run.out,
        R"(\[quorin\] ERROR render 1: scene load: cancelled during the scene upload \(the render server stays up\)\n)"))
        << run.out;
    EXPECT_TRUE(has(run.out, R"(timing render 2 \(warm server, scene uploaded\): .+ \| complete: 4 spp)")) << run.out;
    EXPECT_TRUE(outputsExist());
}

TEST_F(IpcRenderTest, AnAbortDuringTheRenderStopsIt) {
    // The abort comes by time only, so the load before it is kept short (its pipeline is in the
    // shader cache from a first run) and the render long by its samples: the abort at 20 s is far
    // past the load and far inside the render.
    const ScopedEnv ownCache("MESA_SHADER_CACHE_DIR", folder / "shader_cache");
    ASSERT_EQ(ipcRender({"--repeat", "1"}).exitCode, 0);
    const ProgramRun run = ipcRender({"--repeat", "1", "--spp", "1000000", "--abort-after-ms", "20000"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.out, R"(timing render 1 \(cold server, scene uploaded\): .+ \| stopped: \d+ spp in )"))
        << run.out;
    EXPECT_TRUE(has(run.out, R"(\[quorin\] server exit code 0; wall [0-9.]+ ms\n$)")) << run.out;
    EXPECT_TRUE(outputsExist());
}

TEST_F(IpcRenderTest, AServerKilledDuringTheLoadFailsRenderOneAndRenderTwoStartsAnother) {
    // An empty shader cache keeps the LOAD under way when the kill comes (see above).
    const ScopedEnv emptyCache("MESA_SHADER_CACHE_DIR", folder / "empty_shader_cache");
    const ProgramRun run = ipcRender({"--kill-after-ms", "1"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(has(run.out, R"(\[quorin\] test: killed the server pid \d+ after \d+ ms\n)")) << run.out;
    EXPECT_TRUE(has(
        run.out,
        R"(\[quorin\] ERROR render 1: scene load: the render server \(pid \d+\) closed the connection unexpectedly \(exit code 99\)\n)"))
        << run.out;
    EXPECT_TRUE(has(run.out, R"(timing render 2 \(cold server, scene uploaded\): .+ \| complete: 4 spp)")) << run.out;
}

TEST_F(IpcRenderTest, AServerKilledDuringTheRenderLosesRenderOneAndRenderTwoStartsAnother) {
    // Render 1 runs until its server is killed, which happens once the server has started it.
    const std::string outFile = folder / "client.out";
    const pid_t client = spawnProgram(builtProgram("quorincli"),
                                      {"ipc-render", scenePath, "--spp", "1000000", "--out", base, "--load-stall-ms",
                                       kLoadStall, "--repeat", "2"},
                                      outFile, folder / "client.err");
    ASSERT_GT(client, 0);
    std::smatch found;
    std::string out;
    const auto rendering = [&] {
        out = quorin::testing::readFile(outFile);
        return std::regex_search(out, found, std::regex(R"(server pid (\d+) on )")) &&
               out.find("\n  server: RNDR ") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (!rendering() && std::chrono::steady_clock::now() < deadline && quorin::testing::processAlive(client))
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(found.empty() || out.find("\n  server: RNDR ") == std::string::npos) << out;
    const pid_t server = pid_t(std::stol(found[1].str()));
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    // Render 2 starts another server for the same million samples: it is not waited for.
    const std::regex lost(R"(render 1 SERVER LOST: the render server \(pid \d+\) closed the connection unexpectedly)");
    while (!std::regex_search(out = quorin::testing::readFile(outFile), lost) &&
           std::chrono::steady_clock::now() < deadline && quorin::testing::processAlive(client))
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(std::regex_search(out, lost)) << out;
    const std::regex second(R"(server pid (\d+) on )");
    size_t servers = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), second); it != std::sregex_iterator(); ++it) ++servers;
    while (servers < 2 && std::chrono::steady_clock::now() < deadline && quorin::testing::processAlive(client)) {
        std::this_thread::sleep_for(20ms);
        out = quorin::testing::readFile(outFile);
        servers = size_t(std::distance(std::sregex_iterator(out.begin(), out.end(), second), std::sregex_iterator()));
    }
    EXPECT_EQ(servers, 2u) << "render 2 starts a new server\n" << out;
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    // Render 2's server follows its client (the reaping is checked by TearDown).
    const auto ends = std::chrono::steady_clock::now() + 10s;
    for (pid_t left : quorin::testing::childrenOf(::getpid())) {
        while (::waitpid(left, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < ends)
            std::this_thread::sleep_for(10ms);
    }
}

TEST_F(IpcRenderTest, AnIdleServerSendsNothing) {
    const ProgramRun run = ipcRender({"--idle-ms", "1000"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string idle =
        "[quorin] idle 1000 ms between renders: 0 bytes sent by the idle server (protocol 1.1: 0, no BEAT while "
        "idle)\n";
    const size_t at = run.out.find(idle);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("timing render 1 (cold server"), at);
    EXPECT_GT(run.out.find("timing render 2 (warm server, scene reused)"), at);
}

TEST_F(IpcRenderTest, KillingTheClientEndsItsServer) {
    const std::string outFile = folder / "client.out";
    const pid_t client =
        spawnProgram(builtProgram("quorincli"), {"ipc-render", scenePath, "--spp", "100000", "--out", base}, outFile,
                     folder / "client.err");
    ASSERT_GT(client, 0);
    std::smatch found;
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::regex_search(out = quorin::testing::readFile(outFile), found, std::regex(R"(server pid (\d+) on )")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(found.empty()) << out;
    const pid_t server = pid_t(std::stol(found[1].str()));
    std::this_thread::sleep_for(500ms);  // into the LOAD or the render
    ASSERT_EQ(::kill(client, SIGKILL), 0);
    ASSERT_EQ(::waitpid(client, nullptr, 0), client);

    // The orphaned server comes to this process: it must end at once, by the death signal or
    // by its own watch of its parent (exit code 5).
    int status = 0;
    const auto ends = std::chrono::steady_clock::now() + 10s;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(server, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < ends)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(reaped, server) << "the server outlived its client";
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 5))
        << status;
}

}  // namespace
}  // namespace quorin
