#pragma once

// --list-gpus: a machine-readable list of the GPUs the engine sees, for the plug-in's device
// list. Lines end with "\n" and their fields are separated by one TAB:
//   QGPU 1 | GPU index uuid luid MiB raytracing display name | REQ index driver vulkan supported
//   reasons | MINDRIVER 528.33 | AUTO uuid-or-"-" | END
// A reader skips every other line (the engine's log lines may come in between).

#include <string>

#include "render/gpu/gpu_info.h"

namespace quorin::server {

// The list for these GPUs; `autoUuid` is the UUID "auto" chooses, or "-".
std::string gpuListText(const GpuList& list, const std::string& autoUuid);

// Prints the list of this machine's GPUs and returns exit code 0. Failing to create the Vulkan
// instance or to enumerate throws (no list is printed).
int listGpus(bool validation);

}  // namespace quorin::server
