// quorincli ipc-interactive end to end with the real quorin_server on the software RTX stand-in:
// a small make-tests scene at a tiny size, the wrong-minor fault, and the delta dumps.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
        // The first material already has the coat and transmission lobes, so the new-lobe check
        // needs no new pipeline: on lavapipe a pipeline compiles inside the device's only queue
        // for half a minute or more, stalling the job's passes (no RTX driver does that).
        Scene scene = loadSceneFile(folder / "scenes/m2_textured.qsn");
        scene.materials[0].coat_weight = 0.6f;
        scene.materials[0].transmission_weight = 0.5f;
        scenePath = folder / "scenes/lobes.qsn";
        writeSceneFile(scenePath, scene);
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

TEST_F(IpcInteractiveTest, EveryCheckRunsAndTheDeltaDumpsAreScenes) {
    const std::string base = folder / "out/lobes";
    const ProgramRun run = runQuorinCliProgram({"ipc-interactive", scenePath, "--out", base, "--res", "16x16", "--spp",
                                                "64", "--edits", "3", "--nav-seconds", "1", "--dump-deltas", "1"});
    std::printf("%s", run.out.c_str());  // the figures, for whoever reads the test log
    // The checks up to the final render of the live scene print their lines (the latency targets
    // are wall-clock figures, judged under the README's conditions, not by this test), and those
    // that measure no time pass.
    for (const char* check : {"first_frame", "new_lobe_no_block", "navigation_fps", "latency_camera",
                              "latency_material", "latency_deform", "latency_topology", "latency_create_delete",
                              "delta_base_mismatch", "full_reload_in_job", "final_while_live"})
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("M5A (PASS|FAIL) ") + check + " ")))
            << check << "\n" << run.err;
    for (const char* check : {"first_frame", "delta_base_mismatch", "full_reload_in_job", "final_while_live"})
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("M5A PASS ") + check + " "))) << check;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("M5A latency new_lobe: n=1 ")));

    if (HasFailure()) std::printf("---- server log\n%s", quorin::testing::readFile(base + "_server.log").c_str());

    // Each delta sent is kept as a stream the reader takes; those that carry every record they
    // refer to (an environment, a light, a moved instance of a kept mesh) are whole scenes too.
    size_t dumps = 0, wholeScenes = 0;
    for (const auto& entry : fs::directory_iterator(folder / "out")) {
        const std::string name = entry.path().filename().string();
        if (!std::regex_match(name, std::regex("lobes_delta_[0-9]{3,}\\.qsn"))) continue;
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
    EXPECT_TRUE(std::regex_search(run.out + run.err, std::regex("interactive RNDR: .*ActiveShade"))) << run.out << run.err;
}

}  // namespace
}  // namespace quorin
