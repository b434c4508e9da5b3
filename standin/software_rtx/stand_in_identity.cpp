// What the stand-in changes: the identity of the lavapipe device, the speed of its clock and the
// allocations its heaps take.

#include "standin/software_rtx/layer_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorin::software_rtx {

namespace {

constexpr uint32_t kMesaVendorId = 0x10005;
constexpr uint32_t kNvidiaVendorId = 0x10DE;
constexpr double kDefaultTimeScale = 100.0;
// NVIDIA encodes major.minor as major << 22 | minor << 14: this is driver 560.94.
constexpr uint32_t kStandInDriverVersion = (560u << 22) | (94u << 14);
constexpr const char* kStandInName = "Quorin Software RTX (llvmpipe)";

double readTimeScale() {
    const char* text = std::getenv("QUORIN_SOFTWARE_RTX_TIME_SCALE");
    if (!text || !*text) return kDefaultTimeScale;
    char* end = nullptr;
    double k = std::strtod(text, &end);
    // The isfinite test is needed for NaN, which would pass both range comparisons; the test on
    // *end turns away trailing text such as "10x".
    if (end == text || *end != '\0' || !std::isfinite(k) || k < 1.0 || k > 1e6) {
        std::fprintf(stderr,
                     "software RTX layer: QUORIN_SOFTWARE_RTX_TIME_SCALE='%s' is not a number from 1 to "
                     "1000000; using %.0f\n",
                     text, kDefaultTimeScale);
        return kDefaultTimeScale;
    }
    return k;
}

}  // namespace

double timeScale() {
    // Read once per process, so timeouts and timestamp periods share one factor even if the
    // environment changes later.
    static const double k = readTimeScale();
    return k;
}

uint64_t scaleTimeout(uint64_t timeoutNs) {
    // In Vulkan 0 means poll and UINT64_MAX means wait without limit, so neither may be scaled.
    if (timeoutNs == 0 || timeoutNs == UINT64_MAX) return timeoutNs;
    double scaled = static_cast<double>(timeoutNs) * timeScale();
    // The bound is 2^64 - 2048, the largest double below 2^64; converting 2^64 or more to uint64_t
    // is undefined. At scale 100, 1e18 ns would become 1e20 and so saturates.
    if (scaled >= 18446744073709549568.0) return UINT64_MAX;
    return static_cast<uint64_t>(scaled);
}

// Needs the driver's own properties: after presentAsStandIn the vendor and name no longer match.
bool isLavapipe(const VkPhysicalDeviceProperties& real) {
    return real.vendorID == kMesaVendorId && real.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
           std::strncmp(real.deviceName, "llvmpipe", 8) == 0;
}

void presentAsStandIn(VkPhysicalDeviceProperties& props) {
    props.vendorID = kNvidiaVendorId;
    props.driverVersion = kStandInDriverVersion;
    std::snprintf(props.deviceName, sizeof props.deviceName, "%s", kStandInName);
    // Divides in place, so apply it once per freshly queried struct. At scale 100 a period of 1 ns
    // becomes 0.01, and 1,000,000 ticks read as 10,000 ns.
    props.limits.timestampPeriod = static_cast<float>(props.limits.timestampPeriod / timeScale());
}

// Compares with the heap's total size, not what is free; a request of exactly that size passes,
// and an out-of-range index gives false.
bool exceedsHeap(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeIndex, VkDeviceSize bytes) {
    if (typeIndex >= memory.memoryTypeCount || typeIndex >= VK_MAX_MEMORY_TYPES) return false;
    const uint32_t heap = memory.memoryTypes[typeIndex].heapIndex;
    if (heap >= memory.memoryHeapCount || heap >= VK_MAX_MEMORY_HEAPS) return false;
    return bytes > memory.memoryHeaps[heap].size;
}

}  // namespace quorin::software_rtx
