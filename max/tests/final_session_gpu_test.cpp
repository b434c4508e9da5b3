// The offline session and the shared server in this process, on the software RTX device.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "common/scene/qsn_writer.h"
#include "common/testing/patience.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/utf8.h"
#include "max/core/alerts.h"
#include "max/core/output_folder.h"
#include "max/render/offline_session.h"
#include "max/server/shared_server.h"
#include "max/tests/translation_fixture.h"
#include "max/tests/vfb_fixture.h"

namespace quorin::max {
namespace {

using namespace std::chrono_literals;

// Each test is a run of frames against the one server that the process shares. The server outlives
// the session of a frame, so a later frame can find it warm; stopping it in the destructor lets
// the next test begin without one.
class ServerFrames : public testing::TranslationTest {
protected:
    ServerFrames() {
        scene(std::string(testing::kStage) + "mesh box box\nnode b box\n");
        settings.max_depth = 3;
        settings.spp = 4;
        settings.use_vfb = false;
    }
    // The body runs before the members below are destroyed, so the server is stopped while their
    // environment settings still hold.
    ~ServerFrames() override { stopSharedServer(); }

    // Translates and renders frame 0 in a session of its own. The log is cleared first, so what a
    // test counts afterwards comes from its latest frame alone. A failed translation returns false
    // without a render.
    bool renderFrame() {
        QuorinOfflineSession session(context, settings);
        context.logger.messages.clear();
        return session.TranslateScene(0) && session.RenderOfflineFrame(0);
    }
    std::string sessionLog() const { return readAll(toUtf8(outputFolder()) + "/untitled_f0000.log"); }

    // Members are set before the constructor body runs, hence before a test can start a server.
    ScopedEnv server{"QUORIN_SERVER", builtProgram("quorin_server")};
    ScopedEnv noGpu{"QUORIN_GPU", nullptr};
    // A test that wants a fault puts its own ScopedEnv over this one; being local, that one ends
    // before the fixture does.
    ScopedEnv noFault{"QUORIN_TEST_FAULT", nullptr};
};

TEST_F(ServerFrames, AServerKilledDuringAFrameFailsItAndTheNextFrameStartsANewOne) {
    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    EXPECT_EQ(logWith("render server started").size(), 1u);

    // A long frame; the server is killed once the frame has it.
    settings.spp = 1000000;
    // With a noise threshold the frame could converge before its samples are used up, and so end
    // before the kill.
    settings.noise_threshold = 0;
    // Stays false when the log line does not show within 60 s or the signal cannot be sent, which
    // the assertion after the join reports.
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        // The first frame started the server, so "warm server" matches the second frame's line and
        // not one left by the first.
        const std::regex selected(R"(selected GPU \(quorin_server pid (\d+), warm server\))");
        for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
            std::smatch match;
            // The match points into the searched text, so the text needs a name and must live as
            // long as the match is read.
            const std::string text = sessionLog();
            if (std::regex_search(text, match, selected)) {
                // The line is logged at the choice of the GPU; the wait lets the frame get further
                // before the kill.
                std::this_thread::sleep_for(200ms);
                killed = ::kill(std::stoi(match[1]), SIGKILL) == 0;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    // EXPECT and not ASSERT: a return before the join would destroy a running std::thread, which
    // terminates the program.
    EXPECT_FALSE(renderFrame());
    killer.join();
    ASSERT_TRUE(killed);
    const std::vector<std::string> failed = logWith("the render server failed: ");
    ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(log());
    EXPECT_NE(failed[0].find(". The next render starts a new server. Server log: "), std::string::npos) << failed[0];

    settings.spp = 4;
    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    EXPECT_EQ(logWith("render server started").size(), 1u) << "a new server";
    // A new process has no scene from the frames before, so the scene is sent again although it
    // did not change.
    EXPECT_NE(sessionLog().find("timing (new server, scene uploaded)"), std::string::npos);
}

// An ActiveShade job left running on the shared server, on the scene the last frame sent; it
// returns once the job has shown a frame, so the server has taken the job before a test acts.
void openInteractiveJob() {
    // The hold covers the start and the polls and ends with the function, before the test renders
    // its next frame.
    ServerLockHold hold;
    hold.take();
    // Only settings are filled in, no geometry, which is why a test renders a frame before it
    // calls this.
    Scene job;
    job.hasSettings = true;
    job.settings.width = job.settings.height = 16;
    // So many samples that the job is still running when the final render comes.
    job.settings.samples = 100000;
    job.settings.maxDepth = 3;
    std::string error;
    ipc::ServerConnection& server = sharedServer();
    ASSERT_NE(server.startInteractive(serializeScene(job, kJobStream), 16, 16, 100, error), 0u) << error;
    ipc::InteractivePoll poll;
    // A poll may come back without a frame. Job id 0 means that no job is open, so a job that ends
    // early fails the test here and does not leave the loop polling for ever.
    while (!poll.frameReady) {
        ASSERT_TRUE(server.pumpInteractive(poll, 100, ipc::RenderHooks{}, error)) << error;
        ASSERT_NE(server.jobId(), 0u) << "the job ended before its first frame";
    }
}

TEST_F(ServerFrames, AFinalRenderFirstPausesAnActiveShadeJobOpenOnTheSharedServer) {
    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    openInteractiveJob();
    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    // regex_match below must cover the whole message, whereas the session log is only searched for
    // its line.
    const std::regex paused(
        R"(info: Quorin: ActiveShade paused for the final render \((\d+) ms\); it resumes afterwards\.)");
    const std::vector<std::string> pauses = logWith("ActiveShade paused");
    ASSERT_EQ(pauses.size(), 1u) << ::testing::PrintToString(log());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(pauses[0], match, paused)) << pauses[0];
    const std::regex logged(R"(\[quorin\.dlr\] ActiveShade paused in (\d+\.\d) ms\n)");
    std::smatch loggedMatch;
    const std::string text = sessionLog();
    ASSERT_TRUE(std::regex_search(text, loggedMatch, logged)) << text;
    // The message rounds to whole milliseconds and the session log to tenths: 12.5 in the log may
    // be 12 or 13 in the message, a difference of 0.5. The extra 0.01 allows for floating-point
    // error.
    EXPECT_NEAR(std::stod(loggedMatch[1]), std::stod(match[1]), 0.51) << "both tell the one stop's duration";
    // The shared server is looked at under its lock, here as in openInteractiveJob.
    ServerLockHold hold;
    hold.take();
    EXPECT_EQ(sharedServer().jobId(), 0u);
    EXPECT_EQ(logWith("render server started").size(), 0u) << "the same server rendered the frame";
}

// A server that does not end the job within the 5 s the final render gives it fails the frame
// with the pause named; the next frame starts a new server.
TEST_F(ServerFrames, AnActiveShadeJobThatDoesNotEndFailsTheFinalRender) {
    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    openInteractiveJob();
    pid_t pid = 0;
    {
        // The inner block gives the lock back before the next frame is rendered.
        ServerLockHold hold;
        hold.take();
        pid = pid_t(sharedServer().serverPid());
    }
    // kill() with pid 0 would signal the whole process group, this test included.
    ASSERT_GT(pid, 0);
    // A stopped process cannot catch the signal and stays alive without answering, so it is the
    // time limit that ends the wait, not a lost connection as after SIGKILL.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0) << "the server hears nothing now";
    EXPECT_FALSE(renderFrame());
    const std::vector<std::string> failed = logWith("the render server failed: ");
    ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(log());
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with"; the
    // path of the server log after it is left open.
    EXPECT_EQ(failed[0].rfind("error: Quorin: the render server failed: stopping ActiveShade for the final render: the "
                              "render server did not end the interactive job within 5 s and was terminated. The next "
                              "render starts a new server. Server log: ",
                              0),
              0u)
        << failed[0];
    EXPECT_TRUE(logWith("ActiveShade paused").empty());

    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    EXPECT_EQ(logWith("render server started").size(), 1u) << "a new server";
}

TEST_F(ServerFrames, AnotherDeviceRestartsTheServerWithANewLog) {
    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    const std::regex uuid(R"(uuid=(GPU-[0-9a-f-]+))");
    std::smatch match;
    const std::string first = sessionLog();
    ASSERT_TRUE(std::regex_search(first, match, uuid)) << first;
    // The same GPU by its UUID is another device spec: the server starts again.
    settings.render_device = match[1];
    ASSERT_TRUE(renderFrame()) << ::testing::PrintToString(log());
    EXPECT_EQ(
        logWith("render device changed (auto -> " + settings.render_device + "): restarting the render server").size(),
        1u)
        << ::testing::PrintToString(log());
    EXPECT_NE(sessionLog().find("timing (new server, scene uploaded)"), std::string::npos);
    // Unchanged, it stays.
    ASSERT_TRUE(renderFrame());
    // Same device spec and same scene: neither the process start nor the upload is repeated.
    EXPECT_NE(sessionLog().find("timing (warm server, scene reused)"), std::string::npos);
}

TEST_F(ServerFrames, AMachineWithoutAUsableGpuIsExplainedAndAlerted) {
    // Set before the first frame, since that is the one that starts the server.
    ScopedEnv oldDriver("QUORIN_TEST_GPU_FAKE", "driver=527.41");
    EXPECT_FALSE(renderFrame());
    const std::vector<std::string> errors = logWith("error: Quorin: Quorin needs an NVIDIA");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(log());
    EXPECT_NE(errors[0].find(" (server log: " + toUtf8(outputFolder()) + "/server/quorin_server_"), std::string::npos)
        << errors[0];
    // The same explanation goes to the log and to the alert, but only the log message carries the
    // path of the server log.
    EXPECT_NE(alertLog().find(L"gpu: Quorin needs an NVIDIA"), std::wstring::npos) << toUtf8(alertLog());
    EXPECT_EQ(alertLog().find(L"(server log"), std::wstring::npos) << "the alert has no log reference";
}

TEST_F(ServerFrames, ADeviceNotOnThisMachineIsNotReplacedByAnother) {
    // Written with a small "gpu-"; the message below names it with "GPU-", so the spec is
    // normalized before it is reported.
    settings.render_device = "gpu-00000000-0000-0000-0000-000000000001";
    EXPECT_FALSE(renderFrame());
    const std::vector<std::string> errors = logWith("error: ");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(log());
    EXPECT_EQ(
        errors[0].rfind("error: Quorin: the render device GPU-00000000-0000-0000-0000-000000000001 (scene setting "
                        "render_device) is not on this machine, so nothing was rendered (no fallback to another "
                        "GPU). Choose a device in Render Setup > Quorin > Render Device. Server: ",
                        0),
        0u)
        << errors[0];
    // Unlike a machine without a usable GPU, a wrong scene setting is told in the log only.
    EXPECT_TRUE(alertLog().empty()) << toUtf8(alertLog());
}

TEST_F(ServerFrames, ATestFaultIsAnnouncedAndEveryFrameGetsAFreshServer) {
    ScopedEnv fault("QUORIN_TEST_FAULT", "refuse_load");
    // Nothing changes between the two frames, which would otherwise keep the server warm; with a
    // fault set, both report a start.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_FALSE(renderFrame());
        EXPECT_EQ(logWith("warning: Quorin: TEST: fault injection 'refuse_load' (QUORIN_TEST_FAULT) on a fresh render "
                          "server")
                      .size(),
                  1u)
            << ::testing::PrintToString(log());
        EXPECT_EQ(logWith("render server started").size(), 1u) << frame;
        EXPECT_EQ(logWith("error: Quorin: the render server refused the scene: ").size(), 1u)
            << ::testing::PrintToString(log());
    }
}

TEST_F(ServerFrames, FramesReachTheFrameBufferWindowOnlyWhenItIsWanted) {
    // The window's state belongs to the process, so it is reset before the test and again at its
    // end.
    vfb::resetVfbState();
    host.createMainWindow();
    // The frame then ends by its sample count, which the state message below names as "Max
    // Samples".
    settings.noise_threshold = 0;
    // The host's render thread renders while its main thread runs the windows.
    const auto renderOnItsThread = [this] {
        // The main thread polls this flag while the render thread runs, so it is atomic;
        // `rendered` is read only after the join and can be a plain bool.
        std::atomic<bool> finished{false};
        bool rendered = false;
        std::thread render([&] {
            rendered = renderFrame();
            finished = true;
        });
        ui::pumpUntil([&] { return finished.load(); }, quorin::testing::kPatience);
        render.join();
        // Handles what the render thread posted between the last pump and its end.
        ui::pump();
        return rendered;
    };
    ASSERT_TRUE(renderOnItsThread()) << ::testing::PrintToString(log());
    EXPECT_EQ(vfb::vfbState().framesReceived, 0u) << "use_vfb is off";
    EXPECT_FALSE(vfb::isVfbOpen());

    settings.use_vfb = true;
    ASSERT_TRUE(renderOnItsThread()) << ::testing::PrintToString(log());
    const vfb::VfbState& state = vfb::vfbState();
    EXPECT_GE(state.framesReceived, 1u);
    EXPECT_TRUE(vfb::isVfbOpen());
    EXPECT_EQ(state.stateCode, vfb::kVfbConverged);
    EXPECT_EQ(state.stateMessage.rfind(L"4 spp in ", 0), 0u) << toUtf8(state.stateMessage);
    EXPECT_NE(state.stateMessage.find(L" s, Max Samples"), std::wstring::npos) << toUtf8(state.stateMessage);
    // Two frames were rendered, but the first ran with use_vfb off and left no snapshot.
    EXPECT_EQ(vfb::vfbSnapshotCount(), 1u) << "the first frame of the session ends in a snapshot";
    vfb::resetVfbState();
}

}  // namespace
}  // namespace quorin::max
