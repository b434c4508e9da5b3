#pragma once

// The GPU side of a session: the Vulkan instance, the device on the chosen GPU, the path tracer
// and the scene it holds. One per process, owned by serverMain and handed to every request.

#include <memory>
#include <string>

#include <vulkan/vulkan.h>

#include "common/scene/scene.h"
#include "ipc/records.h"
#include "render/gpu/gpu_info.h"
#include "render/gpu/vk_context.h"
#include "render/pt/path_tracer.h"

namespace quorin::server {

struct Gpu {
    VkInstance instance_ = VK_NULL_HANDLE;
    std::unique_ptr<VkContext> context_ = std::make_unique<VkContext>();
    std::unique_ptr<PathTracer> tracer_ = std::make_unique<PathTracer>();
    Scene scene_;           // the held scene, base of deltas
    bool loaded_ = false;   // a LOAD completed, and nothing failed or refused since
    uint64_t sceneId_ = 0;  // the held scene's id, 0 when none

    GpuList gpus_;         // what the enumeration saw
    double vulkanMs_ = 0;  // instance, enumeration and choice
    double deviceMs_ = 0;

    Gpu() = default;
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;
    ~Gpu() { teardown(); }

    // Creates the instance, chooses the GPU by `gpuArg` ("auto", an index or a UUID) and opens
    // its device. A failure throws Error with the message the client gets: the engine's
    // requirements text as it is, anything else followed by the list of GPUs on this machine.
    void open(const std::string& gpuArg, bool validation);
    // Releases the scene, destroys the device, then the instance.
    void teardown();

    VkContext& context() { return *context_; }
    PathTracer& tracer() { return *tracer_; }
    const std::string& name() const { return context_->gpu.name; }
};

// The handshake answer: versions (protocol minor 2 with the old_minor fault), this process,
// the chosen GPU and the start-up times.
ipc::HelloReply makeHelloReply(const Gpu& gpu, double msSinceStart, bool oldMinor);

// "VRAM <label>: device-local usage ... (process peak ...)", the peak kept for the process.
void logVram(const VkContext& context, const char* label);

}  // namespace quorin::server
