// The GPU report of `quorincli info --gpus`.

#include "render/gpu/gpu_info.h"

#include "common/format.h"

#include <cstdio>

namespace quorin {

// Turns verdicts that are already filled in into aligned text, one block per GPU in list order,
// and writes it to stdout. Nothing is queried or judged here: each line reads fields set earlier,
// so the list must have been through judgeGpu first. The text is built apart from the printing, so
// it can be had without touching stdout. An empty list yields just the heading.
std::string GpuList::reportText() const {
    std::string out =
        "GPUs (Vulkan enumeration order; --gpu <index> uses this Vulkan index, not the NVML / nvidia-smi index):\n";
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    for (const GpuInfo& g : gpus) {
        out += format("  [%u] %s\n", g.index, g.name.c_str());
        out += format("      VRAM            : %.1f GiB (largest DEVICE_LOCAL heap)\n",
                      static_cast<double>(g.vramBytes) / 1073741824.0);
        // Unpacks a Vulkan version: 0x403000 gives 1.3.0. The 0x7F mask drops the variant bits
        // above the major number.
        const uint32_t v = g.apiVersion;
        out += format("      driver / Vulkan : %s / %u.%u.%u\n", driverText(g).c_str(), (v >> 22) & 0x7F,
                      (v >> 12) & 0x3FF, v & 0xFFF);
        // The leading answer is the final verdict, while the bracketed ones are what the driver
        // offers, so a GPU refused by rtCoreProblem can show "no" beside two "yes".
        out += format(
            "      ray tracing     : %s (KHR_ray_tracing_pipeline %s, KHR_acceleration_structure %s, "
            "KHR_ray_query %s)\n",
            g.rayTracing ? "YES" : "no", yes(g.hasRayTracingPipeline && g.rayTracingPipelineFeature),
            yes(g.hasAccelerationStructure && g.accelerationStructureFeature), yes(g.hasRayQuery));
        out += format("      Vulkan UUID     : %s\n", g.nvidiaSmiUuid().c_str());
        out += format("      Vulkan LUID     : %s\n", g.luidText().c_str());
        if (g.nvmlMatched)
            out += format("      nvidia-smi UUID : %s -> MATCH  (Vulkan index %u = NVML / nvidia-smi index %d)\n",
                          g.nvmlUuid.c_str(), g.index, g.nvmlIndex);
        else out += "      nvidia-smi UUID : no NVML device with this UUID -> NO MATCH\n";
        out += format("      PCI bus id      : %s (Vulkan VK_EXT_pci_bus_info)%s%s\n", g.pciBusIdText().c_str(),
                      g.nvmlMatched ? ", NVML " : "", g.nvmlMatched ? g.nvmlPciBusId.c_str() : "");
        out += format("      external memory : win32 memory %s, win32 semaphore %s\n", yes(g.hasExternalMemoryWin32),
                      yes(g.hasExternalSemaphoreWin32));
        // Empty reasons are enough for YES, because judgeGpu records a reason whenever it leaves
        // rayTracing false.
        std::string support =
            g.reasons.empty() ? std::string("YES (driver >= ") + kMinDriverText +
                                    ", Vulkan 1.3, RT extensions + features, RT cores: " + archName(g.nvmlArch) + ")"
                              : "NO - " + g.reasons;
        out += format("      Quorin support  : %s\n", support.c_str());
        out += format("      display attached: %s  [NVML display_active: %s; %s]\n", g.displayAttached ? "YES" : "no",
                      g.nvmlDisplayActive < 0 ? "unknown"
                      : g.nvmlDisplayActive   ? "Enabled"
                                              : "Disabled",
                      g.displayFromNvml ? "rule = NVML" : "NVML unavailable, rule = DXGI physical desktop outputs");
        // The counts start at -1, so they are printed only for a matched adapter.
        std::string outputs = g.dxgiMatched ? format("%d output(s), %d on desktop, %d virtual", g.dxgiOutputs,
                                                     g.dxgiOnDesktop, g.dxgiVirtual)
                                            : "adapter not found by LUID";
        out += format("      DXGI outputs    : %s (%s)\n", outputs.c_str(),
                      g.displayFromNvml ? "informational, not counted" : "virtual ones not counted");
        if (!g.dxgiOutputsText.empty()) out += format("                        %s\n", g.dxgiOutputsText.c_str());
    }
    return out;
}

// Uses fputs, so a percent sign in a GPU name is not taken as a format, and flushes so the report
// is out before later output.
void GpuList::print() const {
    std::string text = reportText();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace quorin
