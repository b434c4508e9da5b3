/*
 * Exercises the bug report from choosing its contents to reading back the finished zip.
 * assembleBugReport picks files and text into a plan, writeBugReportZip turns a plan into an
 * archive and a result, and writeBugReport goes from a scene path straight to the result. Tests of
 * selection look at the plan, while tests of contents reopen the archive through the zip helpers.
 * Input arrives through environment variables, the output folder and noted session files, so a
 * test must set these up before it assembles the plan. The fixture starts from an empty state, and
 * a ScopedEnv inside a test replaces the fixture's value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "common/testing/file_size_limit.h"
#include "common/utf8.h"
#include "max/render/quorin_renderer.h"
#include "max/report/bug_report.h"
#include "max/report/host_log.h"
#include "max/report/report_files.h"
#include "max/report/system_info.h"
#include "max/tests/bug_report_fixture.h"
#include "max/tests/zip_check.h"

namespace quorin::max {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Narrows the names so that a failed comparison prints readable text.
std::vector<std::string> utf8(const std::vector<std::wstring>& names) {
    std::vector<std::string> out;
    for (const std::wstring& name : names) out.push_back(toUtf8(name));
    return out;
}

std::string entryText(const BugReportResult& result, const std::string& name) {
    return testing::zipEntryBytes(toUtf8(result.zipPath), name);
}

// The inner braces close the stream before the script is run, since Linux refuses to execute a
// file that is still open for writing. The path is returned so that the call can be used as an
// argument.
std::string executable(const std::string& path, const std::string& script) {
    { std::ofstream(path) << script; }
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// A renderer of another vendor as the production renderer.
class OtherRenderer final : public Renderer {
public:
    RendParamDlg* CreateParamDialog(IRendParams*, BOOL) override { return nullptr; }
    void GetClassName(MSTR& name, bool) const override { name = L"Scanline Renderer"; }
};

using BugReport = BugReportFixture;

TEST_F(BugReport, WithNothingToGatherHoldsTheGpuTextAndTheReport) {
    const BugReportResult result = writeBugReport(L"");
    ASSERT_TRUE(result.ok) << toUtf8(result.error);
    EXPECT_TRUE(std::regex_match(toUtf8(result.zipPath),
                                 std::regex(reportsFolder() + "/QuorinBugReport_20[0-9]{6}_[0-9]{6}\\.zip")))
        << toUtf8(result.zipPath);
    // report.txt is written last, although the list inside the report names it first, as the check
    // at the end of this test shows.
    EXPECT_EQ(utf8(result.writtenEntries), (std::vector<std::string>{"gpus.txt", "report.txt"}));
    EXPECT_EQ(result.sceneStatus, "not included");
    const std::vector<testing::ZipEntryInfo> entries = testing::checkedZipEntries(toUtf8(result.zipPath));
    EXPECT_EQ(testing::entryNames(entries), (std::vector<std::string>{"gpus.txt", "report.txt"}));
    EXPECT_EQ(entryText(result, "gpus.txt"), "quorincli not found next to the server: no GPU list\n");

    const std::string report = entryText(result, "report.txt");
    EXPECT_TRUE(std::regex_search(report, std::regex("^Quorin Render bug report, 20[0-9]{2}-[0-9]{2}-[0-9]{2} "
                                                     "[0-9]{2}:[0-9]{2}:[0-9]{2}\n\n")));
    // The line feeds at both ends make each match cover a whole line, so extra text after a value
    // fails the test.
    const std::string lines[] = {
        "\nQuorin:        0.6.2, built 2026-12-14, DLSS not in this build\n",
        "\nserver:        not found\n",
        "\n3ds Max:       ? (" + toUtf8(hostExePath()) + "), process " + std::to_string(::getpid()) + "\n",
        "\nWindows:       " + operatingSystemVersion() + "\n",
        "\nopen scene:    untitled\n",
        "\nproduction renderer: none (not Quorin)\n",
        "\nscene snapshot: not included\n",
    };
    for (const std::string& line : lines) EXPECT_NE(report.find(line), std::string::npos) << line;
    EXPECT_TRUE(report.ends_with("mention Quorin):\n  report.txt\n  gpus.txt\n")) << report;
}

TEST_F(BugReport, TakesTheTwelveNewestLogsOfThisProcessOnly) {
    // Ages fix the expected order: the trace is 10 s old, the activeshade logs 20 to 100 s, the
    // VFBIPR log 110 s, and the two noted logs 120 and 130 s. That makes thirteen, so the cap of
    // twelve drops just the oldest.
    const std::string me = pid();
    // With process id 123 this is 1231, so a match on the leading digits alone, without the
    // separator after them, would take another process's logs.
    const std::string other = me + "1";  // begins with this process's id
    // Thirteen logs of this process, newest first: found by name, noted, or both.
    std::vector<std::string> mine;
    mine.push_back(outputFile("dlr_trace_" + me + ".log", "trace", 10));
    for (int i = 1; i <= 9; ++i)
        mine.push_back(outputFile("activeshade_" + me + "_" + std::to_string(i) + ".log", "as", 10 + 10 * i));
    // Upper case in both the name and the extension: the match has to ignore case, or dlr_11.log
    // would not be this file.
    mine.push_back(outputFile("VFBIPR_" + me + "_1.LOG", "ipr", 110));
    // The renders folder lies outside the output folder and the name carries no process id, so
    // this log can be picked up only by being noted.
    const std::string finalLog = temp.write("renders/shot_f0007.log", "final");
    age(finalLog, 120);
    mine.push_back(finalLog);
    const std::string oldest = temp.write("renders/shot_f0001.log", "oldest");
    age(oldest, 130);
    mine.push_back(oldest);
    // Noting one log twice must still give one entry. The respelled activeshade log below matters
    // more: counted twice, it would take a second place near the top and push the final log out of
    // the twelve.
    for (const std::string& path : {finalLog, oldest, finalLog}) noteSessionFile(toWide(path));
    // The same file again under another spelling, and a noted log that has gone.
    noteSessionFile(toWide((outputFolderPath() / ("./activeshade_" + me + "_2.log")).string()));
    noteSessionFile(toWide(temp / "renders/gone.log"));
    // Not this process's session logs, however new.
    for (const std::string& name :
         std::vector<std::string>{"activeshade_" + other + "_1.log", "vfbipr_" + other + "_1.log",
                                  "dlr_trace_" + other + ".log", "activeshade_" + me + "_1.txt",
                                  "activeshade_" + me + ".log", "dlr_trace_" + me + ".log.old",
                                  "xactiveshade_" + me + "_1.log", "shot_f0007.log"})
        outputFile(name, "not mine", 0);
    // A folder whose name fits the log pattern. It is newer than the real logs, so taking it would
    // shift the entries checked below.
    fs::create_directories(outputFolderPath() / ("vfbipr_" + me + "_folder.log"));
    // Server logs: two of this process, older than a thousand and one of others.
    const std::string server1 = outputFile("server/quorin_server_" + me + "_2.log", "s2", 500);
    const std::string server2 = outputFile("server/quorin_server_" + me + "_1.log", "s1", 600);
    outputFile("server/quorin_server_" + me + "_3.txt", "not a log", 0);
    // These are all newer than this process's two server logs, so filtering by process id has to
    // come before any limit on how many files are considered.
    for (int i = 0; i < 1001; ++i)
        outputFile("server/quorin_server_" + other + "_" + std::to_string(i) + ".log", "other", 0);

    const BugReportPlan plan = assembleBugReport(L"");
    EXPECT_EQ(plan.pluginLogCount, 12u);
    EXPECT_EQ(plan.serverLogCount, 2u);
    ASSERT_EQ(plan.entries.size(), 14u);
    // Archive names count from 01 in order of age: i = 0 gives logs/dlr_01.log and i = 11 gives
    // logs/dlr_12.log.
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(plan.entries[i].archiveName, "logs/dlr_" + twoDigitIndex(i + 1) + ".log");
        // Comparing as paths forgives a doubled separator, but a "./" left in the spelling would
        // still differ.
        EXPECT_EQ(fs::path(toUtf8(plan.entries[i].sourcePath)), fs::path(mine[i])) << i;
        // 8388608 is 8 x 1024 x 1024 bytes, the share of one log that may go into the archive.
        EXPECT_EQ(plan.entries[i].maxBytes, 8388608u);
    }
    EXPECT_EQ(plan.entries[12].archiveName, "logs/server_01.log");
    EXPECT_EQ(toUtf8(plan.entries[12].sourcePath), server1);
    EXPECT_EQ(plan.entries[13].archiveName, "logs/server_02.log");
    EXPECT_EQ(toUtf8(plan.entries[13].sourcePath), server2);

    const BugReportResult result = writeBugReportZip(plan);
    ASSERT_TRUE(result.ok) << toUtf8(result.error);
    const std::vector<testing::ZipEntryInfo> entries = testing::checkedZipEntries(toUtf8(result.zipPath));
    // Twelve plugin logs, two server logs, gpus.txt and report.txt.
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entryText(result, "logs/dlr_01.log"), "trace");
    EXPECT_EQ(entryText(result, "logs/dlr_11.log"), "ipr");
    EXPECT_EQ(entryText(result, "logs/dlr_12.log"), "final");
    EXPECT_EQ(entryText(result, "logs/server_02.log"), "s1");
    EXPECT_NE(entryText(result, "report.txt").find("  gpus.txt\n  logs/dlr_01.log\n"), std::string::npos);
}

TEST_F(BugReport, TakesTheTailsOfLargeFiles) {
    std::string log(20u << 20, '\0');
    // The pattern repeats every 23 bytes, so a tail cut at a slightly wrong offset does not
    // compare equal. The right tail starts at 20971520 - 8388608 = 12582912, which leaves 3 when
    // divided by 23, so its first letter is 'd', while the head of the file starts with 'a'.
    for (size_t i = 0; i < log.size(); ++i) log[i] = char('a' + i % 23);
    const std::string logPath = outputFile("activeshade_" + pid() + "_1.log", log);
    // Ten bytes more than 1 MiB: the leading 'h' bytes must fall away and exactly the 's' bytes
    // remain, which shows that the settings file has a smaller limit than the logs.
    const std::string settingsFile = temp.write("Quorin.ini", std::string(10, 'h') + std::string(1 << 20, 's'));
    ScopedEnv ini("QUORIN_SETTINGS_INI", settingsFile);

    const BugReportResult result = writeBugReport(L"");
    ASSERT_TRUE(result.ok) << toUtf8(result.error);
    EXPECT_EQ(utf8(result.writtenEntries),
              (std::vector<std::string>{"gpus.txt", "settings/Quorin.ini", "logs/dlr_01.log", "report.txt"}));
    testing::checkedZipEntries(toUtf8(result.zipPath));
    EXPECT_EQ(entryText(result, "logs/dlr_01.log"), log.substr(log.size() - 8388608));
    EXPECT_EQ(entryText(result, "settings/Quorin.ini"), std::string(1 << 20, 's'));
}

TEST_F(BugReport, IncludesASnapshotUpTo2097152000BytesStreamedAndSparse) {
    struct Case {
        uint64_t size;
        bool included;
        std::string status;
    };
    // The limit is 2000 x 1048576 = 2097152000 bytes and is inclusive: that size goes in, and one
    // byte more leaves the scene out.
    const Case cases[] = {
        {2097152000, true, "included (scene/snapshot.qsn, the newest captured .qsn)"},
        {2097152001, false,
         "the scene snapshot is larger than 2 GB and was NOT included (send it separately if asked)"},
    };
    for (const Case& c : cases) {
        // Sparse: the snapshot takes no disk space, and holes stay holes in the archive.
        const std::string snapshot = temp / "snapshot.qsn";
        { std::ofstream create(snapshot); }
        // truncate does not create a file, hence the empty one made just before. Growing it adds a
        // hole that reads as zeros.
        ASSERT_EQ(::truncate(snapshot.c_str(), off_t(c.size)), 0);
        const BugReportResult result = writeBugReport(toWide(snapshot));
        // A snapshot over the limit does not fail the report; the archive is still written and its
        // status tells the user what is absent.
        ASSERT_TRUE(result.ok) << toUtf8(result.error);
        EXPECT_EQ(result.sceneStatus, c.status);
        const std::string archive = toUtf8(result.zipPath);
        struct stat info {};
        ASSERT_EQ(::stat(archive.c_str(), &info), 0);
        // st_blocks counts units of 512 bytes. The archive may occupy less than 64 MiB on disk
        // even when its entry is about 2 GB long.
        EXPECT_LT(uint64_t(info.st_blocks) * 512, 64u << 20) << "the archive took disk space for the holes";
        const std::vector<testing::ZipEntryInfo> entries = testing::checkedZipEntries(archive);
        const auto scene = std::find_if(entries.begin(), entries.end(),
                                        [](const testing::ZipEntryInfo& e) { return e.name == "scene/snapshot.qsn"; });
        EXPECT_EQ(scene != entries.end(), c.included);
        if (scene != entries.end()) {
            EXPECT_EQ(scene->size, c.size);
        }
        EXPECT_NE(entryText(result, "report.txt").find("\nscene snapshot: " + c.status + "\n"), std::string::npos);
        fs::remove(archive);
        fs::remove(snapshot);
    }
    // A path that was given but cannot be read has its own status, distinct from the "not
    // included" that an empty path yields.
    const BugReportPlan unreadable = assembleBugReport(toWide(temp / "missing.qsn"));
    EXPECT_EQ(unreadable.sceneStatus, "the scene snapshot could not be read");
    EXPECT_FALSE(unreadable.sceneIncluded);
}

TEST_F(BugReport, ListsTheRenderersParametersOrNamesAnotherRenderer) {
    host.setProductionRenderer(dynamic_cast<Renderer*>(QuorinRenderer::Descriptor::instance().Create(FALSE)));
    // The folder and file name must not reach the report, which may say only that the scene has
    // been saved. The search for "secret" below checks this.
    host.setFileName(L"C:/secret/project.max");
    const std::string body = assembleBugReport(L"").reportBody;
    const std::string expected =
        "\nproduction renderer: Quorin\n"
        "  spp = 4096\n  max_depth = 16\n  indirect_clamp = 10\n  cli_path = \"\"\n  cli_extra_args = \"\"\n"
        "  capture_qsn = 0\n  server_path = \"\"\n  use_cli = 0\n  render_device = \"auto\"\n"
        "  noise_threshold = 0.05\n  time_limit = 0\n  use_vfb = 1\n";
    // The plan's body ends with the renderer section; the list of files that closes report.txt is
    // not yet part of it.
    EXPECT_TRUE(body.ends_with(expected)) << body;
    EXPECT_NE(body.find("\nopen scene:    a saved .max (its name is not recorded here)\n"), std::string::npos);
    EXPECT_EQ(body.find("secret"), std::string::npos);

    host.setProductionRenderer(new OtherRenderer);
    EXPECT_TRUE(
        assembleBugReport(L"").reportBody.ends_with("\n\nproduction renderer: Scanline Renderer (not Quorin)\n"));
}

TEST_F(BugReport, ListsOnlyTheQuorinEnvironment) {
    // The value itself holds an equals sign, so a name and value split must happen at the first
    // one for the line to come out whole.
    ScopedEnv upper("QUORIN_TEST_REPORT", "yes=1");
    ScopedEnv lower("quorin_lower_case", "2");
    ScopedEnv inside("NOT_QUORIN_X", "3");
    // The prefix includes the underscore, so plain QUORIN is left out, while quorin_lower_case
    // above counts because case is ignored.
    ScopedEnv short_("QUORIN", "4");
    const std::string body = assembleBugReport(L"").reportBody;
    const size_t start = body.find("\nQUORIN_* environment:\n");
    ASSERT_NE(start, std::string::npos);
    // Cuts out the section up to the next blank line, so that text elsewhere in the body cannot
    // affect the checks. If no blank line follows, find gives npos and substr runs to the end.
    const std::string section = body.substr(start, body.find("\n\n", start + 1) - start);
    for (const char* line : {"\n  QUORIN_TEST_REPORT=yes=1", "\n  quorin_lower_case=2", "\n  QUORIN_BUGREPORT_DIR="})
        EXPECT_NE(section.find(line), std::string::npos) << line;
    for (const char* absent : {"NOT_QUORIN_X", "QUORIN=4", "PATH=", "HOME="})
        EXPECT_EQ(section.find(absent), std::string::npos) << absent;
}

TEST_F(BugReport, RunsTheCommandLineToolNextToTheServerForTheGpuList) {
    fs::create_directories(temp / "bin");
    // An empty file is enough, as the server is not run here; its place decides where quorincli is
    // looked for.
    temp.write("bin/quorin_server", "");
    executable(temp / "bin/quorincli", "#!/bin/sh\necho \"GPU list: $*\"\necho 'to stderr' >&2\n");
    ScopedEnv serverPath("QUORIN_SERVER", temp / "bin/quorin_server");
    const BugReportPlan plan = assembleBugReport(L"");
    EXPECT_EQ(toUtf8(plan.cliPath), temp / "bin/quorincli");
    EXPECT_NE(plan.reportBody.find("\nserver:        " + temp / "bin/quorin_server" +
                                   " (environment variable QUORIN_SERVER)\n"),
              std::string::npos);
    const BugReportResult result = writeBugReportZip(plan);
    ASSERT_TRUE(result.ok);
    // The script echoes its arguments, so this shows the tool was called with "info --gpus" and
    // that standard error is captured along with standard output.
    EXPECT_EQ(entryText(result, "gpus.txt"), "GPU list: info --gpus\nto stderr\n");
}

TEST(RunAndCapture, EndsAProgramThatRunsTooLongAndNamesOneThatCannotStart) {
    TempFolder temp;
    // exec replaces the shell with sleep, so there is a single process to end and no child left
    // holding the output open.
    const std::string hanging = executable(temp / "hangs", "#!/bin/sh\necho started\nexec sleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runAndCapture(toWide(hanging), {}, std::chrono::milliseconds(300)), "started\n\n(timed out)");
    // Far longer than the 300 ms limit to allow for a slow machine, yet well below the 60 s sleep,
    // so passing means the program was ended and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(runAndCapture(toWide(temp / "missing"), {"info"}, std::chrono::seconds(5)),
              "(cannot start " + temp / "missing" + ")");
}

TEST_F(BugReport, TwoReportsInOneSecondGetTwoArchives) {
    // One plan is used for all three writes, so they start from the same zipPath and the writer
    // has to find a free name by itself.
    const BugReportPlan plan = assembleBugReport(L"");
    BugReportResult results[3];
    {
        // The threads share the plan read-only and fill separate elements of results, so they need
        // no lock; the joins come before anything is read.
        std::thread first([&] { results[0] = writeBugReportZip(plan); });
        std::thread second([&] { results[1] = writeBugReportZip(plan); });
        first.join();
        second.join();
    }
    results[2] = writeBugReportZip(plan);
    std::set<std::wstring> paths;
    for (const BugReportResult& result : results) {
        ASSERT_TRUE(result.ok) << toUtf8(result.error);
        paths.insert(result.zipPath);
        testing::checkedZipEntries(toUtf8(result.zipPath));
    }
    // Drops the four characters of ".zip". Which thread gets the plain name is open, hence the
    // comparison as a set: X.zip, X_2.zip and X_3.zip.
    const std::wstring stem = plan.zipPath.substr(0, plan.zipPath.size() - 4);
    EXPECT_EQ(paths, (std::set<std::wstring>{plan.zipPath, stem + L"_2.zip", stem + L"_3.zip"}));
}

TEST_F(BugReport, AnArchiveThatCannotBeCreatedIsReportedAndNothingIsWritten) {
    // A regular file stands where a parent folder is needed, so creating the reports folder
    // beneath it must fail whatever the user's rights.
    temp.write("not_a_folder", "a file");
    ScopedEnv blocked("QUORIN_BUGREPORT_DIR", temp / "not_a_folder/reports");
    const BugReportResult result = writeBugReport(L"");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(toUtf8(result.error).starts_with("cannot write " + temp / "not_a_folder/reports/QuorinBugReport_"))
        << toUtf8(result.error);
    EXPECT_TRUE(result.writtenEntries.empty());
}

// A disk that fills up, or the file-size limit, while the archive is written: the message says
// what the system said, and the partial archive is gone. Under the limit the host is not
// killed by its signal.
TEST_F(BugReport, AnArchiveThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    const std::string snapshot = temp.write("snapshot.qsn", std::string(1u << 20, 'q'));
    const BugReportPlan plan = assembleBugReport(toWide(snapshot));
    // Without the snapshot the archive would stay below the limit and the write would succeed.
    ASSERT_TRUE(plan.sceneIncluded);
    // The limit is 256 KiB against a 1 MiB snapshot. This relies on the scene being stored at
    // about full size, because a run of one letter would compress to far less than the limit.
    const testing::LimitedRun run = testing::runUnderFileSizeLimit(256u << 10, [&] {
        const BugReportResult result = writeBugReportZip(plan);
        return std::string(result.ok ? "written" : toUtf8(result.error)) + "; " +
               std::to_string(result.writtenEntries.size()) + " entries";
    });
    // Passing the limit raises SIGXFSZ, which kills a process by default; 0 means the write failed
    // with an error code instead.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.text, "writing " + toUtf8(plan.zipPath) + " failed: File too large; 0 entries");
    // is_empty throws when the folder is missing, so the reports folder itself must remain while
    // the partial archive is gone.
    EXPECT_TRUE(fs::is_empty(reportsFolder()));
}

TEST_F(BugReport, TheFolderAndTheArchiveAreTheUsersAlone) {
    // Under this mask, default creation would give 0755 and 0644, so the modes expected below must
    // be asked for by the writer. The mask belongs to the whole process and is put back before an
    // assertion can leave the test.
    const mode_t previous = ::umask(022);
    const BugReportResult result = writeBugReport(L"");
    ::umask(previous);
    ASSERT_TRUE(result.ok) << toUtf8(result.error);
    struct stat folder {
    }, archive{};
    ASSERT_EQ(::stat(reportsFolder().c_str(), &folder), 0);
    ASSERT_EQ(::stat(toUtf8(result.zipPath).c_str(), &archive), 0);
    // The mask 07777 strips the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(archive.st_mode & 07777, 0600u);
}

TEST_F(BugReport, ARelativeFolderIsRefusedAndNothingIsWrittenWhereTheHostRuns) {
    const fs::path previous = fs::current_path();
    // A relative folder would be created under the current one, so the test moves into its own
    // temporary folder, where the last check can look for it. The old folder is restored before
    // the checks.
    fs::current_path(temp.path());
    ScopedEnv relative("QUORIN_BUGREPORT_DIR", "relative/dir");
    const BugReportResult result = writeBugReport(L"");
    fs::current_path(previous);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(toUtf8(result.error).starts_with("cannot write relative/dir/QuorinBugReport_")) << toUtf8(result.error);
    EXPECT_TRUE(toUtf8(result.error)
                    .ends_with(": the bug-report folder 'relative/dir' is a relative path, which "
                               "would put the report wherever 3ds Max was started (set "
                               "QUORIN_BUGREPORT_DIR to a full path)"))
        << toUtf8(result.error);
    EXPECT_FALSE(fs::exists(temp / "relative"));
}

TEST(BugReportFolder, TheEnvironmentThenTheDocumentsFolder) {
    struct Case {
        const char* reports;
        const char* documents;
        const char* home;
        std::string folder;
    };
    // The first variable is used as it stands, the documents folder gets Quorin/BugReports added,
    // and the home folder gets Documents/Quorin/BugReports. Empty values are passed over like null
    // ones, and with nothing to go by the result is an empty path.
    const Case cases[] = {
        {"/r", "/docs", "/home/u", "/r"},
        {nullptr, "/docs", "/home/u", "/docs/Quorin/BugReports"},
        {"", "", "/home/u", "/home/u/Documents/Quorin/BugReports"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv reports("QUORIN_BUGREPORT_DIR", c.reports);
        ScopedEnv documents("XDG_DOCUMENTS_DIR", c.documents);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(toUtf8(bugReportFolder()), c.folder);
    }
}

TEST_F(BugReport, WithoutAnyFolderForReportsNothingIsWrittenAnywhere) {
    // This replaces the folder set by the fixture. The other two must go as well, since either
    // would supply a fallback.
    ScopedEnv reports("QUORIN_BUGREPORT_DIR", nullptr);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv home("HOME", nullptr);
    const BugReportResult result = writeBugReport(L"");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(toUtf8(result.error).find("no folder for bug reports is known"), std::string::npos);
}

TEST_F(BugReport, TheNewestSceneIsTheNewestCapture) {
    // With no capture the result is the empty path, which the report functions take as no
    // snapshot.
    EXPECT_EQ(newestScene(), L"");
    outputFile("shot_f0001.qsn", "old", 100);
    const std::string newest = outputFile("shot_f0002.QSN", "new", 10);
    // Both are newer than the expected capture but must lose: one ends in .tmp, and the other is a
    // bare extension with no name before it.
    outputFile("newer.qsn.tmp", "", 0);
    outputFile(".qsn", "", 0);
    EXPECT_EQ(toUtf8(newestScene()), newest);
}

}  // namespace
}  // namespace quorin::max
