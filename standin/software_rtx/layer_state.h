#pragma once

// Shared state of the software RTX layer: per-instance and per-device dispatch data, found by the
// loader's dispatch key (the first word of every dispatchable handle).

#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "standin/software_rtx/pipeline_records.h"
#include "standin/software_rtx/pipeline_reuse.h"

namespace quorin::software_rtx {

inline void* dispatchKey(const void* handle) { return *static_cast<void* const*>(handle); }

struct InstanceData {
    VkInstance instance = VK_NULL_HANDLE;
    PFN_vkGetInstanceProcAddr nextGetInstanceProcAddr = nullptr;
    PFN_vkDestroyInstance DestroyInstance = nullptr;
    PFN_vkGetPhysicalDeviceProperties GetPhysicalDeviceProperties = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 GetPhysicalDeviceProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 GetPhysicalDeviceProperties2KHR = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties GetPhysicalDeviceMemoryProperties = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties GetPhysicalDeviceQueueFamilyProperties = nullptr;
    bool validationBelow = false;  // the validation layer sits between this layer and the driver
};

// The device functions an empty trace needs, on the application's device or on the layer's own.
struct DeviceCalls {
    PFN_vkQueueSubmit QueueSubmit = nullptr;
    PFN_vkWaitForFences WaitForFences = nullptr;
    PFN_vkGetDeviceQueue GetDeviceQueue = nullptr;
    PFN_vkGetRayTracingShaderGroupHandlesKHR GetRayTracingShaderGroupHandlesKHR = nullptr;
    PFN_vkCreateBuffer CreateBuffer = nullptr;
    PFN_vkDestroyBuffer DestroyBuffer = nullptr;
    PFN_vkGetBufferMemoryRequirements GetBufferMemoryRequirements = nullptr;
    PFN_vkAllocateMemory AllocateMemory = nullptr;
    PFN_vkFreeMemory FreeMemory = nullptr;
    PFN_vkBindBufferMemory BindBufferMemory = nullptr;
    PFN_vkMapMemory MapMemory = nullptr;
    PFN_vkGetBufferDeviceAddress GetBufferDeviceAddress = nullptr;
    PFN_vkCreateCommandPool CreateCommandPool = nullptr;
    PFN_vkDestroyCommandPool DestroyCommandPool = nullptr;
    PFN_vkAllocateCommandBuffers AllocateCommandBuffers = nullptr;
    PFN_vkBeginCommandBuffer BeginCommandBuffer = nullptr;
    PFN_vkEndCommandBuffer EndCommandBuffer = nullptr;
    PFN_vkCmdBindPipeline CmdBindPipeline = nullptr;
    PFN_vkCmdTraceRaysKHR CmdTraceRaysKHR = nullptr;
    PFN_vkCreateFence CreateFence = nullptr;
    PFN_vkDestroyFence DestroyFence = nullptr;
};

struct DeviceData : DeviceCalls {
    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    bool standIn = false;  // only the lavapipe device is changed; others pass straight through
    PFN_vkGetDeviceProcAddr nextGetDeviceProcAddr = nullptr;
    PFN_vkSetDeviceLoaderData setLoaderData = nullptr;

    PFN_vkDestroyDevice DestroyDevice = nullptr;
    PFN_vkWaitSemaphores WaitSemaphores = nullptr;
    PFN_vkWaitSemaphores WaitSemaphoresKHR = nullptr;
    PFN_vkQueueSubmit2 QueueSubmit2 = nullptr;
    PFN_vkQueueSubmit2 QueueSubmit2KHR = nullptr;
    PFN_vkQueueWaitIdle QueueWaitIdle = nullptr;
    PFN_vkQueueBindSparse QueueBindSparse = nullptr;
    PFN_vkDeviceWaitIdle DeviceWaitIdle = nullptr;
    PFN_vkCreateRayTracingPipelinesKHR CreateRayTracingPipelinesKHR = nullptr;
    PFN_vkDestroyPipeline DestroyPipeline = nullptr;

    // What re-creating a pipeline on the layer's own device needs: the objects it is made of.
    PFN_vkCreateShaderModule CreateShaderModule = nullptr;
    PFN_vkDestroyShaderModule DestroyShaderModule = nullptr;
    PFN_vkCreateDescriptorSetLayout CreateDescriptorSetLayout = nullptr;
    PFN_vkDestroyDescriptorSetLayout DestroyDescriptorSetLayout = nullptr;
    PFN_vkCreatePipelineLayout CreatePipelineLayout = nullptr;
    PFN_vkDestroyPipelineLayout DestroyPipelineLayout = nullptr;
    PipelineRecords records;
    DeviceRecipe recipe;
    PFN_vkGetInstanceProcAddr driverGetInstanceProcAddr = nullptr;  // the driver's own entry, when found

    // An identical ray-tracing pipeline created again is the one already compiled (not under the
    // validation layer, nor with the private-data feature, which needs unique handles).
    bool reusePipelines = false;
    ReusablePipelines reusable;

    bool validationBelow = false;
    bool bufferDeviceAddress = false;   // the application enabled it; the warm-up needs it
    uint32_t queueFamily = UINT32_MAX;  // a compute-capable family the application created a queue in
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtProperties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};

    // lavapipe has one queue and the engine creates pipelines on a background thread: every queue
    // operation of the application and of this layer goes through this lock.
    std::mutex queueMutex;
};

InstanceData* findInstance(const void* dispatchable);
DeviceData* findDevice(const void* dispatchable);

// The time scale k: GPU durations read k times shorter, wait time-outs last k times longer.
double timeScale();
uint64_t scaleTimeout(uint64_t timeoutNs);

// True for Mesa's CPU driver, judged on the driver's own (unchanged) properties.
bool isLavapipe(const VkPhysicalDeviceProperties& real);
// Presents the lavapipe device as the RTX stand-in.
void presentAsStandIn(VkPhysicalDeviceProperties& props);

// An allocation of `bytes` from memory type `typeIndex` is larger than the heap behind that type
// (an unknown type is left to the driver).
bool exceedsHeap(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeIndex, VkDeviceSize bytes);

// Compiles a freshly created ray-tracing pipeline on the creating thread, as the real driver
// compiles it inside vkCreateRayTracingPipelinesKHR: on the layer's own device, so that Mesa's
// shader cache holds the code before the application's device first traces with it, or (without
// a usable cache) with an empty trace in the application's queue.
void warmUpPipeline(DeviceData& d, VkPipeline pipeline, const VkRayTracingPipelineCreateInfoKHR& info);

// Whether Mesa keeps compiled shaders on disk, read once per process; `why` says what stops it.
bool mesaShaderCacheUsable(std::string* why = nullptr);

// The driver library's own vkGetInstanceProcAddr, found through one of its device functions
// (null when that function is not the driver's, e.g. another layer sits below this one).
PFN_vkGetInstanceProcAddr driverEntryOf(PFN_vkVoidFunction driverFunction);

}  // namespace quorin::software_rtx
