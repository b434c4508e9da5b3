/*
 * Creates the frame-buffer window, runs its message procedure and turns clicks and drags into
 * calls to the IPR, render, snapshot and save code. Controls belong to the main thread; other
 * threads reach the window by posted messages or deferToMain, and read its handle under the state
 * mutex. Creation is lazy: openVfb and showVfbForFinal both go through createVfbWindow, and the
 * WM_CREATE handler stores the handle and builds the controls before that call returns. Closing
 * merely hides the window and remembers that the user did so, while destroyVfb really removes it
 * together with its class.
 */
#include "max/vfb/vfb_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "max/core/plugin_log.h"
#include "max/core/plugin_resources.h"
#include "max/core/version.h"
#include "max/vfb/colour_state.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/vfb_save.h"
#include "max/vfb/vfb_state.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quorin::max::vfb {

namespace {

// The last member names the state field that receives the control's handle. It is null for
// controls that nothing needs to reach after creation.
struct ControlSpec {
    int id;
    const wchar_t* windowClass;
    const wchar_t* text;
    uint32_t style;
    int x, y, width, height;
    ui::Hwnd VfbState::*handle;
};

// One row of controls at the top; the status line is laid out at the bottom.
const ControlSpec kControls[] = {
    {IDC_VFB_START_IPR, ui::kButtonClass, L"Start IPR", ui::BS_PUSHBUTTON, 4, 4, 70, 22, &VfbState::startIprButton},
    {IDC_VFB_STOP_IPR, ui::kButtonClass, L"Stop IPR", ui::BS_PUSHBUTTON, 78, 4, 64, 22, nullptr},
    {IDC_VFB_RENDER, ui::kButtonClass, L"Render", ui::BS_PUSHBUTTON, 146, 4, 58, 22, &VfbState::renderButton},
    {IDC_VFB_SNAPSHOT, ui::kButtonClass, L"Snapshot", ui::BS_PUSHBUTTON, 216, 4, 64, 22, nullptr},
    {IDC_VFB_COMPARE, ui::kButtonClass, L"A/B", ui::BS_AUTOCHECKBOX | ui::BS_PUSHLIKE, 284, 4, 40, 22,
     &VfbState::compareButton},
    {IDC_VFB_SNAPSHOTS, ui::kComboBoxClass, L"", ui::CBS_DROPDOWNLIST | ui::WS_VSCROLL, 328, 4, 170, 300,
     &VfbState::snapshotList},
    {IDC_VFB_REGION, ui::kButtonClass, L"Region", ui::BS_AUTOCHECKBOX | ui::BS_PUSHLIKE, 510, 4, 56, 22,
     &VfbState::regionButton},
    {IDC_VFB_CLEAR_REGION, ui::kButtonClass, L"Clear Region", ui::BS_PUSHBUTTON, 570, 4, 80, 22, nullptr},
    {IDC_VFB_SAVE, ui::kButtonClass, L"Save...", ui::BS_PUSHBUTTON, 662, 4, 58, 22, nullptr},
    {IDC_VFB_EXPOSURE, ui::kTrackbarClass, L"", ui::TBS_NOTICKS, 732, 4, 120, 22, &VfbState::exposureBar},
    {IDC_VFB_EXPOSURE_LABEL, ui::kStaticClass, L"EV +0.0", ui::SS_LEFT | ui::SS_CENTERIMAGE, 856, 4, 52, 22,
     &VfbState::exposureLabel},
    {IDC_VFB_OUTPUT, ui::kComboBoxClass, L"", ui::CBS_DROPDOWNLIST, 912, 4, 90, 200, &VfbState::outputList},
    {IDC_VFB_STATUS, ui::kStaticClass, L"", ui::SS_LEFTNOWORDWRAP | ui::SS_CENTERIMAGE, 4, 0, 100, 18,
     &VfbState::statusLine},
};

// Returns a copy of the handle, so callers make their window calls with the mutex free. That
// matters because the message procedure locks the same mutex, and a sent message runs it before
// returning.
ui::Hwnd currentWindow() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return s.window;
}

// Runs inside WM_CREATE. The handles must be stored by the loop before the trackbar and the output
// list can be filled through them.
void createControls(ui::Hwnd window) {
    VfbState& s = vfbState();
    s.font = ui::stockGuiFont();
    for (const ControlSpec& c : kControls) {
        ui::Hwnd control = ui::createWindow(c.windowClass, c.text, ui::WS_CHILD | ui::WS_VISIBLE | c.style, c.x, c.y,
                                            c.width, c.height, window, c.id, pluginModuleHandle());
        ui::sendMessage(control, ui::WM_SETFONT, ui::WParam(s.font), 1);
        if (c.handle) s.*c.handle = control;
    }
    // Positions are tenths of an EV, so the slider covers -6.0 to +6.0.
    ui::trackbarSetRange(s.exposureBar, -60, 60, true);
    ui::trackbarSetPosition(s.exposureBar, 0, true);
    ui::comboAdd(s.outputList, L"Beauty");
    ui::comboSetSelection(s.outputList, 0);
}

// Runs from WM_DESTROY and again from destroyVfb; repeating it changes nothing. The control
// handles need no lock, being main-thread fields, but the window handle is also read by render
// threads.
void forgetWindow() {
    VfbState& s = vfbState();
    for (const ControlSpec& c : kControls)
        if (c.handle) s.*c.handle = nullptr;
    std::lock_guard lock(s.stateMutex);
    s.window = nullptr;
}

// The host's keyboard shortcuts are off while this window is active, so keys typed here do not
// trigger host commands.
void setAccelerators(bool enabled) {
    if (Interface* core = GetCOREInterface()) enabled ? core->EnableAccelerators() : core->DisableAccelerators();
}

bool regionChecked() {
    const ui::Hwnd button = vfbState().regionButton;
    return button && ui::isChecked(button);
}

void onCommand(ui::Hwnd window, int id, unsigned notification) {
    VfbState& s = vfbState();
    switch (id) {
    case IDC_VFB_START_IPR: {
        std::wstring reason;
        if (startIpr(reason)) break;
        // A refusal caused by a running final goes to the trace log, without a modal box; other
        // reasons are shown to the user.
        if (finalRunning()) recordTrace("vfb: Start IPR clicked during a final: refused");
        else ui::messageBox(window, L"Start IPR: " + reason, kVfbCaption, ui::MB_OK | ui::MB_ICONWARNING);
        break;
    }
    case IDC_VFB_STOP_IPR: stopIpr(L"Stop IPR"); break;
    case IDC_VFB_RENDER:
        // While a final runs the refusal is counted at once; otherwise the click returns first.
        if (finalRunning()) renderFinalFromVfb(nullptr);
        else ui::postMessage(window, WM_VFB_RENDER, 0, 0);
        break;
    case IDC_VFB_SNAPSHOT: takeVfbSnapshot(L""); break;
    case IDC_VFB_COMPARE:
        // The button is an automatic check box and has already flipped when the command arrives,
        // so its check mark is the wanted state. A refused compare clears the mark again.
        if (!ui::isChecked(s.compareButton)) setVfbCompare(-1);
        else if (!setVfbCompare(ui::comboSelection(s.snapshotList))) ui::setCheck(s.compareButton, false);
        break;
    case IDC_VFB_SNAPSHOTS:
        // Browsing the list changes the picture just while A/B is pressed.
        if (notification == ui::CBN_SELCHANGE && ui::isChecked(s.compareButton))
            setVfbCompare(ui::comboSelection(s.snapshotList));
        break;
    case IDC_VFB_CLEAR_REGION:
        // Four zeros clear the region.
        setIprRegion(0, 0, 0, 0);
        ui::invalidate(window, false);
        break;
    case IDC_VFB_SAVE: saveVfbImageDialog(window); break;
    default: break;
    }
}

// The image's width, or 0 without an image.
uint32_t imageWidth() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return s.image ? s.width : 0;
}

bool compareSet() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return s.compareIndex >= 0;
}

// Region mode takes precedence over the wipe when both are on. With neither, or without an image
// point under the cursor, the click gets default handling and no drag begins.
ui::LResult onButtonDown(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    const auto point = vfbWindowToImage(ui::xOf(l), ui::yOf(l), false);
    if (!point) return ui::defWindowProc(window, message, w, l);
    VfbState& s = vfbState();
    if (regionChecked()) {
        s.dragIsWipe = false;
    } else if (compareSet()) {
        s.dragIsWipe = true;
        // The wipe is a fraction of the image width: column 480 of 1920 gives 0.25. The width test
        // avoids a division by zero when there is no image.
        if (const uint32_t width = imageWidth()) setVfbWipe(float(point->first) / float(width));
    } else {
        return ui::defWindowProc(window, message, w, l);
    }
    s.dragActive = true;
    s.dragStartX = s.dragEndX = point->first;
    s.dragStartY = s.dragEndY = point->second;
    // With the capture, moves and the button release reach this window even when the cursor has
    // left it. Without it a drag could miss its end.
    ui::setCapture(window);
    return 0;
}

ui::LResult onMouseMove(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    VfbState& s = vfbState();
    if (!s.dragActive) return ui::defWindowProc(window, message, w, l);
    if (const auto point = vfbWindowToImage(ui::xOf(l), ui::yOf(l), true)) {
        s.dragEndX = point->first;
        s.dragEndY = point->second;
        // The wipe follows the mouse directly, whereas a region is merely tracked here and applied
        // on release.
        if (s.dragIsWipe)
            if (const uint32_t width = imageWidth()) setVfbWipe(float(point->first) / float(width));
    }
    ui::invalidate(window, false);
    return 0;
}

ui::LResult onButtonUp(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    VfbState& s = vfbState();
    if (!s.dragActive) return ui::defWindowProc(window, message, w, l);
    // The drag is marked as ended before the capture is released, so a mouse message arriving
    // after that no longer extends it.
    s.dragActive = false;
    ui::releaseCapture();
    if (!s.dragIsWipe) {
        // Sorting the corners lets the user drag in whatever direction. From (300, 200) to (100,
        // 50) the region is 100 to 300 by 50 to 200.
        const int32_t x0 = std::min(s.dragStartX, s.dragEndX), x1 = std::max(s.dragStartX, s.dragEndX);
        const int32_t y0 = std::min(s.dragStartY, s.dragEndY), y1 = std::max(s.dragStartY, s.dragEndY);
        // A drag of fewer than 4 x 4 pixels is a click, not a region.
        if (x1 - x0 >= 4 && y1 - y0 >= 4) setIprRegion(uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1));
    }
    ui::invalidate(window, false);
    return 0;
}

}  // namespace

// The window is sized to show the render at full size plus room for the borders and controls,
// within 90% of the screen. On a 1920 x 1080 screen, a 1280 x 720 render gives 1320 x 832, a 640 x
// 480 render is widened to 1040 x 592, and a 1920 x 1080 render is held to 1728 x 972.
ui::Size vfbWindowSize(bool withHost, int renderWidth, int renderHeight, ui::Size screen) {
    if (!withHost) return {1100, 760};
    const int sw = int(0.9 * screen.width), sh = int(0.9 * screen.height);
    const int width = renderWidth + 40 > sw ? sw : std::max(renderWidth + 40, 1040);
    const int height = renderHeight + 112 > sh ? sh : std::max(renderHeight + 112, 400);
    return {width, height};
}

// Main thread. An existing window counts as success. A new one is left hidden, since its style
// lacks the visible flag; the callers decide whether and how to show it.
bool createVfbWindow() {
    if (currentWindow()) return true;
    if (!ui::isClassRegistered(kVfbWindowClass))
        ui::registerClass(
            {kVfbWindowClass, ui::CS_HREDRAW | ui::CS_VREDRAW, vfbWndProc, pluginModuleHandle(), true, false});
    // The colour state is brought up to date first, so that redisplayVfb below converts an image
    // that arrived before the window with current colours.
    updateColorState();
    Interface* core = GetCOREInterface();
    const ui::Size size = core ? vfbWindowSize(true, core->GetRendWidth(), core->GetRendHeight(), ui::screenSize())
                               : vfbWindowSize(false, 0, 0, {});
    const ui::Hwnd owner = core ? core->GetMAXHWnd() : nullptr;
    const ui::Hwnd window =
        ui::createWindow(kVfbWindowClass, L"Quorin VFB - " + versionLabel(),
                         ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, ui::CW_USEDEFAULT, ui::CW_USEDEFAULT,
                         size.width, size.height, owner, 0, pluginModuleHandle());
    if (!window) return false;
    // Registering the window lets the host pass it dialog messages. WM_DESTROY undoes this.
    if (core) core->RegisterDlgWnd(window);
    redisplayVfb();
    onVfbFrame();
    recordTrace("vfb: created");
    return true;
}

void openVfb() {
    {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        // Opening the window explicitly cancels an earlier close, so later finals may show it
        // again.
        s.closedByUser = false;
    }
    if (!createVfbWindow()) return;
    const ui::Hwnd window = currentWindow();
    ui::showWindow(window, ui::SW_SHOWNORMAL);
    ui::setForegroundWindow(window);
    ui::updateWindow(window);
    recordTrace("vfb: opened");
}

void closeVfb() {
    if (const ui::Hwnd window = currentWindow()) ui::sendMessage(window, ui::WM_CLOSE, 0, 0);
}

bool isVfbOpen() {
    const ui::Hwnd window = currentWindow();
    return window && ui::isWindowVisible(window);
}

ui::Hwnd vfbWindow() { return currentWindow(); }

namespace {

// How long a render thread waits for the main thread to make or show the window.
constexpr std::chrono::milliseconds kShowForFinalLimit{5000};
// A request to make or show the window is waiting for the main thread.
std::atomic<bool> g_showForFinalPending{false};

// Read under the mutex because render threads ask too.
bool closedByUser() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return s.closedByUser;
}

// Whether showVfbForFinal has anything to do: make a window the user closed (hidden), or make
// or show the window.
bool showForFinalNeeded() {
    const ui::Hwnd existing = currentWindow();
    if (closedByUser()) return !existing;
    return !existing || !ui::isWindowVisible(existing);
}

}  // namespace

void showVfbForFinal() {
    if (!ui::isMainThread()) {
        // The window belongs to the main thread. The render thread waits for it, so the window
        // is there once this returns (the re-entry probe that follows presses its buttons), but
        // only for a while: a main thread that does not answer costs one limit, and frames that
        // follow do not wait while that request is still pending.
        if (!showForFinalNeeded() || g_showForFinalPending.exchange(true)) return;
        // The promise is shared with the deferred call, which may run after the wait below has
        // timed out and this function has returned. A promise on the stack would be gone by then.
        auto shown = std::make_shared<std::promise<void>>();
        std::future<void> done = shown->get_future();
        ui::deferToMain([shown] {
            // Cleared before the work starts, so a later frame can make its own request. The
            // nested call runs on the main thread and takes the path below.
            g_showForFinalPending = false;
            showVfbForFinal();
            shown->set_value();
        });
        done.wait_for(kShowForFinalLimit);
        return;
    }
    // The user's choice to close is respected: the window is created if it is missing, but it
    // stays hidden.
    if (closedByUser()) {
        createVfbWindow();
        return;
    }
    const ui::Hwnd existing = currentWindow();
    if (existing && ui::isWindowVisible(existing)) return;
    if (!createVfbWindow()) return;
    const ui::Hwnd window = currentWindow();
    // Shown without activation, so that a starting render does not take the keyboard focus from
    // the host.
    ui::showWindow(window, ui::SW_SHOWNOACTIVATE);
    ui::updateWindow(window);
    recordTrace("vfb: shown for a final");
}

// False for network rendering, in quiet mode and when the host's main window is missing or hidden,
// since nobody is there to look at a window.
bool vfbUsable() {
    Interface* core = GetCOREInterface();
    if (!core || core->IsNetServer() || core->GetQuietMode(TRUE)) return false;
    const HWND main = core->GetMAXHWnd();
    return main && ui::isWindowVisible(main);
}

// Callable from a render thread. The flag changes at once, while the buttons follow on the main
// thread.
void setVfbFinalRunning(bool running) {
    {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        s.finalRunning = running;
    }
    if (ui::isMainThread()) refreshVfbButtons();
    else ui::deferToMain(refreshVfbButtons);
}

void refreshVfbButtons() {
    VfbState& s = vfbState();
    bool running;
    {
        std::lock_guard lock(s.stateMutex);
        running = s.finalRunning;
    }
    // Both buttons start a render and are disabled while a final runs. The handles are null
    // without a window; WM_CREATE calls this again, so a window made during a final starts with
    // the right state.
    if (s.startIprButton) ui::enableWindow(s.startIprButton, !running);
    if (s.renderButton) ui::enableWindow(s.renderButton, !running);
}

void destroyVfb() {
    if (const ui::Hwnd window = currentWindow()) ui::destroyWindow(window);
    forgetWindow();
    // A window class can be unregistered only after its last window has gone, hence the order.
    ui::unregisterClass(kVfbWindowClass);
    VfbState& s = vfbState();
    ColorStatePtr kept;
    {
        std::lock_guard lock(s.stateMutex);
        // Moved out under the lock, so that a release of the colour state at the end of this
        // function happens with the mutex free.
        kept = std::move(s.colour);
        s.colourPipelineReleased = true;
    }
    // The host's pipeline objects are left alive at unload: the host may have ended the
    // services behind them already.
    if (kept && kept->pipeline) {
        // The holder is never deleted, so its reference keeps the count above zero and the
        // pipeline's destructor does not run.
        auto* holder = new ColorStatePtr(std::move(kept));
#if defined(__SANITIZE_ADDRESS__)
        // Tells the leak checker that this one allocation is kept on purpose.
        __lsan_ignore_object(holder);
#else
        (void)holder;
#endif
    }
}

// Callable without a window; it then does nothing.
void invalidateVfb() {
    if (const ui::Hwnd window = currentWindow()) ui::invalidate(window, false);
}

void layoutVfbControls(ui::Hwnd window) {
    const ui::Hwnd status = vfbState().statusLine;
    // A size message can arrive before the controls exist or after they have been forgotten.
    if (!status) return;
    const ui::Size client = ui::clientSize(window);
    // Keeps the status line along the bottom edge: a client area of 1000 x 700 puts it at (4,
    // 680), 992 wide and 18 high. The other controls keep their fixed places at the top.
    ui::moveWindow(status, 4, client.height - 20, client.width - 8, 18, true);
}

ui::LResult vfbWndProc(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    VfbState& s = vfbState();
    switch (message) {
    // The braces end the lock before the calls that follow, because fillSnapshotCombo and
    // refreshVfbButtons lock the same mutex. The handle is stored first so that code run during
    // creation already finds the window.
    case ui::WM_CREATE: {
        std::lock_guard lock(s.stateMutex);
        s.window = window;
    }
        createControls(window);
        fillSnapshotCombo();
        refreshVfbButtons();
        layoutVfbControls(window);
        return 0;
    case ui::WM_DESTROY:
        if (Interface* core = GetCOREInterface()) core->UnRegisterDlgWnd(window);
        forgetWindow();
        return 0;
    case ui::WM_SIZE:
        layoutVfbControls(window);
        ui::invalidate(window, false);
        return 0;
    // Losing activation turns the host's shortcuts back on, and gaining it turns them off.
    case ui::WM_ACTIVATE: setAccelerators(ui::loWord(w) == ui::WA_INACTIVE); return 0;
    case ui::WM_PAINT: paintVfb(window); return 0;
    case ui::WM_ERASEBKGND: return 1;  // the paint fills the background
    case ui::WM_CLOSE:
        // The interactive render is stopped before the window is hidden, so it does not go on
        // working for a picture that cannot be seen.
        stopIpr(L"VFB closed");
        {
            std::lock_guard lock(s.stateMutex);
            s.closedByUser = true;
        }
        ui::showWindow(window, ui::SW_HIDE);
        // Shortcuts are restored here explicitly, so the host has them back whether or not hiding
        // brings a deactivation message.
        setAccelerators(true);
        return 0;  // hidden, not destroyed
    case ui::WM_COMMAND: onCommand(window, ui::loWord(w), ui::hiWord(w)); return 0;
    case ui::WM_HSCROLL:
        // The message carries the sending control, and scrolling from anything but the exposure
        // bar is ignored. Position 15 means 1.5 EV.
        if (reinterpret_cast<ui::Hwnd>(l) == s.exposureBar)
            setVfbExposure(float(ui::trackbarPosition(s.exposureBar)) / 10.0f);
        return 0;
    case ui::WM_CTLCOLORSTATIC: {
        auto* context = reinterpret_cast<ui::DrawingContext*>(w);
        context->textColour = kVfbStaticText;
        context->backgroundColour = kVfbBackground;
        // Made once and returned for each later request, so repainting the labels does not create
        // more brushes.
        static const ui::Brush brush = ui::createSolidBrush(kVfbBackground);
        return brush;
    }
    case ui::WM_LBUTTONDOWN: return onButtonDown(window, message, w, l);
    case ui::WM_MOUSEMOVE: return onMouseMove(window, message, w, l);
    case ui::WM_LBUTTONUP: return onButtonUp(window, message, w, l);
    // Posted by submitVfbFrame and setVfbState, possibly from a render thread; here the controls
    // may be touched.
    case WM_VFB_FRAME:
        onVfbFrame();
        ui::invalidate(window, false);
        return 0;
    // The Render click was posted to itself, so the button's own handling has finished before the
    // render begins.
    case WM_VFB_RENDER: renderFinalFromVfb(nullptr); return 0;
    case WM_VFB_REDISPLAY: redisplayVfb(); return 0;
    case WM_VFB_RESCALE: rescaleVfbDisplay(); return 0;
    default: return ui::defWindowProc(window, message, w, l);
    }
}

}  // namespace quorin::max::vfb
