// Windows and controls: creation, painting requests, activation and what a person does.
#include <gtest/gtest.h>

#include "sdk/ui/tests/ui_test_window.h"

namespace quorin::ui {
namespace {

using uitest::makeRecordingWindow;
using uitest::received;
using uitest::Received;
using uitest::receivedOf;

// Checks windows and controls through the messages their procedures receive. Tests create windows,
// act on them either as code would (setCheck, moveWindow, sendMessage) or as a person would
// (clickButton, dragTrackbar, mouseInput), then compare the log. Some messages arrive during the
// call itself, while paints asked for by invalidate wait for pump or updateWindow. The log is
// shared between recording windows, so tests clear it after their setup, and windows are destroyed
// at the end of each test.
TEST(Window, CreationSendsCreateAndSizeAndCanBeRefused) {
    // Static, because a procedure is a plain function pointer and a lambda that captures locals
    // would not convert to one.
    static bool refuse = false;
    static std::vector<unsigned> seen;
    WndProc proc = [](Hwnd w, unsigned message, WParam wp, LParam lp) -> LResult {
        seen.push_back(message);
        if (message == WM_CREATE && refuse) return -1;
        return defWindowProc(w, message, wp, lp);
    };
    ASSERT_TRUE(registerClass({L"QuorinUiCreate", 0, proc, nullptr}));
    EXPECT_FALSE(registerClass({L"QuorinUiCreate", 0, proc, nullptr})) << "the first registration stays";

    Hwnd window = createWindow(L"QuorinUiCreate", L"title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                               nullptr, 0, nullptr);
    ASSERT_TRUE(window);
    // Both messages arrive inside createWindow; nothing has been pumped yet.
    EXPECT_EQ(seen, (std::vector<unsigned>{WM_CREATE, WM_SIZE}));
    // The size passed to createWindow is that of the client area, with nothing taken off for a
    // frame.
    EXPECT_EQ(clientSize(window), (Size{320, 240}));
    EXPECT_EQ(windowText(window), L"title");
    EXPECT_FALSE(isWindowVisible(window)) << "a window is hidden until shown";
    EXPECT_EQ(findWindow(L"QuorinUiCreate"), window);

    // From here the procedure answers WM_CREATE with -1, which makes createWindow fail and return
    // null.
    refuse = true;
    EXPECT_EQ(createWindow(L"QuorinUiCreate", L"", 0, 0, 0, 10, 10, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(createWindow(L"NoSuchClass", L"", 0, 0, 0, 10, 10, nullptr, 0, nullptr), nullptr);
    // Starts as a valid handle, so the null below must be the thread's result.
    Hwnd offMain = window;
    std::thread([&] { offMain = createWindow(L"QuorinUiCreate", L"", 0, 0, 0, 1, 1, nullptr, 0, nullptr); }).join();
    EXPECT_EQ(offMain, nullptr) << "windows are made on the main thread only";

    // The class can go only after its last window, hence the same call before and after
    // destroyWindow.
    EXPECT_FALSE(unregisterClass(L"QuorinUiCreate")) << "a window of the class exists";
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_FALSE(isWindow(window));
    EXPECT_TRUE(unregisterClass(L"QuorinUiCreate"));
}

TEST(Window, DestroyingAWindowTakesItsControlsAndOwnedWindows) {
    Hwnd owner = makeRecordingWindow();
    Hwnd button = createWindow(kButtonClass, L"Go", WS_CHILD | WS_VISIBLE, 4, 4, 50, 20, owner, 7, nullptr);
    // Made without a parent, so it must survive the destruction of owner.
    Hwnd owned = makeRecordingWindow();
    ASSERT_TRUE(button && owned);
    // An owned window: created with the owner as parent, without WS_CHILD.
    Hwnd tool = createWindow(L"QuorinUiTest", L"tool", 0, 0, 0, 10, 10, owner, 0, nullptr);
    EXPECT_EQ(ownerWindow(tool), owner);
    EXPECT_EQ(dlgItem(owner, 7), button);
    EXPECT_EQ(parentWindow(button), owner);
    // Takes both the child button and tool, which is tied to owner only by ownership.
    destroyWindow(owner);
    EXPECT_FALSE(isWindow(button));
    EXPECT_FALSE(isWindow(tool));
    EXPECT_TRUE(isWindow(owned));
    destroyWindow(owned);
}

TEST(Window, InvalidatingManyTimesPaintsOnceAndOnlyWhenVisible) {
    Hwnd window = makeRecordingWindow();
    // Requests merge into one pending paint, and while the window is hidden that paint is held
    // back.
    for (int i = 0; i < 5; ++i) invalidate(window, false);
    pump();
    EXPECT_TRUE(receivedOf(WM_PAINT).empty()) << "a hidden window is not painted";
    showWindow(window, SW_SHOWNOACTIVATE);
    // Invalidating is allowed from another thread. It joins the request made by showing, and its
    // false does not withdraw the erase already asked for: one paint, one erase.
    std::thread([&] { invalidate(window, false); }).join();
    pump();
    EXPECT_EQ(receivedOf(WM_PAINT).size(), 1u);
    EXPECT_EQ(receivedOf(WM_ERASEBKGND).size(), 1u) << "showing asks for an erased paint";
    // A paint clears its request, so another pump adds nothing.
    pump();
    EXPECT_EQ(receivedOf(WM_PAINT).size(), 1u);
    invalidate(window, false);
    // updateWindow paints at once, without a pump. The request before it asked for no erase, so
    // the erase count stays at 1.
    EXPECT_TRUE(updateWindow(window));
    EXPECT_EQ(receivedOf(WM_PAINT).size(), 2u);
    EXPECT_EQ(receivedOf(WM_ERASEBKGND).size(), 1u);
    destroyWindow(window);
}

TEST(Window, ResizingSendsSizeAndRepaintsAWindowOfARedrawClass) {
    Hwnd window = makeRecordingWindow();
    showWindow(window, SW_SHOWNOACTIVATE);
    // Uses up the paint that showing asked for; otherwise it would be counted together with the
    // one caused by resizing.
    pump();
    received().clear();
    // The last argument asks for no repaint, yet one follows below because the recording class has
    // CS_HREDRAW and CS_VREDRAW.
    moveWindow(window, 0, 0, 640, 480, false);
    // Width sits in the low word and height in the high one: 640 is 0x280 and 480 is 0x1E0, giving
    // 0x01E00280.
    EXPECT_EQ(receivedOf(WM_SIZE), (std::vector<Received>{{WM_SIZE, 0, makeLParam(640, 480)}}));
    pump();
    EXPECT_EQ(receivedOf(WM_PAINT).size(), 1u);
    destroyWindow(window);
}

TEST(Window, ShowingActivatesAndHidingHandsActivationBackToTheOwner) {
    Hwnd main = makeRecordingWindow();
    showWindow(main, SW_SHOW);
    EXPECT_EQ(activeWindow(), main);
    // Filled only by the procedure of tool's class, so messages to main do not appear in it.
    static std::vector<std::pair<unsigned, WParam>> activations;
    WndProc proc = [](Hwnd w, unsigned message, WParam wp, LParam lp) -> LResult {
        if (message == WM_ACTIVATE) activations.push_back({message, wp});
        return defWindowProc(w, message, wp, lp);
    };
    registerClass({L"QuorinUiActivate", 0, proc, nullptr});
    // A parent without WS_CHILD makes main the owner, the window that activation returns to when
    // tool is hidden.
    Hwnd tool = createWindow(L"QuorinUiActivate", L"", 0, 0, 0, 10, 10, main, 0, nullptr);

    showWindow(tool, SW_SHOWNOACTIVATE);
    EXPECT_EQ(activeWindow(), main);
    EXPECT_TRUE(activations.empty());
    setForegroundWindow(tool);
    EXPECT_EQ(activeWindow(), tool);
    showWindow(tool, SW_HIDE);
    EXPECT_EQ(activeWindow(), main);
    // One activation from setForegroundWindow and one deactivation from hiding; SW_SHOWNOACTIVATE
    // added nothing.
    EXPECT_EQ(activations,
              (std::vector<std::pair<unsigned, WParam>>{{WM_ACTIVATE, WA_ACTIVE}, {WM_ACTIVATE, WA_INACTIVE}}));
    destroyWindow(main);
    // tool went with its owner, so no window is left to become active.
    EXPECT_EQ(activeWindow(), nullptr);
}

struct ControlCase {
    const char* name;
    const wchar_t* windowClass;
    uint32_t style;
};

TEST(Controls, SettingStateByCodeNotifiesNobodyButAPersonsActionsDo) {
    Hwnd window = makeRecordingWindow(400, 100);
    showWindow(window, SW_SHOWNOACTIVATE);
    Hwnd push =
        createWindow(kButtonClass, L"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 4, 4, 50, 22, window, 101, nullptr);
    Hwnd check = createWindow(kButtonClass, L"A/B", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_PUSHLIKE, 60, 4, 40,
                              22, window, 105, nullptr);
    Hwnd combo = createWindow(kComboBoxClass, L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 110, 4, 90, 200, window,
                              106, nullptr);
    Hwnd track =
        createWindow(kTrackbarClass, L"", WS_CHILD | WS_VISIBLE | TBS_NOTICKS, 210, 4, 120, 22, window, 110, nullptr);
    pump();
    // Showing and creating have logged messages of their own; the comparisons below need an empty
    // log.
    received().clear();

    // By code: state changes, no message.
    setCheck(check, true);
    comboAdd(combo, L"one");
    comboAdd(combo, L"two");
    EXPECT_TRUE(comboSetSelection(combo, 1));
    // With two items the valid indexes are 0 and 1, so 2 is refused and the earlier choice is lost
    // as well.
    EXPECT_FALSE(comboSetSelection(combo, 2));
    EXPECT_EQ(comboSelection(combo), -1) << "a selection outside the items clears it";
    trackbarSetRange(track, -60, 60, true);
    trackbarSetPosition(track, 75, true);
    // 75 lies outside -60 to 60 and is clamped to the nearer end.
    EXPECT_EQ(trackbarPosition(track), 60);
    EXPECT_TRUE(received().empty());

    // By a person: WM_COMMAND and WM_HSCROLL with the control's id and handle.
    EXPECT_TRUE(clickButton(push));
    EXPECT_TRUE(clickButton(check));
    // setCheck had checked it above, so the click turns it off.
    EXPECT_FALSE(isChecked(check)) << "an auto check box toggles";
    EXPECT_TRUE(chooseComboItem(combo, 0));
    EXPECT_TRUE(dragTrackbar(track, -7));
    // The whole log is compared, so no extra message may slip in. The position -7 is cut to 16
    // bits, 0xFFF9, and with scroll code 4 makes w 0xFFF90004; a procedure has to read the high
    // word as signed to get -7 back.
    EXPECT_EQ(received(), (std::vector<Received>{
                              {WM_COMMAND, makeWParam(101, BN_CLICKED), LParam(push)},
                              {WM_COMMAND, makeWParam(105, BN_CLICKED), LParam(check)},
                              {WM_COMMAND, makeWParam(106, CBN_SELCHANGE), LParam(combo)},
                              {WM_HSCROLL, makeWParam(TB_THUMBPOSITION, unsigned(-7)), LParam(track)},
                          }));
    EXPECT_EQ(comboSelection(combo), 0);
    EXPECT_EQ(trackbarPosition(track), -7);

    // A disabled or hidden control does nothing.
    received().clear();
    enableWindow(push, false);
    EXPECT_FALSE(clickButton(push));
    // Hiding the parent is enough: the controls keep their own visible style but can no longer be
    // used.
    showWindow(window, SW_HIDE);
    EXPECT_FALSE(clickButton(check));
    EXPECT_FALSE(chooseComboItem(combo, 1));
    EXPECT_TRUE(receivedOf(WM_COMMAND).empty());
    // A message sent by code still reaches the window: a disabled control stops a person only.
    sendMessage(window, WM_COMMAND, makeWParam(101, BN_CLICKED), LParam(push));
    EXPECT_EQ(receivedOf(WM_COMMAND).size(), 1u);
    destroyWindow(window);
}

// Auto radio buttons: a click checks the one clicked and clears the others of its group; a group
// starts at a control with WS_GROUP.
TEST(Controls, ARadioButtonClickedChecksItAloneInItsGroup) {
    Hwnd window = makeRecordingWindow(300, 100);
    showWindow(window, SW_SHOWNOACTIVATE);
    // Buttons are 28 wide and 30 apart, so they do not overlap: id 1 spans x 34 to 62 and id 2
    // starts at 64.
    const auto radio = [&](int id, uint32_t extra) {
        return createWindow(kButtonClass, L"r", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | extra, 4 + id * 30, 4, 28,
                            12, window, id, nullptr);
    };
    // Creation order forms the groups: a, b and c up to the next WS_GROUP, then d and e.
    Hwnd a = radio(1, WS_GROUP), b = radio(2, 0), c = radio(3, 0);
    Hwnd d = radio(4, WS_GROUP), e = radio(5, 0);
    EXPECT_TRUE(setCheck(a, true));
    EXPECT_TRUE(setCheck(d, true));
    received().clear();
    EXPECT_TRUE(clickButton(c));
    // Only the clicked button notifies; a is cleared without a message.
    EXPECT_EQ(receivedOf(WM_COMMAND), (std::vector<Received>{{WM_COMMAND, makeWParam(3, BN_CLICKED), LParam(c)}}));
    EXPECT_EQ((std::vector<bool>{isChecked(a), isChecked(b), isChecked(c), isChecked(d), isChecked(e)}),
              (std::vector<bool>{false, false, true, true, false}))
        << "the second group keeps its choice";
    EXPECT_TRUE(clickButton(e));
    EXPECT_EQ((std::vector<bool>{isChecked(a), isChecked(b), isChecked(c), isChecked(d), isChecked(e)}),
              (std::vector<bool>{false, false, true, false, true}));
    // Unlike an auto check box, a second click does not toggle it off.
    EXPECT_TRUE(clickButton(c));
    EXPECT_TRUE(isChecked(c)) << "clicking the checked one leaves it checked";
    destroyWindow(window);
}

TEST(Controls, AStaticAsksItsParentForColoursWhenItsTextIsSet) {
    WndProc proc = [](Hwnd w, unsigned message, WParam wp, LParam lp) -> LResult {
        if (message == WM_CTLCOLORSTATIC) {
            // For this message w holds a pointer to a context that the parent fills in place,
            // while the background brush goes back as the answer.
            auto* context = reinterpret_cast<DrawingContext*>(wp);
            context->textColour = {220, 220, 220};
            context->backgroundColour = {40, 40, 40};
            return createSolidBrush({40, 40, 40});
        }
        return defWindowProc(w, message, wp, lp);
    };
    registerClass({L"QuorinUiColours", 0, proc, nullptr});
    Hwnd window = createWindow(L"QuorinUiColours", L"", 0, 0, 0, 100, 100, nullptr, 0, nullptr);
    Hwnd label = createWindow(kStaticClass, L"EV +0.0", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, window, 111, nullptr);
    // The colours are there right after creation, so giving the control its first text already
    // asked the parent.
    EXPECT_EQ(staticColours(label).textColour, (Rgb{220, 220, 220}));
    EXPECT_EQ(staticColours(label).backgroundColour, (Rgb{40, 40, 40}));
    setWindowText(label, L"EV +1.0");
    EXPECT_EQ(windowText(label), L"EV +1.0");
    destroyWindow(window);
}

TEST(Controls, MouseMessagesCarryClientCoordinatesAndFollowTheCapture) {
    Hwnd window = makeRecordingWindow();
    Hwnd other = makeRecordingWindow();
    showWindow(window, SW_SHOWNOACTIVATE);
    showWindow(other, SW_SHOWNOACTIVATE);
    // The two positions differ so that a conversion between the windows' client areas shows in the
    // numbers.
    moveWindow(window, 100, 50, 200, 100, false);
    moveWindow(other, 0, 0, 200, 100, false);
    received().clear();
    EXPECT_TRUE(mouseInput(window, WM_LBUTTONDOWN, 10, -3));
    // A y of -3, above the client area, is packed as 0xFFFD; yOf reads it as a signed 16-bit value
    // and gives -3 again.
    EXPECT_EQ(received().back(), (Received{WM_LBUTTONDOWN, 0, makeLParam(10, -3)}));
    EXPECT_EQ(xOf(received().back().l), 10);
    EXPECT_EQ(yOf(received().back().l), -3);
    setCapture(other);
    EXPECT_TRUE(mouseInput(window, WM_MOUSEMOVE, 10, 10));
    // Window's origin is (100, 50) and other's is (0, 0), so its client point (10, 10) becomes
    // (110, 60) for the capturer.
    EXPECT_EQ(received().back(), (Received{WM_MOUSEMOVE, 0, makeLParam(110, 60)}))
        << "moved into the capturer's client";
    releaseCapture();
    destroyWindow(window);
    destroyWindow(other);
}

}  // namespace
}  // namespace quorin::ui
