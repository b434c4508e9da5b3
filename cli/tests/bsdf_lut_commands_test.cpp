// bsdf-test and lut-check run as programs on the software RTX stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/scene/qsn_writer.h"
#include "common/test_scenes/building_blocks.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "render/pt/ggx_lut.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(BsdfTestCommand, SmallTablesAgreeAndPass) {
    const ProgramRun run = runQuorinCliProgram(
        {"bsdf-test", "--samples", "65536", "--cos-cells", "8", "--rough-rows", "1", "--modes", "1,2,6,2"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(countOf(run.out,
                      "[quorin] BSDF test: GGX conductor (F0 = 1, multi-scatter compensated), 8 "
                      "cos(theta_o) cells x 2 roughness rows, 65536 samples per cell (GPU "),
              2u);
    EXPECT_EQ(countOf(run.out, "  rough |  E(mu=0.94)  E(mu=0.51)  E(mu=0.10) |"), 4u);
    EXPECT_EQ(countOf(run.out, "(not checked)\n"), 4u);
    EXPECT_EQ(countOf(run.out, "  ok\n"), 4u);
    EXPECT_NE(run.out.find("[quorin] BSDF sampling vs evaluation consistency (roughness >= 0.20, tolerance 0.005; "
                           "* relative where E > 1): PASS"),
              std::string::npos);
}

TEST(BsdfTestCommand, AFailingRowFailsTheRunAfterAllModes) {
    // Too few samples for a uniform estimate of a rough-0.2 conductor lobe.
    const ProgramRun run = runQuorinCliProgram(
        {"bsdf-test", "--samples", "64", "--cos-cells", "8", "--rough-rows", "6", "--modes", "2,1"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.out.find("  FAIL\n"), std::string::npos);
    EXPECT_NE(run.out.find("BSDF test: Lambert (albedo 1)"), std::string::npos);  // the later mode still ran
    EXPECT_NE(run.out.find("): FAIL"), std::string::npos);
}

TEST(BsdfTestCommand, RefusedArguments) {
    ProgramRun run = runQuorinCliProgram({"bsdf-test", "--modes", "0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("[quorin] ERROR: --modes: values 1..8"), std::string::npos) << run.err;
    run = runQuorinCliProgram({"bsdf-test", "extra"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("[quorin] ERROR: unexpected argument: extra"), std::string::npos) << run.err;
    run = runQuorinCliProgram({"bsdf-test", "--samples", "x"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("invalid stoul argument"), std::string::npos) << run.err;
}

class LutCheckCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorin_lut_check_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        scene_ = (dir_ / "furnace.qsn").string();
        writeSceneFile(scene_, makeFurnaceLambert());
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string scene_;
};

TEST_F(LutCheckCommand, BuiltinTablesMatchTheGpuBuildAndTheWrittenFileHoldsThem) {
    const std::string out = (dir_ / "ggx_lut_data.inc").string();
    const ProgramRun run = runQuorinCliProgram({"lut-check", scene_, "--write", out});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("[quorin] wrote " + out + " (50176 floats)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[quorin] lut-check: embedded vs GPU build: max |diff| "), std::string::npos);
    EXPECT_NE(run.out.find("; limit 0.0001: OK"), std::string::npos) << run.out;

    const std::vector<float> written = parseLutSource(readAll(out), out);
    ASSERT_EQ(written.size(), kGgxLutFloats);
    const LutComparison c = compareLuts(builtinGgxLut(), written);
    EXPECT_LE(c.maxDiff, 1e-4);
    EXPECT_EQ(c.nonFinite, 0u);
}

TEST_F(LutCheckCommand, UsageAndRefusedOutputs) {
    const std::string usage =
        "[quorin] ERROR: usage: quorincli lut-check <scene.qsn> [--gpu ...] [--write <ggx_lut_data>] [--max-diff X]";
    ProgramRun run = runQuorinCliProgram({"lut-check"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(usage), std::string::npos) << run.err;
    run = runQuorinCliProgram({"lut-check", scene_, scene_});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(usage), std::string::npos) << run.err;

    // The written file is an output like any other: never in a system folder.
    run = runQuorinCliProgram({"lut-check", scene_, "--write", "/usr/ggx_lut_data.inc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("[quorin] ERROR: --write /usr/ggx_lut_data.inc resolves to"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("GGX energy LUTs built"), std::string::npos);  // refused before any GPU work

    run = runQuorinCliProgram({"lut-check", scene_, "--write", (dir_ / "none" / "x.inc").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("[quorin] ERROR: cannot write " + (dir_ / "none" / "x.inc").string() +
                           ": No such file or directory"),
              std::string::npos)
        << run.err;

    // Every option is checked before the GPU works or anything is written.
    const std::string out = (dir_ / "lut.inc").string();
    run = runQuorinCliProgram({"lut-check", scene_, "--write", out, "--max-diff", "abc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "[quorin] ERROR: invalid stod argument\n");
    EXPECT_EQ(run.out.find("selected GPU"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(LutCheckCommand, ZeroLimitIsBitExactOnTheSameDevice) {
    // The tables are running means over passes, so their last bits follow the pass plan, which
    // the pass budget shortens on a slow or busy machine. With the stand-in's clock stretched so
    // far that no pass reaches its budget, the plan is the same on every machine (as it is on the
    // one that generated the built-in tables, see docs/ARCHITECTURE.md).
    const ScopedEnv unhurried("QUORIN_SOFTWARE_RTX_TIME_SCALE", "1000000");
    const ProgramRun run = runQuorinCliProgram({"lut-check", scene_, "--max-diff", "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("max |diff| 0 (index 0: "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace quorin
