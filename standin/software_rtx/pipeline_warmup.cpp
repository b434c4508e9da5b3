// lavapipe compiles a ray-tracing pipeline inside its first trace, an RTX driver inside
// vkCreateRayTracingPipelinesKHR, on the creating thread, with the queue free for other work.
// The layer moves the compile to the creating thread: it makes the same pipeline on a device of
// its own and traces it there once, so that Mesa's shader cache holds the compiled code when the
// application's device first traces with it (which then only loads it). Without a usable cache
// it traces the new pipeline once, empty, in the application's queue, which holds the queue for
// the length of the compile.

#include "standin/software_rtx/layer_state.h"
#include "standin/software_rtx/private_device.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <unordered_set>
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

// Everything the empty trace creates, released in reverse on every path.
struct TraceObjects {
    const DeviceCalls& c;
    VkDevice device;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    TraceObjects(const DeviceCalls& calls, VkDevice dev) : c(calls), device(dev) {}
    ~TraceObjects() {
        if (fence) c.DestroyFence(device, fence, nullptr);
        if (pool) c.DestroyCommandPool(device, pool, nullptr);  // frees its command buffer
        if (buffer) c.DestroyBuffer(device, buffer, nullptr);
        if (memory) c.FreeMemory(device, memory, nullptr);
    }
};

// Says a thing once per process.
void sayOnce(std::atomic<bool>& said, const std::string& text) {
    if (!said.exchange(true)) std::fprintf(stderr, "software RTX layer: %s\n", text.c_str());
}

// Pipelines already compiled on the layer's own device in this process (their code is in the
// cache), and the ones being compiled now: a second creation of the same pipeline waits for the
// first compile instead of compiling it again.
class CompiledPipelines {
public:
    // True when the caller is to compile it; false when it is compiled already.
    bool claim(uint64_t fingerprint) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !compiling_.count(fingerprint); });
        if (compiled_.count(fingerprint)) return false;
        compiling_.insert(fingerprint);
        return true;
    }
    void finish(uint64_t fingerprint, bool compiled) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            compiling_.erase(fingerprint);
            if (compiled) compiled_.insert(fingerprint);
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_set<uint64_t> compiling_;
    std::unordered_set<uint64_t> compiled_;
};

CompiledPipelines& compiledPipelines() {
    static CompiledPipelines pipelines;
    return pipelines;
}

std::atomic<bool> g_saidNoCache{false};
std::atomic<bool> g_saidNoDriver{false};
std::atomic<bool> g_saidNotReproducible{false};
std::atomic<bool> g_saidPrivateFailed{false};
std::atomic<bool> g_saidQueueFailed{false};

const char* kQueueFallback =
    "a new ray-tracing pipeline compiles in an empty trace in the device's queue, and "
    "work submitted meanwhile waits for it";

// The compile on the layer's own device. False when it could not be done there.
bool compileOnOwnDevice(DeviceData& d, VkPipeline pipeline, const VkRayTracingPipelineCreateInfoKHR& info,
                        uint32_t group) {
    std::string why;
    if (!mesaShaderCacheUsable(&why)) {
        sayOnce(g_saidNoCache, why + ": " + kQueueFallback);
        return false;
    }
    if (!d.driverGetInstanceProcAddr) {
        sayOnce(g_saidNoDriver,
                std::string("the driver below the layer could not be opened directly: ") + kQueueFallback);
        return false;
    }
    PipelineSources sources;
    if (!d.records.sourcesOf(info, sources, why)) {
        sayOnce(g_saidNotReproducible, "a ray-tracing pipeline cannot be made again on the layer's own device (" + why +
                                           "): " + kQueueFallback);
        return false;
    }
    std::vector<uint8_t> handles(size_t(info.groupCount) * d.rtProperties.shaderGroupHandleSize);
    if (d.GetRayTracingShaderGroupHandlesKHR(d.device, pipeline, 0, info.groupCount, handles.size(), handles.data()) !=
        VK_SUCCESS) {
        sayOnce(g_saidPrivateFailed,
                std::string("a new ray-tracing pipeline's group handles cannot be read: ") + kQueueFallback);
        return false;
    }
    const uint64_t fingerprint = pipelineFingerprint(d.recipe, info, sources, handles);
    if (!compiledPipelines().claim(fingerprint)) return true;
    bool compiled = false;
    {
        PrivateDevice own;
        compiled =
            own.open(d.driverGetInstanceProcAddr, d.recipe, why) && own.compile(info, group, sources, handles, why);
    }  // closing the driver's instance finishes its writes to the cache
    compiledPipelines().finish(fingerprint, compiled);
    if (!compiled)
        sayOnce(g_saidPrivateFailed,
                "compiling a ray-tracing pipeline on the layer's own device failed (" + why + "): " + kQueueFallback);
    return compiled;
}

}  // namespace

bool traceEmpty(const DeviceCalls& c, const TraceTarget& t, VkPipeline pipeline, uint32_t group) {
    const VkPhysicalDeviceRayTracingPipelinePropertiesKHR& rt = *t.rt;
    const uint32_t handleSize = rt.shaderGroupHandleSize;
    const uint64_t stride = alignUp(handleSize, rt.shaderGroupHandleAlignment);
    std::vector<uint8_t> handle(handleSize);
    if (c.GetRayTracingShaderGroupHandlesKHR(t.device, pipeline, group, 1, handleSize, handle.data()) != VK_SUCCESS)
        return false;

    TraceObjects o(c, t.device);
    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = stride + rt.shaderGroupBaseAlignment;
    bci.usage = VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (c.CreateBuffer(t.device, &bci, nullptr, &o.buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements req{};
    c.GetBufferMemoryRequirements(t.device, o.buffer, &req);
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &flags};
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = hostVisibleType(*t.memory, req.memoryTypeBits);
    if (mai.memoryTypeIndex == UINT32_MAX) return false;
    if (c.AllocateMemory(t.device, &mai, nullptr, &o.memory) != VK_SUCCESS) return false;
    if (c.BindBufferMemory(t.device, o.buffer, o.memory, 0) != VK_SUCCESS) return false;
    void* mapped = nullptr;
    if (c.MapMemory(t.device, o.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return false;
    VkBufferDeviceAddressInfo bai{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO, nullptr, o.buffer};
    const VkDeviceAddress base = c.GetBufferDeviceAddress(t.device, &bai);
    const VkDeviceAddress rayGen = alignUp(base, rt.shaderGroupBaseAlignment);
    std::memcpy(static_cast<uint8_t*>(mapped) + (rayGen - base), handle.data(), handleSize);

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pci.queueFamilyIndex = t.queueFamily;
    if (c.CreateCommandPool(t.device, &pci, nullptr, &o.pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = o.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (c.AllocateCommandBuffers(t.device, &ai, &cmd) != VK_SUCCESS) return false;
    // Objects made below the loader carry no dispatch pointer until the loader sets one.
    if (t.belowLoader) {
        if (t.setLoaderData) t.setLoaderData(t.device, cmd);
        else *reinterpret_cast<void**>(cmd) = dispatchKey(t.device);
    }

    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (c.BeginCommandBuffer(cmd, &bi) != VK_SUCCESS) return false;
    c.CmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pipeline);
    VkStridedDeviceAddressRegionKHR rayGenRegion{rayGen, stride, stride};
    VkStridedDeviceAddressRegionKHR empty{};
    c.CmdTraceRaysKHR(cmd, &rayGenRegion, &empty, &empty, &empty, 0, 0, 1);
    if (c.EndCommandBuffer(cmd) != VK_SUCCESS) return false;

    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (c.CreateFence(t.device, &fci, nullptr, &o.fence) != VK_SUCCESS) return false;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    {
        std::unique_lock<std::mutex> lock;
        if (t.queueLock) lock = std::unique_lock<std::mutex>(*t.queueLock);
        if (c.QueueSubmit(t.queue, 1, &si, o.fence) != VK_SUCCESS) return false;
    }
    // A compile has no time limit in the real driver either.
    return c.WaitForFences(t.device, 1, &o.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
}

void warmUpPipeline(DeviceData& d, VkPipeline pipeline, const VkRayTracingPipelineCreateInfoKHR& info) {
    if (info.flags & VK_PIPELINE_CREATE_LIBRARY_BIT_KHR) return;  // libraries cannot be traced
    if (info.pLibraryInfo && info.pLibraryInfo->libraryCount > 0) return;
    // The empty trace binds no descriptors or push constants, which the validation layer would
    // report; under validation the pipeline compiles in its first trace, as lavapipe does anyway.
    if (d.validationBelow) return;
    if (!d.bufferDeviceAddress || d.queueFamily == UINT32_MAX || !d.CmdTraceRaysKHR) return;
    const uint32_t group = rayGenGroup(info);
    if (group == UINT32_MAX) return;
    if (compileOnOwnDevice(d, pipeline, info, group)) return;

    TraceTarget target;
    target.device = d.device;
    target.queueLock = &d.queueMutex;
    target.queueFamily = d.queueFamily;
    target.belowLoader = true;
    target.setLoaderData = d.setLoaderData;
    target.rt = &d.rtProperties;
    target.memory = &d.memoryProperties;
    {
        std::lock_guard<std::mutex> lock(d.queueMutex);
        d.GetDeviceQueue(d.device, d.queueFamily, 0, &target.queue);
        if (target.queue && d.setLoaderData) d.setLoaderData(d.device, target.queue);
    }
    if (!target.queue || !traceEmpty(d, target, pipeline, group))
        sayOnce(g_saidQueueFailed,
                "the empty trace that compiles a new ray-tracing pipeline failed; it compiles in "
                "its first trace instead");
}

}  // namespace quorin::software_rtx
