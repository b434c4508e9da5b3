#pragma once

// The frame-buffer window: a top-level window of class "QuorinVFB" owned by the host's main
// window, a row of controls at the top, the image in the middle, the status line at the bottom.
// Everything here runs on the main thread (the window's thread) unless said otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sdk/ui/canvas.h"
#include "sdk/ui/ui_types.h"

namespace quorin::max::vfb {

enum VfbControlId : int {
    IDC_VFB_START_IPR = 101,
    IDC_VFB_STOP_IPR = 102,
    IDC_VFB_RENDER = 103,
    IDC_VFB_SNAPSHOT = 104,
    IDC_VFB_COMPARE = 105,
    IDC_VFB_SNAPSHOTS = 106,
    IDC_VFB_REGION = 107,
    IDC_VFB_CLEAR_REGION = 108,
    IDC_VFB_SAVE = 109,
    IDC_VFB_EXPOSURE = 110,
    IDC_VFB_EXPOSURE_LABEL = 111,
    IDC_VFB_OUTPUT = 112,
    IDC_VFB_STATUS = 113,
};

inline constexpr wchar_t kVfbWindowClass[] = L"QuorinVFB";
inline constexpr wchar_t kVfbCaption[] = L"Quorin VFB";
inline constexpr ui::Rgb kVfbBackground{40, 40, 40};
inline constexpr ui::Rgb kVfbStaticText{220, 220, 220};
inline constexpr ui::Rgb kVfbRegionColour{255, 200, 0};
inline constexpr ui::Rgb kVfbDragColour{0, 200, 255};
inline constexpr ui::Rgb kVfbWhite{255, 255, 255};

// Makes sure the window exists (hidden when new); false when it cannot be made.
bool createVfbWindow();
// Shows the window (clearing the closed-by-the-user flag) and brings it forward.
void openVfb();
// The close box: WM_CLOSE hides the window and stops an interactive render.
void closeVfb();
bool isVfbOpen();
ui::Hwnd vfbWindow();
// A final render's frame is about to show (any thread): the window appears without taking the
// keyboard unless the user closed it. Off the main thread the work is handed to the main loop,
// and the caller waits (at most 5 s) until the window is there.
void showVfbForFinal();
// False when the host has no interface, runs without user interface, or hides its main window.
bool vfbUsable();
// Greys out Start IPR and Render while a final render runs (any thread).
void setVfbFinalRunning(bool running);
void refreshVfbButtons();
// At unload: the window goes, and the colour state is kept alive (the host's pipeline objects
// are not released at unload) and never built again.
void destroyVfb();
// Repaints the window when there is one (any thread).
void invalidateVfb();

ui::LResult vfbWndProc(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l);
void layoutVfbControls(ui::Hwnd window);

// The window's outer size for a render output of width x height on a screen: 90 % of the screen
// at most, and at least 1040 x 400; without a host, 1100 x 760.
ui::Size vfbWindowSize(bool withHost, int renderWidth, int renderHeight, ui::Size screen);

// Where the image goes in a client area: never enlarged, centred, 32 pixels of controls above and
// 24 of status below. drawsImage is false when there is no image or the client is below 9 x 57.
struct VfbPaintGeometry {
    bool drawsImage = false;
    double scale = 1.0;
    int drawWidth = 0, drawHeight = 0;
    int offsetX = 0, offsetY = 0;
};
VfbPaintGeometry vfbPaintGeometry(int clientWidth, int clientHeight, uint32_t imageWidth, uint32_t imageHeight);

void paintVfb(ui::Hwnd window);
// Draws columns sourceX .. sourceX + sourceWidth - 1 of a BGRA display image into the rectangle.
void blitVfbImage(ui::Canvas& canvas, const ui::Rect& destination, const uint8_t* pixels, uint32_t width,
                  uint32_t height, uint32_t sourceX, uint32_t sourceWidth);
// A dotted rectangle around image pixels x0..x1, y0..y1 at the window's scale and offset.
void drawVfbOverlay(ui::Canvas& canvas, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, ui::Rgb colour,
                    double scale, int offsetX, int offsetY);
// The image pixel under a client point; none without an image or outside it (unless clamping,
// which keeps the point on the image, its far edges included).
std::optional<std::pair<int32_t, int32_t>> vfbWindowToImage(int x, int y, bool clamp);

// Snapshots: the current image joins the history (at most 24 entries and 2 GiB, the newest
// always kept); an empty label becomes "IPR|Final <spp> spp hh:mm:ss". Answers the count.
uint32_t takeVfbSnapshot(const std::wstring& label);
uint32_t vfbSnapshotCount();
void fillSnapshotCombo();
// Chooses the snapshot shown as B (negative: no compare); false when refused.
bool setVfbCompare(int32_t index);
void setVfbWipe(float fraction);

}  // namespace quorin::max::vfb
