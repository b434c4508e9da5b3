// GPU discovery: every Vulkan physical device with what it offers, matched with NVML and the
// display probe, then judged against the requirements.

#include "render/gpu/gpu_info.h"
#include "render/gpu/vk_result.h"

#include "common/log.h"
#include "platform/display_report.h"
#include "platform/nvml_session.h"

#include <algorithm>
#include <cstring>

namespace quorin {

namespace {

// Patch 0, so a device reporting any 1.3.x version compares as at least this.
constexpr uint32_t kVulkan13 = VK_MAKE_API_VERSION(0, 1, 3, 0);

// Asks for the count first, then fills an array of that size. The second call may lower `n`, so
// the loop goes by `n` and not by the array's size.
std::vector<std::string> deviceExtensions(VkPhysicalDevice phys) {
    uint32_t n = 0;
    QUORIN_VK_CHECK(vkEnumerateDeviceExtensionProperties(phys, nullptr, &n, nullptr));
    std::vector<VkExtensionProperties> props(n);
    QUORIN_VK_CHECK(vkEnumerateDeviceExtensionProperties(phys, nullptr, &n, props.data()));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i) names.emplace_back(props[i].extensionName);
    return names;
}

bool listed(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Fills the identity, PCI address and memory size of `g`, whose `phys` must already be set. `ext`
// has to be this same device's extension list, as it decides which structures may be queried.
void readProperties(GpuInfo& g, const std::vector<std::string>& ext) {
    VkPhysicalDevicePCIBusInfoPropertiesEXT pci{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT};
    VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    const bool hasPci = listed(ext, "VK_EXT_pci_bus_info");
    // The PCI structure may be chained only when the device lists the extension, and this must
    // happen before the query below.
    if (hasPci) id.pNext = &pci;
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &id};
    vkGetPhysicalDeviceProperties2(g.phys, &p2);
    const VkPhysicalDeviceProperties& p = p2.properties;
    g.name = p.deviceName;
    g.vendorId = p.vendorID;
    g.deviceId = p.deviceID;
    g.apiVersion = p.apiVersion;
    g.driverVersion = p.driverVersion;
    std::memcpy(g.uuid, id.deviceUUID, sizeof g.uuid);
    std::memcpy(g.luid, id.deviceLUID, sizeof g.luid);
    // The LUID bytes mean something only when this flag is set, so enumerateGpus tests it before
    // looking for displays.
    g.luidValid = id.deviceLUIDValid == VK_TRUE;
    // Without the extension `pci` was never filled in, so the fields of `g` keep their defaults.
    if (hasPci) {
        g.pciDomain = pci.pciDomain;
        g.pciBus = pci.pciBus;
        g.pciDevice = pci.pciDevice;
        g.pciFunction = pci.pciFunction;
    }

    VkPhysicalDeviceMemoryProperties mem{};
    vkGetPhysicalDeviceMemoryProperties(g.phys, &mem);
    // Takes the largest device-local heap, not the sum: heaps of 256 MiB and 8 GiB give 8 GiB.
    // With no such heap, vramBytes keeps its initial value.
    for (uint32_t h = 0; h < mem.memoryHeapCount; ++h)
        if (mem.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            g.vramBytes = std::max<uint64_t>(g.vramBytes, mem.memoryHeaps[h].size);
}

// The twelve required features, in the order of kRequiredFeatures. Vulkan 1.3 features are asked
// only of a 1.3 device, the ray-tracing ones only when both extensions are listed.
void readFeatures(const GpuInfo& g, const std::vector<std::string>& ext, DeviceCapabilities& caps) {
    // All these structures start zeroed, so a feature whose structure is never chained reads as
    // VK_FALSE and counts as not offered.
    VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtp{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &v12};
    // Points at the pNext slot to be filled next. On a 1.3 device with both ray-tracing extensions
    // the chain becomes f2, v12, v13, rtp, as; on a 1.2 device rtp follows v12 directly.
    void** tail = &v12.pNext;
    if (g.apiVersion >= kVulkan13) {
        *tail = &v13;
        tail = &v13.pNext;
    }
    if (listed(ext, "VK_KHR_ray_tracing_pipeline") && listed(ext, "VK_KHR_acceleration_structure")) {
        *tail = &rtp;
        // `tail` isn't moved on after this, so a further structure would first need it set to
        // &as.pNext, or it would overwrite the link to rtp.
        rtp.pNext = &as;
    }
    vkGetPhysicalDeviceFeatures2(g.phys, &f2);
    // The position is the only link between a value and its feature name, so a change here must be
    // matched in kRequiredFeatures and in the count of 12.
    const VkBool32 values[12] = {as.accelerationStructure,
                                 rtp.rayTracingPipeline,
                                 v13.synchronization2,
                                 v12.bufferDeviceAddress,
                                 v12.timelineSemaphore,
                                 v12.hostQueryReset,
                                 v12.runtimeDescriptorArray,
                                 v12.shaderSampledImageArrayNonUniformIndexing,
                                 v12.shaderStorageBufferArrayNonUniformIndexing,
                                 v12.descriptorBindingPartiallyBound,
                                 f2.features.shaderInt64,
                                 f2.features.samplerAnisotropy};
    for (int i = 0; i < 12; ++i) caps.features[i] = values[i] == VK_TRUE;
}

}  // namespace

// Collects each device's Vulkan data first, then adds display and NVML data where a match is
// found, and judges it last, when everything is known. Unsuitable GPUs are still added to the
// list, with their reasons, and the filter runs once all have been judged. A failing Vulkan call
// is handled by QUORIN_VK_CHECK.
GpuList enumerateGpus(VkInstance instance) {
    uint32_t n = 0;
    QUORIN_VK_CHECK(vkEnumeratePhysicalDevices(instance, &n, nullptr));
    std::vector<VkPhysicalDevice> phys(n);
    QUORIN_VK_CHECK(vkEnumeratePhysicalDevices(instance, &n, phys.data()));
    // The second call may report fewer devices than the first, so the surplus empty handles are
    // dropped.
    phys.resize(n);

    // One session serves all the devices. If it didn't start, the NVML fields keep their defaults
    // and its error text is passed on to judgeGpu.
    NvmlSession nvml;
    const GpuFakeHook& hook = gpuFakeHook();
    GpuList list;
    for (uint32_t i = 0; i < n; ++i) {
        GpuInfo g;
        // The position in Vulkan's enumeration, set before any filtering, and the number used in
        // the log line below.
        g.index = i;
        g.phys = phys[i];
        DeviceCapabilities caps;
        caps.extensions = deviceExtensions(g.phys);
        readProperties(g, caps.extensions);
        readFeatures(g, caps.extensions, caps);  // before the hook may change apiVersion

        if (g.luidValid) {
            // The LUID is the key that ties the Vulkan device to the display probe's adapter.
            // Without a match the dxgi fields stay at their defaults.
            DisplayReport displays = detectDisplays(g.luid);
            if (displays.found) {
                g.dxgiMatched = true;
                g.dxgiOutputs = displays.outputs;
                g.dxgiOnDesktop = displays.onDesktop;
                g.dxgiVirtual = displays.virtualOutputs;
                g.dxgiPhysicalOnDesktop = displays.physicalOnDesktop;
                g.dxgiOutputsText = displays.text;
            }
        }
        if (nvml.ok) {
            // NVML devices are matched by UUID and not by position, since the two libraries may
            // number the GPUs differently.
            if (const NvmlDevice* d = nvml.findByUuid(g.nvidiaSmiUuid())) {
                g.nvmlMatched = true;
                g.nvmlUuid = d->uuid;
                g.nvmlIndex = d->index;
                g.nvmlPciBusId = d->pciBusId;
                g.nvmlDisplayActive = d->displayActive;
                g.nvmlArch = d->arch;
            }
        }
        judgeGpu(g, caps, hook, nvml.ok, nvml.error);
        // `g` is moved from here, so everything that reads it must come before this line.
        list.gpus.push_back(std::move(g));
    }
    if (!hook.raw.empty()) log("TEST: QUORIN_TEST_GPU_FAKE=%s applied to every GPU", hook.raw.c_str());

    std::string filter = getEnv("QUORIN_GPU_FILTER");
    if (!filter.empty()) applyGpuFilter(list, filter);

    // Runs after the filter, so the log reports on the list as the filter left it.
    for (const GpuInfo& g : list.gpus)
        if (!g.reasons.empty())
            log("GPU [%u] %s does not meet Quorin's requirements: %s", g.index, g.name.c_str(), g.reasons.c_str());
    return list;
}

}  // namespace quorin
