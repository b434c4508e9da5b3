#pragma once

// The vocabulary of the headless user-interface layer: window handles, messages and their
// parameters, styles and colours. Numbers follow the desktop conventions the plug-in's windows
// were designed against (WM_APP + n stays WM_APP + n), so window procedures read as they would
// on the desktop.

#include <cstdint>
#include <string>

namespace quorin::ui {

// A window: an opaque id, never a pointer to dereference; null means none. Ids are never
// reused, so a handle kept after its window went away simply names nothing.
using Hwnd = void*;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
using WndProc = LResult (*)(Hwnd window, unsigned message, WParam w, LParam l);

// Messages.
inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_SIZE = 0x0005;      // l: client width | height << 16
inline constexpr unsigned WM_ACTIVATE = 0x0006;  // w: WA_INACTIVE or WA_ACTIVE; l: the other window
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_ERASEBKGND = 0x0014;
inline constexpr unsigned WM_SETFONT = 0x0030;         // w: the font
inline constexpr unsigned WM_INITDIALOG = 0x0110;      // to a dialog procedure once its controls exist
inline constexpr unsigned WM_COMMAND = 0x0111;         // w: control id | notification << 16; l: the control
inline constexpr unsigned WM_TIMER = 0x0113;           // w: the timer id
inline constexpr unsigned WM_HSCROLL = 0x0114;         // w: scroll code | position << 16; l: the control
inline constexpr unsigned WM_CTLCOLORSTATIC = 0x0138;  // w: DrawingContext*; l: the control; answer: a Brush
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;       // l: client x | y << 16 (signed 16-bit each)
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_APP = 0x8000;  // the first number free for a program's own messages

inline constexpr unsigned WA_INACTIVE = 0;
inline constexpr unsigned WA_ACTIVE = 1;

// Control notifications (high word of WM_COMMAND's w) and scroll codes.
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned TB_THUMBPOSITION = 4;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_GROUP = 0x00020000;  // the first control of a group of radio buttons
// Control styles.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x0009;
inline constexpr uint32_t BS_PUSHLIKE = 0x1000;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t SS_LEFT = 0x0000;
inline constexpr uint32_t SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr uint32_t SS_CENTERIMAGE = 0x0200;
inline constexpr uint32_t TBS_NOTICKS = 0x0010;
// Class styles: repaint the whole window when its width or height changes.
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;

// The position a new top-level window leaves to the system.
inline constexpr int CW_USEDEFAULT = int(0x80000000);

// showWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;

// The built-in control classes.
inline constexpr wchar_t kButtonClass[] = L"BUTTON";
inline constexpr wchar_t kComboBoxClass[] = L"COMBOBOX";
inline constexpr wchar_t kStaticClass[] = L"STATIC";
inline constexpr wchar_t kTrackbarClass[] = L"msctls_trackbar32";

inline constexpr uint16_t loWord(uintptr_t value) { return uint16_t(value & 0xffff); }
inline constexpr uint16_t hiWord(uintptr_t value) { return uint16_t((value >> 16) & 0xffff); }
inline constexpr WParam makeWParam(unsigned low, unsigned high) {
    return WParam((low & 0xffff) | ((high & 0xffff) << 16));
}
inline constexpr LParam makeLParam(int low, int high) {
    return LParam(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
// The signed client coordinates of a mouse message.
inline constexpr int xOf(LParam l) { return int16_t(uint16_t(l & 0xffff)); }
inline constexpr int yOf(LParam l) { return int16_t(uint16_t((l >> 16) & 0xffff)); }

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    constexpr bool operator==(const Rgb&) const = default;
};

// A font: an id of the layer's stock fonts (the layer draws no glyphs; texts are recorded).
using Font = uintptr_t;
// A solid brush: the colour it paints with, as a handle answered to WM_CTLCOLORSTATIC.
using Brush = intptr_t;
inline Brush createSolidBrush(Rgb colour) {
    return Brush(0x1000000 | (uint32_t(colour.r) << 16) | (uint32_t(colour.g) << 8) | colour.b);
}

// What WM_CTLCOLORSTATIC lets a parent choose for a static control's text.
struct DrawingContext {
    Rgb textColour{0, 0, 0};
    Rgb backgroundColour{255, 255, 255};
};

struct Size {
    int width = 0;
    int height = 0;
    constexpr bool operator==(const Size&) const = default;
};

// A rectangle: left and top inside, right and bottom outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool operator==(const Rect&) const = default;
};

}  // namespace quorin::ui
