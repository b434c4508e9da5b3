// lavapipe compiles a ray-tracing pipeline inside its first trace, an RTX driver inside
// vkCreateRayTracingPipelinesKHR. An empty (0 x 0 x 1) trace right after creation moves the
// compile to where the engine expects it, so its first timed pass measures tracing only.

#include "platform/software_rtx/layer_state.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace quorin::software_rtx {

namespace {

uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

// Index of the first general group whose shader is a ray-generation shader, or UINT32_MAX.
uint32_t rayGenGroup(const VkRayTracingPipelineCreateInfoKHR& info) {
    for (uint32_t g = 0; g < info.groupCount; ++g) {
        const VkRayTracingShaderGroupCreateInfoKHR& group = info.pGroups[g];
        if (group.type != VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR) continue;
        if (group.generalShader < info.stageCount &&
            info.pStages[group.generalShader].stage == VK_SHADER_STAGE_RAYGEN_BIT_KHR)
            return g;
    }
    return UINT32_MAX;
}

uint32_t hostVisibleType(const VkPhysicalDeviceMemoryProperties& mp, uint32_t bits) {
    const VkMemoryPropertyFlags want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (uint32_t i = 0; i < mp.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & want) == want) return i;
    return UINT32_MAX;
}

// Everything the warm-up creates, released in reverse on every path.
struct WarmUpObjects {
    DeviceData& d;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    explicit WarmUpObjects(DeviceData& data) : d(data) {}
    ~WarmUpObjects() {
        if (fence) d.DestroyFence(d.device, fence, nullptr);
        if (pool) d.DestroyCommandPool(d.device, pool, nullptr);  // frees its command buffer
        if (buffer) d.DestroyBuffer(d.device, buffer, nullptr);
        if (memory) d.FreeMemory(d.device, memory, nullptr);
    }
};

bool warmUp(DeviceData& d, VkPipeline pipeline, uint32_t group) {
    const VkPhysicalDeviceRayTracingPipelinePropertiesKHR& rt = d.rtProperties;
    const uint32_t handleSize = rt.shaderGroupHandleSize;
    const uint64_t stride = alignUp(handleSize, rt.shaderGroupHandleAlignment);
    std::vector<uint8_t> handle(handleSize);
    if (d.GetRayTracingShaderGroupHandlesKHR(d.device, pipeline, group, 1, handleSize, handle.data()) != VK_SUCCESS)
        return false;

    WarmUpObjects o(d);
    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = stride + rt.shaderGroupBaseAlignment;
    bci.usage = VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (d.CreateBuffer(d.device, &bci, nullptr, &o.buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements req{};
    d.GetBufferMemoryRequirements(d.device, o.buffer, &req);
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &flags};
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = hostVisibleType(d.memoryProperties, req.memoryTypeBits);
    if (mai.memoryTypeIndex == UINT32_MAX) return false;
    if (d.AllocateMemory(d.device, &mai, nullptr, &o.memory) != VK_SUCCESS) return false;
    if (d.BindBufferMemory(d.device, o.buffer, o.memory, 0) != VK_SUCCESS) return false;
    void* mapped = nullptr;
    if (d.MapMemory(d.device, o.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return false;
    VkBufferDeviceAddressInfo bai{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO, nullptr, o.buffer};
    const VkDeviceAddress base = d.GetBufferDeviceAddress(d.device, &bai);
    const VkDeviceAddress rayGen = alignUp(base, rt.shaderGroupBaseAlignment);
    std::memcpy(static_cast<uint8_t*>(mapped) + (rayGen - base), handle.data(), handleSize);

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pci.queueFamilyIndex = d.queueFamily;
    if (d.CreateCommandPool(d.device, &pci, nullptr, &o.pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = o.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (d.AllocateCommandBuffers(d.device, &ai, &cmd) != VK_SUCCESS) return false;
    // Objects made below the loader carry no dispatch pointer until the loader sets one.
    if (d.setLoaderData) d.setLoaderData(d.device, cmd);
    else *reinterpret_cast<void**>(cmd) = dispatchKey(d.device);

    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (d.BeginCommandBuffer(cmd, &bi) != VK_SUCCESS) return false;
    d.CmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pipeline);
    VkStridedDeviceAddressRegionKHR rayGenRegion{rayGen, stride, stride};
    VkStridedDeviceAddressRegionKHR empty{};
    d.CmdTraceRaysKHR(cmd, &rayGenRegion, &empty, &empty, &empty, 0, 0, 1);
    if (d.EndCommandBuffer(cmd) != VK_SUCCESS) return false;

    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (d.CreateFence(d.device, &fci, nullptr, &o.fence) != VK_SUCCESS) return false;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    {
        std::lock_guard<std::mutex> lock(d.queueMutex);
        VkQueue queue = VK_NULL_HANDLE;
        d.GetDeviceQueue(d.device, d.queueFamily, 0, &queue);
        if (!queue) return false;
        if (d.setLoaderData) d.setLoaderData(d.device, queue);
        if (d.QueueSubmit(queue, 1, &si, o.fence) != VK_SUCCESS) return false;
    }
    // A compile has no time limit in the real driver either.
    return d.WaitForFences(d.device, 1, &o.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
}

}  // namespace

void warmUpPipeline(DeviceData& d, VkPipeline pipeline, const VkRayTracingPipelineCreateInfoKHR& info) {
    if (info.flags & VK_PIPELINE_CREATE_LIBRARY_BIT_KHR) return;  // libraries cannot be traced
    // The empty trace binds no descriptors or push constants, which the validation layer would
    // report; under validation the pipeline compiles in its first trace, as lavapipe does anyway.
    if (d.validationBelow) return;
    if (!d.bufferDeviceAddress || d.queueFamily == UINT32_MAX || !d.CmdTraceRaysKHR) return;
    uint32_t group = rayGenGroup(info);
    if (group == UINT32_MAX) return;
    if (!warmUp(d, pipeline, group))
        std::fprintf(stderr, "software RTX layer: the empty trace that compiles a new ray-tracing pipeline "
                             "failed; it compiles in its first trace instead\n");
}

}  // namespace quorin::software_rtx
