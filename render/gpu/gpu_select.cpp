// Choosing the GPU a program renders on, and explaining a refusal in one message.

#include "render/gpu/gpu_info.h"

#include "common/error.h"
#include "common/format.h"
#include "common/hash.h"

namespace quorin {

// Formats a GPU's identity for people, picks one GPU from the list by argument, and builds the
// refusal text when none will do. Selection either returns a GPU that passed the requirements or
// throws; an explicit choice is never swapped for another GPU. It relies on verdicts that judgeGpu
// has already stored. References returned by selection point into the list, so the list must
// outlive them and stay unchanged.
std::string GpuInfo::nvidiaSmiUuid() const {
    std::string h = toHex(uuid, sizeof uuid);
    // Splits the 32 hex digits into groups of 8, 4, 4, 4 and 12, the form nvidia-smi prints.
    return "GPU-" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20, 12);
}

std::string GpuInfo::luidText() const { return luidValid ? toHex(luid, sizeof luid) : "(invalid)"; }

std::string GpuInfo::pciBusIdText() const {
    // Domain 0, bus 1, device 0, function 0 gives "0000:01:00.0".
    return pciValid ? format("%04x:%02x:%02x.%x", pciDomain, pciBus, pciDevice, pciFunction) : "(unknown)";
}

// Other vendors use their own packing, so their version is shown as raw hex instead of being split
// wrongly.
std::string driverText(const GpuInfo& gpu) {
    const uint32_t v = gpu.driverVersion;
    if (gpu.vendorId == kNvidiaVendorId) return format("%u.%02u", v >> 22, (v >> 14) & 0xFF);
    return format("0x%08x", v);
}

std::string requirementsMessage(const GpuList& list) {
    std::string found;
    for (const GpuInfo& g : list.gpus) {
        if (!found.empty()) found += "; ";
        found += g.name + ", driver " + driverText(g);
        if (!g.reasons.empty()) found += " (" + g.reasons + ")";
    }
    if (list.gpus.empty()) found = "no Vulkan GPU";

    // Active test settings are named in the message, so a refusal they caused is not mistaken for
    // a real hardware problem.
    std::string note;
    if (!gpuFakeHook().raw.empty()) note = "QUORIN_TEST_GPU_FAKE=" + gpuFakeHook().raw;
    std::string filter = getEnv("QUORIN_GPU_FILTER");
    if (!filter.empty()) {
        if (!note.empty()) note += ", ";
        note += "QUORIN_GPU_FILTER=" + filter;
    }
    std::string message = std::string("Quorin needs an NVIDIA RTX GPU with driver ") + kMinDriverText +
                          " or newer. Found: " + found + ".";
    if (!note.empty()) message += " [test hook active: " + note + "]";
    return message;
}

const GpuInfo& requireSupported(const GpuInfo& gpu) {
    // Wraps the GPU in a one-element list to reuse the message; the copy is used for the text
    // alone, and the caller's own reference is returned.
    if (!gpu.supported()) throwError(requirementsMessage(GpuList{{gpu}}));
    return gpu;
}

const GpuInfo& GpuList::selectGpu(const std::string& arg, std::string* description) const {
    if (gpus.empty()) throwError("no Vulkan physical devices found");
    auto describe = [&](const std::string& text) {
        if (description) *description = text;
    };

    if (arg.empty() || arg == "auto") {
        // The first pass prefers a GPU without a display, and the second accepts one that drives a
        // display. Within each pass, list order decides.
        for (const GpuInfo& g : gpus) {
            if (g.supported() && !g.displayAttached) {
                describe("auto: first supported RT GPU with no display attached");
                return g;
            }
        }
        for (const GpuInfo& g : gpus) {
            if (g.supported()) {
                describe("auto: no headless RT GPU, the first supported RT GPU (it drives a display)");
                return g;
            }
        }
        throwError(requirementsMessage(*this));
    }

    bool allDigits = arg.find_first_not_of("0123456789") == std::string::npos;
    // At most three digits means stoul cannot overflow, and longer digit strings are tried as
    // UUIDs. The argument is not empty here, as that case was handled above.
    if (arg.size() <= 3 && allDigits) {
        const uint32_t index = static_cast<uint32_t>(std::stoul(arg));
        for (const GpuInfo& g : gpus) {
            // Compares the stored Vulkan index and not the position, which can differ after
            // filtering.
            if (g.index == index) {
                describe("by index " + arg);
                return requireSupported(g);
            }
        }
        throwError("--gpu " + arg + ": no GPU with that index (hard error, no fallback)");
    }

    const std::string u = normalizeUuidArg(arg);
    if (u.size() != 32) throwError("--gpu " + arg + ": not 'auto', an index, or a 128-bit UUID");
    for (const GpuInfo& g : gpus) {
        if (toHex(g.uuid, sizeof g.uuid) == u) {
            // The description is written before the support check, so it is set even if the GPU is
            // then refused.
            describe("by UUID");
            return requireSupported(g);
        }
    }
    throwError("--gpu " + arg + ": no GPU with that UUID (hard error, no fallback)");
}

void dlssUnavailable() {
    throwError(
        "DLSS Ray Reconstruction is not in this build (built without NGX / libnvidia-ngx-dlssd.so: "
        "QUORIN_WITH_DLSS=OFF)");
}

// Ignores both arguments and always throws.
void requireDlss(const void*, const void*) { dlssUnavailable(); }

}  // namespace quorin
