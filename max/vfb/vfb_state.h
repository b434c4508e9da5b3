#pragma once

// The process-wide state behind the frame-buffer window, and what happens to a frame between a
// render session and the screen: copied (whole, or a region of it into a copy of the previous
// image), converted with the exposure and the colour state, scaled to the size the window draws,
// published under the state mutex, and announced to the window with a posted message.
//
// Locks: the frame mutex serialises submitVfbFrame; the state mutex guards the fields (except
// the window-thread fields). Order: frame mutex, then state mutex; neither is held while
// converting, scaling, copying pixels, or calling the host or a window.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "max/vfb/colour_state.h"
#include "max/vfb/vfb_buffers.h"
#include "max/vfb/vfb_frame.h"
#include "sdk/ui/ui_types.h"

namespace quorin::max::vfb {

// The window's private messages.
enum VfbMessage : unsigned {
    WM_VFB_FRAME = ui::WM_APP + 41,      // a frame or state arrived: status line and repaint
    WM_VFB_RENDER = ui::WM_APP + 42,     // the Render button, after its click returned
    WM_VFB_REDISPLAY = ui::WM_APP + 43,  // exposure or colour changed while a frame was converted
    WM_VFB_RESCALE = ui::WM_APP + 44,    // the pre-scaled image is missing or stale
};

// One entry of the snapshot history.
struct VfbSnapshot {
    std::wstring label;
    uint32_t width = 0, height = 0;
    FloatBuffer floats;  // the very buffer of the image it was taken from
    ByteBuffer display;
    float displayMultiplier = -1.0f;
    int32_t displayGeneration = 0;
};

struct VfbState {
    ui::Hwnd window = nullptr;  // null while there is no window (written and read under the state mutex)
    // Controls, null while there is no window (main thread only).
    ui::Hwnd statusLine = nullptr, snapshotList = nullptr, outputList = nullptr, exposureBar = nullptr,
             exposureLabel = nullptr, compareButton = nullptr, regionButton = nullptr, startIprButton = nullptr,
             renderButton = nullptr;
    ui::Font font = 0;

    std::mutex frameMutex;
    std::mutex stateMutex;

    uint32_t width = 0, height = 0;
    FloatBuffer image;
    ByteBuffer display;
    float displayMultiplier = -1.0f;
    int32_t displayGeneration = 0;
    ByteBuffer scaled;
    uint32_t scaledWidth = 0, scaledHeight = 0;
    uint32_t targetWidth = 0, targetHeight = 0;  // the size the window draws at; written by the paint
    FloatBuffer spareImage;
    ByteBuffer spareDisplay, spareScaled;

    VfbFrameInfo frame;
    int32_t stateCode = kVfbIdle;
    std::wstring stateMessage;
    uint32_t framesReceived = 0;

    std::vector<VfbSnapshot> snapshots;  // oldest first
    int32_t compareIndex = -1;           // negative: no compare
    float wipe = 0.5f;
    float exposure = 0.0f;  // EV

    ColorStatePtr colour;
    int32_t colourGenerations = 0;
    bool colourPipelineReleased = false;

    int64_t lastFrameStamp = 0;  // clock ticks of the last accepted frame
    bool framePending = false;
    double lagTotalMs = 0, lagLargestMs = 0;
    uint32_t lagCount = 0;

    // Window-thread fields (no lock).
    bool dragActive = false, dragIsWipe = false;
    int32_t dragStartX = 0, dragStartY = 0, dragEndX = 0, dragEndY = 0;

    // Written by the paint under the state mutex, read by the mouse code.
    double displayScale = 1.0;
    int32_t offsetX = 0, offsetY = 0;

    bool finalRunning = false, closedByUser = false, rescaleRequested = false;
    std::wstring lastSaveFolder;
};

// The one state, made on first use.
VfbState& vfbState();

// References to the current images and their size, taken under the state mutex.
struct VfbImages {
    FloatBuffer image;
    ByteBuffer display;
    uint32_t width = 0, height = 0;
};
VfbImages currentVfbImages();

// printf-style formatting into a wide text in the "C" locale, cut to 511 characters.
std::wstring formatWide(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Exposure (window thread): a non-finite value becomes 0, then clamped to -10..10; the
// trackbar, the label and the image follow.
void setVfbExposure(float ev);
float vfbExposure();

// Converts the current image again with the current exposure and colour state.
void redisplayVfb();
// Scales the current display image to the size the window draws.
void rescaleVfbDisplay();
// Brings the display bytes of snapshot `index` up to date with the exposure and colour state.
void refreshSnapshotDisplay(int32_t index);

// Status line (window thread): sets the status line's text from the state.
void onVfbFrame();
// The status text of a state whose mutex the caller holds.
std::wstring vfbStatusText(const VfbState& state);
std::wstring vfbStateText();

// Read-outs of the shown frame (any thread).
uint32_t vfbSpp();
float vfbNoise();
uint32_t vfbStopReason();
double vfbElapsedMs();
uint32_t vfbFrameCount();

struct PaintLag {
    double meanMs = 0, largestMs = 0;
    uint32_t count = 0;
};
// Paint-lag statistics; with reset, collection starts again afterwards.
PaintLag vfbPaintLag(bool reset);
// Adds the lag from the frame stamp to now (the paint calls it).
void addVfbPaintLag(int64_t frameStamp);
// The clock the paint lag is measured with, in ticks, and its ticks per second.
int64_t vfbClockTicks();
inline constexpr double kVfbClockTicksPerSecond = 1e9;

// The mean R, G, B of the finite pixels of a rectangle of the current image (the whole image
// when x1 <= x0 or y1 <= y0); none when there is no image or no pixel counted.
std::optional<std::array<double, 3>> vfbMeanRgb(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

}  // namespace quorin::max::vfb
