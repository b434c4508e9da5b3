// The frame-buffer window's IPR controller against a stand-in of the host's interactive
// rendering: the host's begin makes a session that attaches itself, the host's end (or the host
// on its own) ends it.
#include <thread>

#include "common/utf8.h"
#include "max/core/test_hooks.h"
#include "max/render/quorin_renderer.h"
#include "max/tests/vfb_fixture.h"
#include "sdk/maxsdk/host_setup.h"
#include "sdk/maxsdk/interactive_render.h"

namespace quorin::max::vfb {
namespace {

// Each test starts, stops or interrupts an IPR and then compares three traces of it: the ordered
// names of the calls the fake render received, the status code and message the window shows, and
// the number of bitmaps still alive. Control runs in a circle: startIpr sets up the fake render
// and begins it, the fake attaches its session back to the controller, and ending it calls
// onIprSessionEnded, even when the controller itself asked for the end. Events broadcast by the
// host stop an IPR at once, while an end the host reports by itself takes effect only when the
// test pumps the main loop. The fixture's SetUp and TearDown can be repeated inside one test, so a
// table of cases can give each case a fresh host.
class FakeSession final : public vfb::IprSession {
public:
    void requestViewUpdate(const char* what) override { updates.emplace_back(what); }
    std::vector<std::string> updates;
};

// Records what the controller sets up; at begin it makes the session (when told to), which
// attaches itself as the plug-in's session constructor does; ending the session ends it.
class FakeInteractiveRender final : public IInteractiveRender {
public:
    // Attaches only while the controller is inside a start. With makesSession off the call is
    // still recorded but nothing attaches, which is how a host that fails to make a session looks
    // to startIpr.
    void BeginSession() override {
        calls.push_back("BeginSession");
        if (makesSession && vfb::iprSessionStarting()) vfb::attachIprSession(&session);
    }
    // Calls back into the controller before returning, so a stop meets this report while it is
    // still under way. It also reports a session that never attached, as happens when a start
    // without a session cleans up.
    void EndSession() override {
        calls.push_back("EndSession");
        vfb::onIprSessionEnded(&session);
    }
    void SetOwnerWnd(HWND w) override { calls.push_back("SetOwnerWnd"), owner = w; }
    void SetIIRenderMgr(IIRenderMgr*) override { calls.push_back("SetIIRenderMgr"); }
    void SetBitmap(Bitmap* b) override { calls.push_back("SetBitmap"), bitmap = b; }
    void SetSceneINode(INode*) override { calls.push_back("SetSceneINode"); }
    void SetUseViewINode(bool use) override { calls.push_back("SetUseViewINode"), useViewNode = use; }
    void SetViewINode(INode*) override { calls.push_back("SetViewINode"); }
    void SetViewExp(ViewExp*) override { calls.push_back("SetViewExp"); }
    void SetRegion(const Box2& r) override { calls.push_back("SetRegion"), region = r; }
    void SetDefaultLights(DefaultLight*, int) override { calls.push_back("SetDefaultLights"); }
    void SetProgressCallback(IProgressCallback* p) override { calls.push_back("SetProgressCallback"), progress = p; }

    bool makesSession = true;
    FakeSession session;
    // Grows over all starts and stops of a test; SetUp alone empties it. Tests that start more
    // than once therefore count entries or look at the last one.
    std::vector<std::string> calls;
    HWND owner = nullptr;
    // Borrowed from the controller. After a stop no bitmap is alive, so this may be read only
    // while an IPR runs.
    Bitmap* bitmap = nullptr;
    // Starts as true so that finding false later proves the controller set it.
    bool useViewNode = true;
    Box2 region;
    IProgressCallback* progress = nullptr;
};

class IprControllerTest : public VfbTest {
protected:
    // Resets the fake's switches and call list as well as the host, because one test calls this
    // again for each of its cases. The class is registered and its renderer made production before
    // any start, since a start is refused without a Quorin renderer.
    void SetUp() override {
        VfbTest::SetUp();
        offersInteractive = true;
        render.makesSession = true;
        render.calls.clear();
        host.scene().view.orthographic = false;
        host.registerClass(&QuorinRenderer::Descriptor::instance());
        host.setProductionRenderer(dynamic_cast<Renderer*>(QuorinRenderer::Descriptor::instance().Create(FALSE)));
        // The flag is read at each request, not here, so a case can withdraw the interactive
        // interface after SetUp.
        maxsdk_host::setInteractiveRenderProvider([this](auto&) { return offersInteractive ? &render : nullptr; });
        vfb::registerIprNotifications();
    }
    // The IPR goes first: stopping it calls EndSession on the fake, which must still be there. The
    // provider is cleared next because it captures this fixture.
    void TearDown() override {
        vfb::shutdownIpr();
        maxsdk_host::setInteractiveRenderProvider({});
        VfbTest::TearDown();
    }
    // Copies code and message under one lock, so the pair belongs to a single status change.
    static std::pair<int32_t, std::wstring> state() {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        return {s.stateCode, s.stateMessage};
    }
    // Prints the controller's error on failure and returns the result, so a caller can end its
    // test with ASSERT_TRUE.
    bool start() {
        std::wstring error;
        const bool started = vfb::startIpr(error);
        EXPECT_TRUE(started) << toUtf8(error);
        return started;
    }

    FakeInteractiveRender render;
    bool offersInteractive = true;
};

TEST_F(IprControllerTest, StartIsRefusedInOrderAndReleasesWhatItMade) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::wstring error;
        // Tells how far the start got. The first three refusals come before the window opens; the
        // last two come after it, and the window stays open.
        bool windowOpens;
    };
    const Case cases[] = {
        {"no Quorin renderer", [this] { host.setProductionRenderer(nullptr); },
         L"the production renderer is not Quorin (Render Setup > Renderer).", false},
        {"top view", [this] { host.scene().view.orthographic = true; },
         L"the active viewport must be a camera or perspective view (Quorin renders perspective views only).", false},
        {"no output", [this] { host.scene().output.width = 0; }, L"invalid output size", false},
        {"no interactive rendering", [this] { offersInteractive = false; },
         L"the renderer has no interactive interface", true},
        {"no session", [this] { render.makesSession = false; },
         L"the interactive session did not start (see the Render Message Window).", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so each case tears down first. The
        // framework's closing TearDown then pairs with the last case's SetUp.
        TearDown();
        SetUp();
        c.arrange();
        std::wstring error;
        EXPECT_FALSE(vfb::startIpr(error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(isVfbOpen(), c.windowOpens);
        EXPECT_FALSE(vfb::iprRunning());
        EXPECT_EQ(host.bitmapManager().alive(), 0) << "the bitmap is released";
    }
    // Relies on "no session" being the last case: SetUp empties the calls, so a case added after
    // it would leave a different last entry, or none.
    EXPECT_EQ(render.calls.back(), "EndSession") << "a session begun but not attached is ended";
    EXPECT_NE(traceLog().find("ipr: no session after BeginSession"), std::string::npos);
}

TEST_F(IprControllerTest, StartDuringAFinalRenderIsRefusedAndCounted) {
    // The counter is compared with its earlier value, so refusals counted before this test do not
    // matter.
    const uint32_t before = vfb::refusedDuringFinalCount();
    // Holds the final-render state until the test ends. The word final is a keyword only in
    // certain places, so it can name a variable.
    vfb::FinalRenderScope final;
    std::wstring error;
    EXPECT_FALSE(vfb::startIpr(error));
    EXPECT_EQ(error, L"a final render is running: wait for it to end (or press Esc), then try again.");
    EXPECT_EQ(vfb::refusedDuringFinalCount(), before + 1);
    EXPECT_FALSE(isVfbOpen());
    // The refusal comes before the controller touches the host's interactive render.
    EXPECT_TRUE(render.calls.empty());
}

TEST_F(IprControllerTest, StartSetsUpTheHostsInteractiveRenderAndRuns) {
    ASSERT_TRUE(start());
    // The order is part of the check: BeginSession comes last, when the bitmap, view, region and
    // callback are all in place.
    EXPECT_EQ(render.calls, (std::vector<std::string>{"SetOwnerWnd", "SetIIRenderMgr", "SetBitmap", "SetSceneINode",
                                                      "SetUseViewINode", "SetViewINode", "SetViewExp", "SetRegion",
                                                      "SetDefaultLights", "SetProgressCallback", "BeginSession"}));
    EXPECT_EQ(render.owner, vfbWindow());
    ASSERT_NE(render.bitmap, nullptr);
    const BitmapInfo& info = render.bitmap->GetBitmapInfo();
    EXPECT_EQ(info.Type(), BMM_FLOAT_RGBA_32);
    EXPECT_EQ(info.Flags() & MAP_HAS_ALPHA, MAP_HAS_ALPHA);
    EXPECT_EQ(info.Width(), 640);
    EXPECT_EQ(info.Height(), 360);
    // The right and bottom edges are the last pixels, not the size: 640 x 360 gives 639 and 359.
    EXPECT_EQ(render.region, Box2(0, 0, 639, 359));
    EXPECT_FALSE(render.useViewNode) << "a perspective viewport has no camera node";
    ASSERT_NE(render.progress, nullptr);
    EXPECT_STREQ(render.progress->GetIRenderTitle(), L"Quorin IPR");
    EXPECT_EQ(render.progress->Progress(3, 10), 1);
    EXPECT_EQ(render.progress->GetProgressLineColor(), Color(1, 1, 1));
    EXPECT_TRUE(vfb::iprRunning());
    EXPECT_TRUE(isVfbOpen());
    // The fake session delivers no frames, so the status stays at what the start itself set.
    EXPECT_EQ(state(), std::make_pair(int32_t(kVfbRendering), std::wstring(L"starting")));

    std::wstring error;
    EXPECT_TRUE(vfb::startIpr(error)) << "a second start only shows the window";
    EXPECT_EQ(std::count(render.calls.begin(), render.calls.end(), "BeginSession"), 1);

    vfb::stopIpr(L"Stop IPR");
    EXPECT_FALSE(vfb::iprRunning());
    EXPECT_EQ(render.calls.back(), "EndSession");
    EXPECT_EQ(host.bitmapManager().alive(), 0);
    EXPECT_EQ(state(), std::make_pair(int32_t(kVfbStopped), std::wstring(L"Stop IPR")));
}

// The four numbers are edges, not a corner and a size: 10, 10, 5, 20 is cleared because its right
// edge 5 lies left of 10, although a 5 x 20 area would fit the output.
TEST_F(IprControllerTest, RegionsThatDoNotFitAreClearedAndARunningSessionIsAskedToRenderAgain) {
    vfb::setIprRegion(10, 10, 5, 20);
    EXPECT_EQ(vfb::iprRegion(), vfb::IprRegion{});
    host.scene().output.width = 1920;
    host.scene().output.height = 1080;
    // 2000 is beyond the 1920 wide output. The region is read only after the start, so the test
    // does not settle whether setting it or starting clears it.
    vfb::setIprRegion(0, 0, 2000, 10);
    EXPECT_TRUE(render.session.updates.empty()) << "no IPR runs";
    ASSERT_TRUE(start());
    EXPECT_EQ(vfb::iprRegion(), vfb::IprRegion{}) << "wider than the output";
    vfb::setIprRegion(0, 0, 100, 100);
    EXPECT_EQ(vfb::iprRegion(), (vfb::IprRegion{0, 0, 100, 100}));
    // Exactly one request: neither the regions set before the start nor the start itself asked the
    // session for an update.
    EXPECT_EQ(render.session.updates, std::vector<std::string>{"region"});
    vfb::stopIpr(L"Stop IPR");
    EXPECT_EQ(vfb::iprRegion(), (vfb::IprRegion{0, 0, 100, 100})) << "the region outlives the IPR";
}

TEST_F(IprControllerTest, HostEventsStopTheIprWithTheirReasons) {
    RendParams production, materialEditor;
    materialEditor.inMtlEdit = TRUE;
    struct Case {
        int code;
        void* param;
        const wchar_t* reason;  // null: the IPR keeps running
    };
    const Case cases[] = {
        {NOTIFY_PRE_RENDER, &production, L"a final render started"},
        {NOTIFY_PRE_RENDER, nullptr, L"a final render started"},
        {NOTIFY_PRE_RENDER, &materialEditor, nullptr},
        {NOTIFY_SYSTEM_PRE_RESET, nullptr, L"the scene changed"},
        {NOTIFY_SYSTEM_PRE_NEW, nullptr, L"the scene changed"},
        {NOTIFY_FILE_PRE_OPEN, nullptr, L"the scene changed"},
        {NOTIFY_POST_RENDERER_CHANGE, nullptr, L"the renderer changed"},
        {NOTIFY_COLOR_MANAGEMENT_POST_CHANGE, nullptr, nullptr},
        {NOTIFY_SYSTEM_SHUTDOWN, nullptr, L"Max exits"},
        {NOTIFY_SYSTEM_STARTUP, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // An IPR that survived the previous event is used again. The one started for the reset
        // case, for example, is the one the material editor's render left running.
        if (!vfb::iprRunning()) {
            ASSERT_TRUE(start());
        }
        // The state is checked right after this without pumping, so these stops must happen inside
        // the broadcast.
        host.notifications().broadcast(c.code, c.param);
        EXPECT_EQ(vfb::iprRunning(), c.reason == nullptr);
        if (c.reason) {
            EXPECT_EQ(state(), std::make_pair(int32_t(kVfbStopped), std::wstring(c.reason)));
        }
    }
    // SetUp registered already. A second registration must add nothing, or one event would reach
    // the controller twice.
    vfb::registerIprNotifications();
    EXPECT_EQ(host.notifications().count(NOTIFY_PRE_RENDER), 1) << "registered once";
    // The last case leaves its IPR running, which gives this shutdown something to stop. TearDown
    // calls shutdownIpr again, so a repeated call has to be harmless.
    vfb::shutdownIpr();
    EXPECT_FALSE(vfb::iprRunning());
    EXPECT_EQ(state(), std::make_pair(int32_t(kVfbStopped), std::wstring(L"shutdown")));
    for (const int code : {20, 142, 5, 7, 9, 73, 272}) EXPECT_EQ(host.notifications().count(code), 0) << code;
}

// The Render button during an IPR: the host's quick render tells the plug-in a production render
// starts, which ends the IPR before the render runs on its own thread.
TEST_F(IprControllerTest, TheRenderButtonsFinalRenderStopsTheIpr) {
    ASSERT_TRUE(start());
    std::wstring error;
    EXPECT_TRUE(vfb::renderFinalFromVfb(&error));
    EXPECT_FALSE(vfb::iprRunning());
    EXPECT_EQ(state(), std::make_pair(int32_t(kVfbStopped), std::wstring(L"a final render started")));
    // The button goes through one host script instead of calling the renderer itself, so the host
    // sends its usual render notice and the IPR stops with that notice's reason.
    EXPECT_EQ(host.scriptsRun(), std::vector<std::wstring>{L"max quick render"});
}

TEST_F(IprControllerTest, ASessionTheHostEndsByItselfStopsTheIprOnceFromTheMainLoop) {
    ASSERT_TRUE(start());
    // The host ends the session from a thread that runs no message loop of its own.
    std::thread([&] { vfb::onIprSessionEnded(&render.session); }).join();
    EXPECT_TRUE(vfb::iprRunning()) << "not inside the host's ending of the session";
    // Runs the stop that was put off. It calls EndSession, whose fake reports the end once more;
    // the count of one below shows that this inner report does not end the session a second time.
    ui::pump();
    EXPECT_FALSE(vfb::iprRunning());
    EXPECT_EQ(state(), std::make_pair(int32_t(kVfbStopped), std::wstring(L"session ended")));
    EXPECT_EQ(std::count(render.calls.begin(), render.calls.end(), "EndSession"), 1);
    EXPECT_NE(traceLog().find("ipr: the session ended outside Stop IPR (deferred stop)"), std::string::npos);

    // A Stop IPR before the main loop comes round withdraws the deferred stop.
    ASSERT_TRUE(start());
    vfb::onIprSessionEnded(&render.session);
    vfb::stopIpr(L"Stop IPR");
    // The new IPR starts before the pump, so a deferred stop still waiting would hit it.
    ASSERT_TRUE(start());
    ui::pump();
    EXPECT_TRUE(vfb::iprRunning()) << "the withdrawn stop does not end the next IPR";
    vfb::stopIpr(L"VFB closed");
    EXPECT_EQ(state(), std::make_pair(int32_t(kVfbStopped), std::wstring(L"VFB closed")));
}

TEST_F(IprControllerTest, StopsWithoutARunningIprLeaveTheStatusAlone) {
    // A status no stop would set: if one of the calls below wrote its own, the comparison would
    // show it.
    setVfbState(kVfbConverged, L"done");
    openVfb();
    closeVfb();
    vfb::stopIpr(L"Stop IPR");
    vfb::onActiveShadeStarted();
    EXPECT_EQ(state(), std::make_pair(int32_t(kVfbConverged), std::wstring(L"done")));

    ASSERT_TRUE(start());
    vfb::onActiveShadeStarted();
    EXPECT_EQ(state(),
              std::make_pair(int32_t(kVfbStopped), std::wstring(L"Max's ActiveShade started (one IPR at a time)")));
}

// Overlapping final renders may end in any order: the last to end enables the buttons again.
TEST_F(IprControllerTest, TheLastOfOverlappingFinalRendersEnablesTheButtons) {
    // The scopes are held by pointer so that the older one can end first. Each check of the
    // buttons follows a pump, which gives the main loop its turn to update them.
    openVfb();
    auto first = std::make_unique<vfb::FinalRenderScope>();
    auto second = std::make_unique<vfb::FinalRenderScope>();
    ui::pump();
    EXPECT_FALSE(ui::isWindowEnabled(vfbState().startIprButton));
    first.reset();
    ui::pump();
    EXPECT_FALSE(ui::isWindowEnabled(vfbState().startIprButton)) << "a final still runs";
    EXPECT_TRUE(vfb::finalRunning());
    second.reset();
    ui::pump();
    EXPECT_FALSE(vfb::finalRunning());
    EXPECT_TRUE(ui::isWindowEnabled(vfbState().startIprButton));
    EXPECT_TRUE(ui::isWindowEnabled(vfbState().renderButton));
}

TEST_F(IprControllerTest, TheReentryArmIsTakenOnce) {
    armReentryTest();
    // Taking the arm also clears it, so one arming serves one probe.
    EXPECT_TRUE(takeReentryTestArm());
    EXPECT_FALSE(takeReentryTestArm());
}

}  // namespace
}  // namespace quorin::max::vfb
