/*
 * Turns rendered float frames into what the window draws and keeps the result, with exposure,
 * status and statistics, in one shared state. The recurring pattern is to take references and
 * settings under the state mutex, convert or scale without it, then lock again and store the
 * result if its inputs are still current. A new frame enters through submitVfbFrame, which
 * publishes it and posts messages; the window thread answers those with onVfbFrame, redisplayVfb
 * or rescaleVfbDisplay. The state mutex is not recursive, so functions that lock it must be called
 * with it free; vfbStatusText instead expects it to be held.
 */
#include "max/vfb/vfb_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "common/stop_reason.h"
#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/core/version.h"
#include "max/vfb/display_conversion.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

namespace quorin::max::vfb {

namespace {

constexpr size_t kFormatCharacters = 511;

// One EV doubles the light: +1 gives 2, -1 gives 0.5. Equal exposures give equal multipliers,
// which is why stored multipliers can be compared exactly to tell whether display bytes are
// current.
float multiplierOf(float ev) { return std::exp2(ev); }

int32_t generationOf(const ColorStatePtr& colour) { return colour ? colour->generation : 0; }

// The target size is worth scaling to: not 0 x 0, and smaller than the image in a direction.
bool scalesDown(uint32_t targetWidth, uint32_t targetHeight, uint32_t width, uint32_t height) {
    // For a 1920 x 1080 image, 960 x 540 qualifies and 1920 x 1080 does not. One smaller direction
    // is enough, so 2400 x 540 qualifies too.
    return targetWidth != 0 && targetHeight != 0 && (targetWidth < width || targetHeight < height);
}

}  // namespace

// A function-local static is initialised once even when several threads make the first call
// together.
VfbState& vfbState() {
    static VfbState state;
    return state;
}

// The caller can read the pixels after the lock has ended, because the returned references keep
// the buffers alive when a newer frame replaces them. Image, display and size come from one lock
// and so belong together.
VfbImages currentVfbImages() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return {s.image, s.display, s.width, s.height};
}

std::wstring formatWide(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The byte limit is four times the character limit because a UTF-8 character takes up to four
    // bytes; the exact cut to 511 follows on the wide text.
    std::string text = formatLimited(kFormatCharacters * 4, format, args);
    va_end(args);
    std::wstring wide = toWide(text);
    if (wide.size() > kFormatCharacters) wide.resize(kFormatCharacters);
    return wide;
}

int64_t vfbClockTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Called by the rendering side with 4 floats per pixel. The pixels are copied before it returns,
// so the caller keeps its buffer. A null pointer or a zero size leaves the state untouched.
void submitVfbFrame(const float* pixels, uint32_t width, uint32_t height, const VfbFrameInfo& info) {
    if (!pixels || width == 0 || height == 0) return;
    VfbState& s = vfbState();
    std::lock_guard frameLock(s.frameMutex);

    FloatBuffer spareImage, previousImage;
    ByteBuffer spareDisplay, spareScaled;
    ColorStatePtr colour;
    float multiplier;
    uint32_t targetWidth = 0, targetHeight = 0;
    bool regionMode;
    const size_t floats = size_t(width) * height * 4;
    {
        std::lock_guard lock(s.stateMutex);
        // The spare buffers are moved out of the state, so this call owns them while it works
        // without the state mutex. They save allocating new memory for frame after frame.
        spareImage = std::move(s.spareImage);
        spareDisplay = std::move(s.spareDisplay);
        spareScaled = std::move(s.spareScaled);
        // Checking the element count as well as the size guarantees that the copy from the
        // previous image below reads no further than its end.
        const bool sameSize = width == s.width && height == s.height && s.image.size() == floats;
        // The incoming frame says whether it is a region; the previous frame's description does not.
        regionMode = info.regionActive && sameSize && info.regionX1 > info.regionX0 && info.regionY1 > info.regionY0 &&
                     info.regionX1 <= width && info.regionY1 <= height;
        // Holding a reference keeps the previous image alive while its pixels are copied outside
        // the lock.
        if (regionMode) previousImage = s.image;
        colour = s.colour;
        multiplier = multiplierOf(s.exposure);
        // The target size was chosen for the old image size. After a size change it stays 0 x 0
        // here, so no scaled image is made until the paint has set a new target.
        if (sameSize) {
            targetWidth = s.targetWidth;
            targetHeight = s.targetHeight;
        }
    }

    FloatBuffer image = writableBuffer(std::move(spareImage), floats);
    float* out = image.writableData();
    // A region frame still arrives in a full-size buffer. The old image is copied whole, then the
    // region's rows are laid over it. With width 1920, row 100 and columns 200 to 300, the copy
    // starts at float (100 * 1920 + 200) * 4 = 768,800 and takes 400 floats.
    if (regionMode) {
        std::memcpy(out, previousImage.data(), floats * sizeof(float));
        const size_t columns = size_t(info.regionX1 - info.regionX0) * 4;
        for (uint32_t y = info.regionY0; y < info.regionY1; ++y) {
            const size_t at = (size_t(y) * width + info.regionX0) * 4;
            std::memcpy(out + at, pixels + at, columns * sizeof(float));
        }
        // This reference has to go before the old image is offered as a spare below, or it would
        // count as a second user of that buffer.
        previousImage.reset();
    } else {
        std::memcpy(out, pixels, floats * sizeof(float));
    }
    ByteBuffer display = toDisplay(colour.get(), image.data(), width, height, multiplier, std::move(spareDisplay));
    ByteBuffer scaled;
    if (scalesDown(targetWidth, targetHeight, width, height))
        scaled = downscale(display.data(), width, height, targetWidth, targetHeight, std::move(spareScaled));

    ui::Hwnd window;
    bool stale;
    {
        std::lock_guard lock(s.stateMutex);
        // A compare survives a size change if its snapshot happens to have the new size.
        if ((width != s.width || height != s.height) && s.compareIndex >= 0) {
            const size_t index = size_t(s.compareIndex);
            if (index >= s.snapshots.size() || s.snapshots[index].width != width || s.snapshots[index].height != height)
                s.compareIndex = -1;
        }
        // The outgoing buffer becomes the spare for a later frame unless something else, such as a
        // snapshot, still refers to it.
        takeBufferIfUnique(s.image, s.spareImage);
        s.image = std::move(image);
        s.width = width;
        s.height = height;

        s.frame = info;
        // A new frame overrides whatever setVfbState last set, including its message.
        s.stateCode = info.converged ? kVfbConverged : kVfbRendering;
        s.stateMessage.clear();
        ++s.framesReceived;

        takeBufferIfUnique(s.display, s.spareDisplay);
        s.display = std::move(display);
        s.displayMultiplier = multiplier;
        s.displayGeneration = generationOf(colour);

        takeBufferIfUnique(s.scaled, s.spareScaled);
        // The paint may have changed the target during the scaling. A result of the wrong size is
        // dropped, and the size 0 x 0 marks the scaled image as absent.
        if (scaled && s.targetWidth == targetWidth && s.targetHeight == targetHeight) {
            s.scaled = std::move(scaled);
            s.scaledWidth = targetWidth;
            s.scaledHeight = targetHeight;
        } else {
            s.scaledWidth = s.scaledHeight = 0;
        }
        // The exposure or colour state may have changed during the conversion. The frame is
        // published all the same, so the picture keeps moving, and a second message asks the
        // window thread to convert it again.
        stale = multiplierOf(s.exposure) != multiplier || s.colour != colour;
        // Stamped after conversion and scaling, so a lag measured from here leaves both out.
        s.lastFrameStamp = vfbClockTicks();
        s.framePending = true;
        window = s.window;
    }
    // The handle was copied under the lock and the messages are posted after it, so the window
    // code can take the mutex at once.
    if (window) {
        ui::postMessage(window, WM_VFB_FRAME, 0, 0);
        if (stale) ui::postMessage(window, WM_VFB_REDISPLAY, 0, 0);
    }
}

// Callable from a render thread: it changes the state under the lock and leaves the controls to
// the posted message.
void setVfbState(int32_t state, const std::wstring& message) {
    VfbState& s = vfbState();
    ui::Hwnd window;
    {
        std::lock_guard lock(s.stateMutex);
        s.stateCode = state;
        s.stateMessage = message;
        window = s.window;
    }
    if (window) ui::postMessage(window, WM_VFB_FRAME, 0, 0);
}

void setVfbExposure(float ev) {
    if (!std::isfinite(ev)) ev = 0.0f;
    ev = std::clamp(ev, -10.0f, 10.0f);
    VfbState& s = vfbState();
    {
        std::lock_guard lock(s.stateMutex);
        // An unchanged value costs no new conversion.
        if (s.exposure == ev) return;
        s.exposure = ev;
    }
    // The trackbar counts tenths of an EV: 1.5 EV is position 15, and the scroll handler divides
    // by 10 to get back.
    if (s.exposureBar) ui::trackbarSetPosition(s.exposureBar, int(std::lround(ev * 10.0f)), true);
    if (s.exposureLabel) ui::setWindowText(s.exposureLabel, formatWide("EV %+.1f", double(ev)));
    // The new exposure must already be stored, since redisplayVfb and the status text both read it
    // from the state.
    redisplayVfb();
    onVfbFrame();
}

float vfbExposure() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return s.exposure;
}

void redisplayVfb() {
    VfbState& s = vfbState();
    FloatBuffer image;
    ColorStatePtr colour;
    float multiplier;
    uint32_t width, height, targetWidth, targetHeight;
    int32_t compareIndex;
    ui::Hwnd window;
    {
        std::lock_guard lock(s.stateMutex);
        image = s.image;
        colour = s.colour;
        multiplier = multiplierOf(s.exposure);
        width = s.width;
        height = s.height;
        targetWidth = s.targetWidth;
        targetHeight = s.targetHeight;
        compareIndex = s.compareIndex;
    }
    if (image) {
        ByteBuffer display = toDisplay(colour.get(), image.data(), width, height, multiplier, {});
        ByteBuffer scaled;
        if (scalesDown(targetWidth, targetHeight, width, height))
            scaled = downscale(display.data(), width, height, targetWidth, targetHeight, {});
        std::lock_guard lock(s.stateMutex);
        // If a newer frame was published meanwhile, this result belongs to an old image and is
        // dropped. submitVfbFrame compares the settings when it publishes, and requests another
        // redisplay if they changed.
        if (s.image.sameAs(image)) {
            s.display = std::move(display);
            s.displayMultiplier = multiplier;
            s.displayGeneration = generationOf(colour);
            if (scaled && s.targetWidth == targetWidth && s.targetHeight == targetHeight) {
                s.scaled = std::move(scaled);
                s.scaledWidth = targetWidth;
                s.scaledHeight = targetHeight;
            } else {
                s.scaled.reset();
                s.scaledWidth = s.scaledHeight = 0;
            }
        }
    }
    // The compared snapshot must show the same exposure and colours as the image beside it. A
    // negative index, meaning no compare, returns at once.
    refreshSnapshotDisplay(compareIndex);
    {
        std::lock_guard lock(s.stateMutex);
        window = s.window;
    }
    if (window) ui::invalidate(window, false);
}

void rescaleVfbDisplay() {
    VfbState& s = vfbState();
    ByteBuffer display;
    uint32_t width, height, targetWidth, targetHeight;
    {
        std::lock_guard lock(s.stateMutex);
        // Cleared before the early return, so a request that finds nothing to do does not stay
        // marked as outstanding.
        s.rescaleRequested = false;
        display = s.display;
        width = s.width;
        height = s.height;
        targetWidth = s.targetWidth;
        targetHeight = s.targetHeight;
        const bool haveIt = s.scaled && s.scaledWidth == targetWidth && s.scaledHeight == targetHeight;
        if (!display || !scalesDown(targetWidth, targetHeight, width, height) || haveIt) return;
    }
    ByteBuffer scaled = downscale(display.data(), width, height, targetWidth, targetHeight, {});
    ui::Hwnd window;
    {
        std::lock_guard lock(s.stateMutex);
        // Both the source image and the target must be unchanged; otherwise the scaled bytes would
        // show an older picture or have the wrong size.
        if (s.display.sameAs(display) && s.targetWidth == targetWidth && s.targetHeight == targetHeight) {
            s.scaled = std::move(scaled);
            s.scaledWidth = targetWidth;
            s.scaledHeight = targetHeight;
        }
        window = s.window;
    }
    if (window) ui::invalidate(window, false);
}

// The index is used just to find the snapshot at the start. Up-to-date display bytes are
// recognised by multiplier and colour generation, and then nothing is converted.
void refreshSnapshotDisplay(int32_t index) {
    VfbState& s = vfbState();
    FloatBuffer floats;
    ColorStatePtr colour;
    float multiplier;
    uint32_t width, height;
    {
        std::lock_guard lock(s.stateMutex);
        if (index < 0 || size_t(index) >= s.snapshots.size()) return;
        const VfbSnapshot& snapshot = s.snapshots[size_t(index)];
        colour = s.colour;
        multiplier = multiplierOf(s.exposure);
        if (snapshot.display && snapshot.displayMultiplier == multiplier &&
            snapshot.displayGeneration == generationOf(colour))
            return;
        if (!snapshot.floats) return;
        floats = snapshot.floats;
        width = snapshot.width;
        height = snapshot.height;
    }
    ByteBuffer display = toDisplay(colour.get(), floats.data(), width, height, multiplier, {});
    std::lock_guard lock(s.stateMutex);
    // The history may have shifted during the conversion, so entries are found again by their
    // float buffer and not by index. Snapshots taken of the same image share the result.
    for (VfbSnapshot& snapshot : s.snapshots) {
        if (!snapshot.floats.sameAs(floats)) continue;
        snapshot.display = display;
        snapshot.displayMultiplier = multiplier;
        snapshot.displayGeneration = generationOf(colour);
    }
}

// Builds a line such as "Final  Rendering   12.5 s   64 / 256 spp   noise 0.0210 (threshold 0.01)
// 1920x1080". It takes the state as an argument because its caller already holds the mutex.
std::wstring vfbStatusText(const VfbState& s) {
    if (s.stateCode == kVfbIdle && s.framesReceived == 0)
        return L"Quorin " + versionLabel() + L" - Start IPR or Render";
    std::wstring text = s.frame.iprFrame ? L"IPR  " : L"Final  ";
    switch (s.stateCode) {
    case kVfbRendering: text += L"Rendering"; break;
    case kVfbConverged: text += L"Converged"; break;
    case kVfbStopped: text += L"Stopped"; break;
    default: text += L"Idle"; break;
    }
    if (s.stateCode == kVfbConverged && s.frame.stopReason != 0) {
        const uint32_t reason = s.frame.stopReason;
        // The bound check keeps an unknown code from reading past the end of the name table.
        text += L" (" + (reason < kStopReasonCount ? toWide(kStopReasonDisplayNames[reason]) : std::wstring()) + L")";
    }
    if (!s.stateMessage.empty()) text += L" - " + s.stateMessage;
    if (s.framesReceived > 0) {
        text +=
            formatWide("   %.1f s   %u / %u spp", s.frame.elapsedMs / 1000.0, s.frame.samples, s.frame.targetSamples);
        // A negative noise value is left out, while 0 is shown.
        if (s.frame.noise >= 0) text += formatWide("   noise %.4f", double(s.frame.noise));
        if (s.frame.noiseThreshold > 0) text += formatWide(" (threshold %.4g)", double(s.frame.noiseThreshold));
        text += formatWide("   %ux%u", s.width, s.height);
        if (s.frame.regionActive)
            text += formatWide("   region %u,%u - %u,%u", s.frame.regionX0, s.frame.regionY0, s.frame.regionX1,
                               s.frame.regionY1);
    }
    if (s.exposure != 0) text += formatWide("   EV %+.1f", double(s.exposure));
    return text;
}

std::wstring vfbStateText() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return vfbStatusText(s);
}

void onVfbFrame() {
    VfbState& s = vfbState();
    if (!s.statusLine) return;
    ui::setWindowText(s.statusLine, vfbStateText());
}

namespace {

// The result is returned by value, so no reference into the state outlives the lock. The read-outs
// below lock separately, and two calls in a row may describe different frames.
template <typename Read>
auto readState(Read&& read) {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return read(s);
}

}  // namespace

uint32_t vfbSpp() {
    return readState([](const VfbState& s) { return s.frame.samples; });
}
float vfbNoise() {
    return readState([](const VfbState& s) { return s.frame.noise; });
}
uint32_t vfbStopReason() {
    return readState([](const VfbState& s) { return s.frame.stopReason; });
}
double vfbElapsedMs() {
    return readState([](const VfbState& s) { return s.frame.elapsedMs; });
}
uint32_t vfbFrameCount() {
    return readState([](const VfbState& s) { return s.framesReceived; });
}

PaintLag vfbPaintLag(bool reset) {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    // Reading and resetting under one lock means no sample can slip in between and be lost.
    // Without samples the mean is 0.
    const PaintLag lag{s.lagCount ? s.lagTotalMs / s.lagCount : 0.0, s.lagLargestMs, s.lagCount};
    if (reset) {
        s.lagTotalMs = s.lagLargestMs = 0;
        s.lagCount = 0;
    }
    return lag;
}

void addVfbPaintLag(int64_t frameStamp) {
    // The ticks are nanoseconds: 16,000,000 of them give 16 ms.
    const double lag = double(vfbClockTicks() - frameStamp) * 1000.0 / kVfbClockTicksPerSecond;
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    s.lagTotalMs += lag;
    s.lagLargestMs = std::max(s.lagLargestMs, lag);
    ++s.lagCount;
}

std::optional<std::array<double, 3>> vfbMeanRgb(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const auto [image, display, width, height] = currentVfbImages();
    if (!image) return std::nullopt;
    if (!(x1 > x0 && y1 > y0)) {
        x0 = y0 = 0;
        x1 = int32_t(width);
        y1 = int32_t(height);
    }
    // A rectangle reaching over the edge is cut to the image: -50 to 100 becomes 0 to 100. One
    // that lies wholly outside becomes empty and ends in no result.
    const auto clampTo = [](int32_t v, uint32_t limit) { return uint32_t(std::clamp<int64_t>(v, 0, limit)); };
    const uint32_t cx0 = clampTo(x0, width), cx1 = clampTo(x1, width), cy0 = clampTo(y0, height),
                   cy1 = clampTo(y1, height);
    double sum[3] = {0, 0, 0};
    uint64_t count = 0;
    for (uint32_t y = cy0; y < cy1; ++y)
        for (uint32_t x = cx0; x < cx1; ++x) {
            const float* p = image.data() + (size_t(y) * width + x) * 4;
            // One NaN or infinity would spoil the whole sum, so such a pixel is left out of both
            // the sum and the count.
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++count;
        }
    if (count == 0) return std::nullopt;
    return std::array<double, 3>{sum[0] / count, sum[1] / count, sum[2] / count};
}

}  // namespace quorin::max::vfb
