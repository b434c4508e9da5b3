#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

inline constexpr uint32_t kNvidiaVendorId = 0x10DE;
inline constexpr const char* kMinDriverText = "528.33";

// One enumerated GPU with its requirement verdict.
struct GpuInfo {
    uint32_t index = 0;  // Vulkan enumeration index; kept when other GPUs are hidden
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    std::string name;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t apiVersion = 0;
    uint32_t driverVersion = 0;  // NVIDIA: major = v >> 22, minor = (v >> 14) & 0xFF
    uint64_t vramBytes = 0;      // largest DEVICE_LOCAL heap
    uint8_t uuid[VK_UUID_SIZE] = {};
    uint8_t luid[VK_LUID_SIZE] = {};
    bool luidValid = false;
    bool pciValid = false;
    uint32_t pciDomain = 0, pciBus = 0, pciDevice = 0, pciFunction = 0;
    bool hasRayTracingPipeline = false;
    bool hasAccelerationStructure = false;
    bool hasRayQuery = false;
    bool rayTracingPipelineFeature = false;
    bool accelerationStructureFeature = false;
    bool hasExternalMemoryWin32 = false;
    bool hasExternalSemaphoreWin32 = false;
    bool rayTracing = false;
    std::string reasons;  // requirement failures joined by "; "; empty when all are met
    bool dxgiMatched = false;
    int32_t dxgiOutputs = -1, dxgiOnDesktop = -1, dxgiVirtual = -1, dxgiPhysicalOnDesktop = -1;
    std::string dxgiOutputsText;
    bool nvmlMatched = false;
    std::string nvmlUuid;
    std::string nvmlPciBusId;
    int32_t nvmlIndex = -1;
    int32_t nvmlDisplayActive = -1;
    int32_t nvmlArch = -1;
    bool displayAttached = false;
    bool displayFromNvml = false;

    bool supported() const { return rayTracing && reasons.empty(); }
    std::string nvidiaSmiUuid() const;  // "GPU-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
    std::string luidText() const;       // 16 hex digits, or "(invalid)"
    std::string pciBusIdText() const;   // "dddd:bb:dd.f", or "(unknown)"
};

// The GPUs in Vulkan enumeration order, hidden ones removed.
struct GpuList {
    std::vector<GpuInfo> gpus;

    // "auto" (or empty), a Vulkan index of 1 to 3 digits, or a UUID; never falls back to another
    // GPU. Writes why the GPU was chosen to `description` when it is not null.
    const GpuInfo& selectGpu(const std::string& arg, std::string* description = nullptr) const;
    // The GPU report of `info --gpus`.
    std::string reportText() const;
    void print() const;
};

// The parsed QUORIN_TEST_GPU_FAKE, which makes every GPU pretend other versions or lack things.
struct GpuFakeHook {
    std::string raw;
    int32_t driverMajor = -1;  // -1: not set
    int32_t driverMinor = 0;
    int32_t vulkanMajor = -1;  // -1: not set
    int32_t vulkanMinor = 0;
    std::vector<std::string> noext;
    std::vector<std::string> nofeature;
    int32_t arch = -1;  // -1: not set, -2: "none"
    std::string name;   // empty: not set

    bool hidesExtension(const std::string& n) const;
    bool hidesFeature(const std::string& n) const;
};

// What the Vulkan queries found about one device, before any verdict.
struct DeviceCapabilities {
    std::vector<std::string> extensions;
    // Values of kRequiredFeatures, in that order; false when the structure was not queried.
    bool features[12] = {};
};

inline constexpr const char* kRequiredExtensions[4] = {"VK_KHR_acceleration_structure", "VK_KHR_ray_tracing_pipeline",
                                                       "VK_KHR_deferred_host_operations", "VK_EXT_memory_budget"};
inline constexpr const char* kRequiredFeatures[12] = {"accelerationStructure",
                                                      "rayTracingPipeline",
                                                      "synchronization2",
                                                      "bufferDeviceAddress",
                                                      "timelineSemaphore",
                                                      "hostQueryReset",
                                                      "runtimeDescriptorArray",
                                                      "shaderSampledImageArrayNonUniformIndexing",
                                                      "shaderStorageBufferArrayNonUniformIndexing",
                                                      "descriptorBindingPartiallyBound",
                                                      "shaderInt64",
                                                      "samplerAnisotropy"};

// Environment helpers: a value of 1024 characters or more counts as absent.
std::string getEnv(const char* name);
std::vector<std::string> splitList(const std::string& text);
std::string normalizeFilterEntry(const std::string& text);
std::string normalizeUuidArg(const std::string& text);

GpuFakeHook parseGpuFakeHook(const std::string& raw);
const GpuFakeHook& gpuFakeHook();  // parsed once per process

const char* archName(int32_t arch);
std::string rtCoreProblem(int32_t arch, const std::string& name);

// The requirement verdict of one GPU whose Vulkan, NVML and display fields are filled: sets
// `reasons`, `rayTracing`, the hook's versions and name, and the display decision.
void judgeGpu(GpuInfo& gpu, const DeviceCapabilities& caps, const GpuFakeHook& hook, bool nvmlOpen,
              const std::string& nvmlError);
// Keeps the GPUs whose UUID one of the filter's entries names (QUORIN_GPU_FILTER).
void applyGpuFilter(GpuList& list, const std::string& filter);

// Lists every GPU with its verdict; opens and closes its own NVML session.
GpuList enumerateGpus(VkInstance instance);

const GpuInfo& requireSupported(const GpuInfo& gpu);
std::string requirementsMessage(const GpuList& list);
std::string driverText(const GpuInfo& gpu);

[[noreturn]] void dlssUnavailable();
[[noreturn]] void requireDlss(const void*, const void*);

}  // namespace quorin
