// rr never renders: after its options and its output folder it ends with the DLSS message.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "common/testing/run_program.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test processes that run at the same time apart. SetUp
// also deletes what an earlier run with the same id left, so the folder does not exist when a test
// starts.
class RrCommand : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = fs::temp_directory_path() / ("quorin_rr_" + std::to_string(::getpid()));
        fs::remove_all(out_);
    }
    void TearDown() override { fs::remove_all(out_); }
    fs::path out_;
};

TEST_F(RrCommand, AlwaysFailsWithTheDlssMessageAfterPreparingItsFolder) {
    const ProgramRun run = runQuorinCliProgram({"rr", "--out", out_.string(), "--in", "64x32", "--outres", "128x64",
                                                "--frames", "2", "--ref-spp", "8", "--ngx-verbose"});
    EXPECT_EQ(run.exitCode, 1);
    // The whole error output is compared, so an additional warning would fail the test too.
    EXPECT_EQ(run.err,
              "[quorin] ERROR: DLSS Ray Reconstruction is not in this build (built without NGX / "
              "libnvidia-ngx-dlssd.so: QUORIN_WITH_DLSS=OFF)\n");
    // SetUp removed the folder, so finding it here shows that the command created it before it
    // failed.
    EXPECT_TRUE(fs::is_directory(out_));
}

// Each case has one bad argument and a usable --out. Getting the argument's own message, not the
// DLSS one, shows that options are checked first.
TEST_F(RrCommand, BadOptionsFailFirst) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"rr", "extra"}, "unexpected argument: extra"},
        {{"rr", "--in", "0x5"}, "--res 0x5: resolution 0x5 is out of range (each side must be 1..32768)"},
        {{"rr", "--outres", "1920"}, "bad size '1920', expected WxH"},
        {{"rr", "--frames", "x"}, "invalid stoul argument"},
    };
    for (const auto& [words, message] : cases) {
        std::vector<std::string> all = words;
        all.insert(all.end(), {"--out", out_.string()});
        const ProgramRun run = runQuorinCliProgram(all);
        // words[1] labels a failing case; each list therefore needs at least two words.
        EXPECT_EQ(run.exitCode, 1) << words[1];
        EXPECT_EQ(run.err, "[quorin] ERROR: " + message + "\n") << words[1];
    }
}

}  // namespace
}  // namespace quorin
