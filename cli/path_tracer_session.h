#pragma once

#include <memory>

#include "cli/gpu_setup.h"
#include "render/gpu/vk_context.h"
#include "render/pt/path_tracer.h"

namespace quorin {

struct Args;

// Instance, device and path tracer of one command, torn down in reverse order (the path tracer
// before the device, the device before the instance) on every way out, or earlier by release().
struct PathTracerSession {
    GpuSetup setup;
    std::unique_ptr<VkContext> ctx = std::make_unique<VkContext>();
    std::unique_ptr<PathTracer> pt = std::make_unique<PathTracer>();

    // Chooses the GPU by the command's options and creates the device (with the memory budget).
    VkContext& open(const Args& args);
    void release();
    ~PathTracerSession() { release(); }
};

}  // namespace quorin
