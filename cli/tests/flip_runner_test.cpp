#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/flip_runner.h"
#include "common/error.h"
#include "common/testing/scoped_env.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// An unset variable becomes an empty path, because building a std::string from a null pointer is
// undefined. The tests that need the program then fail with a message.
std::string fakeFlip() {
    const char* path = std::getenv("QUORIN_FAKE_FLIP");
    return path ? path : "";
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FlipRunner : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time apart. Ids are reused, so a
    // folder left by an earlier run is removed first.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorin_flip_runner_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FlipRunner, PassesArgumentsAsTheyAreWithoutAShellAndStdinFromDevNull) {
    const fs::path argsFile = dir_ / "args.txt";
    const fs::path marker = dir_ / "shell_ran";
    ScopedEnv record("FAKE_FLIP_ARGS", argsFile.string());
    // Each word holds something a shell would split, expand or unquote. The marker file would
    // appear if the command substitution ran, and the empty last word must still arrive as an
    // argument, seen as a blank line in the record.
    const std::vector<std::string> argv = {fakeFlip(), "-r",  "a b.exr", "$(touch " + marker.string() + ")",
                                           "\"q\"",    "x;y", "*",       ""};
    // Starts at a value the program does not return, so the check for 0 proves that the call set
    // it.
    unsigned long code = 99;
    runFlipTool(argv, code, 10000);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(readText(argsFile), "-r\na b.exr\n$(touch " + marker.string() + ")\n\"q\"\nx;y\n*\n\nstdin: eof\n");
    EXPECT_FALSE(fs::exists(marker));
}

// A non-zero exit code is handed back and is not an exception; judging it is left to the caller.
// Standard output and standard error end up in the same string.
TEST_F(FlipRunner, CollectsBothOutputsAndTheExitCode) {
    ScopedEnv mean("FAKE_FLIP_MEAN", "0.125");
    ScopedEnv exit("FAKE_FLIP_EXIT", "3");
    unsigned long code = 0;
    const std::string output = runFlipTool({fakeFlip()}, code, 10000);
    EXPECT_EQ(code, 3u);
    EXPECT_NE(output.find("     Mean: 0.125\n"), std::string::npos) << output;
    EXPECT_NE(output.find("fake FLIP diagnostics\n"), std::string::npos) << output;
}

TEST_F(FlipRunner, StopsAProgramThatRunsPastTheTimeLimit) {
    // The child would sleep for 20 s against a limit of 300 ms. The 5 s bound at the end shows
    // that the call did not wait for the child to finish by itself.
    ScopedEnv sleep("FAKE_FLIP_SLEEP_MS", "20000");
    unsigned long code = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        runFlipTool({fakeFlip()}, code, 300);
        FAIL() << "no time-limit error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the FLIP tool " + fakeFlip() + " did not finish within 0.3 s and was stopped");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FlipRunner, AMissingProgramIsAnErrorAndPathIsNotSearched) {
    unsigned long code = 0;
    // Error 2 is ENOENT. The bare name "true" is a program usually found through PATH, so starting
    // it would reveal a search.
    for (const std::string& program : {(dir_ / "no_flip").string(), std::string("true")}) {
        try {
            runFlipTool({program}, code, 10000);
            FAIL() << program << " was started";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "cannot start the FLIP tool (error 2)") << program;
        }
    }
}

// -1 stands for no usable mean and cannot collide with a result, as negative numbers are refused.
// The first "Mean:" decides, so the second text gives 0.001 and not 0.7. The label is
// case-sensitive, and 1e999 is refused because it overflows a double.
TEST(ParseFlipMean, AcceptsOnlyFiniteNonNegativeNumbers) {
    const std::pair<const char*, double> cases[] = {{"Mean: 0.05\n", 0.05},
                                                    {"x\n     Mean:   1e-3\nMean: 0.7", 0.001},
                                                    {"Mean:0", 0.0},
                                                    {"Mean: abc", -1},
                                                    {"Mean: -0.1", -1},
                                                    {"Mean: nan", -1},
                                                    {"Mean: inf", -1},
                                                    {"Mean:", -1},
                                                    {"mean: 0.1", -1},
                                                    {"", -1},
                                                    {"Mea", -1},
                                                    {"Mean: 1e999", -1}};
    for (const auto& [text, mean] : cases) EXPECT_EQ(parseFlipMean(text), mean) << text;
}

}  // namespace
}  // namespace quorin
