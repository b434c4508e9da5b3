// The requirement rules: what makes a GPU fit for Quorin, and why not.

#include "render/gpu/gpu_info.h"

#include "common/format.h"
#include "common/hash.h"
#include "common/log.h"

#include <algorithm>
#include <regex>

namespace quorin {

namespace {

// Decides whether a GPU meets the requirements and records each failure as text. The verdict
// starts from the device's extensions and features, lets the test hook override versions, name and
// architecture, then checks vendor, driver, Vulkan version, missing items and RT cores in that
// order, which is also the order of the reasons. A separate step settles whether a display is
// attached, preferring NVML over DXGI. The GPU filter works on a finished list and compares
// nothing but UUIDs.
constexpr uint32_t kVulkan13 = VK_MAKE_API_VERSION(0, 1, 3, 0);  // 0x403000

// The T4 has RT cores but no "RTX" in its name. The leading space and the end position keep "T400"
// from matching, and the size test keeps the subtraction from wrapping on short names.
bool isRtxName(const std::string& name) {
    if (name.find("RTX") != std::string::npos) return true;
    return name.size() >= 3 && name.compare(name.size() - 3, 3, " T4") == 0;
}

void appendReason(std::string& reasons, const std::string& reason) {
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

const char* archName(int32_t arch) {
    switch (arch) {
    case 2: return "Kepler";
    case 3: return "Maxwell";
    case 4: return "Pascal";
    case 5: return "Volta";
    case 6: return "Turing";
    case 7: return "Ampere";
    case 8: return "Ada";
    case 9: return "Hopper";
    case 10: return "Blackwell";
    default: return "unknown";
    }
}

// Returns an empty string when nothing speaks against the GPU. A known architecture decides first;
// the name matters just for Turing, which exists with and without RT cores, and for an unknown
// (negative) architecture.
std::string rtCoreProblem(int32_t arch, const std::string& name) {
    if (arch >= 2 && arch <= 5)
        return std::string("no RT cores: ") + archName(arch) + " GPU (Quorin needs RTX: Turing or newer)";
    if (arch == 6 && !isRtxName(name)) return "no RT cores: a Turing GPU without RTX (GTX 16 / T-series)";
    if (arch < 0 && !isRtxName(name)) {
        // Built once, as compiling a regex is slow. The word boundaries let "T1000" match as a
        // whole word but not as part of a longer one. A name that fits no pattern is accepted, so
        // an unfamiliar GPU is not refused on its name alone.
        static const std::regex noRtCores(
            R"((GTX|\bMX\d|TITAN (V|X|Xp)\b|Quadro (K|M|P|T|GV)\d|\bT(400|550|600|1000|1200)\b))",
            std::regex::ECMAScript);
        if (std::regex_search(name, noRtCores)) return "no RT cores: " + name + " (Quorin needs an RTX GPU)";
    }
    return {};
}

void judgeGpu(GpuInfo& g, const DeviceCapabilities& caps, const GpuFakeHook& hook, bool nvmlOpen,
              const std::string& nvmlError) {
    const auto& ext = caps.extensions;
    g.hasRayTracingPipeline = contains(ext, "VK_KHR_ray_tracing_pipeline");
    g.hasAccelerationStructure = contains(ext, "VK_KHR_acceleration_structure");
    g.hasRayQuery = contains(ext, "VK_KHR_ray_query");
    g.hasExternalMemoryWin32 = contains(ext, "VK_KHR_external_memory_win32");
    g.hasExternalSemaphoreWin32 = contains(ext, "VK_KHR_external_semaphore_win32");
    g.pciValid = contains(ext, "VK_EXT_pci_bus_info");
    const bool bothRtExtensions = g.hasRayTracingPipeline && g.hasAccelerationStructure;
    // Indices 0 and 1 are tied to the order of kRequiredFeatures; reordering that table would
    // silently read other features here.
    g.accelerationStructureFeature = bothRtExtensions && caps.features[0];
    g.rayTracingPipelineFeature = bothRtExtensions && caps.features[1];
    g.rayTracing = bothRtExtensions && g.accelerationStructureFeature && g.rayTracingPipelineFeature;

    // An item hidden by the hook counts as missing even when the device has it, so a test can
    // provoke each refusal on a capable GPU.
    std::vector<std::string> missing;
    for (const char* name : kRequiredExtensions)
        if (!contains(ext, name) || hook.hidesExtension(name)) missing.emplace_back(name);
    for (size_t i = 0; i < 12; ++i)
        if (!caps.features[i] || hook.hidesFeature(kRequiredFeatures[i])) missing.emplace_back(kRequiredFeatures[i]);

    // Packs the faked version in NVIDIA's layout, so the check below and driverText decode it like
    // a real one. Other vendors pack theirs differently and are left alone.
    if (hook.driverMajor >= 0 && g.vendorId == kNvidiaVendorId)
        g.driverVersion =
            (static_cast<uint32_t>(hook.driverMajor) << 22) | ((static_cast<uint32_t>(hook.driverMinor) & 0xFF) << 14);
    if (hook.vulkanMajor >= 0)
        g.apiVersion =
            (static_cast<uint32_t>(hook.vulkanMajor) << 22) | (static_cast<uint32_t>(hook.vulkanMinor) << 12);

    g.reasons.clear();
    if (g.vendorId != kNvidiaVendorId) {
        appendReason(g.reasons, "not an NVIDIA GPU");
    } else {
        uint32_t major = g.driverVersion >> 22, minor = (g.driverVersion >> 14) & 0xFF;
        // 528.33 and 529.00 pass, while 527.99 and 528.32 fail. The minor number is compared only
        // when the major is exactly 528.
        if (major < 528 || (major == 528 && minor < 33))
            appendReason(g.reasons, format("driver %u.%02u is older than %s", major, minor, kMinDriverText));
    }
    // Packed versions compare as plain numbers: 1.2.200 is 0x4020C8, below 0x403000.
    if (g.apiVersion < kVulkan13)
        appendReason(g.reasons,
                     format("Vulkan %u.%u (needs 1.3)", (g.apiVersion >> 22) & 0x7F, (g.apiVersion >> 12) & 0x3FF));
    if (!missing.empty()) {
        // One missing ray tracing item is enough to word the whole reason as a lack of ray
        // tracing.
        bool rt = false;
        std::string list;
        for (const std::string& m : missing) {
            rt = rt || m == "VK_KHR_acceleration_structure" || m == "VK_KHR_ray_tracing_pipeline" ||
                 m == "accelerationStructure" || m == "rayTracingPipeline";
            if (!list.empty()) list += ", ";
            list += m;
        }
        appendReason(g.reasons, (rt ? "no Vulkan ray tracing: missing " : "missing ") + list);
    }
    if (hook.hidesExtension("VK_KHR_ray_tracing_pipeline") || hook.hidesFeature("rayTracingPipeline"))
        g.rayTracing = false;

    // Must come before the RT core check, so that a faked name is judged too.
    if (!hook.name.empty()) g.name = hook.name;

    if (g.vendorId == kNvidiaVendorId) {
        // A hook value of -2 forces "unknown" and with it the name rules, 0 or more replaces the
        // architecture, and -1 keeps what NVML reported.
        int32_t arch = hook.arch == -2 ? -1 : hook.arch >= 0 ? hook.arch : g.nvmlArch;
        std::string problem = rtCoreProblem(arch, g.name);
        if (!problem.empty()) {
            appendReason(g.reasons, problem);
            g.rayTracing = false;
        }
    }

    // NVML decides only if it knows this GPU and answered; a negative value means no answer.
    // Otherwise a physical output on the desktop is needed, and an unmatched adapter counts as
    // having no display.
    if (g.nvmlMatched && g.nvmlDisplayActive >= 0) {
        g.displayFromNvml = true;
        g.displayAttached = g.nvmlDisplayActive == 1;
    } else {
        g.displayFromNvml = false;
        g.displayAttached = g.dxgiMatched && g.dxgiPhysicalOnDesktop > 0;
        log("GPU [%u] %s: NVML display_active unavailable (%s); display attached taken from DXGI physical desktop "
            "outputs only (virtual / indirect display adapters ignored): %s",
            g.index, g.name.c_str(),
            nvmlOpen ? "no NVML device with this UUID, or the query failed" : nvmlError.c_str(),
            g.displayAttached ? "yes" : "no");
    }
}

// Entries must normalize to the same plain hex that toHex gives, since the comparison is exact.
// Kept GPUs retain their order and their Vulkan index, so an index can differ from the position in
// the list. If no entry matches, the list ends up empty.
void applyGpuFilter(GpuList& list, const std::string& filter) {
    std::vector<std::string> entries;
    for (const std::string& e : splitList(filter)) entries.push_back(normalizeFilterEntry(e));
    const size_t before = list.gpus.size();
    std::vector<GpuInfo> kept;
    std::string hidden;
    for (GpuInfo& g : list.gpus) {
        if (contains(entries, toHex(g.uuid, sizeof g.uuid))) {
            kept.push_back(std::move(g));
        } else {
            if (!hidden.empty()) hidden += ", ";
            hidden += g.name + " " + g.nvidiaSmiUuid();
        }
    }
    list.gpus = std::move(kept);
    log("TEST: QUORIN_GPU_FILTER=%s: %zu of %zu GPU(s) visible (hidden: %s)", filter.c_str(), list.gpus.size(), before,
        hidden.empty() ? "none" : hidden.c_str());
}

}  // namespace quorin
