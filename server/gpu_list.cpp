/*
 * Formats the GPU list as tab-separated lines and prints it. listGpus creates a Vulkan instance
 * just for the query, enumerates, and hands the list and the automatic choice to gpuListText.
 */
#include "server/gpu_list.h"

#include <cstdio>

#include "common/format.h"
#include "render/gpu/vk_context.h"

namespace quorin::server {

std::string gpuListText(const GpuList& list, const std::string& autoUuid) {
    std::string text = "QGPU\t1\n";
    // Shifting bytes by 20 gives MiB: 8589934592 becomes 8192.
    for (const GpuInfo& g : list.gpus)
        text += format("GPU\t%u\t%s\t%s\t%llu\t%d\t%d\t%s\n", g.index, g.nvidiaSmiUuid().c_str(), g.luidText().c_str(),
                       (unsigned long long)(g.vramBytes >> 20), g.rayTracing ? 1 : 0, g.displayAttached ? 1 : 0,
                       g.name.c_str());
    // A packed Vulkan version holds the major number from bit 22 and the minor from bit 12, so
    // 4206592 reads 1.3. The "-" keeps the reasons field from being empty.
    for (const GpuInfo& g : list.gpus)
        text += format("REQ\t%u\t%s\t%u.%u\t%d\t%s\n", g.index, driverText(g).c_str(), (g.apiVersion >> 22) & 0x7F,
                       (g.apiVersion >> 12) & 0x3FF, g.reasons.empty() ? 1 : 0,
                       g.reasons.empty() ? "-" : g.reasons.c_str());
    text += format("MINDRIVER\t%s\n", kMinDriverText);
    text += format("AUTO\t%s\nEND\n", autoUuid.c_str());
    return text;
}

int listGpus(bool validation) {
    const VkInstance instance = createInstance({}, validation);
    GpuList list;
    try {
        list = enumerateGpus(instance);
    } catch (...) {
        // The instance is a bare handle without an owner, so this path must destroy it before
        // rethrowing.
        destroyInstance(instance);
        throw;
    }
    std::string autoUuid = "-";
    try {
        autoUuid = list.selectGpu("auto").nvidiaSmiUuid();
    } catch (const std::exception&) {
        // no supported GPU: AUTO says "-"
    }
    const std::string text = gpuListText(list, autoUuid);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    destroyInstance(instance);
    return 0;
}

}  // namespace quorin::server
