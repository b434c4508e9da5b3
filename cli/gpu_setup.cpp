/*
 * Turns the command-line options into a Vulkan instance and a chosen GPU, and logs the choice with
 * its identifiers so that a run can be matched to a physical card.
 */
#include "cli/gpu_setup.h"

#include "cli/args.h"
#include "common/log.h"
#include "render/gpu/vk_context.h"

namespace quorin {

GpuSetup selectGpuFromArgs(const Args& args, const std::vector<std::string>& extraInstanceExtensions) {
    GpuSetup setup;
    setup.instance = createInstance(extraInstanceExtensions, args.has("validation"));
    // GpuSetup has no destructor that frees the instance, so a failure before the return must
    // release it here.
    try {
        setup.gpus = enumerateGpus(setup.instance);
        std::string why;
        setup.gpu = setup.gpus.selectGpu(args.get("gpu", "auto"), &why);
        const GpuInfo& g = setup.gpu;
        log("selected GPU [%u] %s (%s)  uuid=%s  luid=%s  pci=%s  display_attached=%s", g.index, g.name.c_str(),
            why.c_str(), g.nvidiaSmiUuid().c_str(), g.luidText().c_str(), g.pciBusIdText().c_str(),
            g.displayAttached ? "yes" : "no");
    } catch (...) {
        destroyInstance(setup.instance);  // nobody else holds it yet
        throw;
    }
    return setup;
}

}  // namespace quorin
