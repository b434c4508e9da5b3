/*
 * Runs the bug report dialog from its question to the written archive, with queued answers
 * standing in for the user's clicks. The question appears on the calling thread; the rest is
 * handed to a launcher as a task, which writes the archive and then shows a result box. Most tests
 * pass a launcher of their own, so that they can join the worker, hold it back or make it fail.
 * Boxes, folder openings and archives are read after the worker has ended. The script functions of
 * QuorinInfo and the archive's content list are checked at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/utf8.h"
#include "max/core/alerts.h"
#include "max/report/bug_report_dialog.h"
#include "max/report/system_info.h"
#include "max/tests/bug_report_fixture.h"
#include "max/tests/zip_check.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/shell.h"

namespace quorin::max {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The flags that boxes from the worker carry in addition to their buttons and icon. Boxes on the
// main thread lack them, so the tests below use MB_TOPMOST to tell the result from the question.
constexpr unsigned kWorkerBox = ui::MB_TOPMOST | ui::MB_SETFOREGROUND;

class BugReportDialog : public BugReportFixture {
protected:
    void SetUp() override {
        BugReportFixture::SetUp();
        ui::clearDialogAnswers();
        ui::clearDialogLog();
        // Records the command and reports success, so that a test can compare exactly what the
        // dialog asked the shell to open.
        ui::setShellHandler([this](const ui::ShellRequest& request) {
            shellRequests.push_back(request.argv);
            return true;
        });
        host.createMainWindow();
    }
    // Workers are joined before anything else: one still running could call the observer or the
    // handler, which refer to the test and its locals. It also covers a test that stopped at a
    // failed ASSERT, since destroying a thread that was not joined ends the process.
    void TearDown() override {
        finishWorkers();
        ui::setDialogObserver(nullptr);
        ui::setShellHandler(nullptr);
        ui::clearDialogAnswers();
    }

    // Answers are used in the order the boxes appear: the question takes the first, the worker's
    // result box the second.
    static void answer(std::initializer_list<int> buttons) {
        for (int button : buttons) ui::queueDialogAnswer(ui::DialogAnswer::pressing(button));
    }
    // Runs the dialog with its worker on a thread the test joins, so that what the worker did
    // (its box, the folder it opened) is read only after it ended.
    void report() {
        reportBugDialog([this](std::function<void()> task) { workers.emplace_back(std::move(task)); });
    }
    void finishWorkers() {
        for (std::thread& worker : workers) worker.join();
        // Emptied so that a second call, as TearDown makes after most tests, finds nothing left to
        // join.
        workers.clear();
    }
    // The archives written so far.
    std::vector<std::string> archives() const {
        std::vector<std::string> found;
        // With an error code, a folder that does not exist yields no entries instead of throwing,
        // so "no report written" reads as an empty list. The order of entries is unspecified;
        // tests use the first one only after checking that there is just one.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(reportsFolder(), ignored))
            found.push_back(entry.path().string());
        return found;
    }
    std::string snapshot(uint64_t size) const {
        const std::string path = outputFile("shot_f0001.qsn", "");
        // Extends the file to the wanted size without writing its content, which on common Linux
        // file systems takes next to no disk space even for the 2 GB case.
        fs::resize_file(path, size);
        return path;
    }

    // The trace log this process appends to. The fixture empties the output folder, so the file
    // may have lost its name already: it is read through the process's open descriptor.
    std::string traceLog() const {
        const std::string name = "/dlr_trace_" + pid() + ".log";
        std::error_code ignored;
        for (const auto& descriptor : fs::directory_iterator("/proc/self/fd", ignored)) {
            const std::string target = fs::read_symlink(descriptor.path(), ignored).string();
            // Searched for inside the target rather than compared with its end, because Linux adds
            // " (deleted)" to the link of a file that has lost its name.
            if (target.find(name) != std::string::npos) return quorin::testing::readFile(descriptor.path().string());
        }
        return {};
    }

    std::vector<std::vector<std::string>> shellRequests;
    std::vector<std::thread> workers;
};

// Without a snapshot there is no scene to ask about, so the question offers only OK and Cancel and
// explains how to capture one. Yes in the result box then has the folder opened.
TEST_F(BugReportDialog, WithoutASnapshotAsksOkCancelThenOffersTheFolder) {
    answer({ui::IDOK, ui::IDYES});
    report();
    finishWorkers();
    const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
    ASSERT_EQ(boxes.size(), 2u);
    const ui::DialogRecord& question = boxes[0];
    EXPECT_EQ(question.caption, L"Quorin - Report Bug");
    EXPECT_EQ(question.owner, host.GetMAXHWnd());
    EXPECT_EQ(question.type, ui::MB_OKCANCEL | ui::MB_ICONQUESTION);
    EXPECT_EQ(question.text,
              L"Quorin writes a bug report into\n" + toWide(reportsFolder()) +
                  L"\nNothing is uploaded: send the file yourself.\n\nIt contains:\n"
                  L"  report.txt - Quorin, 3ds Max and Windows versions, your Quorin render settings\n"
                  L"  gpus.txt - your GPUs, driver and Quorin support\n"
                  L"  logs: 0 Quorin plug-in log(s) and 0 render server log(s) of THIS 3ds Max session only\n"
                  L"The logs can contain file paths of the open scene and its textures.\n\n"
                  L"No scene snapshot was captured. To include your scene, turn on Render Setup > Quorin > \"Capture "
                  L".qsn\", render once, then use Report Bug again.\n\nWrite the report now (without the scene)?");

    const std::vector<std::string> written = archives();
    ASSERT_EQ(written.size(), 1u);
    const ui::DialogRecord& done = boxes[1];
    // The result box comes from another thread and has no owner, unlike the question, which
    // belongs to the host's window.
    EXPECT_EQ(done.owner, nullptr);
    EXPECT_EQ(done.type, ui::MB_YESNO | ui::MB_ICONINFORMATION | kWorkerBox);
    EXPECT_EQ(done.text, L"Bug report written:\n" + toWide(written[0]) +
                             L"\n\nSend this file to the person who gave you Quorin.\nOpen the folder?");
    EXPECT_EQ(shellRequests, (std::vector<std::vector<std::string>>{{"xdg-open", reportsFolder()}}));
    EXPECT_NE(testing::zipEntryBytes(written[0], "report.txt").find("\nscene snapshot: not included\n"),
              std::string::npos);
}

TEST_F(BugReportDialog, TheAnswerDecidesTheSnapshot) {
    struct Case {
        int answer;
        bool written;
        bool withScene;
    };
    const Case cases[] = {{ui::IDYES, true, true}, {ui::IDNO, true, false}, {ui::IDCANCEL, false, false}};
    // 3 << 20 is 3,145,728 bytes, which the question shows as 3.0 MB. The snapshot lies outside
    // the reports folder, so it survives the clearing in each round.
    snapshot(3 << 20);
    for (const Case& c : cases) {
        ui::clearDialogLog();
        // Cleared so that the count of archives speaks for this answer alone.
        fs::remove_all(reportsFolder());
        // Cancel shows no result box and leaves the IDNO unused. It comes last in the table;
        // placed earlier, its leftover would answer the next case's question.
        answer({c.answer, ui::IDNO});
        report();
        finishWorkers();
        const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
        ASSERT_FALSE(boxes.empty());
        // MB_DEFBUTTON2 makes No the default, so pressing Enter without reading does not put the
        // user's scene into the report.
        EXPECT_EQ(boxes[0].type, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2);
        EXPECT_TRUE(boxes[0].text.ends_with(
            L"\n\nAlso include the last captured scene snapshot (3.0 MB)?\nIt contains YOUR SCENE (geometry, "
            L"materials, "
            L"texture paths). It helps a lot with render bugs.\n\nYes = include the scene, No = without the scene, "
            L"Cancel = no report."));
        const std::vector<std::string> written = archives();
        ASSERT_EQ(written.size(), c.written ? 1u : 0u) << c.answer;
        if (!c.written) continue;
        const std::vector<std::string> names = testing::entryNames(testing::checkedZipEntries(written[0]));
        EXPECT_EQ(std::find(names.begin(), names.end(), "scene/snapshot.qsn") != names.end(), c.withScene);
    }
    EXPECT_TRUE(shellRequests.empty());  // every result box was answered No
}

TEST_F(BugReportDialog, ASnapshotOver2GBIsLeftOutAndTheMessageSaysSo) {
    // One byte more than 2000 times 1,048,576: the question still rounds it to 2000.0 MB, while
    // the report treats it as larger than 2 GB. The question is asked all the same, and only the
    // result box says that the snapshot was left out.
    snapshot(2097152001);
    answer({ui::IDYES, ui::IDNO});
    report();
    finishWorkers();
    const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find(L"(2000.0 MB)?"), std::wstring::npos);
    EXPECT_NE(boxes[1].text.find(L"\n\nThe scene snapshot is larger than 2 GB and was NOT included.\n\nSend this file"),
              std::wstring::npos);
    const std::vector<std::string> written = archives();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(testing::entryNames(testing::checkedZipEntries(written[0])),
              (std::vector<std::string>{"gpus.txt", "report.txt"}));
}

// With boxes suppressed nobody can answer, and the report goes ahead as if Yes had been pressed:
// the archive checked at the end contains the scene.
TEST_F(BugReportDialog, TheTestSwitchRecordsTheQuestionAndTheResultInsteadOfBoxes) {
    ScopedEnv noBoxes("QUORIN_TEST_ALERT_LOG", "1");
    snapshot(1 << 20);
    const std::wstring before = alertLog();
    // The plug-in's own road: a detached worker thread.
    reportBugDialog();
    EXPECT_TRUE(ui::pumpUntil(
        [&] {
            // Both conditions are needed. The busy state ends before the result message appears,
            // so waiting for it alone could stop too early. Searching from the old length of the
            // log skips messages left by earlier tests.
            return !bugReportBusy() && alertLog().find(L"Bug report written:", before.size()) != std::wstring::npos;
        },
        60s))
        << "the bug report did not end";
    EXPECT_TRUE(ui::dialogLog().empty());
    EXPECT_TRUE(shellRequests.empty());
    const std::wstring lines = alertLog().substr(before.size());
    const std::vector<std::string> written = archives();
    ASSERT_EQ(written.size(), 1u);
    const std::wstring question =
        L"bugreport: Quorin writes a bug report into | " + toWide(reportsFolder()) + L" | Nothing is uploaded";
    const std::wstring result =
        L"bugreport: Bug report written: | " + toWide(written[0]) +
        L" |  | Send this file to the person who gave you Quorin. | Open the folder? [OTHER THREAD]\n";
    ASSERT_TRUE(lines.starts_with(question)) << toUtf8(lines);
    // The question's last words are followed directly by the result, so nothing else was logged
    // between them. The marks show that the question came from the main thread and the result from
    // the worker.
    EXPECT_NE(lines.find(L"Cancel = no report. [main thread]\n" + result), std::wstring::npos) << toUtf8(lines);
    const std::vector<std::string> names = testing::entryNames(testing::checkedZipEntries(written[0]));
    EXPECT_NE(std::find(names.begin(), names.end(), "scene/snapshot.qsn"), names.end());
}

TEST_F(BugReportDialog, OneReportAtATimeAndTheNextOnceItIsWritten) {
    std::function<void()> held;
    answer({ui::IDOK});
    // Keeps the task instead of running it, which freezes the report between the answered question
    // and the writing for as long as the test needs.
    reportBugDialog([&](std::function<void()> task) { held = std::move(task); });
    ASSERT_TRUE(held);
    EXPECT_TRUE(bugReportBusy());

    // The refusal comes before the question and before the launcher is called: the second box is
    // already the message to wait.
    reportBugDialog([](std::function<void()>) { ADD_FAILURE() << "a second worker started"; });
    const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, L"A bug report is being written already: wait for its message.");
    EXPECT_EQ(boxes[1].type, ui::MB_OK | ui::MB_ICONINFORMATION);
    EXPECT_EQ(boxes[1].owner, host.GetMAXHWnd());

    // The result box is still open when the next report may start.
    bool busyWhileResultShown = true;
    ui::setDialogObserver([&](const ui::DialogRecord& record) {
        if (record.type & ui::MB_TOPMOST) busyWhileResultShown = bugReportBusy();
    });
    answer({ui::IDNO});
    // Runs the held worker's task on the test's own thread, so its effects are complete when the
    // call returns.
    held();
    EXPECT_FALSE(busyWhileResultShown);
    EXPECT_FALSE(bugReportBusy());
    ui::setDialogObserver(nullptr);
    EXPECT_EQ(archives().size(), 1u);
    answer({ui::IDOK, ui::IDNO});
    report();
    finishWorkers();
    // Two archives also show that the second report did not replace the first, although both may
    // be written within the same second.
    EXPECT_EQ(archives().size(), 2u);
}

// The launcher throws what std::thread throws when the system has no thread to give. The dialog
// has to catch it, give up the busy state and warn from the calling thread, hence a box without
// the worker's flags.
TEST_F(BugReportDialog, AWorkerThatCannotStartLeavesNoReportBusy) {
    answer({ui::IDOK});
    reportBugDialog([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_FALSE(bugReportBusy());
    const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.starts_with(L"The bug report could not be written: its worker thread cannot start ("))
        << toUtf8(boxes[1].text);
    EXPECT_EQ(boxes[1].type, ui::MB_OK | ui::MB_ICONWARNING);
    EXPECT_TRUE(archives().empty());

    // A further report has to succeed, which a busy state left behind would prevent.
    answer({ui::IDOK, ui::IDNO});
    report();
    finishWorkers();
    EXPECT_EQ(archives().size(), 1u);
}

// An exception that left a thread's function would end the whole host process, so the worker has
// to catch it. The failure is raised by the observer when the result box appears; the queued Yes
// therefore opens no folder, and the trace line is the only sign.
TEST_F(BugReportDialog, AWorkerThatFailsEndsQuietlyWithATraceLine) {
    ui::setDialogObserver([](const ui::DialogRecord& record) {
        if (record.type & ui::MB_TOPMOST) throw std::runtime_error("the result box failed");
    });
    answer({ui::IDOK, ui::IDYES});
    report();
    finishWorkers();
    EXPECT_FALSE(bugReportBusy());
    EXPECT_TRUE(shellRequests.empty());
    EXPECT_NE(traceLog().find(" bug report: the worker failed with an exception\n"), std::string::npos);
}

TEST_F(BugReportDialog, AnArchiveThatCannotBeWrittenIsAWarning) {
    // A plain file stands where a parent folder is needed, so the reports folder cannot be
    // created, whatever rights the test runs with.
    temp.write("not_a_folder", "");
    ScopedEnv blocked("QUORIN_BUGREPORT_DIR", temp / "not_a_folder/reports");
    answer({ui::IDOK});
    report();
    finishWorkers();
    const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
    ASSERT_EQ(boxes.size(), 2u);
    // Only the start is compared, since the time in the file name and the system's reason follow.
    EXPECT_TRUE(boxes[1].text.starts_with(L"The bug report could not be written: cannot write " +
                                          toWide(temp / "not_a_folder/reports/QuorinBugReport_")));
    EXPECT_EQ(boxes[1].type, ui::MB_OK | ui::MB_ICONWARNING | kWorkerBox);
}

TEST_F(BugReportDialog, TheArchivesNameIsTheTimeTheDialogOpened) {
    snapshot(1024);
    std::string closedAt;
    std::string afterWaiting;
    // The user answers the question only when the clock has moved on to another second.
    ui::setDialogObserver([&](const ui::DialogRecord& record) {
        // Only the question should be held open; the result box passes through without waiting.
        if (record.type & ui::MB_TOPMOST) return;
        closedAt = timeStamps(true);
        while ((afterWaiting = timeStamps(true)) == closedAt) std::this_thread::sleep_for(10ms);
    });
    answer({ui::IDYES, ui::IDNO});
    report();
    finishWorkers();
    const std::vector<std::string> written = archives();
    ASSERT_EQ(written.size(), 1u);
    std::smatch stamp;
    const std::string name = fs::path(written[0]).filename().string();
    ASSERT_TRUE(std::regex_match(name, stamp, std::regex("QuorinBugReport_([0-9]{8}_[0-9]{6})\\.zip"))) << name;
    // Say the dialog opens at 100007 and is answered at 100008. A name taken at opening is at most
    // closedAt, 100007, and below afterWaiting; one taken after the answer would be 100008 or
    // later and fail. The stamps are digits of fixed width, so comparing them as text compares the
    // times.
    EXPECT_LE(stamp[1].str(), closedAt);
    EXPECT_LT(stamp[1].str(), afterWaiting);
    const std::vector<std::string> names = testing::entryNames(testing::checkedZipEntries(written[0]));
    EXPECT_NE(std::find(names.begin(), names.end(), "scene/snapshot.qsn"), names.end());
}

// QuorinInfo's bug-report functions, as scripts call them.
class QuorinInfoBugReport : public BugReportDialog {
protected:
    // Passes the arguments in a parameter block, which is empty for functions that take none. A
    // missing interface is recorded as a failure and gives back a default value, so the test goes
    // on to its own checks.
    static FPValue call(FunctionID id, std::vector<FPValue> arguments = {}) {
        FPInterface* info = GetCOREInterface(Interface_ID(0x6f1c2a4c, 0x3d8b9e19));
        FPParams params{std::move(arguments)};
        FPValue result;
        if (!info) {
            ADD_FAILURE() << "QuorinInfo is not registered";
            return result;
        }
        EXPECT_EQ(info->Invoke(id, 0, result, &params), FPS_OK) << id;
        return result;
    }
};

TEST_F(QuorinInfoBugReport, WritesAReportAndAnswersWithItsEntriesOrItsError) {
    const std::string scene = snapshot(1024);
    EXPECT_EQ(call(9).s, toWide(reportsFolder()));
    EXPECT_EQ(call(10).s, toWide(scene));
    for (const bool includeScene : {false, true}) {
        // On success the function returns the archive's path, and lastError lists the entries,
        // each followed by a semicolon; the loop below rebuilds that list from the archive itself.
        const std::wstring path = call(7, {FPValue::Bool(includeScene)}).s;
        ASSERT_FALSE(path.empty()) << toUtf8(call(11).s);
        std::wstring entries;
        for (const std::string& name : testing::entryNames(testing::checkedZipEntries(toUtf8(path))))
            entries += toWide(name) + L";";
        EXPECT_EQ(call(11).s, entries);
        // The semicolons on both sides make this match a whole entry name and not part of a longer
        // one.
        EXPECT_EQ(entries.find(L";scene/snapshot.qsn;") != std::wstring::npos, includeScene) << toUtf8(entries);
    }
    EXPECT_EQ(archives().size(), 2u);
    EXPECT_TRUE(ui::dialogLog().empty());  // a script's report asks nothing

    temp.write("not_a_folder", "");
    ScopedEnv blocked("QUORIN_BUGREPORT_DIR", temp / "not_a_folder/reports");
    // An empty path is how a script learns of the failure; function 11 then holds the reason in
    // place of the entries.
    EXPECT_EQ(call(7, {FPValue::Bool(false)}).s, L"");
    EXPECT_TRUE(call(11).s.starts_with(L"cannot write " + toWide(temp / "not_a_folder/reports/QuorinBugReport_")))
        << toUtf8(call(11).s);
}

TEST_F(QuorinInfoBugReport, TheDialogFunctionAsksAndWritesOnItsWorker) {
    ScopedEnv noBoxes("QUORIN_TEST_ALERT_LOG", "1");
    const std::wstring before = alertLog();
    call(8);
    // The worker is the plug-in's own and cannot be joined here, so the test waits for its last
    // message and for the busy state to end.
    EXPECT_TRUE(ui::pumpUntil(
        [&] {
            return !bugReportBusy() && alertLog().find(L"Bug report written:", before.size()) != std::wstring::npos;
        },
        60s));
    EXPECT_NE(alertLog().find(L"bugreport: Quorin writes a bug report into", before.size()), std::wstring::npos);
    EXPECT_EQ(archives().size(), 1u);
}

TEST(BugReportReadme, ListsWhatThePlanHolds) {
    // The text is built from the plan alone. The settings line comes from the entry, the log
    // counts from their two fields, and the line about 3ds Max's log from the flag. The entry's
    // size, 1 << 20, appears nowhere in the text.
    BugReportPlan plan;
    plan.entries.push_back({L"/cfg/Quorin.ini", "settings/Quorin.ini", 1 << 20, false});
    plan.pluginLogCount = 3;
    plan.serverLogCount = 12;
    plan.maxLinesIncluded = true;
    EXPECT_EQ(bugReportReadme(plan),
              L"  report.txt - Quorin, 3ds Max and Windows versions, your Quorin render settings\n"
              L"  gpus.txt - your GPUs, driver and Quorin support\n"
              L"  settings/Quorin.ini - Quorin's user settings\n"
              L"  logs: 3 Quorin plug-in log(s) and 12 render server log(s) of THIS 3ds Max session only\n"
              L"  logs/max_quorin_lines.log - only the lines of 3ds Max's log (this session) that mention Quorin\n"
              L"The logs can contain file paths of the open scene and its textures.");
}

}  // namespace
}  // namespace quorin::max
