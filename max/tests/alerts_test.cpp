// Alerts from the main thread and from render threads, the poster that carries them to the main
// thread, and the QuorinInfo interface that reads them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/core/alerts.h"
#include "max/core/output_folder.h"
#include "max/core/paths.h"
#include "max/core/test_hooks.h"
#include "max/report/bug_report.h"
#include "max/ui/about.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"
#include "standin/maxhost/fake_host.h"

extern "C" {
// The plug-in's entry points, declared by hand with C linkage so that the test can start and stop
// it as a host would.
int LibInitialize();
int LibShutdown();
}

namespace quorin::max {
namespace {

// Gives each test a fake host with a main window and a live poster. The alert log and the shown
// keys outlast a test, so tests compare only what the log gained and use keys of their own.
class Alerts : public ::testing::Test {
protected:
    // The order matters: the poster is made once the window exists, the pump then handles whatever
    // is already waiting, and only after that are the box log cleared and the alert log's length
    // noted. Taken earlier, the baseline would count leftovers as this test's alerts.
    void SetUp() override {
        host.createMainWindow();
        createAlertPoster();
        ui::pump();
        ui::clearDialogLog();
        logBefore = alertLog();
    }
    void TearDown() override { destroyAlertPoster(); }

    // What the alert log gained during the test.
    std::wstring newLines() const { return alertLog().substr(logBefore.size()); }
    // A key no other test raises (the shown keys last for the whole process).
    std::wstring key(const wchar_t* name) const {
        // In the test ThreadsRacingOnOneKeyAlertOnce, key(L"gpu") gives
        // "ThreadsRacingOnOneKeyAlertOnce.gpu".
        return toWide(::testing::UnitTest::GetInstance()->current_test_info()->name()) + L"." + name;
    }
    static size_t boxes() { return ui::dialogLog().size(); }

    // nullptr unsets the variable, so a switch set in the environment of the test run cannot
    // suppress the boxes these tests count.
    ScopedEnv noSwitch{"QUORIN_TEST_ALERT_LOG", nullptr};
    maxhost::FakeHost host;
    std::wstring logBefore;
};

TEST(AlertSwitch, OnlyAShortValueBeginningWithOneSuppressesBoxes) {
    // Two rules meet here: the first character must be '1', which "0" and "true" fail, and the
    // value must be short. Seven characters still count and eight do not, so "12345678" leaves the
    // boxes on.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"", false},       {"1", true},         {"10", true},
        {"0", false},     {"1234567", true}, {"12345678", false}, {"true", false},
    };
    for (const auto& [value, suppressed] : cases) {
        ScopedEnv env("QUORIN_TEST_ALERT_LOG", value);
        EXPECT_EQ(alertBoxesSuppressed(), suppressed) << (value ? value : "(unset)");
    }
}

TEST_F(Alerts, EachKeyAlertsOnceWithOneLogLineAndOneBox) {
    const std::wstring gpu = key(L"gpu");
    postAlert(gpu.c_str(), L"No supported GPU.\nQuorin needs an NVIDIA RTX GPU");
    // The key decides, not the text: this second alert leaves no line and no box. A null key is
    // dropped by both postAlert and queueAlert.
    postAlert(gpu.c_str(), L"another text");
    postAlert(nullptr, L"nothing");
    queueAlert(nullptr, L"nothing");
    ui::pump();
    // Line breaks turn into " | " here so that an alert stays one line of the log; the box and the
    // trace log keep the original break.
    EXPECT_EQ(newLines(), gpu + L": No supported GPU. | Quorin needs an NVIDIA RTX GPU [main thread]\n");
    const std::vector<ui::DialogRecord> shown = ui::dialogLog();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, L"message box");
    EXPECT_EQ(shown[0].owner, host.GetMAXHWnd());
    EXPECT_EQ(shown[0].caption, L"Quorin Render");
    EXPECT_EQ(shown[0].text, L"No supported GPU.\nQuorin needs an NVIDIA RTX GPU");
    EXPECT_EQ(shown[0].type, ui::MB_OK | ui::MB_ICONWARNING);

    // The trace log has the alert too.
    const std::string trace =
        testing::readFile(toUtf8(outputFolder()) + "/dlr_trace_" + std::to_string(::getpid()) + ".log");
    EXPECT_NE(trace.find("alert " + toUtf8(gpu) + ": No supported GPU.\nQuorin needs"), std::string::npos);
}

// Each case sets up one reason for having no box and undoes it before the next, so a failure
// points to that reason alone.
TEST_F(Alerts, AHostWithoutAUserInterfaceOrTheTestSwitchGetsNoBoxButTheRecord) {
    const struct {
        const wchar_t* name;
        void (*arrange)(maxhost::FakeHost&, std::optional<ScopedEnv>&);
    } cases[] = {
        {L"switch",
         [](maxhost::FakeHost&, std::optional<ScopedEnv>& env) { env.emplace("QUORIN_TEST_ALERT_LOG", "1"); }},
        {L"net server", [](maxhost::FakeHost& h, std::optional<ScopedEnv>&) { h.setNetServer(true); }},
        {L"quiet", [](maxhost::FakeHost& h, std::optional<ScopedEnv>&) { h.setQuietMode(true); }},
        {L"hidden",
         [](maxhost::FakeHost& h, std::optional<ScopedEnv>&) { ui::showWindow(h.GetMAXHWnd(), ui::SW_HIDE); }},
    };
    std::wstring expected;
    for (const auto& c : cases) {
        // Declared inside the loop so that the switch set by the first case is restored at the end
        // of its round and cannot hide the boxes of the later ones.
        std::optional<ScopedEnv> env;
        c.arrange(host, env);
        // A key per case is needed: with a shared one, the later cases would stay silent because
        // the key had already alerted.
        const std::wstring k = key(c.name);
        postAlert(k.c_str(), L"text");
        expected += k + L": text [main thread]\n";
        host.setNetServer(false);
        host.setQuietMode(false);
        ui::showWindow(host.GetMAXHWnd(), ui::SW_SHOWNORMAL);
    }
    // Pumped before counting, so that a box merely postponed to the message loop would be noticed
    // too.
    ui::pump();
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(boxes(), 0u);
}

// postAlert splits its work by thread: the log line is written at once by the calling thread and
// marked [OTHER THREAD], while the box waits until the main thread pumps.
TEST_F(Alerts, ARenderThreadsAlertIsRecordedThereAndShownOnTheMainThread) {
    const std::wstring gpu = key(L"gpu");
    std::thread render([&] { postAlert(gpu.c_str(), L"no GPU\nat all"); });
    render.join();
    EXPECT_EQ(newLines(), gpu + L": no GPU | at all [OTHER THREAD]\n");
    EXPECT_EQ(boxes(), 0u);  // nothing waits on the render thread
    ui::pump();
    ASSERT_EQ(boxes(), 1u);
    EXPECT_EQ(ui::dialogLog()[0].text, L"no GPU\nat all");
    EXPECT_EQ(ui::dialogLog()[0].owner, host.GetMAXHWnd());
}

// Unlike postAlert, queueAlert leaves even the log line to the main thread. The log is therefore
// empty after the join, and the line says [main thread] although another thread queued it. Of two
// texts queued under one key, the first wins.
TEST_F(Alerts, AQueuedAlertIsRaisedOnTheMainThreadOnce) {
    const std::wstring gpu = key(L"gpu");
    std::thread interactive([&] {
        queueAlert(gpu.c_str(), L"first");
        queueAlert(gpu.c_str(), L"second");
    });
    interactive.join();
    EXPECT_EQ(newLines(), L"");
    ui::pump();
    EXPECT_EQ(newLines(), gpu + L": first [main thread]\n");
    ASSERT_EQ(boxes(), 1u);
    EXPECT_EQ(ui::dialogLog()[0].text, L"first");

    // Without the poster the alert waits, unseen.
    destroyAlertPoster();
    const std::wstring later = key(L"later");
    queueAlert(later.c_str(), L"text");
    ui::pump();
    EXPECT_EQ(newLines(), gpu + L": first [main thread]\n");
    EXPECT_EQ(boxes(), 1u);
    // (A new poster takes it with the next alert; no other test should see it.)
    createAlertPoster();
    // This key has already alerted, so the call adds no alert of its own; it gets the new poster
    // to deliver the one left waiting.
    queueAlert(gpu.c_str(), L"again");
    ui::pump();
}

// Eight threads make 50 calls each, 400 in all, half posted and half queued, while the main thread
// posts the same key and pumps. Whichever comes first, the key may give one line and one box.
TEST_F(Alerts, ThreadsRacingOnOneKeyAlertOnce) {
    const std::wstring gpu = key(L"gpu");
    constexpr int kThreads = 8;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n) {
                if (n % 2) queueAlert(gpu.c_str(), L"queued");
                else postAlert(gpu.c_str(), L"posted " + std::to_wstring(i));
            }
            --running;
        });
    // The main thread keeps pumping while the others run, so that deliveries of queued alerts
    // overlap with direct posts. Joining first would leave nothing to race with.
    while (running > 0) {
        postAlert(gpu.c_str(), L"main");
        ui::pump();
    }
    for (std::thread& t : threads) t.join();
    // Takes what was queued after the loop's last pump.
    ui::pump();
    const std::wstring lines = newLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L'\n'), 1) << toUtf8(lines);
    // Which thread wins is left to chance, so only the key at the start of the line is checked,
    // not the text or the thread mark.
    EXPECT_EQ(lines.rfind(gpu + L": ", 0), 0u);
    EXPECT_EQ(boxes(), 1u);
}

// Uses no fixture, because Alerts makes a poster itself and would hide whether LibInitialize does.
TEST(AlertPoster, ComesWithThePluginsStartAndGoesWithItsShutDown) {
    ScopedEnv noSwitch("QUORIN_TEST_ALERT_LOG", nullptr);
    maxhost::FakeHost host;
    host.createMainWindow();
    ui::pump();
    ui::clearDialogLog();
    const std::wstring before = alertLog();
    ASSERT_EQ(LibInitialize(), TRUE);
    queueAlert(L"AlertPoster.started", L"delivered");
    ui::pump();
    EXPECT_EQ(alertLog().substr(before.size()), L"AlertPoster.started: delivered [main thread]\n");
    EXPECT_EQ(ui::dialogLog().size(), 1u);

    ASSERT_EQ(LibShutdown(), TRUE);
    // With the poster gone the alert stays queued: neither the log nor the count of boxes moves.
    queueAlert(L"AlertPoster.stopped", L"kept");
    ui::pump();
    EXPECT_EQ(alertLog().substr(before.size()), L"AlertPoster.started: delivered [main thread]\n");
    EXPECT_EQ(ui::dialogLog().size(), 1u);

    // Deliver what waits, so no later test sees it.
    createAlertPoster();
    queueAlert(L"AlertPoster.stopped", L"kept");
    ui::pump();
    destroyAlertPoster();
}

class QuorinInfo : public Alerts {
protected:
    // Invokes a published function by its number with no parameters, the way a script reaches it,
    // and expects the call itself to succeed.
    FPValue call(FunctionID id) {
        FPInterface* info = GetCOREInterface(Interface_ID(0x6f1c2a4c, 0x3d8b9e19));
        EXPECT_NE(info, nullptr);
        FPValue result;
        EXPECT_EQ(info->Invoke(id, 0, result, nullptr), FPS_OK) << id;
        return result;
    }
};

TEST_F(QuorinInfo, AnswersTheVersionTheDriverTheAboutTextAndTheAlerts) {
    FPInterface* info = GetCOREInterface(Interface_ID(0x6f1c2a4c, 0x3d8b9e19));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetDesc()->internal_name, L"QuorinInfo");
    EXPECT_EQ(info->GetDesc()->flags, FP_CORE);
    // The numbers 2 to 4 are a gap, checked below to have no definition. Scripts and tests address
    // functions by these numbers, so a new function should not shift the existing ones.
    const std::pair<FunctionID, const wchar_t*> functions[] = {{0, L"version"},         {1, L"label"},
                                                               {5, L"about"},           {6, L"showAbout"},
                                                               {7, L"reportBug"},       {8, L"reportBugDialog"},
                                                               {9, L"bugReportFolder"}, {10, L"newestScene"},
                                                               {11, L"lastError"},      {12, L"minDriver"},
                                                               {13, L"alerts"}};
    for (const auto& [id, name] : functions) {
        const FPFunctionDef* function = info->GetDesc()->GetFunction(id);
        ASSERT_NE(function, nullptr) << id;
        EXPECT_EQ(function->internalName, name);
        EXPECT_EQ(function->flags, FP_NO_REDRAW);
        EXPECT_EQ(function->params.size(), id == 7 ? 1u : 0u) << id;
    }
    const FPFunctionDef* reportBug = info->GetDesc()->GetFunction(7);
    ASSERT_EQ(reportBug->params.size(), 1u);
    EXPECT_EQ(reportBug->params[0].name, L"includeScene");
    EXPECT_EQ(reportBug->params[0].type, TYPE_BOOL);
    for (const FunctionID unused : {2, 3, 4}) EXPECT_EQ(info->GetDesc()->GetFunction(unused), nullptr);

    // These literals are tied to the release and have to be updated along with the version and the
    // minimum driver.
    EXPECT_EQ(call(0).s, L"0.6.2");
    EXPECT_EQ(call(1).s, L"0.6.2");
    EXPECT_EQ(call(12).s, L"528.33");
    EXPECT_EQ(call(5).s, aboutText());
    const std::wstring gpu = key(L"gpu");
    // Posted first so that the log holds a known line; comparing with alertLog() alone would also
    // pass if both were empty.
    postAlert(gpu.c_str(), L"text");
    EXPECT_EQ(call(13).s, alertLog());
    EXPECT_NE(call(13).s.find(gpu + L": text [main thread]\n"), std::wstring::npos);
}

TEST_F(QuorinInfo, TheAboutBoxNamesTheBuildItsNeedsItsFilesAndItsCredits) {
    const std::wstring about = aboutText();
    EXPECT_EQ(about.rfind(L"Quorin Render 0.6.2 for 3ds Max 2027\n", 0), 0u);
    // Each piece is searched for on its own, so only the breaks inside a piece fix the layout, not
    // the order of the pieces. Paths are asked for at run time because they depend on the machine.
    for (const std::wstring& piece : {
             std::wstring(L"2026-12-14"),
             std::wstring(L"\nNVIDIA RTX GPU required, driver 528.33 or newer.\n\n"),
             L"quorin.dlr: " + dlrPath() + L"\n",
             L"Logs: " + outputFolder() + L"\nBug reports: " + bugReportFolder() + L"\n\n",
             std::wstring(L"Third-party software: "),
             std::wstring(L"Intel Open Image Denoise (Apache-2.0)"),
             std::wstring(L"oneTBB (Apache-2.0)"),
             std::wstring(L"OpenColorIO (BSD-3-Clause) and its dependencies"),
             std::wstring(L"tinyexr (BSD-3-Clause)"),
             std::wstring(L"miniz (MIT)"),
             std::wstring(L"Contents/licenses"),
         })
        EXPECT_NE(about.find(piece), std::wstring::npos) << toUtf8(piece);

    // showAbout has to show the very text that the about function returns, in one box owned by the
    // host's window.
    call(6);
    const std::vector<ui::DialogRecord> shown = ui::dialogLog();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"About Quorin Render");
    EXPECT_EQ(shown[0].text, about);
    EXPECT_EQ(shown[0].type, ui::MB_OK | ui::MB_ICONINFORMATION);
    EXPECT_EQ(shown[0].owner, host.GetMAXHWnd());
}

}  // namespace
}  // namespace quorin::max
