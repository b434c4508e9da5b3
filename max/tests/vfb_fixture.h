#pragma once

// A stand-in host with its main window for the frame-buffer window's tests, and a clean
// window state before and after each test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/testing/temp_folder.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/vfb_state.h"
#include "max/vfb/vfb_window.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"
#include "standin/maxhost/fake_host.h"

namespace quorin::max::vfb {

// Puts the window's state back as the plug-in finds it when it loads.
inline void resetVfbState() {
    if (const ui::Hwnd window = vfbWindow()) ui::destroyWindow(window);
    ui::pump();
    VfbState& s = vfbState();
    std::lock_guard frameLock(s.frameMutex);
    std::lock_guard lock(s.stateMutex);
    s.width = s.height = 0;
    s.image.reset();
    s.display.reset();
    s.displayMultiplier = -1.0f;
    s.displayGeneration = 0;
    s.scaled.reset();
    s.scaledWidth = s.scaledHeight = s.targetWidth = s.targetHeight = 0;
    s.spareImage.reset();
    s.spareDisplay.reset();
    s.spareScaled.reset();
    s.frame = VfbFrameInfo{};
    s.stateCode = kVfbIdle;
    s.stateMessage.clear();
    s.framesReceived = 0;
    s.snapshots.clear();
    s.compareIndex = -1;
    s.wipe = 0.5f;
    s.exposure = 0.0f;
    s.colour.reset();
    s.colourPipelineReleased = false;
    s.framePending = false;
    s.lagTotalMs = s.lagLargestMs = 0;
    s.lagCount = 0;
    s.dragActive = s.dragIsWipe = false;
    s.displayScale = 1.0;
    s.offsetX = s.offsetY = 0;
    s.finalRunning = s.closedByUser = s.rescaleRequested = false;
    s.lastSaveFolder.clear();
}

class VfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetVfbState();
        vfb::setIprRegion(0, 0, 0, 0);
        ui::clearDialogAnswers();
        ui::clearDialogLog();
        host.createMainWindow();
        host.scene().output.width = 640;
        host.scene().output.height = 360;
    }
    void TearDown() override {
        resetVfbState();
        vfb::setIprRegion(0, 0, 0, 0);
        ui::clearDialogAnswers();
        ui::clearDialogLog();
    }

    // A width x height frame whose pixel (x, y) is pixel(x, y) as R, G, B (alpha 1).
    static std::vector<float> image(uint32_t width, uint32_t height,
                                    const std::function<std::array<float, 3>(uint32_t, uint32_t)>& pixel) {
        std::vector<float> pixels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const std::array<float, 3> rgb = pixel(x, y);
                float* p = &pixels[(size_t(y) * width + x) * 4];
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
                p[3] = 1.0f;
            }
        return pixels;
    }
    static std::vector<float> solid(uint32_t width, uint32_t height, float r, float g, float b) {
        return image(width, height, [&](uint32_t, uint32_t) { return std::array<float, 3>{r, g, b}; });
    }
    static void submit(const std::vector<float>& pixels, uint32_t width, uint32_t height, VfbFrameInfo info = {}) {
        submitVfbFrame(pixels.data(), width, height, info);
    }
    // The current float image's pixel channels.
    static std::array<float, 3> floatPixel(uint32_t x, uint32_t y) {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        const float* p = s.image.data() + (size_t(y) * s.width + x) * 4;
        return {p[0], p[1], p[2]};
    }
    // The current display image's pixel as R, G, B bytes.
    static std::array<int, 3> displayPixel(uint32_t x, uint32_t y) {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        const uint8_t* p = s.display.data() + (size_t(y) * s.width + x) * 4;
        return {p[2], p[1], p[0]};
    }

    // The lines the process's trace log holds so far.
    static std::string traceLog() {
        return quorin::testing::readFile(std::string(std::getenv("QUORIN_OUT_DIR")) + "/dlr_trace_" +
                                         std::to_string(::getpid()) + ".log");
    }

    maxhost::FakeHost host;
};

}  // namespace quorin::max::vfb
