/*
 * Runs the command-line program with given words and compares its exit code, standard output and
 * standard error with exact texts. The tests pin down how a call is decided: arguments are parsed
 * before a version request is answered, and a command name must match its table entry exactly.
 * Errors go to standard error as one "[quorin] ERROR:" line, while the usage text goes to standard
 * output even for an unknown command.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/settings.h"
#include "cli/usage.h"
#include "common/testing/run_program.h"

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
    // Every line exactly; only the platform's names (program files, paths, decoder, output-folder
    // rule) differ from the Windows wording.
    const std::string lines[] = {
        "quorincli (Quorin Render, M1 CLI path tracer)",
        "  quorincli render <scene.qsn> [--spp N] [--out <file>] [--gpu auto|<index>|<uuid>] [--max-depth D] "
        "[--rr-depth D]",
        "                   [--res WxH] [--clamp X] [--seed S] [--stats-disk F] [--log-passes] [--lod cones|mip0|blur]",
        "                   [--env-sampling importance|uniform|cosine]  (dome NEE; uniform / cosine are test "
        "baselines)",
        "                   [--exr]  (writes <file>.pfm + .png; --exr also <file>.exr in the rendering space, tagged "
        "with",
        "                   its chromaticities and name)",
        "  quorincli diff <test.pfm> <reference.pfm> [--out DIR] [--name NAME] [--flip <flip>] [--max-flip X]",
        "  quorincli make-tests <dir> [--set m1|m2|m2b|tex|mip|mem] [--width W (mip: image width, mem: texture side)]",
        "  quorincli qsn-check <scene.qsn> [--res WxH]   (parse + validate only, no GPU)",
        "  quorincli qsn-roundtrip <scene.qsn> [--out DIR]   (M4a: re-write in the current version, reserved fields, "
        "scene / job split; no GPU)",
        "  quorincli ipc-render <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <file>] [--repeat N] [--spp N]",
        "                   [--progressive-ms MS] [--abort-after-ms MS] [--kill-after-ms MS]   (M4a: through "
        "quorin_server)",
        "                   [--start-timeout-ms MS] [--load-stall-ms MS] [--render-stall-ms MS] [--hang-timeout-ms MS] "
        "[--idle-ms MS]",
        "                   [--fault <kind>]   (M4b test aid: fault injection in render 1, see docs/IPC_PROTOCOL.md)",
        "  quorincli ipc-interactive <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <base>] [--res WxH] "
        "[--spp N]",
        "                   [--instances N] [--edits N] [--nav-seconds S] [--verbose]   (M5a: interactive job + "
        "scripted edits,",
        "                   latency per edit kind, delta correctness, final while live, LOAD cancel; lines 'M5A "
        "PASS|FAIL ...')",
        "  quorincli image-info <file> [...]   (decode with the texture decoders: PLATFORM, .hdr, .exr (tinyexr), "
        ".pfm, .ppm)",
        "  quorincli bsdf-test [--gpu ...] [--samples N] [--cos-cells N] [--rough-rows N] [--modes 1,2,...]",
        "  M0: quorincli info --gpus",
        "      quorincli m0-render [--gpu ...] [--mode preview|pt] [--width W] [--height H] [--spp N] [--frames N] "
        "[--name NAME]",
        "      quorincli oidn   [--gpu ...] [--width W] [--height H] [--spp N] [--ref-spp N] [--sync fence|semaphore]",
        "      quorincli rr     [--gpu ...] [--in WxH] [--outres WxH] [--frames N] [--ref-spp N] [--ngx-verbose]",
        std::string("  common: [--out DIR] (M0 default ") + m0OutputDir + ", M1 default " + m1OutputDir +
            "; / and system folders refused after full-path resolution) [--validation]",
        "  --gpu <index> is the Vulkan enumeration index shown by 'info --gpus' (not the nvidia-smi index).",
    };
    // The line about common options takes its default folders from the settings constants, so a
    // changed folder needs no edit here; the other wording must match to the character. A newline
    // follows each line, the last one too.
    std::string expected;
    for (const std::string& line : lines) expected += line + "\n";
    EXPECT_EQ(usage, expected);

    // No word, an empty word and help ask for the usage text and exit with 0; an unknown command
    // prints the same text but exits with 1. "--spp" as the first word counts as an unknown
    // command, so it does not get the "needs a value" error that it gets after "--version". Names
    // are neither trimmed nor case-folded: "render " and "Render" are unknown.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 0},         {{"help"}, 0},           {{"--help"}, 0}, {{""}, 0},
        {{"Render"}, 1}, {{"bogus", "a.qsn"}, 1}, {{"--spp"}, 1},  {{"render "}, 1},
    };
    for (const auto& [words, code] : cases) {
        const ProgramRun run = runQuorinCliProgram(words);
        EXPECT_EQ(run.exitCode, code) << ::testing::PrintToString(words);
        EXPECT_EQ(run.out, usage) << ::testing::PrintToString(words);
        EXPECT_EQ(run.err, "") << ::testing::PrintToString(words);
    }
}

// A new command needs its name added to this list to be covered.
TEST(Program, AllFourteenCommandsAreDispatchedByExactName) {
    const char* const names[] = {"render",     "diff",          "make-tests", "qsn-check",
                                 "lut-check",  "qsn-roundtrip", "ipc-render", "ipc-interactive",
                                 "image-info", "bsdf-test",     "m0-render",  "oidn",
                                 "rr",         "info"};
    for (const char* name : names) {
        const CommandEntry* entry = findCommand(name);
        // Ends the test on a missing entry, since the next line reads through the pointer.
        ASSERT_NE(entry, nullptr) << name;
        // Commands that have a function are not run here. A null function marks a name that is
        // known but has nothing to call yet.
        if (entry->function) continue;
        // A command not built yet is refused with the error line, never with the usage text.
        const ProgramRun run = runQuorinCliProgram({name, "a.qsn", "--spp", "4"});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, std::string("[quorin] ERROR: command '") + name + "' is not available in this build yet\n");
    }
    // Near misses: wrong case, a trailing space, an underscore for the hyphen. "--version" and
    // "help" are answered by the program without being table entries, so the lookup gives null for
    // them.
    for (const char* near : {"Render", "INFO", "info ", "", "--version", "help", "make_tests"})
        EXPECT_EQ(findCommand(near), nullptr) << near;
}

TEST(Program, ArgumentErrorsGiveTheErrorLine) {
    // --exr follows --spp directly. A word that is itself an option is not taken as the value, so
    // --spp is reported as having none instead of "--exr" being read as a number.
    const ProgramRun run = runQuorinCliProgram({"render", "a.qsn", "--spp", "--exr"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "[quorin] ERROR: --spp needs a value\n");
}

}  // namespace
}  // namespace quorin
