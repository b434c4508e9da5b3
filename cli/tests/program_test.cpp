#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/tests/run_program.h"
#include "cli/dispatch.h"
#include "cli/settings.h"
#include "cli/usage.h"

namespace quorin {
namespace {

TEST(Program, VersionRequest) {
    for (const char* command : {"--version", "version"}) {
        const ProgramRun run = runQuorinCliProgram({command});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_EQ(run.out, "quorincli 0.6.2\n") << command;
        EXPECT_EQ(run.err, "") << command;
    }
    // The arguments are read before the version is answered.
    const ProgramRun bad = runQuorinCliProgram({"--version", "--spp"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "[quorin] ERROR: --spp needs a value\n");
}

TEST(Program, UsageText) {
    const std::string usage = usageText();
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 25);
    EXPECT_EQ(usage.rfind("quorincli (Quorin Render, M1 CLI path tracer)\n", 0), 0u);
    EXPECT_NE(usage.find(std::string("(M0 default ") + m0OutputDir + ", M1 default " + m1OutputDir + ";"),
              std::string::npos);

    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 0}, {{"help"}, 0}, {{"--help"}, 0}, {{""}, 0},
        {{"Render"}, 1}, {{"bogus", "a.qsn"}, 1}, {{"--spp"}, 1}, {{"render "}, 1},
    };
    for (const auto& [words, code] : cases) {
        const ProgramRun run = runQuorinCliProgram(words);
        EXPECT_EQ(run.exitCode, code) << ::testing::PrintToString(words);
        EXPECT_EQ(run.out, usage) << ::testing::PrintToString(words);
        EXPECT_EQ(run.err, "") << ::testing::PrintToString(words);
    }
}

TEST(Program, AllFourteenCommandsAreDispatchedByExactName) {
    const char* const names[] = {"render",     "diff",      "make-tests", "qsn-check", "lut-check",
                                 "qsn-roundtrip", "ipc-render", "ipc-interactive", "image-info", "bsdf-test",
                                 "m0-render",  "oidn",      "rr",         "info"};
    for (const char* name : names) {
        const CommandEntry* entry = findCommand(name);
        ASSERT_NE(entry, nullptr) << name;
        if (entry->function) continue;
        // A command not built yet is refused with the error line, never with the usage text.
        const ProgramRun run = runQuorinCliProgram({name, "a.qsn", "--spp", "4"});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, std::string("[quorin] ERROR: command '") + name + "' is not available in this build yet\n");
    }
    for (const char* near : {"Render", "INFO", "info ", "", "--version", "help", "make_tests"})
        EXPECT_EQ(findCommand(near), nullptr) << near;
}

TEST(Program, ArgumentErrorsGiveTheErrorLine) {
    const ProgramRun run = runQuorinCliProgram({"render", "a.qsn", "--spp", "--exr"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "[quorin] ERROR: --spp needs a value\n");
}

}  // namespace
}  // namespace quorin
