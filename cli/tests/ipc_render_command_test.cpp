// quorincli ipc-render without a GPU: its checks before any server starts, and whole runs
// against the scripted fake server (build/tests/quorin_fake_server).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/scene/qsn_writer.h"
#include "common/test_scenes/m1_scenes.h"
#include "common/testing/processes.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A regular expression search, so callers escape brackets, parentheses and dots they mean
// literally.
bool has(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

// QUORIN_FAKE_SERVER must be set in the environment, because the string is built straight from
// getenv's result.
std::string fakeServer() { return std::getenv("QUORIN_FAKE_SERVER"); }

// Gives each test its own folder with a small scene and an output base. The program derives the
// .pfm, .png and _server.log names from that base, so the tests look for them there. The fake
// server's behaviour is chosen by an environment variable, which a test must set before it starts
// the client.
class IpcRenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Scene scene = makeCornellBox();
        // 8 x 4 pixels keep the runs quick, and the PFM size check further down relies on exactly
        // these numbers.
        scene.settings.width = 8;
        scene.settings.height = 4;
        scenePath = folder / "cornell.qsn";
        writeSceneFile(scenePath, scene);
        base = folder / "out/cornell";
    }

    // Runs the client to its end with the fixture's scene and output base. The extra words come
    // last, and the fake server is used unless a test names another.
    ProgramRun ipcRender(std::vector<std::string> extra, const std::string& server = fakeServer()) {
        std::vector<std::string> words{"ipc-render", scenePath, "--out", base, "--server", server};
        words.insert(words.end(), extra.begin(), extra.end());
        return runQuorinCliProgram(words);
    }

    quorin::testing::TempFolder folder;
    std::string scenePath;
    std::string base;
};

TEST_F(IpcRenderCommandTest, UsageAndFaultNamesAreCheckedBeforeAnyServerStarts) {
    const std::string usage =
        "usage: quorincli ipc-render <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <file>] [--repeat N] "
        "[--spp N] [--progressive-ms MS] [--abort-after-ms MS] [--kill-after-ms MS] [--start-timeout-ms MS] "
        "[--load-stall-ms MS] [--render-stall-ms MS] [--hang-timeout-ms MS] [--idle-ms MS] [--fault <kind>]";
    // The cases cover a missing scene, a second scene, a fault name in the wrong case (names are
    // case-sensitive) and a count that is not a number.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"ipc-render"}, usage},
        {{"ipc-render", scenePath, scenePath}, usage},
        {{"ipc-render", scenePath, "--out", base, "--fault", "DEVICE_LOST"},
         "unknown --fault 'DEVICE_LOST' (device_lost, oom, garbage_reply, truncated_reply, pipe_close_load, "
         "client_garbage, client_truncated, client_close_load)"},
        {{"ipc-render", scenePath, "--out", base, "--repeat", "x"}, "invalid stoul argument"},
    };
    for (const auto& [words, error] : cases) {
        const ProgramRun run = runQuorinCliProgram(words);
        EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(words);
        EXPECT_EQ(run.out, "");
        // The whole error output is compared, so a second line or a stray warning would fail the
        // case too.
        EXPECT_EQ(run.err, "[quorin] ERROR: " + error + "\n");
    }
    // A started server leaves a log at this name, so its absence shows that the arguments were
    // refused first.
    EXPECT_FALSE(fs::exists(base + "_server.log"));
}

TEST_F(IpcRenderCommandTest, AServerThatCannotStartFailsEveryRenderAndWritesNoImage) {
    const std::string missing = folder / "no_server";
    const ProgramRun run = ipcRender({"--repeat", "2"}, missing);
    EXPECT_EQ(run.exitCode, 1);
    // The pattern is anchored at both ends: the second render is tried and reported although the
    // first could not start a server, and nothing else is printed.
    EXPECT_TRUE(has(run.out, "^\\[quorin\\] ERROR render 1: the render server " + missing +
                                 " was not found\n\\[quorin\\] ERROR render 2: the render server " + missing +
                                 " was not found\n\\[quorin\\] server not started; wall [0-9.]+ ms\n$"))
        << run.out;
    EXPECT_FALSE(fs::exists(base + ".pfm"));
    EXPECT_FALSE(fs::exists(base + ".png"));
}

TEST_F(IpcRenderCommandTest, RendersThroughTheServerAndKeepsTheLastFinalImage) {
    // Stays in force for both runs of this test, so the second run below meets the same scripted
    // server.
    const ScopedEnv script("QUORIN_FAKE_SERVER_SCRIPT", "render=frames");
    ProgramRun run = ipcRender({"--repeat", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The pid and the measured times vary, so they are matched by pattern, while the GPU name, the
    // UUID and the zero start times come from the fake and are fixed.
    EXPECT_TRUE(has(run.out, R"(\[quorin\] server pid \d+ on Fake GPU GPU-00112233-4455-6677-8899-aabbccddeeff: )"
                             R"(spawn -> HELO [0-9.]+ ms \(process start [0-9.]+, Vulkan init 0\.0, device 0\.0\)\n)"))
        << run.out;
    EXPECT_TRUE(has(run.out, R"(timing render 1 \(cold server, scene uploaded\): .+ total 1\.5\) \| .+ \| complete: 4 )"
                             R"(spp in 3 passes, GPU 0\.0 ms \(max pass 0\.00\), total [0-9.]+ ms\n)"))
        << run.out;
    EXPECT_FALSE(has(run.out, "render 2")) << "a repeat count of 0 renders once";
    EXPECT_TRUE(has(run.out, R"(\[quorin\] server exit code 0; wall [0-9.]+ ms\n$)")) << run.out;
    // The final frame the fake sends holds 4 everywhere: a PFM of 8 x 4 pixels of (4, 4, 4).
    const std::string pfm = quorin::testing::readFile(base + ".pfm");
    // The header takes 3 + 4 + 5 = 12 bytes and the pixels 8 * 4 * 12 = 384 (three 4-byte floats
    // each), 396 in all. A shorter file must stop the test before the read from its end.
    ASSERT_EQ(pfm.size(), std::string("PF\n8 4\n-1.0\n").size() + 8 * 4 * 12);
    float last = 0;
    // The last four bytes are the last channel of the last pixel. The scale of -1.0 marks
    // little-endian data, which matches the host's floats here, so a plain copy is enough.
    std::memcpy(&last, pfm.data() + pfm.size() - 4, 4);
    EXPECT_EQ(last, 4.0f);
    EXPECT_TRUE(fs::exists(base + ".png"));
    EXPECT_TRUE(has(quorin::testing::readFile(base + "_server.log"), "\nreceived BYE_\n"));

    // Three renders in one client share one server: the first is cold, and the next two skip the
    // upload, which is why their LOAD time is 0.0 ms.
    run = ipcRender({"--repeat", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.out,
                    R"(timing render 2 \(warm server, scene reused\): server start [0-9.]+ ms \| scene LOAD 0\.0 ms)"));
    EXPECT_TRUE(has(run.out, R"(timing render 3 \(warm server, scene reused\))"));
}

TEST_F(IpcRenderCommandTest, FailedRendersSetTheExitCodeAndLeaveTheLastGoodImage) {
    const ScopedEnv script("QUORIN_FAKE_SERVER_SCRIPT", "render=eror");
    const ProgramRun run = ipcRender({"--repeat", "2"});
    // A render the server refuses gives exit code 3, while a server that cannot start, or a scene
    // it refuses to load, gives 1. The second render is still tried after the first fails.
    EXPECT_EQ(run.exitCode, 3) << run.out;
    EXPECT_TRUE(has(run.out,
                    "\\[quorin\\] render 1 FAILED: render failed: the fake refuses it\n"
                    "\\[quorin\\] render 2 FAILED: render failed: the fake refuses it\n"))
        << run.out;
    // Neither render succeeded, so there is no earlier image to keep and no file may appear.
    EXPECT_FALSE(fs::exists(base + ".pfm"));
}

TEST_F(IpcRenderCommandTest, AHostileServerNeitherFloodsTheOutputNorKeepsTheClientWaiting) {
    // 800,000 bytes of control characters and bytes that are no UTF-8 in a LOGL and an EROR:
    // what reaches standard output is cut, printable, and forges no line.
    {
        const ScopedEnv script("QUORIN_FAKE_SERVER_SCRIPT", "load=eror-hostile");
        const ProgramRun run = ipcRender({"--repeat", "1"});
        EXPECT_EQ(run.exitCode, 1);
        // The limit is 160,000 bytes, a fifth of what one hostile text holds, so passing such a
        // text through uncut would fail.
        EXPECT_LT(run.out.size(), 2u * (64000 + 16000));
        // An escape byte would let the server's text drive the terminal.
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        // A line break passed through from the server could make its text look like a line of the
        // client's own.
        EXPECT_EQ(run.out.find("\n[quorin] render 1 complete"), std::string::npos) << run.out.substr(0, 400);
        const size_t error = run.out.find("[quorin] ERROR render 1: scene load: refused");
        ASSERT_NE(error, std::string::npos) << run.out.substr(0, 400);
        // The search starts at the error line, so a cut log message before it cannot satisfy the
        // check for the cut error text.
        EXPECT_NE(run.out.find(" more bytes)\n", error), std::string::npos);
    }
    // A readable frame every 10 ms: the abort is still seen, and the render ends stopped.
    {
        const ScopedEnv script("QUORIN_FAKE_SERVER_SCRIPT", "render=fram-flood");
        // The abort falls due at 200 ms, while frames keep arriving. A client that handled waiting
        // frames before looking at the time might never get to it. A stop that was asked for
        // counts as success, hence exit code 0.
        const ProgramRun run = ipcRender({"--repeat", "1", "--abort-after-ms", "200"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(has(run.out, R"(timing render 1 .+ \| stopped: )")) << run.out;
        EXPECT_TRUE(has(quorin::testing::readFile(base + "_server.log"), "\nreceived STOP\n"));
    }
}

TEST_F(IpcRenderCommandTest, TheServerLogReplacesALinkAtItsNameAndIsPrivate) {
    const std::string victim = folder.write("victim.txt", "keep me");
    // The link needs its folder first, and the fixture only names the out folder without making
    // it.
    fs::create_directories(fs::path(base).parent_path());
    fs::create_symlink(victim, base + "_server.log");
    const ScopedEnv script("QUORIN_FAKE_SERVER_SCRIPT", "render=done");
    const ProgramRun run = ipcRender({"--repeat", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(quorin::testing::readFile(victim), "keep me");
    // symlink_status does not follow a link, so a regular file here means that the link itself was
    // replaced. The unchanged victim shows that nothing was written through it.
    EXPECT_EQ(fs::symlink_status(base + "_server.log").type(), fs::file_type::regular);
    // Exactly read and write for the owner, mode 0600: no access for the group or others.
    EXPECT_EQ(fs::status(base + "_server.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(has(quorin::testing::readFile(base + "_server.log"), "\nreceived BYE_\n"));
}

TEST_F(IpcRenderCommandTest, TheDefaultServerIsTheOneBesideQuorincli) {
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    // Hard links give both programs a real path in bin without copying them. They need the
    // temporary folder to be on the same file system as the build; otherwise create_hard_link
    // throws.
    fs::create_hard_link(builtProgram("quorincli"), bin / "quorincli");
    fs::create_hard_link(fakeServer(), bin / "quorin_server");
    // ipcRender is not used because it passes --server, and the point here is what happens without
    // it.
    const ProgramRun run = runProgram((bin / "quorincli").string(), {"ipc-render", scenePath, "--out", base});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The log opens with the server's own command line, which shows which path was started.
    EXPECT_TRUE(
        has(quorin::testing::readFile(base + "_server.log"), "^argv " + (bin / "quorin_server").string() + " "));
}

TEST_F(IpcRenderCommandTest, KillingTheClientEndsItsServer) {
    // A fake that never connects and does not watch its parent: only the signal that the
    // client's death sends can end it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const ScopedEnv script("QUORIN_FAKE_SERVER_SCRIPT", "start=never");
    // spawnProgram returns at once with the pid, so the test can watch the client while it waits
    // for a server that never connects.
    const pid_t client =
        spawnProgram(builtProgram("quorincli"), {"ipc-render", scenePath, "--out", base, "--server", fakeServer()},
                     folder / "client.out", folder / "client.err");
    ASSERT_GT(client, 0);
    std::vector<pid_t> servers;
    // A polling loop: the condition refreshes the list before it looks at the deadline, so servers
    // holds the latest children when the loop ends.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         (servers = quorin::testing::childrenOf(client)).empty() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(servers.size(), 1u);
    const pid_t server = servers[0];
    // Once the fake runs (its program is loaded), the signal is armed.
    const fs::path exe = "/proc/" + std::to_string(server) + "/exe";
    std::error_code ignored;
    // A failed read gives an empty path through the error code and is simply tried again.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         fs::read_symlink(exe, ignored) != fs::path(fakeServer()) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    // SIGKILL cannot be caught, so the client gets no chance to stop its server itself. Waiting
    // for it then removes it from this process's children.
    ASSERT_EQ(::kill(client, SIGKILL), 0);
    ASSERT_EQ(::waitpid(client, nullptr, 0), client);

    int status = 0;
    pid_t reaped = 0;
    // The orphaned server is handed to this process as the subreaper, which is what makes waitpid
    // on it possible. WNOHANG gives 0 while it still runs; its pid or an error ends the loop.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         (reaped = ::waitpid(server, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(reaped, server) << "the server outlived its client";
    // The fake must have died by the signal; an exit of its own would mean that something else
    // ended it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    // Both processes are reaped by now, so any child left here is one that the client started and
    // nobody ended.
    EXPECT_EQ(quorin::testing::childrenOf(::getpid()), std::vector<pid_t>{});
}

}  // namespace
}  // namespace quorin
