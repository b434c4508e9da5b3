#pragma once

// Shared pieces of the GPU tests: a log capture, a device on the software RTX stand-in, and the
// fixture through which a test program's GPU tests share one such device.

#include <gtest/gtest.h>

#include "common/log.h"
#include "render/gpu/vk_context.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorin::testing {

class LogCapture {
public:
    LogCapture() { setLogSink(&LogCapture::sink, this); }
    ~LogCapture() { setLogSink(nullptr, nullptr); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    size_t count(const std::string& line) {
        size_t n = 0;
        for (const std::string& l : lines()) n += l == line;
        return n;
    }
    bool containsPrefix(const std::string& prefix) {
        for (const std::string& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

private:
    static void sink(const char* text, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(text);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// An instance, the GPU list and (after createDevice) a context on the GPU "auto" chooses.
struct StandInDevice {
    VkInstance instance = VK_NULL_HANDLE;
    GpuList gpus;
    std::unique_ptr<VkContext> ctx = std::make_unique<VkContext>();

    explicit StandInDevice(bool validation = false) {
        instance = createInstance({}, validation);
        gpus = enumerateGpus(instance);
    }
    ~StandInDevice() {
        ctx.reset();  // the device goes before its instance
        destroyInstance(instance);
    }
    const GpuInfo& gpu() const { return gpus.selectGpu("auto"); }
    VkContext& open(const std::vector<std::string>& extensions = {"VK_EXT_memory_budget"}) {
        createDevice(*ctx, instance, gpu(), extensions);
        return *ctx;
    }
};

// The device a test program's GPU tests share, opened (with the default extensions) by the first
// test that asks for it and closed after the program's last test.
StandInDevice& sharedStandInDevice();

// Base of the GPU tests that need a working device but do not test its creation: `ctx` is the
// shared device's context. A test that makes its own device (validation layer, lost device)
// does not derive from it.
class GpuTest : public ::testing::Test {
protected:
    StandInDevice& dev = sharedStandInDevice();
    VkContext& ctx = *dev.ctx;
};

// The layer's time scale as the tests run it.
double standInTimeScale();

// What the validation layer says about the engine, leaving out what it says about the software
// RTX layer itself: the loader's note on VK_INSTANCE_LAYERS, and the empty warm-up trace that the
// layer runs after each pipeline creation (no descriptor set bound, no push constants).
std::vector<std::string> engineFindings(const std::vector<std::string>& lines);

}  // namespace quorin::testing
