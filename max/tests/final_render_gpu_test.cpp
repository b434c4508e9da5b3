// Final frames from the plug-in on the software RTX device: through the shared render server
// (quorin_maxhost render, as the host's Render button runs it) and through quorincli.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/tests/maxhost_run.h"
#include "render/image/image_readers.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 1 m crate on a floor under the constant white sky, 32 x 24 pixels, 4 samples.
constexpr char kCrate[] =
    "units centimeters\n"
    "output width=32 height=24\n"
    "renderer Quorin spp=4 max_depth=3\n"
    "camera Cam01 position=0,-800,60 target=0,0,60\n"
    "mesh crate box width=100 length=100 height=100\n"
    "mesh floor plane width=4000 length=4000\n"
    "node crate crate rotation=0,0,30\n"
    "node floor floor\n";

std::string fileText(const fs::path& path) { return readAll(path); }

// The files of the folder whose names match.
std::vector<fs::path> filesMatching(const fs::path& folder, const std::regex& name) {
    std::vector<fs::path> found;
    // With the error code a folder that does not exist yet gives an empty result instead of an
    // exception, which the polling for the server's log relies on.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (std::regex_match(entry.path().filename().string(), name)) found.push_back(entry.path());
    return found;
}

// Colours must match exactly, without tolerance. Every fourth value, such as indexes 3 and 7, is
// alpha and is skipped. The size checks come first so that `b` is not read past its end.
void expectSameRgb(const ImageF& a, const ImageF& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    size_t differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (i % 4 != 3 && a.pixels[i] != b.pixels[i]) ++differing;
    EXPECT_EQ(differing, 0u);
}

// The file starts with the pid, the name in brackets and the state. A process that has ended but
// has not been collected by its parent still has an entry, with state Z, and counts as gone; so
// does one whose file cannot be read.
bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    stat >> id >> name >> state;
    return !stat || state == "Z";
}

// The programs run as separate processes and take these settings from the environment. `folder` is
// declared first because the output path is built from it, and the three null entries keep values
// set in the calling shell from steering the render.
class FinalRender : public ::testing::Test {
protected:
    // The output folder exists, as after the first render of an installation: the trace log
    // opens in it.
    FinalRender() {
        folder.write("crate.txt", kCrate);
        fs::create_directories(out());
    }
    fs::path out() const { return folder.path() / "out"; }
    testing::TempFolder folder;
    ScopedEnv outDir{"QUORIN_OUT_DIR", (folder.path() / "out").string()};
    ScopedEnv server{"QUORIN_SERVER", builtProgram("quorin_server")};
    ScopedEnv noGpu{"QUORIN_GPU", nullptr};
    ScopedEnv noFault{"QUORIN_TEST_FAULT", nullptr};
    ScopedEnv noAbort{"QUORIN_TEST_ABORT_MS", nullptr};
};

TEST_F(FinalRender, TwoFramesShareOneServerAndOneUpload) {
    // Capturing makes each frame leave its scene as a .qsn file, which the second half of this
    // test feeds to quorincli.
    ScopedEnv capture("QUORIN_CAPTURE_QSN", "1");
    const std::string saved = folder / "f.pfm";
    const HostRun run = maxhost({"render", folder / "crate.txt", "--frames", "0,1", "--save", saved});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    size_t done = 0;
    // Stepping one past each hit makes the search go on to the next instead of finding the same
    // one forever.
    for (size_t at = 0; (at = run.output.find("frame done in ", at)) != std::string::npos; ++at) ++done;
    EXPECT_EQ(done, 2u) << run.output;
    EXPECT_NE(run.output.find("render server started: pid "), std::string::npos) << run.output;

    const std::string first = fileText(out() / "untitled_f0000.log");
    const std::string second = fileText(out() / "untitled_f0001.log");
    // Nothing in the scene is animated, so the first frame pays for starting the server and
    // uploading, and the second has to do without both.
    EXPECT_NE(first.find("[quorin.dlr] timing (new server, scene uploaded): "), std::string::npos) << first;
    EXPECT_NE(second.find("[quorin.dlr] timing (warm server, scene reused): "), std::string::npos) << second;
    EXPECT_NE(first.find("\nserver: "), std::string::npos) << "the server's lines are in the session log";
    const auto serverLogs = filesMatching(out() / "server", std::regex(R"(quorin_server_\d+_1\.log)"));
    // A second server would have left a second log, so one file means both frames used the same
    // process.
    ASSERT_EQ(serverLogs.size(), 1u);

    // The capture is a scene quorincli accepts, and renders to the same image.
    const std::string captured = (out() / "untitled_f0001.qsn").string();
    const ProgramRun check = runQuorinCliProgram({"qsn-check", captured});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const ProgramRun reference = runQuorinCliProgram({"render", captured, "--out", folder / "reference"});
    ASSERT_EQ(reference.exitCode, 0) << reference.out << reference.err;
    // Exact equality makes this a strict test of the capture: a lost light, material or camera
    // value that changes even one colour value fails it.
    expectSameRgb(readPfm(saved), readPfm(folder / "reference.pfm"));

    // At the host's shutdown the server got BYE_ and ended by itself.
    const auto traces = filesMatching(out(), std::regex(R"(dlr_trace_\d+\.log)"));
    // Both frames ran in one host process, which keeps a single trace log.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(fileText(traces[0]).find("server: stopped (exit code 0)"), std::string::npos) << fileText(traces[0]);
}

TEST_F(FinalRender, TheTestLimitCancelsAndTheServerStaysReady) {
    // A limit of 0 ms has run out as soon as the render begins, so the cancel does not depend on
    // how fast the machine is.
    ScopedEnv abort("QUORIN_TEST_ABORT_MS", "0");
    const HostRun run = maxhost({"render", folder / "crate.txt"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.output.find("render cancelled after "), std::string::npos) << run.output;
    // The 4 is the spp of kCrate. The number of samples finished before it varies and is left out
    // of the match.
    EXPECT_NE(run.output.find(" of 4 samples (the render server stays ready)."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("warning: Quorin: TEST: the render stops after 0 ms (QUORIN_TEST_ABORT_MS)\n"),
              std::string::npos)
        << run.output;
}

TEST_F(FinalRender, TheCommandLineRoadGivesQuorincliImage) {
    const std::string saved = folder / "f.pfm";
    // The parameter switches this render from the shared server to a quorincli run; everything
    // else matches the other tests.
    const HostRun run = maxhost({"render", folder / "crate.txt", "--param", "use_cli=1", "--save", saved});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find(" s (quorincli round trip); image " + (out() / "untitled_f0000.pfm").string()),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("(next to quorin.dlr)"), std::string::npos) << run.output;
    // The image the host saves has to be the one quorincli wrote, with no colour value changed on
    // the way back.
    expectSameRgb(readPfm(saved), readPfm((out() / "untitled_f0000.pfm").string()));
    EXPECT_FALSE(fs::exists(out() / "server")) << "no render server on this road";
}

TEST_F(FinalRender, NoServerOutlivesAKilledHost) {
    // Many samples keep the frame going until the host is killed.
    folder.write("long.txt", std::string(kCrate) + "renderer Quorin spp=1000000 max_depth=3 noise_threshold=0\n");
    // Unlike maxhost(), this returns while the host is still running, so the test can watch it and
    // kill it in the middle of a frame.
    const pid_t host = spawnProgram(binDir() + "/quorin_maxhost", {"render", folder / "long.txt"}, folder / "host.out",
                                    folder / "host.err");
    ASSERT_GT(host, 0);
    // The server writes its pid into its log first thing.
    pid_t serverPid = 0;
    const std::regex line(R"(quorin_server \S+ pid (\d+))");
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !serverPid && std::chrono::steady_clock::now() < deadline;) {
        // The log may not be there yet, or not have its first line, so every round looks for the
        // file and reads it anew until the pid appears or the minute is over.
        for (const fs::path& log : filesMatching(out() / "server", std::regex(R"(quorin_server_\d+_1\.log)"))) {
            std::smatch match;
            const std::string text = fileText(log);
            if (std::regex_search(text, match, line)) serverPid = std::stoi(match[1]);
        }
        std::this_thread::sleep_for(50ms);
    }
    // If no pid turned up, what the host wrote to its error output is the best hint why.
    ASSERT_GT(serverPid, 0) << fileText(folder / "host.err");
    // The frame is on the server when the session log names it.
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         fileText(out() / "untitled_f0000.log").find("selected GPU") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    // Half a second more lets the render get going after the log line, so that the kill lands in
    // the middle of it.
    std::this_thread::sleep_for(500ms);
    ::kill(host, SIGKILL);
    int status = 0;
    ::waitpid(host, &status, 0);
    // A host that had already ended by itself would have said goodbye to its server, and the
    // checks below would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the host was still rendering when it was killed";
    // SIGKILL leaves the host no chance to tell the server to stop, and the test sends the server
    // nothing either. It has to end on its own within ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!processGone(serverPid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(processGone(serverPid)) << "the server " << serverPid << " outlived its host";
    // After a failure this keeps a server with a million-sample job from running on behind the
    // tests.
    if (!processGone(serverPid)) ::kill(serverPid, SIGKILL);
}

}  // namespace
}  // namespace quorin::max
