// The logical device on the chosen GPU, with its queue, command pool, timestamp queries and
// pipeline cache.

#include "render/gpu/vk_context.h"
#include "render/gpu/vk_result.h"

#include "common/error.h"
#include "common/log.h"

#include <set>

namespace quorin {

// Fills out step by step and stores each handle as soon as it exists, so a throw part-way leaves
// whatever was made so far to destroyDevice, which ~VkContext calls. Pass a context that holds no
// device, because the handles are overwritten without being destroyed. The instance is only
// borrowed and has to outlive the device.
void createDevice(VkContext& out, VkInstance instance, const GpuInfo& gpu, const std::vector<std::string>& extra) {
    out.instance = instance;
    out.gpu = gpu;
    // g names the copy kept in the context, not the caller's argument. The support check comes
    // before any Vulkan object is created.
    const GpuInfo& g = out.gpu;
    requireSupported(g);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(g.phys, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(g.phys, &familyCount, families.data());
    uint32_t family = UINT32_MAX;
    // The first family with both graphics and compute wins. A family whose timestampValidBits is 0
    // cannot write timestamps, which the query pool below is for, so it is passed over. With
    // family 0 compute-only and family 1 graphics+compute with 64 valid bits, family becomes 1.
    for (uint32_t i = 0; i < familyCount; ++i) {
        const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        if ((families[i].queueFlags & need) == need && families[i].timestampValidBits != 0) {
            family = i;
            break;
        }
    }
    if (family == UINT32_MAX) throwError("no graphics+compute queue family with timestamps");

    // Ray tracing pipelines build on acceleration structures, and that extension in turn requires
    // deferred host operations, so the three go in together. The set drops duplicates when extra
    // repeats a name.
    std::set<std::string> wanted = {"VK_KHR_acceleration_structure", "VK_KHR_ray_tracing_pipeline",
                                    "VK_KHR_deferred_host_operations"};
    // The Win32 extensions are requested only when the GPU info reports them, so a system without
    // them still passes the check below. A name in extra is mandatory and throws when the GPU
    // lacks it.
    if (g.hasExternalMemoryWin32) wanted.insert("VK_KHR_external_memory_win32");
    if (g.hasExternalSemaphoreWin32) wanted.insert("VK_KHR_external_semaphore_win32");
    wanted.insert(extra.begin(), extra.end());
    uint32_t extCount = 0;
    QUORIN_VK_CHECK(vkEnumerateDeviceExtensionProperties(g.phys, nullptr, &extCount, nullptr));
    std::vector<VkExtensionProperties> available(extCount);
    QUORIN_VK_CHECK(vkEnumerateDeviceExtensionProperties(g.phys, nullptr, &extCount, available.data()));
    std::set<std::string> availableNames;
    for (uint32_t i = 0; i < extCount; ++i) availableNames.insert(available[i].extensionName);
    std::vector<const char*> names;
    for (const std::string& e : wanted) {
        if (!availableNames.count(e)) throwError("device extension missing on " + g.name + ": " + e);
        // names holds pointers into the strings of wanted, so wanted must stay alive and unchanged
        // until vkCreateDevice and the log loop after it are done.
        names.push_back(e.c_str());
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = family;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;

    // Exactly the twelve features the requirements ask for; everything else stays off.
    VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    as.accelerationStructure = VK_TRUE;
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtp{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR, &as};
    rtp.rayTracingPipeline = VK_TRUE;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, &rtp};
    v13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &v13};
    v12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
    v12.shaderStorageBufferArrayNonUniformIndexing = VK_TRUE;
    v12.descriptorBindingPartiallyBound = VK_TRUE;
    v12.runtimeDescriptorArray = VK_TRUE;
    // Required by the vkResetQueryPool call below, which resets queries from the CPU without a
    // command buffer.
    v12.hostQueryReset = VK_TRUE;
    v12.timelineSemaphore = VK_TRUE;
    v12.bufferDeviceAddress = VK_TRUE;
    // The feature structures form one pNext chain: f2, v12, v13, rtp, as. Each is declared after
    // the one it points to. With VkPhysicalDeviceFeatures2 in the chain, dci.pEnabledFeatures has
    // to stay null, as it does here.
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &v12};
    f2.features.shaderInt64 = VK_TRUE;
    f2.features.samplerAnisotropy = VK_TRUE;

    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &f2};
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = static_cast<uint32_t>(names.size());
    dci.ppEnabledExtensionNames = names.data();
    VkDevice device = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreateDevice(g.phys, &dci, nullptr, &device));
    out.device = device;
    out.queueFamily = family;
    for (const char* e : names) log("device extension enabled: %s", e);

    vkGetDeviceQueue(device, family, 0, &out.queue);
    vkGetPhysicalDeviceMemoryProperties(g.phys, &out.memoryProperties);
    // This member is the tail of the query chain, so vkGetPhysicalDeviceProperties2 writes
    // straight into the context. The results in the local structures p2, p11 and p13 have to be
    // copied out afterwards.
    out.rtPipelineProperties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    VkPhysicalDeviceVulkan13Properties p13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES,
                                           &out.rtPipelineProperties};
    VkPhysicalDeviceVulkan11Properties p11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES, &p13};
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &p11};
    vkGetPhysicalDeviceProperties2(g.phys, &p2);
    out.properties = p2.properties;
    out.rtPipelineProperties.pNext = nullptr;
    out.timestampPeriod = static_cast<double>(out.properties.limits.timestampPeriod);
    out.maxMemoryAllocationSize = p11.maxMemoryAllocationSize;
    out.maxBufferSize = p13.maxBufferSize;

// Pointers from vkGetDeviceProcAddr belong to this one device and must not be used with another
// device or after this one is destroyed.
#define QUORIN_DEVICE_FN(name) out.name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name))
    QUORIN_DEVICE_FN(vkCreateAccelerationStructureKHR);
    QUORIN_DEVICE_FN(vkDestroyAccelerationStructureKHR);
    QUORIN_DEVICE_FN(vkGetAccelerationStructureBuildSizesKHR);
    QUORIN_DEVICE_FN(vkCmdBuildAccelerationStructuresKHR);
    QUORIN_DEVICE_FN(vkGetAccelerationStructureDeviceAddressKHR);
    QUORIN_DEVICE_FN(vkCreateRayTracingPipelinesKHR);
    QUORIN_DEVICE_FN(vkGetRayTracingShaderGroupHandlesKHR);
    QUORIN_DEVICE_FN(vkCmdTraceRaysKHR);
#undef QUORIN_DEVICE_FN
    // The lookup gives null for a command whose extension was not enabled above, so a null here
    // follows from the optional insert into wanted.
    out.vkGetMemoryWin32HandleKHR = vkGetDeviceProcAddr(device, "vkGetMemoryWin32HandleKHR");
    out.vkGetSemaphoreWin32HandleKHR = vkGetDeviceProcAddr(device, "vkGetSemaphoreWin32HandleKHR");

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets one command buffer be reset on its own instead of only together with the whole pool.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = family;
    VkCommandPool pool = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreateCommandPool(device, &pci, nullptr, &pool));
    out.pool = pool;

    VkQueryPoolCreateInfo qpi{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    qpi.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // Each pair takes a start and an end query, so 8 pairs make 16 queries.
    qpi.queryCount = 2 * VkContext::kTimestampPairs;
    VkQueryPool queryPool = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreateQueryPool(device, &qpi, nullptr, &queryPool));
    out.queryPool = queryPool;
    // Queries in a new pool are in an undefined state and must be reset before their first use.
    // This covers all 16.
    vkResetQueryPool(device, queryPool, 0, 2 * VkContext::kTimestampPairs);

    VkPipelineCacheCreateInfo pcci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreatePipelineCache(device, &pcci, nullptr, &pipelineCache));
    out.pipelineCache = pipelineCache;

    log("device created: %s  uuid=%s  luid=%s  pci=%s  display_attached=%s", g.name.c_str(), g.nvidiaSmiUuid().c_str(),
        g.luidText().c_str(), g.pciBusIdText().c_str(), g.displayAttached ? "yes" : "no");
}

// Waits for the GPU first, since the pools and the cache must not be destroyed while work still
// uses them. Destroying the command pool also frees the command buffers allocated from it.
// Buffers, images and other objects made on the device are not tracked here, so their owners must
// destroy them before this call.
void destroyDevice(VkContext& ctx) {
    if (!ctx.device) return;
    vkDeviceWaitIdle(ctx.device);  // a lost device cannot make this fail in a way that matters here
    if (ctx.pipelineCache) vkDestroyPipelineCache(ctx.device, ctx.pipelineCache, nullptr);
    if (ctx.queryPool) vkDestroyQueryPool(ctx.device, ctx.queryPool, nullptr);
    if (ctx.pool) vkDestroyCommandPool(ctx.device, ctx.pool, nullptr);
    vkDestroyDevice(ctx.device, nullptr);
    // With device null, a second call returns at the top, so an explicit destroyDevice followed by
    // the destructor destroys nothing twice. The GPU info, limits and function pointers keep their
    // old values.
    ctx.device = VK_NULL_HANDLE;
    ctx.pipelineCache = VK_NULL_HANDLE;
    ctx.queryPool = VK_NULL_HANDLE;
    ctx.pool = VK_NULL_HANDLE;
    ctx.queue = VK_NULL_HANDLE;
}

VkContext::~VkContext() { destroyDevice(*this); }

}  // namespace quorin
