// Interactive sessions run by the stand-in host's interactive renderer: the update loop on its
// own thread, translation jobs on the main loop, timed edits that fire what the host fires, and
// the end of a session while a job waits for the main thread.
#include "common/error.h"
#include "max/render/quorin_renderer.h"
#include "max/tests/ipr_fixture.h"
#include "sdk/ui/main_loop.h"
#include "standin/maxhost/fake_interactive_render.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max::testing {
namespace {

using namespace std::chrono_literals;

// Runs a session under the fake host while the test's thread plays Max's main thread: it applies
// scripted edits, then pumps until the fake server has received the expected message. Main-thread
// jobs get done only during that pumping, so a test must pump, not just wait, for a result. What
// was sent is read from the server's counters and, after the stop, from the session's log file.
// The last two tests need no hosted session: one checks the parser of timed edits, the other steps
// through edits directly and compares the reason each one leaves in the session's pending changes.
class HostedSessionTest : public SessionTest {
protected:
    // The thread is bound before any job can be posted to it, and the class is registered before a
    // scene script names the renderer.
    HostedSessionTest() {
        ui::bindMainThread();
        host.registerClass(&QuorinRenderer::Descriptor::instance());
    }

    // The scene with the plug-in's renderer as the production renderer.
    void startHosted(const std::string& script) {
        // The renderer line is appended as it is, so the script must end with a line break.
        scene(script + "renderer Quorin\n");
        auto* renderer = dynamic_cast<QuorinRenderer*>(host.GetRenderer(RS_Production, false));
        ASSERT_NE(renderer, nullptr);
        session = std::make_unique<ipr::QuorinInteractiveSession>(context, renderer);
        // Kept apart from the session because the tests read the log after stopHosted has
        // destroyed it.
        logPath = session->logPath();
        render = std::make_unique<maxhost::FakeInteractiveRender>(host, context, *session);
        ASSERT_TRUE(render->start());
    }
    // Pumps the main loop until the session is up to date with its frame complete.
    bool settle() {
        return ui::pumpUntil(
            [&] { return session->IsInteractiveSessionUpToDate(0) && context.process.renderingComplete.load(); }, 10s);
    }
    void edit(const std::string& line) { maxhost::applyEdit(maxhost::splitScriptWords(line), host, context); }
    // The render refers to the session, so it is stopped and destroyed first. Clearing the session
    // also leaves nothing for the base class's end() to terminate again.
    void stopHosted() {
        render->stop();
        render.reset();
        session.reset();
    }
    // Must happen here and not in the base destructor: by then the fake server and the render,
    // members of this class, would already be gone. A test that has stopped the host itself is not
    // stopped twice.
    ~HostedSessionTest() override {
        if (render) stopHosted();
    }

    FakeInteractiveServer server;
    std::unique_ptr<maxhost::FakeInteractiveRender> render;
};

TEST_F(HostedSessionTest, EditsReachTheServerAsDeltasWhileTheHostRunsTheSession) {
    startHosted(kIprStage);
    // Waits for the first picture before editing, so the move goes out as a delta of its own and
    // does not merge into the first scene. The later edits wait for the same reason.
    ASSERT_TRUE(settle());
    edit("move b 1,0,0");
    ASSERT_TRUE(ui::pumpUntil([&] { return server.count("LOAD delta") == 1; }, 10s));
    ASSERT_TRUE(settle());
    edit("params paint base_color=0.1,0.8,0.1");
    ASSERT_TRUE(ui::pumpUntil([&] { return server.count("LOAD delta") == 2; }, 10s));
    ASSERT_TRUE(settle());
    edit("renderer spp=64");
    // A change of settings goes out as UPDT and sends no scene, so the log still holds three LOAD
    // lines at the end.
    ASSERT_TRUE(ui::pumpUntil([&] { return server.count("UPDT") == 1; }, 10s));
    ASSERT_TRUE(settle());
    const int jobs = context.process.jobsRun;
    stopHosted();

    EXPECT_GE(jobs, 2) << "the recolour and the settings were translated through main-thread jobs";
    const std::vector<std::string> deltas = sessionLogWith("LOAD ");
    // The first entry is the whole scene sent at the start; the move and the recolour follow as
    // entries 1 and 2.
    ASSERT_EQ(deltas.size(), 3u);
    EXPECT_NE(deltas[1].find("0 meshes, 1 instances, 0 materials"), std::string::npos) << deltas[1];
    EXPECT_NE(deltas[2].find("0 meshes, 0 instances, 1 materials"), std::string::npos) << deltas[2];
    EXPECT_EQ(server.stops, 1);
    EXPECT_EQ(sessionLog().back(), "ActiveShade session end");
}

TEST_F(HostedSessionTest, EndingTheSessionRefusesTheJobsThatWaitForTheMainThread) {
    startHosted(kIprStage);
    ASSERT_TRUE(settle());
    edit("params paint base_color=0.1,0.8,0.1");
    // The host ends the session without pumping first: the update step's job is refused, and
    // nothing waits for ever.
    stopHosted();
    // Getting here is half of the check: the job could run only on this thread, so a stop that
    // waited for it would hang.
    EXPECT_EQ(server.stops, 1);
}

TEST(EditScript, LinesAreTimedEditsAndMistakesNameTheLine) {
    const std::vector<maxhost::TimedEdit> edits =
        maxhost::parseEditScript("# move, then recolour\nat 500 params paint base_color=0,1,0\n\nat 100 move b 1,2,3\n",
                                 "edits.txt");
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].atMs, 100.0);
    // The leading "at" and the time are taken off; what remains is the form applyEdit accepts.
    EXPECT_EQ(edits[0].words, (std::vector<std::string>{"move", "b", "1,2,3"}));
    EXPECT_EQ(edits[0].line, 4u);
    EXPECT_EQ(edits[1].words[0], "params");

    const std::pair<const char*, const char*> bad[] = {
        {"move b 1,2,3\n", "edits.txt:1: expected 'at MS EDIT ...'"},
        {"at soon move b 1,2,3\n", "edits.txt:1: 'soon' is not a time in milliseconds"},
        {"\nat -5 move b 1,2,3\n", "edits.txt:2: '-5' is not a time in milliseconds"},
    };
    for (const auto& [text, message] : bad) {
        try {
            // A mistake must throw; returning normally is reported as a failure with the script's
            // text.
            maxhost::parseEditScript(text, "edits.txt");
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST_F(SessionTest, EachEditFiresWhatWatchesItsObject) {
    // The extra mesh is there for the geometry case to switch to.
    start(kIprStage + std::string("mesh ball sphere\n"));
    struct Case {
        std::string edit;
        std::string reason;
    };
    // The cases share one session and build on each other: "delete c" needs the node that the case
    // before it added.
    const Case cases[] = {
        {"move b 0,1,0", "move"},          {"assign b paint", "material"},
        {"geometry b ball", "geometry"},   {"params paint base_color=0,0,1", "material"},
        {"params panel width=3", "light"}, {"viewport position=0,-12,1 target=0,0,1", "camera"},
        {"add node c box", "scene"},       {"delete c", "node+scene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // Drops what is still pending, so the reason read below comes from this edit alone.
        session->takeDirty();
        maxhost::applyEdit(maxhost::splitScriptWords(c.edit), host, context);
        // Looks at a copy, which leaves the changes in place to be taken for the translation.
        EXPECT_EQ(session->pendingDirtyCopy().reason, c.reason);
        session->setJobDirty(session->takeDirty(), 0);
        // Without this step node c would not be watched, and deleting it could not report "node"
        // beside "scene".
        session->translateChangesOnMainThread();  // watches what the edit added
    }
    EXPECT_THROW(maxhost::applyEdit({"move", "nobody", "1,2,3"}, host, context), Error);
    EXPECT_THROW(maxhost::applyEdit({"spin", "b"}, host, context), Error);
}

}  // namespace
}  // namespace quorin::max::testing
