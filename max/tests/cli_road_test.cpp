// The command-line road of final frames: argument quoting and splitting, the PFM reader, the
// child-process runner, the quorincli locator, the output-line handling, and whole frames with a
// stand-in for quorincli (cli_fixture).
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "ipc/client_texts.h"
#include "max/core/output_folder.h"
#include "max/core/paths.h"
#include "max/render/cli_arguments.h"
#include "max/render/cli_child.h"
#include "max/render/cli_pfm.h"
#include "max/render/offline_session.h"
#include "max/report/report_files.h"
#include "max/server/server_locator.h"
#include "max/tests/translation_fixture.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;

std::wstring fixture() { return toWide(std::getenv("QUORIN_CLI_FIXTURE")); }

std::string readText(const std::wstring& path) {
    std::ifstream in(toUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Signal 0 delivers nothing and only asks whether the process exists. ESRCH is the one error that
// means it does not; EPERM would mean it exists under another user. A zombie still exists, so a
// true result for a child of ours also shows that it has been reaped.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// ---- Quoting and splitting

TEST(CliArguments, QuotingFollowsTheCommandLineRules) {
    // Quotes are put around an argument only if it is empty or holds a blank, a tab or a quote.
    // Inside them a backslash at the very end has to be doubled, since a single one would escape
    // the closing quote and join the next argument to this one.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"plain", L"plain"},
        {L"C:\\no\\spaces\\", L"C:\\no\\spaces\\"},  // backslashes alone need nothing
        {L"", L"\"\""},
        {L"with space", L"\"with space\""},
        {L"tab\there", L"\"tab\there\""},
        {L"ends in a backslash\\", L"\"ends in a backslash\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},  // two backslashes before a quote: five and the quote
        {L"a\\b c", L"\"a\\b c\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(ipc::quoteCommandLineArg(argument), quoted) << toUtf8(argument);
}

TEST(CliArguments, SplittingIsTheInverseOfQuoting) {
    // A run of blanks or tabs only separates, so a line of blanks gives no argument, while a pair
    // of quotes gives an empty one. The line with the semicolon shows that no shell is involved:
    // its signs come out as ordinary text, split at the blanks alone.
    const std::vector<std::pair<std::wstring, std::vector<std::wstring>>> cases = {
        {L"", {}},
        {L"   ", {}},
        {L"--spp 4", {L"--spp", L"4"}},
        {L"  --a\t--b  ", {L"--a", L"--b"}},
        {L"\"two words\" x", {L"two words", L"x"}},
        {L"\"\" x", {L"", L"x"}},
        {L"a\\\\b", {L"a\\\\b"}},                  // backslashes not before a quote are literal
        {L"\"a\\\\\" b", {L"a\\", L"b"}},          // 2n before a quote: n, and the quote closes
        {L"a\\\"b", {L"a\"b"}},                    // 2n + 1: n and a literal quote
        {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},  // "" inside quotes
        {L"x\"y z\"w", {L"xy zw"}},                // quotes in the middle of an argument
        {L"; rm -rf / $(id) `id` | cat", {L";", L"rm", L"-rf", L"/", L"$(id)", L"`id`", L"|", L"cat"}},
    };
    for (const auto& [line, arguments] : cases) EXPECT_EQ(splitCommandLine(line), arguments) << toUtf8(line);

    // The round trip joins arguments that are awkward in different ways. The empty one survives
    // only because quoting turns it into a pair of quotes, and the blank after the last argument
    // must not add an eighth.
    const std::vector<std::wstring> originals = {L"", L"a b", L"end\\", L"q\"uo\"te", L"\\\\\"", L"tab\t", L"x"};
    std::wstring line;
    for (const std::wstring& original : originals) line += ipc::quoteCommandLineArg(original) + L" ";
    EXPECT_EQ(splitCommandLine(line), originals);
}

// ---- The PFM reader

class CliPfm : public ::testing::Test {
protected:
    // A PFM with `header` and `floats` values of data.
    std::wstring write(const std::string& header, size_t floats) {
        std::string bytes = header;
        for (size_t i = 0; i < floats; ++i) {
            // Each value is its own position in the file, so a value read back tells where the
            // reader took it from. The bytes are in the machine's order, which agrees with the
            // -1.0 of the headers on a little-endian machine only.
            const float v = float(i);
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        // The counter gives every image of a test its own file name, so an image written later
        // does not replace an earlier one.
        return toWide(folder.write("image" + std::to_string(++count) + ".pfm", bytes));
    }
    quorin::testing::TempFolder folder;
    int count = 0;
};

TEST_F(CliPfm, RowsComeBottomFirst) {
    // Line feeds, CR LF pairs and single blanks all have to end the header at the right byte. The
    // floats follow at once, so a reader that stopped one byte off would return other values than
    // those checked below.
    for (const char* header : {"PF\n2 3\n-1.0\n", "PF\r\n2 3\r\n-1.0\r\n", "PF 2 3 -1 "}) {
        RgbImage image;
        std::wstring error;
        ASSERT_TRUE(readCliPfm(write(header, 2 * 3 * 3), 2, 3, image, error)) << toUtf8(error);
        ASSERT_EQ(image.width, 2u);
        ASSERT_EQ(image.height, 3u);
        // The 18 floats make three rows of six. The file's first row, 0 to 5, belongs to y = 2,
        // and its last, 12 to 17, to y = 0, where pixel 1 holds 15, 16 and 17.
        EXPECT_EQ(image.pixel(0, 2)[0], 0.0f) << header;  // the file's first row is the bottom one
        EXPECT_EQ(image.pixel(1, 0)[2], 17.0f) << header;
    }
}

TEST_F(CliPfm, RefusesWhatIsNotTheExpectedImage) {
    // The header says what the file claims to be, width and height what the caller asks for. The
    // number of floats is free where the header alone is already refused.
    struct Case {
        std::string header;
        size_t floats;
        int width, height;
        std::string error;  // the start of the message
    };
    // A side of 32769 is refused with the header, while 32768 gets as far as the size check. There
    // the product is 12884901888 bytes, exactly three times 2^32, so in 32 bits it would come to 0
    // and the 48 bytes present would seem enough.
    const std::vector<Case> cases = {
        {"PF\n2 2\n1.0\n", 12, 2, 2, "not a little-endian colour PFM (or a bad size): "},  // big-endian
        {"Pf\n2 2\n-1.0\n", 4, 2, 2, "not a little-endian colour PFM (or a bad size): "},  // grey
        {"PF\n32769 1\n-1.0\n", 0, 32769, 1, "not a little-endian colour PFM (or a bad size): "},
        {"PF\n0 1\n-1.0\n", 0, 0, 1, "not a little-endian colour PFM (or a bad size): "},
        {"PF\n2 x\n-1.0\n", 12, 2, 2, "not a little-endian colour PFM (or a bad size): "},
        {"PF\n2 2\n", 0, 2, 2, "not a little-endian colour PFM (or a bad size): "},
        {"PF\n3 2\n-1.0\n", 18, 2, 2, "the PFM is 3x2, expected 2x2: "},
        {"PF\n2 2\n-1.0\n", 2 * 1 * 3, 2, 2, "truncated PFM: "},  // one row short
        // The size check in 64 bits: 32768 x 32768 x 12 bytes would wrap around in 32.
        {"PF\n32768 32768\n-1.0\n", 12, 32768, 32768, "truncated PFM: "},
    };
    for (const Case& c : cases) {
        const std::wstring path = write(c.header, c.floats);
        RgbImage image;
        std::wstring error;
        EXPECT_FALSE(readCliPfm(path, c.width, c.height, image, error)) << c.header;
        // The reader ends its message with the path, so the whole text can be compared and not
        // just its start.
        EXPECT_EQ(error, toWide(c.error) + path) << c.header;
    }
    RgbImage image;
    std::wstring error;
    // A file that cannot be opened has a message of its own, so that it is not taken for a damaged
    // image. CliFrame meets the same text when quorincli leaves no image behind.
    EXPECT_FALSE(readCliPfm(toWide(folder / "missing.pfm"), 1, 1, image, error));
    EXPECT_EQ(error, L"cannot open " + toWide(folder / "missing.pfm"));
}

// ---- The child process

class ChildRun : public ::testing::Test {
protected:
    ChildProcessResult run(const std::vector<std::wstring>& arguments, const char* mode,
                           std::function<bool()> cancel = {}) {
        ScopedEnv fixtureMode("QUORIN_FIXTURE_MODE", mode);
        ChildProcessHooks hooks;
        hooks.cancel = std::move(cancel);
        // The cancel hooks of the tests below read this vector while the child is still running,
        // and no lock guards it. That requires both hooks to be called on the same thread.
        hooks.line = [this](const std::string& line) { lines.push_back(line); };
        return runChildProcess(fixture(), arguments, logPath, hooks);
    }
    // The whole line has to match, so a test that looks for a line with changing text must search
    // the vector itself.
    bool saw(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    quorin::testing::TempFolder folder;
    // The initialiser uses the folder, so this member has to stay declared after it.
    std::wstring logPath = toWide(folder / "child.log");
    std::vector<std::string> lines;
};

TEST_F(ChildRun, ArgumentsArriveOneByOneAndNothingElseIsInherited) {
    // Each argument would be changed by a different mistake: splitting at the blank, running a
    // shell, losing the quotes, dropping the empty one, or letting the last backslash escape
    // something.
    const std::vector<std::wstring> arguments = {L"render", L"a file.qsn", L"$(id)", L"\"quoted\"", L"", L"back\\"};
    const ChildProcessResult result = run(arguments, "error");
    // The status tells how the run went and the exit code what the child returned. A child that
    // ran and failed therefore has status 0 with exit code 1; status 1 stands for a failed start
    // and 2 for a cancel.
    ASSERT_EQ(result.status, 0u) << toUtf8(result.error);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_GT(result.pid, 0u);
    // The child's argv[0] is the program itself, so argument i arrives as argv[i + 1] and the six
    // arguments take the places 1 to 6.
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_TRUE(saw("argv[" + std::to_string(i + 1) + "]=" + toUtf8(arguments[i]))) << i;
    EXPECT_FALSE(saw("argv[7]=")) << "no argument more";
    // The child works in its program's folder, not in ours. It has just the three standard
    // descriptors open and finds its input at the end, so it can neither hold our files open nor
    // wait for typing.
    EXPECT_TRUE(saw("cwd=" + toUtf8(parentDirectory(fixture()))));
    EXPECT_TRUE(saw("fds=0 1 2"));
    EXPECT_TRUE(saw("stdin=empty"));
    EXPECT_TRUE(saw("[quorin] ERROR: the scene is broken")) << "standard error goes to the log as well";
    // The output goes two ways, line by line to the hook and as text to the log file. The line
    // feed in the search shows that the file keeps whole lines.
    EXPECT_NE(readText(logPath).find("argv[1]=render\n"), std::string::npos);
}

TEST_F(ChildRun, ALastLineWithoutALineFeedStillCounts) {
    ASSERT_EQ(run({}, "tail").status, 0u);
    // This has to stop the test when lines are missing, as the index size() - 2 would otherwise
    // wrap around.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "first");
    EXPECT_EQ(lines.back(), "last without a line feed");
}

TEST_F(ChildRun, ACancelEndsTheChildAndItsGroup) {
    // The cancel waits for the line "sleeping", so the child is known to be running when it is
    // ended. Cancelling from the start could end it before it has named its grandchild, whose
    // process id is needed below.
    const ChildProcessResult result = run({}, "group", [this] {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l == "sleeping"; });
    });
    EXPECT_EQ(result.status, 2u);
    EXPECT_EQ(result.exitCode, kCancelledExitCode);
    // As a zombie would still count as present, this also checks that the runner has waited for
    // the child it ended.
    EXPECT_TRUE(processGone(pid_t(result.pid)));
    pid_t grandchild = 0;
    // The prefix "grandchild=" has 11 characters, so the number starts at offset 11.
    for (const std::string& line : lines)
        if (line.rfind("grandchild=", 0) == 0) grandchild = std::atoi(line.c_str() + 11);
    // Process id 0 must not get any further: kill would take it for our own process group and
    // report that as alive.
    ASSERT_GT(grandchild, 0);
    // The grandchild is not ours to reap: it is gone or a zombie of its ended parent's reaper.
    for (int i = 0; i < 100 && !processGone(grandchild); ++i) {
        // The file starts with the process id, the name in brackets and the state letter, so the
        // third word is the state as long as the name holds no blank. Once the process is gone the
        // file cannot be opened and the stream is false.
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        if (state == "Z" || !stat) break;
        // A hundred rounds of 20 ms give the grandchild about two seconds to end; the signal takes
        // effect some time after it is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The state is read again because the loop may also have ended by running out of rounds. Only
    // this reading decides the test.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    EXPECT_TRUE(!stat || state == "Z") << "the grandchild still runs: " << state;
}

TEST_F(ChildRun, AChildThatIgnoresTheRequestIsKilled) {
    // The child reports "sleeping" and is then asked to end, which it does not heed. The status is
    // the same 2 as for a child that obeys, so the caller learns of the cancel but not of the
    // force it took.
    const ChildProcessResult result = run({}, "ignore-term", [this] { return saw("sleeping"); });
    EXPECT_EQ(result.status, 2u);
    EXPECT_TRUE(processGone(pid_t(result.pid)));
}

TEST_F(ChildRun, StartFailuresAreReported) {
    // Error 2 is ENOENT. The words in the brackets after it come from the system, so only the text
    // before them is compared. The process id stays 0 because nothing was started.
    ChildProcessResult result = runChildProcess(toWide(folder / "missing"), {}, logPath, {});
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(result.pid, 0u);
    EXPECT_EQ(toUtf8(result.error).rfind("cannot start " + folder / "missing" + ": system error 2 (", 0), 0u)
        << toUtf8(result.error);

    // The program exists this time, so the failure is the log's alone. A missing log folder is not
    // created, and the child is not run without its log.
    result = runChildProcess(fixture(), {}, toWide(folder / "no/such/folder.log"), {});
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(toUtf8(result.error).rfind("cannot create the log file " + folder / "no/such/folder.log" + ": ", 0), 0u)
        << toUtf8(result.error);
}

// ---- Finding quorincli

class FindCli : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root.path() / "install/plugins/bin"); }
    std::wstring at(const std::string& relative) {
        // Normalising makes the expected paths comparable as text: from install/plugins the step
        // ../../Release leads to Release directly under the root.
        return toWide((root.path() / relative).lexically_normal().string());
    }
    // The content does not matter, as these tests only look for the file and do not run it.
    std::wstring place(const std::string& relative) { return toWide(root.write(relative, "#")); }
    ServerLocation find(const std::wstring& parameter = L"") {
        return findCliExecutable(parameter, at("install/plugins"));
    }
    quorin::testing::TempFolder root;
    // A QUORIN_CLI set on the machine would come before the places beside the module and decide
    // these tests.
    ScopedEnv noCli{"QUORIN_CLI", nullptr};
};

TEST_F(FindCli, TheFirstRuleThatAppliesDecides) {
    // This file would be found by a later rule. It is there to show that a parameter naming a
    // missing file ends the search and does not fall through to it.
    place("install/plugins/quorincli");
    const ServerLocation missing = find(at("missing/quorincli"));
    EXPECT_EQ(missing.path, L"");
    EXPECT_EQ(missing.tried, std::vector<std::wstring>{at("missing/quorincli")}) << "only the parameter's path";

    {
        // The variable behaves like the parameter: once set, it is the one path tried, even with a
        // usable file beside the module.
        ScopedEnv cli("QUORIN_CLI", toUtf8(at("env/../missing")));
        const ServerLocation fromEnv = find();
        EXPECT_EQ(fromEnv.path, L"");
        EXPECT_EQ(fromEnv.tried, std::vector<std::wstring>{at("missing")}) << "as a full path";
    }
    // Now all three rules could find a file. The variable wins over the place beside the module,
    // and the parameter wins over the variable.
    ScopedEnv cli("QUORIN_CLI", toUtf8(place("env/quorincli")));
    EXPECT_EQ(find().source, L"environment variable QUORIN_CLI");
    EXPECT_EQ(find(place("p/quorincli")).source, L"renderer parameter cli_path");
}

TEST_F(FindCli, BesideTheModuleInOrder) {
    // With no file in place each candidate is tried, so the list shows the full order of the
    // search.
    const std::vector<std::wstring> all = {at("install/plugins/quorincli"), at("install/plugins/bin/quorincli"),
                                           at("Release/quorincli")};
    EXPECT_EQ(find().tried, all);
    // The files are placed from the last candidate to the first. Each new one has to win over
    // those already there, which the opposite order would not show.
    place("Release/quorincli");
    EXPECT_EQ(find().source, L"build tree (<dlr>/../../Release)");
    place("install/plugins/bin/quorincli");
    EXPECT_EQ(find().source, L"installed bundle (<dlr>/bin)");
    place("install/plugins/quorincli");
    const ServerLocation next = find();
    EXPECT_EQ(next.path, all[0]);
    EXPECT_EQ(next.source, L"next to quorin.dlr");
    // The search stops at its first hit, so the places after it are not listed as tried.
    EXPECT_EQ(next.tried, std::vector<std::wstring>{all[0]});
    // Without a parameter, a variable or a module folder there is no place to look in, and no path
    // relative to the working folder is made up.
    EXPECT_TRUE(findCliExecutable(L"", L"").tried.empty());
}

// ---- Output lines

TEST(CliOutput, PassLinesBecomeProgressErrorsAreKeptTheRestIsShown) {
    maxhost::FakeSessionContext context;
    CliOutputLines lines(context, 4);
    // The count comes from the end of the sample range: 0..3 means that four samples are done. The
    // next line, 4..7, would give eight and is held at the target of four.
    lines("[quorin]   pass 0: 4 spp (samples 0..3), GPU 1.000 ms (budget 2 ms)");
    EXPECT_EQ(context.process.done, 4u);
    EXPECT_EQ(context.process.total, 4u);
    lines("[quorin]   pass 1: 4 spp (samples 4..7), GPU 1.000 ms");
    EXPECT_EQ(context.process.done, 4u) << "never above the target";
    lines("[quorin] ERROR: cannot open scene.qsn");
    // The "[quorin] " in front is taken off but "ERROR: " stays. The text is kept for the failure
    // message of the frame and is not logged here, which the count of messages below confirms.
    EXPECT_EQ(lines.lastError(), L"ERROR: cannot open scene.qsn");
    // The words of a pass line without its numbers make an ordinary line. It is shown to the user
    // and leaves the progress alone.
    lines("(samples x..y) is no pass line");
    lines("");
    lines("[quorin] wrote out.pfm");
    // Of the six lines only two are shown: the passes went to the progress, the error was kept and
    // the empty line was dropped.
    ASSERT_EQ(context.logger.messages.size(), 2u);
    EXPECT_EQ(context.logger.messages[0].text, L"Quorin: quorincli: (samples x..y) is no pass line");
    EXPECT_EQ(context.logger.messages[1].text, L"Quorin: quorincli: wrote out.pfm");
    EXPECT_EQ(context.logger.messages[1].type, 1);
}

// ---- Whole frames on the command-line road

class CliFrame : public testing::TranslationTest {
protected:
    CliFrame() {
        scene(std::string(testing::kStage) + "mesh box box\nnode b box\n");
        // A scene name of each test's own, so that tests running at once never share files.
        host.setFileName(toWide(stem + ".max"));
        settings.use_cli = true;
        settings.spp = 4;
    }
    // One frame with the fixture in the given mode; true when it was rendered.
    bool renderFrame(const char* mode) {
        // The mode covers the whole frame, since the child is started somewhere inside
        // RenderOfflineFrame.
        ScopedEnv fixtureMode("QUORIN_FIXTURE_MODE", mode);
        QuorinOfflineSession session(context, settings);
        context.logger.messages.clear();
        // A failed translation skips the rendering, so false can come from either step and the
        // tests look at the log for the reason.
        return session.TranslateScene(0) && session.RenderOfflineFrame(0);
    }
    // The scene, the log and the image of frame 0 share this name and differ in their endings
    // .qsn, .log and .pfm.
    std::wstring base() const { return outputFolder() + L"/" + toWide(stem) + L"_f0000"; }
    // GoogleTest sets the current test before it constructs the fixture, so the name can already
    // be read in this initialiser.
    const std::string stem = std::string("cli_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ScopedEnv cli{"QUORIN_CLI", toUtf8(fixture())};
};

TEST_F(CliFrame, TheImageReachesTheFrameBuffer) {
    settings.cli_extra_args = L"--seed 7 \"two words\"";
    ASSERT_TRUE(renderFrame("render:64x48")) << ::testing::PrintToString(log());
    const std::string qsn = toUtf8(base()) + ".qsn";
    const std::string logPath = toUtf8(base()) + ".log";
    EXPECT_EQ(logWith("wrote "), std::vector<std::string>{"info: Quorin: wrote " + qsn});
    const std::vector<std::string> running = logWith("running ");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0], "info: Quorin: running " + toUtf8(fixture()) + " (environment variable QUORIN_CLI) render " +
                              qsn + " --gpu auto --out " + toUtf8(base()) +
                              " --log-passes --seed 7 \"two words\"; log: " + logPath)
        << "paths without blanks stand unquoted";
    // The numbers follow from the command line above: render is 1, the scene 2, --gpu auto 3 and
    // 4, --out and its path 5 and 6. The extra arguments therefore start at 8, with the quoted
    // pair arriving as one.
    const std::string childLog = readText(toWide(logPath));
    for (const char* argument :
         {"argv[1]=render\n", "argv[7]=--log-passes\n", "argv[8]=--seed\n", "argv[9]=7\n", "argv[10]=two words\n"})
        EXPECT_NE(childLog.find(argument), std::string::npos) << argument;
    EXPECT_NE(childLog.find("[quorin.dlr] pixel (32,24): quorincli 32.00000 24.00000 0.50000 -> Max bitmap 32.00000 "
                            "24.00000 0.50000 a 1.000; tone operator: none"),
              std::string::npos)
        << childLog;
    ASSERT_EQ(logWith("frame done").size(), 1u);
    EXPECT_NE(logWith("frame done")[0].find(" s (quorincli round trip); image " + toUtf8(base()) + ".pfm"),
              std::string::npos);
    EXPECT_EQ(context.process.done, 4u);
    EXPECT_EQ(context.process.title, L"");
    EXPECT_EQ(context.frameBuffer.width, 64);
    // In this mode red is the column and green the row. The last pixel, 47 * 64 + 63, must
    // therefore hold 63 and 47; an image left upside down would have green 0 here.
    EXPECT_EQ(context.frameBuffer.pixels[size_t(47) * 64 + 63].r, 63.0f);
    EXPECT_EQ(context.frameBuffer.pixels[size_t(47) * 64 + 63].g, 47.0f);
    EXPECT_TRUE(logWith("quorincli: ").size() >= 1) << "other output lines are shown";
    // The frame's log goes into a bug report.
    bool noted = false;
    // The folder may hold the logs of other tests too, so the list is searched for this one path.
    for (const FoundFile& file : collectSessionLogs(outputFolder(), ::getpid(), 1000))
        noted = noted || file.path == toWide(logPath);
    EXPECT_TRUE(noted);
}

TEST_F(CliFrame, ExtraArgumentsCannotSendTheFilesElsewhere) {
    // cli_extra_args is saved with the scene: an output it names would have quorincli write
    // over files of the user's wherever that points, and the frame would fail anyway.
    const std::string elsewhere = fs::temp_directory_path().string() + "/" + stem + "_elsewhere";
    // A file left by an earlier run would make the check for its absence fail.
    fs::remove(elsewhere + ".pfm");
    for (const char* option : {"--out", "-o"}) {
        settings.cli_extra_args = toWide(std::string("--seed 7 ") + option + " " + elsewhere);
        ASSERT_TRUE(renderFrame("render:64x48")) << option << ::testing::PrintToString(log());
        EXPECT_FALSE(fs::exists(elsewhere + ".pfm")) << option;
        // The option is dropped together with its value, and the warning names both and the place
        // the files really go to.
        EXPECT_EQ(logWith("cli_extra_args"),
                  std::vector<std::string>{std::string("warning: Quorin: cli_extra_args: ") + option + " " + elsewhere +
                                           " ignored: the frame's files go to " + toUtf8(base())});
        const std::vector<std::string> running = logWith("running ");
        ASSERT_EQ(running.size(), 1u);
        // Only the output option is taken out; --seed 7 before it still reaches quorincli.
        EXPECT_NE(running[0].find(" --log-passes --seed 7; log: "), std::string::npos) << running[0];
    }
    std::vector<std::wstring> dropped;
    // With the option in last place there is no value to drop, so it goes alone and nothing past
    // the end is read.
    EXPECT_EQ(withoutOutputOption({L"--spp", L"4", L"--out"}, dropped), (std::vector<std::wstring>{L"--spp", L"4"}));
    EXPECT_EQ(dropped, std::vector<std::wstring>{L"--out"}) << "an output option without its value";
}

TEST_F(CliFrame, FailuresAreReported) {
    struct Case {
        const char* mode;
        bool rendered;
        std::string message;  // the start of the last message
    };
    const std::string logPath = toUtf8(base()) + ".log";
    // The cases run from a child that fails with a reason, through one that fails without, to one
    // that succeeds but leaves no image or one of the wrong size. The NaN case has to stay last,
    // because the checks after the loop read its log and its pixels.
    const std::vector<Case> cases = {
        {"error", false, "error: Quorin: quorincli failed (exit code 1): ERROR: the scene is broken. Log: " + logPath},
        {"exit:5", false, "error: Quorin: quorincli failed (exit code 5). Log: " + logPath},
        {"exit:0", false, "error: Quorin: cannot read the quorincli image: cannot open " + toUtf8(base()) + ".pfm"},
        {"render:32x48", false, "error: Quorin: cannot read the quorincli image: the PFM is 32x48, expected 64x48: "},
        {"nan-render:64x48", true, "info: Quorin: frame done in "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderFrame(c.mode), c.rendered) << c.mode;
        const std::vector<std::string> lines = log();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(c.message, 0), 0u) << c.mode << ": " << lines.back();
    }
    EXPECT_EQ(logWith("non-finite"),
              std::vector<std::string>{"warning: Quorin: quorincli reported non-finite pixels (shown black). Log: " +
                                       logPath});
    // Only the NaN itself is replaced: the pixel beside it keeps its column number, 1.
    EXPECT_EQ(context.frameBuffer.pixels[0].r, 0.0f) << "a NaN is shown black";
    EXPECT_EQ(context.frameBuffer.pixels[1].r, 1.0f);
}

TEST_F(CliFrame, AnOldImageIsNeverTakenForANewOne) {
    // Both frames use the same base name, so the first leaves an image just where the second looks
    // for one. The second child exits with 0 but writes none, and the old file would pass for its
    // result if it were still there.
    ASSERT_TRUE(renderFrame("render:64x48"));
    EXPECT_FALSE(renderFrame("exit:0"));
    EXPECT_EQ(logWith("cannot read the quorincli image").size(), 1u);
}

TEST_F(CliFrame, AMissingToolListsThePathsTried) {
    // QUORIN_CLI still names a program that works. The missing parameter path is nevertheless the
    // only one in the message, so a wrong setting is reported and not replaced by another tool.
    settings.cli_path = toWide(fs::temp_directory_path().string() + "/no such quorincli");
    EXPECT_FALSE(renderFrame("render:64x48"));
    EXPECT_EQ(log().back(),
              "error: Quorin: quorincli not found (set the renderer parameter cli_path or the QUORIN_CLI "
              "environment variable). Tried:\n  " +
                  toUtf8(settings.cli_path));
}

TEST_F(CliFrame, AnAbortTerminatesTheChild) {
    // RenderOfflineFrame blocks this thread until the child has ended, so the request has to come
    // from another one. The delay lets the child start first, as the message is expected to name
    // its process id.
    std::thread abort([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        context.process.abortRequested = true;
    });
    EXPECT_FALSE(renderFrame("sleep"));
    // The thread has to be joined before its object is destroyed, or the program would be
    // terminated.
    abort.join();
    const std::string last = log().back();
    // A cancel by the user is logged as information and not as an error. The process id differs
    // from run to run, so the text is checked in two pieces around it.
    EXPECT_EQ(last.rfind("info: Quorin: render cancelled: quorincli (pid ", 0), 0u) << last;
    EXPECT_NE(last.find(") terminated."), std::string::npos) << last;
}

}  // namespace
}  // namespace quorin::max
