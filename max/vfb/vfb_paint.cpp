// Painting the frame-buffer window and mapping the mouse onto the image.
#include <algorithm>
#include <mutex>

#include "max/vfb/ipr_controller.h"
#include "max/vfb/vfb_state.h"
#include "max/vfb/vfb_window.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

namespace quorin::max::vfb {

namespace {

// Controls above the image and the status line below it.
constexpr int kTopBand = 32;
// Taken by both bands together: 32 above the image, which leaves 24 below it.
constexpr int kBandsHeight = 56;
// Both sides together; the image is centred, so at least 4 pixels stay free on each side.
constexpr int kSideMargins = 8;

// Halves go up (12.5 gives 13). The cast truncates towards zero, so this rounds correctly only for
// values that are not negative.
int roundedScale(double value) { return int(value + 0.5); }

}  // namespace

// Fits the whole image between the bands in proportion, never enlarged. For a 1600 x 900 image in
// an 808 x 656 client area, the smallest of 1, 800 / 1600 and 600 / 900 is 0.5, so it is drawn 800
// x 450 at offsetX 4 and offsetY (656 - 450 - 56) / 2 + 32 = 107.
VfbPaintGeometry vfbPaintGeometry(int clientWidth, int clientHeight, uint32_t imageWidth, uint32_t imageHeight) {
    VfbPaintGeometry g;
    if (imageWidth == 0 || imageHeight == 0 || clientWidth < kSideMargins + 1 || clientHeight < kBandsHeight + 1)
        return g;
    g.drawsImage = true;
    g.scale = std::min(
        {1.0, double(clientWidth - kSideMargins) / imageWidth, double(clientHeight - kBandsHeight) / imageHeight});
    // A very narrow or flat image could round to 0 pixels, hence at least 1 each way.
    g.drawWidth = std::max(1, roundedScale(imageWidth * g.scale));
    g.drawHeight = std::max(1, roundedScale(imageHeight * g.scale));
    g.offsetX = (clientWidth - g.drawWidth) / 2;
    g.offsetY = (clientHeight - g.drawHeight - kBandsHeight) / 2 + kTopBand;
    return g;
}

void blitVfbImage(ui::Canvas& canvas, const ui::Rect& destination, const uint8_t* pixels, uint32_t width,
                  uint32_t height, uint32_t sourceX, uint32_t sourceWidth) {
    canvas.stretchBlit(destination, pixels, int(width), int(height), int(sourceX), int(sourceWidth));
}

// Takes image coordinates. The extra 1 keeps the rectangle at least a pixel wide and high when
// both edges land on the same pixel. At scale 0.5 and offsetX 4, columns 100 to 300 become 54 to
// 155.
void drawVfbOverlay(ui::Canvas& canvas, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, ui::Rgb colour,
                    double scale, int offsetX, int offsetY) {
    canvas.dottedRectangle({offsetX + int(x0 * scale), offsetY + int(y0 * scale), offsetX + int(x1 * scale) + 1,
                            offsetY + int(y1 * scale) + 1},
                           colour);
}

// Inverts the geometry the last paint stored. With displayScale 0.5, offsetX 4 and width 1600, x =
// 104 gives column 200; x = 900 gives 1792, which is refused without clamp and becomes 1600 with
// it. A clamped result can equal width or height: that suits a half-open edge, not a pixel index.
std::optional<std::pair<int32_t, int32_t>> vfbWindowToImage(int x, int y, bool clamp) {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    if (!s.image || s.displayScale <= 0) return std::nullopt;
    const double fx = (x - s.offsetX) / s.displayScale, fy = (y - s.offsetY) / s.displayScale;
    if (!clamp && !(fx >= 0 && fx < s.width && fy >= 0 && fy < s.height)) return std::nullopt;
    const auto onImage = [](double v, uint32_t limit) { return int32_t(std::clamp<double>(int64_t(v), 0, limit)); };
    return std::make_pair(onImage(fx, s.width), onImage(fy, s.height));
}

// Takes buffer references under the lock and draws after letting it go; a published buffer is
// never written again, so the references are enough to keep the pixels steady.
void paintVfb(ui::Hwnd window) {
    ui::PaintScope paint(window);
    const ui::Size client = paint.clientSize();
    ui::Canvas memory(std::max(client.width, 1), std::max(client.height, 1));
    memory.fill(kVfbBackground);

    VfbState& s = vfbState();
    bool framePending, askRescale = false;
    int64_t frameStamp = 0;
    uint32_t width, height;
    ByteBuffer display, scaled, imageB;
    uint32_t scaledWidth, scaledHeight;
    std::wstring labelB;
    float wipe;
    VfbPaintGeometry g;
    {
        std::lock_guard lock(s.stateMutex);
        framePending = s.framePending;
        // The flag and its stamp are read under one lock, so the lag reported at the end belongs
        // to the frame this paint picked up.
        if (framePending) {
            frameStamp = s.lastFrameStamp;
            s.framePending = false;
        }
        width = s.width;
        height = s.height;
        display = s.display;
        if (display) {
            g = vfbPaintGeometry(client.width, client.height, width, height);
            if (g.drawsImage) {
                // Kept for vfbWindowToImage, so the mouse maps onto what is really on screen; when
                // nothing is drawn the earlier values stay.
                s.displayScale = g.scale;
                s.offsetX = g.offsetX;
                s.offsetY = g.offsetY;
                s.targetWidth = uint32_t(g.drawWidth);
                s.targetHeight = uint32_t(g.drawHeight);
            }
        }
        scaled = s.scaled;
        scaledWidth = s.scaledWidth;
        scaledHeight = s.scaledHeight;
        // The index may be negative or past the end, and a snapshot of another size cannot share
        // the wipe; in each case only the live image is drawn.
        if (s.compareIndex >= 0 && size_t(s.compareIndex) < s.snapshots.size()) {
            const VfbSnapshot& b = s.snapshots[size_t(s.compareIndex)];
            if (b.width == width && b.height == height && b.display) {
                imageB = b.display;
                labelB = b.label;
            }
        }
        wipe = s.wipe;
        const bool scaledFits =
            scaled && scaledWidth == uint32_t(g.drawWidth) && scaledHeight == uint32_t(g.drawHeight);
        // A scaled copy is requested only for a shrunk image without a comparison.
        // rescaleRequested keeps further paints from posting the message again while it is set.
        if (g.drawsImage && !imageB && !scaledFits &&
            (uint32_t(g.drawWidth) < width || uint32_t(g.drawHeight) < height) && !s.rescaleRequested) {
            s.rescaleRequested = true;
            askRescale = true;
        }
    }
    if (askRescale) ui::postMessage(window, WM_VFB_RESCALE, 0, 0);

    if (display && g.drawsImage) {
        const bool scaledFits =
            scaled && scaledWidth == uint32_t(g.drawWidth) && scaledHeight == uint32_t(g.drawHeight);
        if (!imageB && scaledFits) {
            blitVfbImage(memory, {g.offsetX, g.offsetY, g.offsetX + g.drawWidth, g.offsetY + g.drawHeight},
                         scaled.data(), scaledWidth, scaledHeight, 0, scaledWidth);
        } else {
            // The wipe in image columns: 0.25 of 1600 gives 400, or 200 on screen at scale 0.5.
            // Both halves use the same splitX, so they meet without a gap.
            const uint32_t split =
                imageB ? uint32_t(std::clamp(int64_t(width * double(wipe) + 0.5), int64_t(0), int64_t(width))) : width;
            const int splitX = roundedScale(split * g.scale);
            if (split > 0)
                blitVfbImage(memory, {g.offsetX, g.offsetY, g.offsetX + splitX, g.offsetY + g.drawHeight},
                             display.data(), width, height, 0, split);
            if (imageB) {
                if (split < width)
                    blitVfbImage(memory,
                                 {g.offsetX + splitX, g.offsetY, g.offsetX + g.drawWidth, g.offsetY + g.drawHeight},
                                 imageB.data(), width, height, split, width - split);
                const int lineX = splitX + g.offsetX;
                memory.line(lineX, g.offsetY, lineX, g.offsetY + g.drawHeight, kVfbWhite);
                memory.text(g.offsetX + 4, g.offsetY + 2, L"A (live)", kVfbWhite, s.font);
                memory.text(lineX + 4, g.offsetY + 2, L"B: " + labelB, kVfbWhite, s.font);
            }
        }
        const IprRegion region = iprRegion();
        if (region.x0 < region.x1 && region.y0 < region.y1)
            drawVfbOverlay(memory, region.x0, region.y0, region.x1, region.y1, kVfbRegionColour, g.scale, g.offsetX,
                           g.offsetY);
        // A drag may run up or to the left, so the corners are put in order first.
        if (s.dragActive && !s.dragIsWipe)
            drawVfbOverlay(memory, uint32_t(std::min(s.dragStartX, s.dragEndX)),
                           uint32_t(std::min(s.dragStartY, s.dragEndY)), uint32_t(std::max(s.dragStartX, s.dragEndX)),
                           uint32_t(std::max(s.dragStartY, s.dragEndY)), kVfbDragColour, g.scale, g.offsetX, g.offsetY);
    }
    paint.present(memory);
    if (framePending) addVfbPaintLag(frameStamp);
}

}  // namespace quorin::max::vfb
