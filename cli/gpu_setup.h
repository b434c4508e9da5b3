#pragma once

#include <string>
#include <vector>

#include "render/gpu/gpu_info.h"

namespace quorin {

struct Args;

// The GPU a command renders on, chosen from its options. The command owns the instance and
// destroys it with destroyInstance after its device.
struct GpuSetup {
    VkInstance instance = VK_NULL_HANDLE;
    GpuList gpus;  // every GPU the enumeration saw
    GpuInfo gpu;   // copy of the chosen one
};

// Creates the instance (with validation on --validation), lists the GPUs and chooses by --gpu
// (default "auto"). When the choice fails the instance is destroyed before the error travels on.
GpuSetup selectGpuFromArgs(const Args& args, const std::vector<std::string>& extraInstanceExtensions);

}  // namespace quorin
