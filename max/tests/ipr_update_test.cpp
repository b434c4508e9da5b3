// Interactive sessions: the update loop against a scripted render server: whole scenes and
// deltas, the job and its updates, frames and their presentation, refusals, lost servers, the
// nothing-renderable state, termination and the pause for a final render.
#include "common/hash.h"
#include "common/testing/scoped_env.h"
#include "common/utf8.h"
#include "max/core/alerts.h"
#include "max/core/concurrency_query.h"
#include "max/core/render_pause.h"
#include "max/objects/material_params.h"
#include "max/tests/ipr_fixture.h"
#include "sdk/maxsdk/renderer.h"
#include "sdk/ui/main_loop.h"
#include "standin/maxhost/fake_activeshade.h"

namespace quorin::max::testing {
namespace {

// Tests advance the loop with steps() and read what was sent from server.sent, in order. Requests
// are numbered from 1 across all message types: the first scene is 1, the job is 2, so the first
// message after startRunning() is request 3.
class UpdateLoopTest : public SessionTest {
protected:
    // The session running with its first frame shown.
    void startRunning(const std::string& script = kIprStage) {
        // On return exactly two messages were sent, the whole scene and the job, and later size
        // checks count from there. A failed ASSERT leaves only this helper, not the calling test.
        start(script);
        ASSERT_TRUE(steps(1));
        ASSERT_EQ(server.count("LOAD whole"), 1u);
        ASSERT_EQ(server.count("RNDR"), 1u);
    }
    // Selects by the numeric message type. The tests below read 2 as warnings and 3 as errors.
    std::vector<std::string> messages(int level) const {
        std::vector<std::string> lines;
        for (const auto& m : context.logger.messages)
            if (int(m.type) == level) lines.push_back(toUtf8(m.text));
        return lines;
    }
    // Valid only after something was sent, since back() on an empty container is undefined.
    const FakeInteractiveServer::Sent& last() const { return server.sent.back(); }

    FakeInteractiveServer server;
};

// Follows one step from the translated scene to a finished image. The order of the messages
// matters: the scene goes out before the job that renders it. The frame then has to reach the
// frame buffer, the display and the progress report.
TEST_F(UpdateLoopTest, AStartSendsTheWholeSceneOpensAJobAndShowsItsFrame) {
    startRunning();
    EXPECT_EQ(server.sent[0].what, "LOAD whole");
    EXPECT_EQ(server.sent[1].what, "RNDR");
    EXPECT_EQ(server.sent[1].width, 16u);
    EXPECT_EQ(server.sent[1].height, 12u);
    EXPECT_EQ(context.frameBuffer.frames, 1);
    EXPECT_EQ(context.frameBuffer.width, 16);
    EXPECT_EQ(context.frameBuffer.pixels[0].r, 0.5f);
    EXPECT_EQ(context.frameBuffer.pixels[0].a, 1.0f);
    EXPECT_EQ(context.displayUpdates, 1);
    EXPECT_EQ(context.process.phases, (std::vector<std::string>{"rendering started", "rendering finished"}));
    EXPECT_EQ(context.process.done, 16u);
    EXPECT_EQ(context.process.total, 16u);
    EXPECT_TRUE(session->IsInteractiveSessionUpToDate(0));

    const std::vector<std::string> log = sessionLog();
    // These are only the beginnings of the lines, because what follows holds sizes and timings
    // that vary. rfind(text, 0) == 0 tests for a prefix, and the length is asserted first so that
    // log[i] stays in range.
    const std::vector<std::string> expectedStarts = {"ActiveShade session start",
                                                     "initial translation ",
                                                     "server pid 1001 on Fake GPU",
                                                     "LOAD 1: whole scene (",
                                                     "RNDR 2: interactive job 16x12",
                                                     "LDED request 1: apply 1.5 ms, update 2.5 ms, refits 1",
                                                     "latency start request 2: notify -> frame presented",
                                                     "converged: 16 spp (noise 0.01000, reason 1), mean 0.500000"};
    ASSERT_GE(log.size(), expectedStarts.size());
    for (size_t i = 0; i < expectedStarts.size(); ++i)
        EXPECT_EQ(log[i].rfind(expectedStarts[i], 0), 0u) << "line " << i << ": " << log[i];
    EXPECT_NE(log[1].find("(1 instances, 1 meshes)"), std::string::npos) << log[1];

    ASSERT_TRUE(steps(3));
    EXPECT_EQ(server.sent.size(), 2u) << "nothing changed, nothing sent";
    // One step at the start and three idle ones make at least four pumps.
    EXPECT_GE(server.pumps, 4) << "a step without changes still pumps the job";
}

// The short path for a pure move: the transform was already read at the notification, so the step
// can write it into the live scene and send it without asking the host for its main thread.
TEST_F(UpdateLoopTest, AMoveIsSentAsADeltaOfOneInstance) {
    startRunning();
    const uint64_t base = server.sent[0].sceneId;
    node(L"b").transform.SetTrans(Point3(1, 0, 0));
    context.notifications.fireNode(node(L"b"), 0x8);
    const int jobsBefore = context.process.jobsRun;
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(context.process.jobsRun, jobsBefore) << "a pure move needs no main-thread job";
    // The third message is the delta. No second RNDR follows, because the running job carries on
    // with the changed scene.
    ASSERT_EQ(server.sent.size(), 3u);
    EXPECT_EQ(last().what, "LOAD delta");
    const std::vector<uint8_t>& bytes = last().bytes;
    // Scene ids form a chain. The id of a delta is the hash of its bytes after the first 64,
    // seeded with the id of the scene it applies to, so the same delta on another base gets
    // another id.
    EXPECT_EQ(last().sceneId, xxh64(bytes.data() + 64, bytes.size() - 64, base));
    EXPECT_EQ(sessionLogWith("LOAD 3: delta ")
                      .at(0)
                      .find("0 meshes, 1 instances, 0 materials, 0 textures, 0 lights, "
                            "deletes 0/0/0/0/0") != std::string::npos,
              true);
    // The latency line names the joined reason and the request that carried the change, so it ties
    // the frame to the notification behind it.
    EXPECT_EQ(sessionLogWith("latency move request 3").size(), 1u);
    EXPECT_EQ(context.frameBuffer.frames, 2);
    EXPECT_EQ(session->liveScene().instances[0].transforms[0][3], 1.0f);
    EXPECT_TRUE(session->IsInteractiveSessionUpToDate(0));
}

// A material edit marks the whole scene, which needs the host's main thread. The comparison with
// the live scene then cuts the result down to the one record that differs, so the mesh and the
// instance are not sent again.
TEST_F(UpdateLoopTest, ARecolourIsTranslatedOnTheMainThreadAndSentAsOneMaterial) {
    startRunning();
    Mtl* paint = host.scene().find<Mtl>("paint");
    paint->GetParamBlock(0)->SetValue(material_param::base_color, 0, Color(0.1f, 0.8f, 0.1f));
    context.notifications.fireMaterial(*paint, 0x1);
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(last().what, "LOAD delta");
    ASSERT_EQ(sessionLogWith("delta").size(), 1u);
    EXPECT_NE(sessionLogWith("delta")[0].find("0 meshes, 0 instances, 1 materials"), std::string::npos);
    EXPECT_EQ(sessionLogWith("latency material request").size(), 1u);
}

TEST_F(UpdateLoopTest, AnEditTheHostDidNotTranslateStillReachesTheServer) {
    startRunning();
    Mtl* paint = host.scene().find<Mtl>("paint");
    paint->GetParamBlock(0)->SetValue(material_param::base_color, 0, Color(0.1f, 0.8f, 0.1f));
    context.notifications.fireMaterial(*paint, 0x1);
    // Only the next job is refused; the step after it is served normally.
    context.process.refuseJobs = 1;
    bool done = false;
    // updateOnce() is called directly to see both results. Returning true with done set means that
    // this update ends early without an error, so the session is not stopped.
    ASSERT_TRUE(session->updateOnce(0, done));
    EXPECT_TRUE(done) << "the host asked the session to stop for now";
    EXPECT_EQ(server.sent.size(), 2u);
    EXPECT_FALSE(session->IsInteractiveSessionUpToDate(0));
    // The changes had already been taken for the job, so they must be put back. If they were
    // dropped, the server would keep the old colour until some other edit.
    EXPECT_EQ(session->pendingDirtyCopy().reason, "material") << "the change is kept for the next step";

    ASSERT_TRUE(steps(1));
    EXPECT_EQ(last().what, "LOAD delta");
    EXPECT_NE(sessionLogWith("delta").at(0).find("1 materials"), std::string::npos);
    EXPECT_TRUE(session->IsInteractiveSessionUpToDate(0));
}

TEST_F(UpdateLoopTest, AChangedViewIsAJobUpdateAndAnOutdatedFrameSizeIsNotShown) {
    startRunning();
    // The server goes on delivering frames of the old width 16 while the job now asks for 20. Such
    // frames do not fit the new buffer and must be dropped, so the frame count stays at 1 even
    // after two steps.
    server.frameSizeFollowsUpdates = false;
    host.scene().output.width = 20;
    context.cameraContainer().notifyCameraChanged();
    ASSERT_TRUE(steps(2));
    EXPECT_EQ(last().what, "UPDT");
    EXPECT_EQ(last().width, 20u);
    EXPECT_EQ(context.frameBuffer.frames, 1) << "frames of the old size are never shown";
    // Now the frames take the size of the update, and a single step is enough to show one of width
    // 24.
    server.frameSizeFollowsUpdates = true;
    host.scene().output.width = 24;
    context.cameraContainer().notifyCameraChanged();
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(context.frameBuffer.width, 24);
}

TEST_F(UpdateLoopTest, TheThirdRefusedSceneHoldsUntilTheNextChange) {
    // The refusal is learned only after the job message went out, so the checks in startRunning()
    // still hold. That start is the first refused attempt and the two steps below are the second
    // and third.
    server.refuseLoads = true;
    startRunning();
    ASSERT_TRUE(steps(2));
    EXPECT_EQ(server.count("LOAD whole"), 3u);
    EXPECT_EQ(sessionLogWith("the whole scene was refused (3 in a row)").size(), 1u);
    EXPECT_EQ(sessionLogWith("holding: no more scene sends").size(), 1u);
    const std::vector<std::string> errors = messages(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Quorin: ActiveShade: the render server refused the scene 3 times (the scene was refused (test "
              "fault refuse_load)). ActiveShade waits for the next change in the scene before trying again.");
    // Holding is not an error: the steps succeed, but they send nothing and add no further message
    // for the user.
    ASSERT_TRUE(steps(3));
    EXPECT_EQ(server.count("LOAD whole"), 3u) << "nothing is sent while holding";
    EXPECT_TRUE(session->IsInteractiveSessionUpToDate(0)) << "the host does not wait for a holding session";

    // A change in the scene ends the hold for one attempt. The count of refusals is not reset by
    // it, so the fourth refusal holds at once instead of after three more, and the user gets a
    // second error message.
    context.sceneContainer().notifyNodesChanged();
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(server.count("LOAD whole"), 4u);
    EXPECT_EQ(sessionLogWith("a change in the scene: trying the refused scene once more").size(), 1u);
    EXPECT_TRUE(session->holding()) << "one more refusal holds again at once";
    EXPECT_EQ(messages(3).size(), 2u);
}

// Each of the first three losses is answered with a new server on the next step. The fourth ends
// the session: 1 first start + 3 restarts = 4 acquisitions.
TEST_F(UpdateLoopTest, TheFourthLostServerStopsTheSession) {
    start(kIprStage);
    server.losePumps = 4;
    ASSERT_TRUE(steps(3));
    EXPECT_FALSE(steps(1));
    EXPECT_TRUE(session->stopped());
    EXPECT_EQ(server.acquisitions, 4);
    EXPECT_EQ(sessionLogWith("server lost: the render server exited unexpectedly").size(), 4u);
    const std::vector<std::string> warnings = messages(2);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) { return w.find("); restarting it.") != std::string::npos; }),
              4);
    ASSERT_FALSE(messages(3).empty());
    EXPECT_EQ(messages(3).back(), "Quorin: ActiveShade stopped: the render server failed 3 times.");
    bool done = false;
    // Once stopped, the session fails at once and reports done, so the host does not keep waiting
    // for an update.
    EXPECT_FALSE(session->UpdateSession(0, done));
    EXPECT_TRUE(done);
}

// Unlike a lost server, one that cannot be started is not tried again. The first step fails and
// stops the session, and the second does not even ask for a server, so one acquisition is counted.
TEST_F(UpdateLoopTest, AServerThatCannotStartStopsTheSessionWithItsText) {
    server.acquireError =
        L"quorin_server.exe not found (set the renderer parameter server_path or the QUORIN_SERVER environment "
        L"variable)";
    start(kIprStage);
    EXPECT_FALSE(steps(1));
    EXPECT_TRUE(session->stopped());
    ASSERT_EQ(messages(3).size(), 1u);
    EXPECT_EQ(messages(3)[0],
              "Quorin: ActiveShade: quorin_server.exe not found (set the renderer parameter server_path "
              "or the QUORIN_SERVER environment variable)");
    EXPECT_EQ(sessionLogWith("ERROR: quorin_server.exe not found").size(), 1u);
    EXPECT_FALSE(steps(1));
    EXPECT_EQ(server.acquisitions, 1) << "a stopped session tries no more";
}

TEST_F(UpdateLoopTest, AServerWithoutAUsableGpuRaisesTheGpuAlert) {
    ScopedEnv suppressBoxes("QUORIN_TEST_ALERT_LOG", "1");
    createAlertPoster();
    // The alert log grows over the whole process, so only the text added after this point is
    // compared.
    const std::wstring before = alertLog();
    server.acquireError = L"Quorin needs an NVIDIA RTX GPU (Turing or newer) with driver 528.33 or newer";
    start(kIprStage);
    EXPECT_FALSE(steps(1));
    // The alert is posted to the main loop, which has to run once before the poster is destroyed.
    // The text reaches the user twice, as an alert and as an error in the host's log.
    ui::pump();
    destroyAlertPoster();
    EXPECT_EQ(alertLog().substr(before.size()), L"gpu: " + server.acquireError + L" [main thread]\n");
    EXPECT_EQ(messages(3).at(0), "Quorin: ActiveShade: " + toUtf8(server.acquireError));
}

// Losing the last geometry is a waiting state and not a failure: the steps go on succeeding and
// the session counts as up to date. The old image must not stay on screen, so a black, opaque
// frame is shown, which is the second frame counted.
TEST_F(UpdateLoopTest, NothingRenderableEndsTheJobShowsBlackAndResumesWithGeometry) {
    startRunning();
    // The event comes before the deletion because it needs the node to still exist.
    context.notifications.fireNode(node(L"b"), 0x10);
    host.scene().deleteNode(node(L"b").GetHandle());
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(server.stops, 1);
    EXPECT_EQ(sessionLogWith("nothing renderable: the interactive job ended, the image is cleared").size(), 1u);
    EXPECT_EQ(context.frameBuffer.frames, 2);
    EXPECT_EQ(context.frameBuffer.pixels[0].r, 0.0f);
    EXPECT_EQ(context.frameBuffer.pixels[0].a, 1.0f);
    EXPECT_EQ(messages(2).back(), "Quorin: ActiveShade: the scene has no renderable geometry");
    EXPECT_TRUE(session->IsInteractiveSessionUpToDate(0));
    ASSERT_TRUE(steps(2));
    // Idle steps do not reopen the job while there is nothing to render.
    EXPECT_EQ(server.count("RNDR"), 1u);

    // The earlier job was ended, so new geometry needs a new RNDR and not just a scene message.
    maxhost::runSceneScript("node again box\n", "edit", host);
    context.notifications.fireScene(0x1);
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(sessionLogWith("renderable geometry again: ActiveShade resumes").size(), 1u);
    EXPECT_EQ(server.count("RNDR"), 2u);
    EXPECT_EQ(context.frameBuffer.pixels[0].r, 0.5f);
}

// Here the scene has no geometry from the start, so no job exists that could be ended. The failed
// first translation does not stop the session, and the server receives neither a scene nor a job.
TEST_F(UpdateLoopTest, AScenePartNotYetRenderableSendsNothing) {
    start("units meters\noutput width=16 height=12\nviewport position=0,-10,1 target=0,0,1\n");
    EXPECT_FALSE(session->translationOk());
    ASSERT_TRUE(steps(2));
    EXPECT_TRUE(server.sent.empty());
    EXPECT_EQ(messages(2).back(),
              "Quorin: ActiveShade: the scene has no renderable geometry (ActiveShade waits for a "
              "change)");
}

TEST_F(UpdateLoopTest, ATimeChangeTranslatesTheWholeSceneAgain) {
    startRunning();
    bool done = false;
    // The new time arrives as the argument. The session notices that it differs from the last one
    // and adds the reason "time" itself, with no notification fired.
    ASSERT_TRUE(session->UpdateSession(160, done));
    EXPECT_EQ(sessionLogWith("latency time request").size(), 1u);
}

TEST_F(UpdateLoopTest, ServerLinesGoToTheSessionLogAndFlaggedOnesToTheUser) {
    startRunning();
    // The line is picked up while the job is pumped, so it arrives in a step that has no change to
    // send.
    server.logLine = "[quorin] texture missing";
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(sessionLogWith("server: [quorin] texture missing").size(), 1u);
    EXPECT_EQ(messages(2).back(), "Quorin: server: [quorin] texture missing");
}

TEST_F(UpdateLoopTest, TerminationEndsTheJob) {
    startRunning();
    end();
    EXPECT_EQ(server.stops, 1);
    // Zero means that no job is open.
    EXPECT_EQ(server.jobId(), 0u);
}

// A busy lock is not an error. The step succeeds without waiting for the lock, and the move,
// though already noted, must survive until a later step can send it.
TEST_F(UpdateLoopTest, ABusyServerLockKeepsTheChangesForTheNextStep) {
    startRunning();
    server.lockBusy = true;
    node(L"b").transform.SetTrans(Point3(1, 0, 0));
    context.notifications.fireNode(node(L"b"), 0x8);
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(server.sent.size(), 2u);
    server.lockBusy = false;
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(last().what, "LOAD delta");
}

// ---- The pause for a final render

TEST_F(UpdateLoopTest, AViewportActiveShadeEndedForAFinalRenderComesBackAfterIt) {
    // The request to switch ActiveShade on again is run by the main loop, so this thread has to be
    // bound as the main one before anything is posted.
    ui::bindMainThread();
    unregisterRenderNotifications();  // the registration of an earlier test's host
    maxhost::FakeViewportActiveShade viewport;
    viewport.running = true;
    startRunning();
    EXPECT_TRUE(renderNotificationsRegistered());
    EXPECT_EQ(host.notifications().count(NOTIFY_PRE_RENDER), 1);
    EXPECT_EQ(host.notifications().count(NOTIFY_POST_RENDER), 1);

    noteConcurrencyQuery();  // the host asks the renderer's requirements before a final render
    // The viewport runs when the session starts and no longer when it ends, yet the resume must be
    // armed. The requirements query just before is what links this termination to a coming final
    // render.
    viewport.running = false;
    end();
    EXPECT_TRUE(resumeArmed());

    // The handler is called directly so that the test can supply render parameters with the
    // material-editor flag set. Such a render must leave no time behind, or it could pass for the
    // final one.
    RendParams materialEditor;
    materialEditor.inMtlEdit = TRUE;
    NotifyInfo info{NOTIFY_PRE_RENDER, &materialEditor};
    onRenderNotification(nullptr, &info);
    EXPECT_EQ(lastPreRenderMs(), 0u) << "a material-editor render is no final render";
    host.notifications().broadcast(NOTIFY_PRE_RENDER);
    EXPECT_TRUE(resumeArmed()) << "the final render follows the termination at once";
    host.notifications().broadcast(NOTIFY_POST_RENDER);
    // Disarming comes first and the toggle later, from the main loop. A second end of a render
    // therefore finds nothing armed and cannot toggle the viewport again.
    EXPECT_FALSE(resumeArmed());
    // Waits up to two seconds for the posted toggle, since it does not happen inside the
    // broadcast.
    EXPECT_TRUE(ui::pumpUntil([&] { return viewport.toggles > 0; }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(viewport.toggles, 1);

    // An ActiveShade that did not run in a viewport is not switched on again.
    noteActiveShadeTermination(false);
    EXPECT_FALSE(resumeArmed());
    // Such a termination records no time either, so a final render that follows has nothing to
    // match.
    EXPECT_EQ(lastTerminationMs(), 0u);
}

}  // namespace
}  // namespace quorin::max::testing
