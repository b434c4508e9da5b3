// info --gpus: the GPUs with their requirement verdicts, and which one --gpu auto would take.

#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/error.h"
#include "render/gpu/vk_context.h"

namespace quorin {

// The instance belongs to this function: once created, it has to reach destroyInstance on the
// normal path and on the exception path alike.
int cmdInfo(const Args& args) {
    args.requireNoPositionals();
    if (!args.has("gpus")) throwError("usage: quorincli info --gpus");

    VkInstance instance = createInstance({}, args.has("validation"));
    try {
        GpuList gpus = enumerateGpus(instance);
        gpus.print();
        // Finding no usable GPU is an answer here, not a failure: the Error is printed and the
        // command still returns 0. Exceptions of other types pass to the outer handler.
        try {
            std::string why;
            const GpuInfo& g = gpus.selectGpu("auto", &why);
            std::printf("--gpu auto -> [%u] %s %s (%s)\n", g.index, g.name.c_str(), g.nvidiaSmiUuid().c_str(),
                        why.c_str());
        } catch (const Error& e) {
            std::printf("--gpu auto -> none: %s\n", e.what());
        }
        std::printf(
            "display detection: display attached = NVML nvmlDeviceGetDisplayActive (matched by UUID). DXGI "
            "outputs are informational only (virtual / indirect displays marked, not counted); without NVML, "
            "DXGI physical desktop outputs decide.\n");
        std::fflush(stdout);
    } catch (...) {
        // Rethrowing after the cleanup leaves the original exception to the caller.
        destroyInstance(instance);
        throw;
    }
    destroyInstance(instance);
    return 0;
}

}  // namespace quorin
