// quorincli ipc-interactive end to end with the real quorin_server on the software RTX stand-in:
// a small make-tests scene at a tiny size on an empty shader cache, the wrong-minor fault, and the
// delta dumps.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/testing/processes.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

class IpcInteractiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const ProgramRun made = runQuorinCliProgram({"make-tests", folder / "scenes", "--set", "tex"});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        scenePath = folder / "scenes/m2_textured.qsn";
    }
    void TearDown() override {
        const std::vector<pid_t> left = quorin::testing::childrenOf(::getpid());
        EXPECT_EQ(left, std::vector<pid_t>{}) << "a server outlived its client";
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    quorin::testing::TempFolder folder;
    std::string scenePath;
};

// The test lines of a run, by check name: the verdict and the detail.
struct TestLine {
    bool pass = false;
    std::string detail;
};

std::map<std::string, TestLine> testLines(const std::string& out) {
    std::map<std::string, TestLine> lines;
    const std::regex line(R"((^|\n)M5A (PASS|FAIL) (\S+) ([^\n]*))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        lines[(*it)[3]] = {(*it)[2] == "PASS", (*it)[4]};
    return lines;
}

// The first number of a detail text (a latency figure), or -1.
double firstNumber(const std::string& detail) {
    std::smatch found;
    return std::regex_search(detail, found, std::regex(R"(-?[0-9]+(\.[0-9]+)?)")) ? std::stod(found[0]) : -1.0;
}

// The whole check on a new machine: an empty shader cache, and an edit that gives the first
// material a lobe the scene's pipeline lacks. Every functional line passes at the default time
// scale. The lines that judge a wall-clock time (new_lobe_no_block, latency_*, the first pixel of
// final_while_live, and full_reload_in_job's 10 s wait) are figures here: they are printed for
// whoever reads the log (scripts/bench-interactive measures them where they can hold), and what
// they show working is checked instead. The reload's wait is a figure because its scene needs the
// pipeline with the new lobe, which the job has not compiled yet when the reload comes: on the
// stand-in the general pipeline and then the one with the lobe take a cold compile each (about
// 10 s, where an RTX card takes about one), so the reload's own creation is a first compile of it.
// The whole loads after it create that pipeline again, identical, and take the compiled one.
TEST_F(IpcInteractiveTest, EveryFunctionalCheckPassesWithANewLobeOnAnEmptyShaderCache) {
    const ScopedEnv emptyCache("MESA_SHADER_CACHE_DIR", folder / "shader_cache");
    const Scene scene = loadSceneFile(scenePath);
    ASSERT_FALSE(scene.materials.empty());
    ASSERT_EQ(scene.materials[0].coat_weight, 0.0f) << "the new-lobe check gives the first material a coat";

    const std::string base = folder / "out/textured";
    const ProgramRun run = runQuorinCliProgram({"ipc-interactive", scenePath, "--out", base, "--res", "16x16", "--spp",
                                                "64", "--edits", "3", "--nav-seconds", "5", "--dump-deltas", "1"});
    std::printf("%s", run.out.c_str());  // the figures, for whoever reads the test log
    const std::map<std::string, TestLine> lines = testLines(run.out);
    for (const char* check : {"first_frame", "navigation_fps", "delta_base_mismatch", "deltas_equal_whole_scene",
                              "resume_after_final", "load_cancel_keeps_server", "load_after_cancel"}) {
        const auto line = lines.find(check);
        ASSERT_NE(line, lines.end()) << check << "\n" << run.err;
        EXPECT_TRUE(line->second.pass) << check << " " << line->second.detail;
    }
    EXPECT_NE(lines.at("load_cancel_keeps_server").detail.find("(the render server stays up)"), std::string::npos);

    // The frame with the new lobe came (the job was not held up by its pipeline's compile), and
    // every edit kind showed in a frame.
    ASSERT_TRUE(lines.count("new_lobe_no_block")) << run.out;
    EXPECT_GT(firstNumber(lines.at("new_lobe_no_block").detail), 0.0) << lines.at("new_lobe_no_block").detail;
    for (const char* kind : {"camera", "material", "light", "move", "environment", "settings", "deform", "topology",
                             "create_delete", "texture"}) {
        const auto line = lines.find(std::string("latency_") + kind);
        ASSERT_NE(line, lines.end()) << kind;
        EXPECT_GT(firstNumber(line->second.detail), 0.0) << kind << " " << line->second.detail;
        EXPECT_NE(line->second.detail.find("(n=3, "), std::string::npos) << kind << " " << line->second.detail;
    }
    // The whole LOAD during the job was loaded and the job rendered it (the frame may come later
    // than the line's 10 s wait): the next check changes the reloaded scene and sees its frame.
    ASSERT_TRUE(lines.count("full_reload_in_job")) << run.out;
    const std::string serverLog = quorin::testing::readFile(base + "_server.log");
    const size_t job = serverLog.find(" interactive: ");
    const size_t reload = serverLog.find(": qsn v", job == std::string::npos ? 0 : job);
    EXPECT_NE(job, std::string::npos);
    EXPECT_NE(reload, std::string::npos) << "a whole LOAD during the job";
    EXPECT_NE(serverLog.find("scene on GPU: ", reload == std::string::npos ? 0 : reload), std::string::npos);
    // The equality LOAD and the load after the cancelled one create the reloaded scene's pipeline
    // again; the stand-in answers with the one compiled, as an RTX driver's pipeline cache does.
    std::smatch reused;
    ASSERT_TRUE(std::regex_search(serverLog, reused,
                                  std::regex(R"(software RTX layer: (\d+) ray-tracing pipeline creation\(s\) took an )"
                                             R"(identical pipeline compiled before)")))
        << "the server log does not say that a pipeline was reused";
    EXPECT_GE(std::stoi(reused[1]), 2) << reused[0];
    // The final render of the live scene completed all its samples.
    ASSERT_TRUE(lines.count("final_while_live")) << run.out;
    EXPECT_NE(lines.at("final_while_live").detail.find(", 64 spp"), std::string::npos)
        << lines.at("final_while_live").detail;
    EXPECT_TRUE(
        std::regex_search(run.out, std::regex(R"(\[quorin\] ipc-interactive: \d+ failure\(s\); server exit code 0;)")))
        << run.out;

    if (HasFailure()) std::printf("---- server log\n%s", quorin::testing::readFile(base + "_server.log").c_str());

    // Each delta sent is kept as a stream the reader takes; those that carry every record they
    // refer to (an environment, a light, a moved instance of a kept mesh) are whole scenes too.
    size_t dumps = 0, wholeScenes = 0;
    for (const auto& entry : fs::directory_iterator(folder / "out")) {
        const std::string name = entry.path().filename().string();
        if (!std::regex_match(name, std::regex("textured_delta_[0-9]{3,}\\.qsn"))) continue;
        ++dumps;
        const FileBytes bytes = readFileBytes(entry.path().string());
        Scene delta;
        EXPECT_NO_THROW(parseScene(delta, bytes.data(), bytes.size(), name)) << name;
        const ProgramRun check = runQuorinCliProgram({"qsn-check", entry.path().string()});
        if (check.exitCode == 0) ++wholeScenes;
        else EXPECT_TRUE(std::regex_search(check.err, std::regex("scene validation failed"))) << name << check.err;
    }
    EXPECT_GT(dumps, 10u);
    EXPECT_GT(wholeScenes, 0u);
}

TEST_F(IpcInteractiveTest, AnOldServerIsRefusedWithTheActiveShadeText) {
    const ProgramRun run = runQuorinCliProgram(
        {"ipc-interactive", scenePath, "--out", folder / "out/old", "--res", "16x16", "--fault", "old_minor"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(run.out + run.err, std::regex("interactive RNDR: .*ActiveShade")))
        << run.out << run.err;
}

}  // namespace
}  // namespace quorin
