#pragma once

// Windows and controls of the headless layer. A top-level window has a class, a title, a
// client size, an owner, a visibility and a procedure; its children are controls with an id,
// a kind (button, check box, radio button, combo box, static text, trackbar) and their state. Windows here
// have no frame: a window's size is its client size. Nothing is drawn on a screen: a window
// keeps the last picture its paint presented (a BGRA canvas, see canvas.h), which can be
// written as a PNG.
//
// Windows belong to the main thread: create, destroy and the user's actions run there. The
// queries and setters of state may be called from any thread.

#include <string>
#include <vector>

#include "sdk/ui/canvas.h"
#include "sdk/ui/ui_types.h"

namespace quorin::ui {

struct WindowClass {
    std::wstring name;
    uint32_t style = 0;  // CS_HREDRAW | CS_VREDRAW: repaint all on a size change
    WndProc procedure = nullptr;
    void* module = nullptr;  // the module that registered it
    bool arrowCursor = true;
    bool backgroundBrush = false;  // false: the procedure paints the whole background itself
};
// False when a class of that name exists already (the first stays) or it has no procedure.
bool registerClass(const WindowClass& windowClass);
bool isClassRegistered(const std::wstring& name);
// Forgets a class no window uses any more (a module does so before it unloads); false when a
// window of the class exists or there is no such class.
bool unregisterClass(const std::wstring& name);

// Creates a window on the main thread: with WS_CHILD a control of `parent` (of a built-in
// control class or a registered one) with the id; otherwise a top-level window owned by
// `parent` (which may be null). The procedure gets WM_CREATE (l: createParam) and, for a
// top-level window, WM_SIZE; a WM_CREATE answer of -1 destroys it again. Null when called off
// the main thread, for an unknown class, a missing parent, or a refused WM_CREATE.
Hwnd createWindow(const std::wstring& className, const std::wstring& text, uint32_t style, int x, int y, int width,
                  int height, Hwnd parent, int controlId, void* module, void* createParam = nullptr);
// WM_DESTROY to the window, then its controls and the windows it owns go too; its queued
// messages, paints and timers are dropped. Main thread only; false when there is no window.
bool destroyWindow(Hwnd window);
bool isWindow(Hwnd window);
// The first top-level window of the class (and title, when one is given); null when none.
Hwnd findWindow(const std::wstring& className, const std::wstring* title = nullptr);
std::vector<Hwnd> topLevelWindows();

// The default handling of a message: WM_CLOSE destroys the window, WM_PAINT validates it,
// WM_ERASEBKGND fills a class background; everything else answers 0.
LResult defWindowProc(Hwnd window, unsigned message, WParam w, LParam l);

std::wstring className(Hwnd window);
uint32_t windowStyle(Hwnd window);
std::wstring windowText(Hwnd window);
bool setWindowText(Hwnd window, const std::wstring& text);
Hwnd parentWindow(Hwnd window);  // a control's window
Hwnd ownerWindow(Hwnd window);   // a top-level window's owner
int controlId(Hwnd control);
Hwnd dlgItem(Hwnd parent, int controlId);
std::vector<Hwnd> childWindows(Hwnd parent);  // in creation order

// Geometry. A top-level window's position is on the screen; a control's in its parent's
// client area. A size change reaches the procedure as WM_SIZE, and with CS_HREDRAW or
// CS_VREDRAW repaints the whole window.
Rect windowRect(Hwnd window);
Size clientSize(Hwnd window);
bool moveWindow(Hwnd window, int x, int y, int width, int height, bool repaint);
// The size of the screen top-level windows live on (1920 x 1080 until told otherwise).
Size screenSize();
void setScreenSize(Size size);

// Visibility and activation. Showing (SW_SHOWNORMAL, SW_SHOW) activates the window,
// SW_SHOWNOACTIVATE does not; hiding the active window activates its owner. Activation reaches
// both windows as WM_ACTIVATE. A control is visible when it and its window are.
bool showWindow(Hwnd window, int command);  // answers whether it was visible before
bool isWindowVisible(Hwnd window);
bool setForegroundWindow(Hwnd window);
Hwnd activeWindow();
bool enableWindow(Hwnd window, bool enable);  // answers whether it was disabled before
bool isWindowEnabled(Hwnd window);

// Painting. invalidate (any thread) asks for one paint: the main loop sends WM_PAINT once,
// however often the window was invalidated before, when the window is visible. updateWindow
// paints at once when a paint is pending.
bool invalidate(Hwnd window, bool erase);
bool updateWindow(Hwnd window);
bool paintPending(Hwnd window);

// Between begin and end of a paint (WM_PAINT): validates the window and takes the picture it
// presents. Presenting copies a canvas of the client size to the window (BitBlt at 0, 0) and
// keeps the texts the canvas recorded.
class PaintScope {
public:
    explicit PaintScope(Hwnd window);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    Size clientSize() const { return size_; }
    void present(const Canvas& canvas);

private:
    Hwnd window_;
    Size size_;
};
// A copy of the window's last presented picture (black before the first paint).
Canvas windowPicture(Hwnd window);
bool writeWindowPng(Hwnd window, const std::string& path);

// Stock objects.
Font stockGuiFont();
bool setFont(Hwnd window, Font font);
Font windowFont(Hwnd window);

// Mouse capture: mouse messages the user makes go to the capturing window.
Hwnd setCapture(Hwnd window);
bool releaseCapture();
Hwnd captureWindow();

// The mouse cursor. Nothing is drawn; the shape is kept so a wait can be seen.
enum class Cursor { Arrow, Wait };
Cursor setCursor(Cursor cursor);  // answers the previous shape
Cursor currentCursor();

// Control state. Setting state by code notifies nobody (no WM_COMMAND, no WM_HSCROLL).
bool setCheck(Hwnd button, bool checked);
bool isChecked(Hwnd button);
bool comboReset(Hwnd combo);
int comboAdd(Hwnd combo, const std::wstring& item);  // the item's index; -1 for no combo box
bool comboSetSelection(Hwnd combo, int index);       // -1 clears it; false for an index outside
int comboSelection(Hwnd combo);                      // -1 for none
std::vector<std::wstring> comboItems(Hwnd combo);
bool trackbarSetRange(Hwnd trackbar, int minimum, int maximum, bool redraw);
bool trackbarSetPosition(Hwnd trackbar, int position, bool redraw);  // clamped to the range
int trackbarPosition(Hwnd trackbar);
std::pair<int, int> trackbarRange(Hwnd trackbar);
// The colours a static control draws its text in, as its parent chose them (WM_CTLCOLORSTATIC
// is sent whenever a static's text is set).
DrawingContext staticColours(Hwnd control);

// What a person does, on the main thread; each false when the control is missing, hidden or
// disabled (then nothing happens).
// A button click: an auto check box toggles first, an auto radio button is checked and the others
// of its group are not; the parent gets WM_COMMAND BN_CLICKED.
bool clickButton(Hwnd button);
// Choosing an item in a drop-down list: the selection changes, the parent gets CBN_SELCHANGE.
bool chooseComboItem(Hwnd combo, int index);
// Dragging a trackbar's thumb: the position changes (clamped), the parent gets WM_HSCROLL.
bool dragTrackbar(Hwnd trackbar, int position);
// A mouse message at client coordinates, to the capturing window when there is one.
bool mouseInput(Hwnd window, unsigned message, int x, int y);
// The close box: WM_CLOSE.
bool closeByUser(Hwnd window);

}  // namespace quorin::ui
