/*
 * Brings Vulkan up for the session, takes it down and reports on it. Gpu::open times the instance,
 * enumeration and choice apart from the device creation; makeHelloReply passes both times on with
 * the identity of the chosen GPU, so it belongs after a successful open. logVram keeps a peak of
 * its own across calls.
 */
#include "server/gpu_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/log.h"
#include "platform/this_process.h"
#include "render/gpu/memory_budget.h"

namespace quorin::server {

namespace {

// "name GPU-uuid[ (display)]" for every GPU, ", " between them; "none" without any.
std::string gpuNames(const GpuList& list) {
    std::string text;
    for (const GpuInfo& g : list.gpus) {
        text += (text.empty() ? "" : ", ") + g.name + " " + g.nvidiaSmiUuid() + (g.displayAttached ? " (display)" : "");
    }
    return text.empty() ? "none" : text;
}

}  // namespace

// After a failure, whatever was created stays in the members until teardown, which the destructor
// runs at the latest.
void Gpu::open(const std::string& gpuArg, bool validation) {
    try {
        const auto vulkanStart = std::chrono::steady_clock::now();
        instance_ = createInstance({}, validation);
        gpus_ = enumerateGpus(instance_);
        std::string why;
        const GpuInfo& g = gpus_.selectGpu(gpuArg, &why);
        vulkanMs_ = msSince(vulkanStart);
        log("selected GPU [%u] %s (%s)  uuid=%s  luid=%s  display_attached=%s", g.index, g.name.c_str(), why.c_str(),
            g.nvidiaSmiUuid().c_str(), g.luidText().c_str(), g.displayAttached ? "yes" : "no");
        const auto deviceStart = std::chrono::steady_clock::now();
        createDevice(*context_, instance_, g, {"VK_EXT_memory_budget"});
        deviceMs_ = msSince(deviceStart);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // rfind at position 0 is a prefix test. For other errors the list reads "none" if even the
        // instance could not be created.
        if (message.rfind("Quorin needs", 0) == 0) throw;
        throwError(message + ". GPUs on this machine: " + gpuNames(gpus_));
    }
}

// Users go before what they use. The null handle makes a second call, such as the destructor's,
// skip the instance; the two steps before it run again.
void Gpu::teardown() {
    if (tracer_) tracer_->release();
    if (context_) destroyDevice(*context_);
    if (instance_ != VK_NULL_HANDLE) destroyInstance(instance_);
    instance_ = VK_NULL_HANDLE;
}

ipc::HelloReply makeHelloReply(const Gpu& gpu, double msSinceStart, bool oldMinor) {
    const GpuInfo& g = gpu.context_->gpu;
    ipc::HelloReply reply{};
    reply.protocolMajor = ipc::kProtocolMajor;
    reply.protocolMinor = oldMinor ? 2 : ipc::kProtocolMinor;
    reply.sceneFormatMajor = ipc::kSceneFormatMajor;
    reply.sceneFormatMinor = ipc::kSceneFormatMinor;
    reply.serverPid = os::processId();
    reply.gpuIndex = g.index;
    std::memcpy(reply.gpuUuid, g.uuid, sizeof reply.gpuUuid);
    std::memcpy(&reply.gpuLuid, g.luid, sizeof reply.gpuLuid);
    reply.deviceLocalBytes = g.vramBytes;
    // Copies at most size - 1 bytes into the zeroed reply, so a long name is cut and stays
    // terminated.
    std::memcpy(reply.gpuName, g.name.data(), std::min(g.name.size(), sizeof reply.gpuName - 1));
    reply.msSinceProcessStart = msSinceStart;
    reply.vulkanInitMs = gpu.vulkanMs_;
    reply.deviceCreateMs = gpu.deviceMs_;
    reply.displayAttached = g.displayAttached ? 1 : 0;
    return reply;
}

void logVram(const VkContext& context, const char* label) {
    static std::atomic<uint64_t> peak{0};
    const uint64_t usage = deviceLocalUsageBytes(context);
    uint64_t seen = peak.load();
    // A failed exchange reloads seen, and the loop ends once usage is not above it. After a
    // success seen still holds the old peak, hence the max below: peak 500 and usage 700 log 700,
    // usage 300 logs 500.
    while (usage > seen && !peak.compare_exchange_weak(seen, usage)) {}
    constexpr double kMiB = 1048576.0;
    log("VRAM %s: device-local usage %.1f MiB (process peak %.1f MiB)", label, double(usage) / kMiB,
        double(std::max(seen, usage)) / kMiB);
}

}  // namespace quorin::server
