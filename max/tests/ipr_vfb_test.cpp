// The frame-buffer window's IPR: the controller starts the host's interactive rendering, whose
// begin makes the plug-in's session; that session renders into the window, not the host's frame
// buffer.
#include "common/utf8.h"
#include "max/core/render_pause.h"
#include "max/ipr/interactive_session.h"
#include "max/render/quorin_renderer.h"
#include "max/tests/fake_interactive_server.h"
#include "max/tests/vfb_fixture.h"
#include "sdk/maxsdk/host_setup.h"
#include "sdk/maxsdk/interactive_render.h"
#include "standin/maxhost/fake_interactive_render.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max::vfb {
namespace {

// The host's interactive rendering: its begin makes the renderer's session and initiates it,
// its end terminates it.
class SessionRender final : public maxhost::SessionOnlyInteractiveRender {
public:
    explicit SessionRender(maxhost::FakeSessionContext& context) : context_(context) {}
    void BeginSession() override {
        // The cast gives null unless the production renderer is Quorin, which the `renderer
        // Quorin` line of the scene script in SetUp provides.
        auto* renderer = dynamic_cast<QuorinRenderer*>(GetCOREInterface()->GetRenderer(RS_Production, false));
        session = std::make_unique<ipr::QuorinInteractiveSession>(context_, renderer);
        session->InitiateSession(0);
    }
    void EndSession() override {
        // The session is terminated but not destroyed, so a test can still look at it afterwards.
        // It is null when no begin came before.
        if (session) session->TerminateSession();
    }

    std::unique_ptr<ipr::QuorinInteractiveSession> session;

private:
    maxhost::FakeSessionContext& context_;
};

class IprSessionTest : public VfbTest {
protected:
    void SetUp() override {
        VfbTest::SetUp();
        // The class is registered before the script runs, because the script names the renderer.
        host.registerClass(&QuorinRenderer::Descriptor::instance());
        maxhost::runSceneScript(
            "units meters\noutput width=16 height=12\nviewport position=0,-10,1 target=0,0,1\n"
            "mesh box box\nnode b box\nrenderer Quorin\n",
            "ipr scene", host);
        // The provider hands out a pointer to a member of this fixture, so TearDown must clear it
        // before the fixture goes.
        maxsdk_host::setInteractiveRenderProvider([this](auto&) { return &render; });
    }
    void TearDown() override {
        // The order matters: the IPR stops while its session still exists, then the provider goes,
        // then the session is destroyed, and the base fixture ends last.
        vfb::stopIpr(L"test end");
        maxsdk_host::setInteractiveRenderProvider({});
        render.session.reset();
        VfbTest::TearDown();
    }

    // Declared before `render`, which keeps a reference to it; members are destroyed in reverse
    // order, so the context outlives the session.
    maxhost::FakeSessionContext context{host.scene()};
    SessionRender render{context};
    testing::FakeInteractiveServer server;
};

TEST_F(IprSessionTest, TheIprsSessionShowsItsFramesInTheWindow) {
    std::wstring error;
    ASSERT_TRUE(vfb::startIpr(error)) << toUtf8(error);
    ASSERT_TRUE(render.session);
    ipr::QuorinInteractiveSession& session = *render.session;
    EXPECT_TRUE(session.isVfbIpr());
    EXPECT_NE(session.logPath().find(L"/vfbipr_"), std::wstring::npos);
    EXPECT_EQ(activeShadeSessionCount(), 0) << "the IPR is no ActiveShade";
    bool done = false;
    ASSERT_TRUE(session.updateOnce(0, done));
    EXPECT_EQ(context.frameBuffer.frames, 0) << "the host's frame buffer is not the IPR's";
    VfbState& state = vfbState();
    // The window's state is read under its mutex, taken only after updateOnce has returned. The
    // expected 16 by 12 is the script's output size.
    std::lock_guard lock(state.stateMutex);
    EXPECT_EQ(state.width, 16u);
    EXPECT_EQ(state.height, 12u);
    EXPECT_TRUE(state.frame.iprFrame);
    EXPECT_TRUE(state.frame.converged);
    EXPECT_EQ(state.frame.samples, 16u);
}

TEST_F(IprSessionTest, ARegionChangeIsAViewChangeOfTheSession) {
    std::wstring error;
    ASSERT_TRUE(vfb::startIpr(error)) << toUtf8(error);
    bool done = false;
    // The first update sends the whole scene as RNDR. Only after it can the region change show up
    // as a separate UPDT.
    ASSERT_TRUE(render.session->updateOnce(0, done));
    EXPECT_EQ(server.sent.back().what, "RNDR");
    vfb::setIprRegion(2, 2, 10, 8);
    // The region is only marked as pending here, as a view change with its reason; the next
    // updateOnce applies it to the live scene.
    EXPECT_TRUE(render.session->pendingDirtyCopy().view);
    EXPECT_EQ(render.session->pendingDirtyCopy().reason, "region");
    ASSERT_TRUE(render.session->updateOnce(0, done));
    // The third argument, 10, arrives unchanged as the region's right bound.
    EXPECT_EQ(render.session->liveScene().settings.regionX1, 10u);
    EXPECT_EQ(server.sent.back().what, "UPDT");
}

}  // namespace
}  // namespace quorin::max::vfb
