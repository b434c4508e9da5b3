// The frame-buffer window: size, controls, painting, the mouse, buttons, hiding and showing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "max/render/quorin_renderer.h"
#include "max/tests/vfb_fixture.h"
#include "max/vfb/vfb_save.h"

namespace quorin::max::vfb {
namespace {

// Checks the size and placement arithmetic on plain numbers, then drives the window through
// clicks, drags, focus changes and paints, reading the results from the state, the controls, the
// painted picture and the host's records. Work handed to the main loop takes effect in ui::pump,
// so many cases pump between an action and its check. The paint and drag cases share one layout: a
// 400x200 image in the default 1040x472 client area lies unscaled at (320, 140). Calls that belong
// to a render thread are made from a std::thread, and whether the main thread may join it at once
// or must pump first depends on whether that call waits for the main loop.
TEST(VfbGeometry, TheWindowFitsTheRenderOutputOnTheScreen) {
    struct SizeCase {
        bool host;
        int renderWidth, renderHeight;
        ui::Size screen, expected;
    };
    // The window is the render output plus 40 across and 112 down: 1920x1080 gives 1960x1192. It
    // is at least 1040x400, and at most nine tenths of the screen, so 4000x3000 on 1920x1080 gives
    // 1728x972. Without a host the size is fixed at 1100x760.
    const SizeCase cases[] = {
        {true, 1920, 1080, {2560, 1440}, {1960, 1192}}, {true, 640, 480, {1920, 1080}, {1040, 592}},
        {true, 4000, 3000, {1920, 1080}, {1728, 972}},  {true, 100, 100, {1920, 1080}, {1040, 400}},
        {false, 1920, 1080, {1920, 1080}, {1100, 760}},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(vfbWindowSize(c.host, c.renderWidth, c.renderHeight, c.screen), c.expected)
            << c.renderWidth << "x" << c.renderHeight;
}

TEST(VfbGeometry, TheImageIsCentredBelowTheControlsAndNeverEnlarged) {
    struct GeometryCase {
        int clientWidth, clientHeight;
        uint32_t imageWidth, imageHeight;
        VfbPaintGeometry expected;
    };
    // The image gets the client area less 8 across and 56 down, of which 4 lie to the left and 32
    // above. In 1040x472 that leaves 1032x416; a 400x200 image keeps scale 1 and is centred at 4 +
    // 632 / 2 = 320 and 32 + 216 / 2 = 140. One pixel of room (9x57) still draws a 1x1 image; no
    // room, or an image without width, draws nothing.
    const GeometryCase cases[] = {
        {1008, 556, 4000, 2000, {true, 0.25, 1000, 500, 4, 32}},
        {1040, 472, 400, 200, {true, 1.0, 400, 200, 320, 140}},
        {408, 256, 800, 400, {true, 0.5, 400, 200, 4, 32}},
        {9, 57, 1000, 1000, {true, 0.001, 1, 1, 4, 32}},
        {8, 600, 10, 10, {}},
        {600, 56, 10, 10, {}},
        {600, 600, 0, 10, {}},
    };
    for (const GeometryCase& c : cases) {
        const VfbPaintGeometry g = vfbPaintGeometry(c.clientWidth, c.clientHeight, c.imageWidth, c.imageHeight);
        EXPECT_EQ(g.drawsImage, c.expected.drawsImage) << c.clientWidth << "x" << c.clientHeight;
        // When nothing is drawn the other fields are not compared, so callers must look at
        // drawsImage first.
        if (!g.drawsImage) continue;
        EXPECT_DOUBLE_EQ(g.scale, c.expected.scale);
        EXPECT_EQ(g.drawWidth, c.expected.drawWidth);
        EXPECT_EQ(g.drawHeight, c.expected.drawHeight);
        EXPECT_EQ(g.offsetX, c.expected.offsetX);
        EXPECT_EQ(g.offsetY, c.expected.offsetY);
    }
}

TEST_F(VfbTest, TheWindowIsCreatedHiddenWithItsControlsAndRegisteredWithTheHost) {
    ASSERT_TRUE(createVfbWindow());
    const ui::Hwnd window = vfbWindow();
    EXPECT_EQ(ui::className(window), L"QuorinVFB");
    EXPECT_EQ(ui::windowText(window), L"Quorin VFB - 0.6.2");
    // The height is 360 + 112 = 472; the width 640 + 40 falls below the minimum and becomes 1040.
    EXPECT_EQ(ui::clientSize(window), (ui::Size{1040, 472})) << "640 x 360 output on 1920 x 1080";
    EXPECT_EQ(ui::ownerWindow(window), host.GetMAXHWnd());
    EXPECT_FALSE(isVfbOpen());
    EXPECT_EQ(host.dialogWindows(), std::vector<HWND>{window});
    // A second call succeeds and keeps the existing window, so callers need not ask whether there
    // is one.
    ASSERT_TRUE(createVfbWindow());
    EXPECT_EQ(vfbWindow(), window) << "one window";

    struct ControlCase {
        int id;
        const wchar_t* windowClass;
        const wchar_t* text;
        ui::Rect rect;
    };
    // Rectangles are left, top, right and bottom within the client area. The heights of the two
    // combo boxes, 300 and 200, include their drop-down lists. The status line is placed from the
    // window's edges: 472 - 20 = 452 down to 470, and 4 in from either side.
    const ControlCase controls[] = {
        {101, L"BUTTON", L"Start IPR", {4, 4, 74, 26}},
        {102, L"BUTTON", L"Stop IPR", {78, 4, 142, 26}},
        {103, L"BUTTON", L"Render", {146, 4, 204, 26}},
        {104, L"BUTTON", L"Snapshot", {216, 4, 280, 26}},
        {105, L"BUTTON", L"A/B", {284, 4, 324, 26}},
        {106, L"COMBOBOX", L"", {328, 4, 498, 304}},
        {107, L"BUTTON", L"Region", {510, 4, 566, 26}},
        {108, L"BUTTON", L"Clear Region", {570, 4, 650, 26}},
        {109, L"BUTTON", L"Save...", {662, 4, 720, 26}},
        {110, L"msctls_trackbar32", L"", {732, 4, 852, 26}},
        {111, L"STATIC", L"EV +0.0", {856, 4, 908, 26}},
        {112, L"COMBOBOX", L"", {912, 4, 1002, 204}},
        {113, L"STATIC", L"Quorin 0.6.2 - Start IPR or Render", {4, 452, 1036, 470}},
    };
    // Comparing the number of controls first makes one that is missing from the table fail too.
    ASSERT_EQ(ui::childWindows(window).size(), std::size(controls));
    for (const ControlCase& c : controls) {
        const ui::Hwnd control = ui::dlgItem(window, c.id);
        ASSERT_TRUE(control) << c.id;
        EXPECT_EQ(ui::className(control), c.windowClass) << c.id;
        EXPECT_EQ(ui::windowText(control), c.text) << c.id;
        EXPECT_EQ(ui::windowRect(control), c.rect) << c.id;
        EXPECT_EQ(ui::windowFont(control), ui::stockGuiFont()) << c.id;
    }
    // Positions are tenths of an EV, so the bar spans -6 to +6, less than the -10 to +10 that
    // setVfbExposure accepts.
    EXPECT_EQ(ui::trackbarRange(ui::dlgItem(window, 110)), std::make_pair(-60, 60));
    EXPECT_EQ(ui::comboItems(ui::dlgItem(window, 112)), std::vector<std::wstring>{L"Beauty"});
    EXPECT_EQ(ui::comboSelection(ui::dlgItem(window, 112)), 0);
    // An empty history still shows one placeholder entry, so an item in this list need not stand
    // for a snapshot.
    EXPECT_EQ(ui::comboItems(ui::dlgItem(window, 106)), std::vector<std::wstring>{L"(no snapshots)"});
    EXPECT_EQ(ui::staticColours(ui::dlgItem(window, 113)).textColour, (ui::Rgb{220, 220, 220}));
    EXPECT_EQ(ui::staticColours(ui::dlgItem(window, 113)).backgroundColour, (ui::Rgb{40, 40, 40}));

    ui::moveWindow(window, 0, 0, 700, 300, false);
    EXPECT_EQ(ui::windowRect(ui::dlgItem(window, 113)), (ui::Rect{4, 280, 696, 298})) << "the status line follows";
}

TEST_F(VfbTest, APaintShowsTheBackgroundAndTheScaledImageWhereTheGeometryPutsIt) {
    openVfb();
    // This client size leaves exactly 400x200 for the image, so an 800x400 frame is drawn at half
    // size from (4, 32).
    ui::moveWindow(vfbWindow(), 0, 0, 408, 256, false);
    submit(image(800, 400,
                 [](uint32_t x, uint32_t) {
                     return std::array<float, 3>{x < 400 ? 1.0f : 0.0f, 0, 1};
                 }),
           800, 400);
    // The first paint sets the target size, and the scaled copy is made in the same pump. The
    // window is invalidated again below so that the picture checked is one painted from that copy.
    ui::pump();
    const VfbState& s = vfbState();
    EXPECT_EQ(s.targetWidth, 400u);
    EXPECT_EQ(s.scaledWidth, 400u) << "the first paint asked for a re-scale";
    EXPECT_EQ(s.scaledHeight, 200u);
    ui::invalidate(vfbWindow(), false);
    ui::pump();
    const ui::Canvas picture = ui::windowPicture(vfbWindow());
    const ui::Rgb background{40, 40, 40}, magenta{255, 0, 255}, blue{0, 0, 255};
    // The image covers columns 4 to 403 and rows 32 to 231; the probes sit on both sides of each
    // edge. The colour changes at source column 400, which is drawn column 200 and window column
    // 204.
    EXPECT_EQ(picture.pixel(0, 0), background);
    EXPECT_EQ(picture.pixel(3, 32), background);
    EXPECT_EQ(picture.pixel(4, 31), background);
    EXPECT_EQ(picture.pixel(4, 32), magenta);
    EXPECT_EQ(picture.pixel(203, 231), magenta);
    EXPECT_EQ(picture.pixel(204, 231), blue);
    EXPECT_EQ(picture.pixel(403, 231), blue);
    EXPECT_EQ(picture.pixel(404, 231), background);
    EXPECT_EQ(picture.pixel(403, 232), background);

    // A frame already of the drawn size is not scaled at all.
    submit(solid(400, 200, 1, 1, 1), 400, 200);
    // There is no pump between the frame and this check, so the frame's arrival alone must drop
    // the old scaled copy.
    EXPECT_FALSE(s.scaled);
    EXPECT_EQ(s.scaledWidth, 0u);
}

TEST_F(VfbTest, TheComparePaintsBRightOfTheWipeWithItsLabels) {
    openVfb();
    submit(solid(400, 200, 0, 0, 1), 400, 200);
    // The blue frame becomes B; the red one submitted next is the live image A.
    takeVfbSnapshot(L"blue");
    submit(solid(400, 200, 1, 0, 0), 400, 200);
    ASSERT_TRUE(setVfbCompare(0));
    // A wipe of 0.25 on a width of 400 puts the split at image column 100.
    setVfbWipe(0.25f);
    vfb::setIprRegion(10, 10, 50, 30);
    ui::pump();
    const ui::Canvas picture = ui::windowPicture(vfbWindow());
    // 400 x 200 at scale 1 in 1040 x 472: offset (320, 140); the split at column 100.
    EXPECT_EQ(picture.pixel(320 + 99, 150), (ui::Rgb{255, 0, 0}));
    EXPECT_EQ(picture.pixel(320 + 100, 150), (ui::Rgb{255, 255, 255})) << "the split line";
    EXPECT_EQ(picture.pixel(320 + 101, 150), (ui::Rgb{0, 0, 255}));
    EXPECT_EQ(picture.pixel(320 + 10, 140 + 10), (ui::Rgb{255, 200, 0})) << "the region's dotted corner";
    ASSERT_EQ(picture.texts().size(), 2u);
    EXPECT_EQ(picture.texts()[0].text, L"A (live)");
    // Each label starts 4 pixels into its side: A at 320 + 4, B at the split, 420 + 4.
    EXPECT_EQ(picture.texts()[0].x, 324);
    EXPECT_EQ(picture.texts()[1].text, L"B: blue");
    EXPECT_EQ(picture.texts()[1].x, 424);

    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(copyVfbDisplayImage(width, height, rgba));
    // The copy is tightly packed with four bytes to a pixel and 400 pixels to a row, without the
    // window's offset. Byte 0 is red, from A, and byte 2 is blue, from B.
    EXPECT_EQ(rgba[(10 * 400 + 99) * 4 + 0], 255) << "column 99 is A";
    EXPECT_EQ(rgba[(10 * 400 + 100) * 4 + 2], 255) << "column 100 is B";
}

TEST_F(VfbTest, DraggingDrawsARegionOfAtLeast4x4ClampedToTheImage) {
    openVfb();
    submit(solid(400, 200, 1, 1, 1), 400, 200);
    ui::pump();  // the paint places the image at (320, 140), scale 1
    // One click switches region drawing on, and it stays on for all the drags below.
    ASSERT_TRUE(ui::clickButton(vfbState().regionButton));
    const ui::Hwnd window = vfbWindow();
    // Takes image coordinates and adds the offset of the drawn image. It returns the region as it
    // stands after the release, which is the old one if the drag was refused.
    const auto drag = [&](int x0, int y0, int x1, int y1) {
        ui::mouseInput(window, ui::WM_LBUTTONDOWN, 320 + x0, 140 + y0);
        ui::mouseInput(window, ui::WM_MOUSEMOVE, 320 + x1, 140 + y1);
        ui::mouseInput(window, ui::WM_LBUTTONUP, 320 + x1, 140 + y1);
        return vfb::iprRegion();
    };
    EXPECT_EQ(drag(10, 10, 13, 110), vfb::IprRegion{}) << "3 x 100 is no region";
    // The corners are put in order first, so dragging up and to the left gives 16,26 - 20,30. Four
    // pixels each way is just enough.
    EXPECT_EQ(drag(20, 30, 16, 26), (vfb::IprRegion{16, 26, 20, 30})) << "4 x 4, dragged backwards";
    EXPECT_EQ(drag(390, 190, 900, 900), (vfb::IprRegion{390, 190, 400, 200})) << "clamped to the image";
    // The move and the release are inside the image, yet the press outside starts no drag, so the
    // region from the drag before must survive.
    EXPECT_EQ(drag(-50, 10, 100, 100), (vfb::IprRegion{390, 190, 400, 200})) << "a press outside the image";
    EXPECT_FALSE(vfbState().dragActive);
    // The mouse capture must be given back after the last release, or the window would keep
    // receiving mouse input meant for others.
    EXPECT_EQ(ui::captureWindow(), nullptr);
    ASSERT_TRUE(ui::clickButton(ui::dlgItem(window, IDC_VFB_CLEAR_REGION)));
    EXPECT_EQ(vfb::iprRegion(), vfb::IprRegion{});
}

TEST_F(VfbTest, DraggingWithACompareMovesTheWipe) {
    openVfb();
    submit(solid(400, 200, 1, 1, 1), 400, 200);
    takeVfbSnapshot(L"");
    ui::pump();
    const ui::Hwnd window = vfbWindow();
    ui::mouseInput(window, ui::WM_LBUTTONDOWN, 320 + 100, 150);
    EXPECT_FALSE(vfbState().dragActive) << "without a compare a press does nothing";
    ASSERT_TRUE(ui::clickButton(vfbState().compareButton));
    EXPECT_TRUE(ui::isChecked(vfbState().compareButton));
    // The press alone already moves the split: column 100 of 400 is 0.25, checked before any move
    // arrives.
    ui::mouseInput(window, ui::WM_LBUTTONDOWN, 320 + 100, 150);
    EXPECT_FLOAT_EQ(vfbState().wipe, 0.25f);
    ui::mouseInput(window, ui::WM_MOUSEMOVE, 320 + 300, 150);
    ui::mouseInput(window, ui::WM_LBUTTONUP, 320 + 300, 150);
    EXPECT_FLOAT_EQ(vfbState().wipe, 0.75f);
    EXPECT_EQ(vfb::iprRegion(), vfb::IprRegion{}) << "a wipe drag draws no region";
}

TEST_F(VfbTest, ABWithoutSnapshotsSpringsBackAndTheListSwitchesB) {
    openVfb();
    const VfbState& s = vfbState();
    submit(solid(8, 8, 1, 1, 1), 8, 8);
    ASSERT_TRUE(ui::clickButton(s.compareButton));
    // With no snapshot there is no B, so the button must not stay down and suggest a compare that
    // is not running.
    EXPECT_FALSE(ui::isChecked(s.compareButton));
    EXPECT_EQ(s.compareIndex, -1);
    takeVfbSnapshot(L"one");
    takeVfbSnapshot(L"two");
    EXPECT_EQ(ui::comboItems(s.snapshotList), (std::vector<std::wstring>{L"1: one", L"2: two"}));
    // Taking a snapshot selects it in the list, and A/B compares with the selected entry, here
    // index 1.
    EXPECT_EQ(ui::comboSelection(s.snapshotList), 1);
    ASSERT_TRUE(ui::clickButton(s.compareButton));
    EXPECT_EQ(s.compareIndex, 1);
    ASSERT_TRUE(ui::chooseComboItem(s.snapshotList, 0));
    EXPECT_EQ(s.compareIndex, 0) << "a choice while A/B is on switches B at once";
    ASSERT_TRUE(ui::clickButton(s.compareButton));
    EXPECT_EQ(s.compareIndex, -1);
    ASSERT_TRUE(ui::chooseComboItem(s.snapshotList, 1));
    EXPECT_EQ(s.compareIndex, -1) << "with A/B off a choice compares nothing";
}

TEST_F(VfbTest, TheWindowTakesTheKeyboardFromTheHostWhileItIsActive) {
    openVfb();
    EXPECT_TRUE(isVfbOpen());
    EXPECT_EQ(ui::activeWindow(), vfbWindow());
    EXPECT_FALSE(host.acceleratorsEnabled());
    ui::setForegroundWindow(host.GetMAXHWnd());
    EXPECT_TRUE(host.acceleratorsEnabled()) << "switching away gives the shortcuts back";
    ui::setForegroundWindow(vfbWindow());
    EXPECT_FALSE(host.acceleratorsEnabled());
    closeVfb();
    EXPECT_TRUE(host.acceleratorsEnabled()) << "closing gives them back";
    // The window is registered before the first change of the shortcuts. Closing enables them
    // twice in a row, so the calls do not pair up one to one and enabling must bear repetition.
    EXPECT_EQ(host.windowEvents(),
              (std::vector<std::string>{"RegisterDlgWnd", "DisableAccelerators", "EnableAccelerators",
                                        "DisableAccelerators", "EnableAccelerators", "EnableAccelerators"}));
}

TEST_F(VfbTest, ClosingHidesTheWindowAndFinalRendersLeaveItHiddenUntilOpened) {
    openVfb();
    const ui::Hwnd window = vfbWindow();
    closeVfb();
    EXPECT_TRUE(ui::isWindow(window)) << "closing hides, it does not destroy";
    EXPECT_FALSE(isVfbOpen());
    // The main thread joins at once without pumping, so for a window the user closed the call must
    // return without waiting for the main loop; otherwise both threads would wait for each other.
    // The pump afterwards runs anything it may have left behind.
    std::thread([] { showVfbForFinal(); }).join();
    ui::pump();
    EXPECT_FALSE(isVfbOpen()) << "the user closed it";
    openVfb();
    EXPECT_TRUE(isVfbOpen());

    // The main thread makes and shows the window while the render thread waits for it.
    resetVfbState();
    std::atomic<bool> returned{false};
    std::thread render([&] {
        showVfbForFinal();
        returned = true;
    });
    // Here the render thread does wait for the main loop, so the main thread has to pump until the
    // flag is set; joining first would never end. The flag is atomic because both threads use it,
    // and the time limit bounds the pumping.
    ui::pumpUntil([&] { return returned.load(); }, std::chrono::seconds(30));
    render.join();
    EXPECT_TRUE(isVfbOpen()) << "shown by the time the render thread goes on";
    EXPECT_NE(ui::activeWindow(), vfbWindow()) << "shown for a final without taking the keyboard";
    EXPECT_NE(traceLog().find("vfb: shown for a final"), std::string::npos);
}

TEST_F(VfbTest, TheWindowIsUsableOnlyWithAHostThatShowsItsMainWindow) {
    EXPECT_TRUE(vfbUsable());
    // Each condition is undone before the next is set, so every refusal has a single cause.
    host.setQuietMode(true);
    EXPECT_FALSE(vfbUsable());
    host.setQuietMode(false);
    host.setNetServer(true);
    EXPECT_FALSE(vfbUsable());
    host.setNetServer(false);
    ui::showWindow(host.GetMAXHWnd(), ui::SW_HIDE);
    EXPECT_FALSE(vfbUsable());
}

TEST_F(VfbTest, AFinalRenderGreysOutStartIprAndRenderAndTheyAreRefusedMeanwhile) {
    openVfb();
    const VfbState& s = vfbState();
    std::unique_ptr<vfb::FinalRenderScope> outer, inner;
    // The scopes are opened on another thread but ended on this one. The join comes before the
    // pointers are used here, so they need no lock.
    std::thread([&] {
        outer = std::make_unique<vfb::FinalRenderScope>();
        inner = std::make_unique<vfb::FinalRenderScope>();
    }).join();
    // The buttons change in the main loop, not in the scope's constructor, so the loop must run
    // before they are looked at.
    ui::pump();
    EXPECT_FALSE(ui::isWindowEnabled(s.startIprButton));
    EXPECT_FALSE(ui::isWindowEnabled(s.renderButton));
    EXPECT_TRUE(vfb::finalRunning());
    std::wstring error;
    EXPECT_FALSE(vfb::startIpr(error));
    EXPECT_EQ(error, L"a final render is running: wait for it to end (or press Esc), then try again.");
    EXPECT_FALSE(vfb::renderFinalFromVfb(&error));
    // Both refusals count, that of Start IPR and that of Render, and neither reaches the host: no
    // script has run.
    EXPECT_EQ(vfb::refusedDuringFinalCount(), 2u);
    EXPECT_NE(traceLog().find("ipr: Start IPR refused (a final is running)"), std::string::npos);
    EXPECT_NE(traceLog().find("ipr: Render refused (a final is running)"), std::string::npos);
    EXPECT_TRUE(host.scriptsRun().empty());

    // Scopes nest, and the buttons return only when the last one ends; enabling them here would
    // allow a new render while the outer final still runs.
    inner.reset();
    ui::pump();
    EXPECT_FALSE(ui::isWindowEnabled(s.renderButton)) << "an inner scope's end changes nothing";
    outer.reset();
    ui::pump();
    EXPECT_TRUE(ui::isWindowEnabled(s.startIprButton));
    EXPECT_TRUE(ui::isWindowEnabled(s.renderButton));
}

TEST_F(VfbTest, StartIprRefusalsShowABoxAndRenderRunsTheHostsQuickRenderAfterTheClick) {
    openVfb();
    ASSERT_TRUE(ui::clickButton(vfbState().startIprButton));
    // The refusal depends on the host's production renderer, which is not Quorin in this setup.
    // Exactly one box may appear for one click.
    ASSERT_EQ(ui::dialogLog().size(), 1u);
    EXPECT_EQ(ui::dialogLog()[0].text, L"Start IPR: the production renderer is not Quorin (Render Setup > Renderer).");
    EXPECT_EQ(ui::dialogLog()[0].caption, L"Quorin VFB");
    EXPECT_EQ(ui::dialogLog()[0].type, ui::MB_OK | ui::MB_ICONWARNING);

    ASSERT_TRUE(ui::clickButton(vfbState().renderButton));
    EXPECT_TRUE(host.scriptsRun().empty()) << "the click returns before the render starts";
    // The render is handed to the main loop, so the button's handler has finished before the
    // host's script runs.
    ui::pump();
    EXPECT_EQ(host.scriptsRun(), std::vector<std::wstring>{L"max quick render"});
}

TEST_F(VfbTest, DestroyingTheWindowAtUnloadReleasesNothingOfTheHostsPipeline) {
    host.colourPipeline().viewingPipeline = maxhost::ViewingPipelineSpec{};
    openVfb();
    EXPECT_EQ(vfbDisplayInfo(), L"Max viewing pipeline (frame buffer)");
    const ui::Hwnd window = vfbWindow();
    destroyVfb();
    EXPECT_FALSE(ui::isWindow(window));
    EXPECT_FALSE(vfbWindow());
    EXPECT_TRUE(host.dialogWindows().empty()) << "unregistered from the host";
    // The host still has its viewing pipeline here, so the sRGB text shows that asking after the
    // teardown does not build the display conversion anew.
    EXPECT_EQ(vfbDisplayInfo(), L"sRGB curve (no Max viewing pipeline)") << "never built again";
}

}  // namespace
}  // namespace quorin::max::vfb
