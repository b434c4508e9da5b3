/*
 * Drives the two scene-file commands that need no GPU, qsn-check and qsn-roundtrip, through the
 * whole program. The fixture's write() serializes a scene built in memory into a scratch folder,
 * and the test hands the resulting path to the command. The outcome shows in the exit code (0 for
 * success, 1 for an error, 2 for a round trip whose checks failed), in the report on standard
 * output and in the error line on standard error. Some scenes are broken on purpose, by a wrong
 * mesh id or vertex index, to reach the validation errors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/scene/qsn_writer.h"
#include "common/scene/tests/qsn_test_scenes.h"
#include "common/testing/run_program.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

class QsnCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests apart even when they run in parallel
        // processes.
        dir_ = fs::temp_directory_path() / ("qsn_commands_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the scene, optionally with another minor version in its header.
    std::string write(const std::string& name, const Scene& scene, int minor = 7) {
        std::vector<uint8_t> bytes = serializeScene(scene, kWholeScene);
        // Byte 6 is the minor version. Only this byte changes and the chunks stay as the current
        // writer made them, so a minor of 4 gives a file that claims v0.4 but still carries the
        // AOV list of its scene.
        bytes[6] = uint8_t(minor);
        writeFileBytes(path(name), bytes.data(), bytes.size());
        return path(name);
    }
    fs::path dir_;
};

// The triangle scene with 640x480 settings and a few records of each counted kind.
Scene checkedScene() {
    Scene s = testing::triangleScene();
    s.hasSettings = true;
    s.materials.resize(2);
    s.materials[0].id = 1;
    s.materials[1].id = 2;
    s.lights.resize(1);
    s.lights[0].id = 3;
    return s;
}

TEST_F(QsnCommands, CheckGoodFile) {
    const std::string file = write("good.qsn", checkedScene());
    ProgramRun run = runQuorinCliProgram({"qsn-check", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The peak working set differs from run to run, so the line is matched by a pattern; the
    // versions and counts in it are fixed.
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("\\[quorin\\] qsn-check " + file +
                            ": OK, qsn v0\\.7, 8 chunks \\(0 skipped\\), 1 meshes, 1 instances, 2 materials, 1 lights, "
                            "640x480; peak working set [0-9]+\\.[0-9] MiB\n")))
        << run.out;

    // --res takes the place of the 640x480 from the scene's settings in the report.
    run = runQuorinCliProgram({"qsn-check", file, "--res", "1920x1080"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find(", 1920x1080; peak"), std::string::npos) << run.out;
}

TEST_F(QsnCommands, CheckFailures) {
    const std::string good = write("good.qsn", checkedScene());
    Scene invalid = checkedScene();
    invalid.instances[0].meshId = 5;
    const std::string bad = write("bad.qsn", invalid);
    // Once a single scene file is named, a failure prints a FAILED line as well as the error;
    // wrong usage, such as a second file, prints the error only. "0x5" is read as width 0 and
    // height 5, not as a hexadecimal number, and 0 is below the smallest side of 1.
    const struct {
        std::vector<std::string> words;
        std::string file;  // "" when no FAILED line is expected
        std::string error;
    } cases[] = {
        {{"qsn-check", good, "--res", "0x5"},
         good,
         "--res 0x5: resolution 0x5 is out of range (each side must be 1..32768)"},
        {{"qsn-check", bad}, bad, "scene validation failed:\n  instance 1 '': mesh 5 not found"},
        {{"qsn-check", path("none.qsn")}, path("none.qsn"), "cannot open scene file " + path("none.qsn")},
        {{"qsn-check", dir_.string()},
         dir_.string(),
         "cannot open scene file " + dir_.string() + ": not a regular file (a folder)"},
        {{"qsn-check"}, "", "usage: quorincli qsn-check <scene.qsn> [--res WxH]"},
        {{"qsn-check", good, good}, "", "usage: quorincli qsn-check <scene.qsn> [--res WxH]"},
    };
    for (const auto& c : cases) {
        ProgramRun run = runQuorinCliProgram(c.words);
        EXPECT_EQ(run.exitCode, 1) << c.error;
        EXPECT_EQ(run.err, "[quorin] ERROR: " + c.error + "\n");
        if (c.file.empty()) EXPECT_EQ(run.out, "");
        else
            EXPECT_TRUE(std::regex_match(run.out, std::regex("\\[quorin\\] qsn-check " + c.file +
                                                             ": FAILED; peak working set [0-9.]+ MiB\n")))
                << run.out;
    }
}

TEST_F(QsnCommands, RoundtripPasses) {
    const std::string file = write("rich.qsn", testing::richScene());
    // Not created here: the command has to make this folder, which the check for the written file
    // at the end confirms.
    const std::string out = path("out");
    ProgramRun run = runQuorinCliProgram({"qsn-roundtrip", file, "--out", out});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string written = out + "/rich_reserved_v05.qsn";
    // The byte count comes from serializing the same scene here, so it follows the format.
    // Versions and record counts are literal and need an edit when the format or the scene
    // changes.
    const std::string expected =
        "[quorin] qsn-roundtrip " + file +
        ": qsn v0.7 (this build writes v0.7), 2 meshes, 2 instances, "
        "2 materials, 2 lights\n"
        "[quorin]   ok  : reserved fields read as 0 / empty (user id, random seed, light group, "
        "round_edges_radius, AOV list)\n"
        "[quorin]   ok  : v0.7 re-serialization is byte-identical after a read (" +
        std::to_string(serializeScene(testing::richScene(), kWholeScene).size()) +
        " bytes)\n"
        "[quorin]   ok  : non-default reserved fields round-trip (2 instance user ids + seeds, 2 light "
        "groups, 2 round_edges_radius, 5 AOVs): " +
        written +
        "\n"
        "[quorin]   ok  : scene stream + job stream (IPC split, concatenated as a capture) = the same scene\n"
        "[quorin] qsn-roundtrip: PASS\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_regular_file(written));
}

TEST_F(QsnCommands, RoundtripReservedFieldsOfOldFiles) {
    Scene withAovs = testing::triangleScene();
    withAovs.settings.aovs = {{0, "beauty", 0, 0}};
    // Reserved fields must read as empty from a v0.4 file, but this one holds an AOV, so that
    // check fails. The command still runs to its verdict, hence exit code 2 and not 1.
    const std::string old = write("old.qsn", withAovs, 4);
    ProgramRun run = runQuorinCliProgram({"qsn-roundtrip", old, "--out", path("out")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.out.find("[quorin]   FAIL: reserved fields read as 0 / empty"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[quorin] qsn-roundtrip: FAIL\n"), std::string::npos);

    // The same scene passes as v0.7, where a filled AOV list is allowed.
    const std::string current = write("current.qsn", withAovs, 7);
    run = runQuorinCliProgram({"qsn-roundtrip", current, "--out", path("out")});
    EXPECT_EQ(run.exitCode, 0) << run.out;

    // No instances, lights or materials: check C still compares the AOV list.
    const std::string empty = write("empty.qsn", Scene{}, 4);
    run = runQuorinCliProgram({"qsn-roundtrip", empty, "--out", path("out")});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The scene has no AOVs of its own, so the 5 are put in by the command for this check.
    EXPECT_NE(run.out.find("(0 instance user ids + seeds, 0 light groups, 0 round_edges_radius, 5 AOVs)"),
              std::string::npos)
        << run.out;
}

TEST_F(QsnCommands, RoundtripErrorsEndWithoutVerdict) {
    Scene invalid = testing::triangleScene();
    // The triangle has 3 vertices: indices 0 to 2 are valid, 9 is not.
    invalid.meshes[0].indices = {0, 1, 9};
    const std::string bad = write("bad.qsn", invalid);
    ProgramRun run = runQuorinCliProgram({"qsn-roundtrip", bad, "--out", path("out")});
    EXPECT_EQ(run.exitCode, 1);
    // Validation fails before the first check is reported, so not even a FAIL line is printed.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "[quorin] ERROR: scene validation failed:\n  mesh 1 'tri': index 9 out of range (3 vertices)\n");

    run = runQuorinCliProgram({"qsn-roundtrip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "[quorin] ERROR: usage: quorincli qsn-roundtrip <scene.qsn> [--out DIR]\n");
}

}  // namespace
}  // namespace quorin
