#pragma once

// A device of the layer's own on the same physical device as the application's, opened straight
// through the driver (not through the loader, so no layer sees it). It has its own queue: a
// pipeline compiled in a trace there holds none of the application's work, and leaves the
// compiled code in Mesa's shader cache for the application's device to find.

#include "standin/software_rtx/layer_state.h"

#include <string>
#include <vector>

namespace quorin::software_rtx {

class PrivateDevice {
public:
    PrivateDevice() = default;
    PrivateDevice(const PrivateDevice&) = delete;
    PrivateDevice& operator=(const PrivateDevice&) = delete;
    // Destroys the device and then the driver instance, which finishes Mesa's writes to its cache.
    ~PrivateDevice();

    // Opens an instance of the driver and a device like the recipe's on the physical device with
    // the recipe's UUID. False with the reason on failure.
    bool open(PFN_vkGetInstanceProcAddr driver, const DeviceRecipe& recipe, std::string& error);

    // Makes the pipeline of `info` from `sources` here, with the same shader-group handles as the
    // application's (`handles`, all groups), and traces its ray-generation group once, so that
    // the driver compiles it. False with the reason on failure.
    bool compile(const VkRayTracingPipelineCreateInfoKHR& info, uint32_t rayGenGroup, const PipelineSources& sources,
                 const std::vector<uint8_t>& handles, std::string& error);

private:
    // Takes the device functions the layer calls on device_; false when the driver lacks one.
    bool loadDeviceCalls(PFN_vkGetDeviceProcAddr getDeviceProcAddr, std::string& error);
    // Sets the number the next group created on device_ gets: the number a fresh device starts
    // from, learnt once per process on a probe device created as `info` says.
    bool startNumbering(PFN_vkCreateDevice createDevice, VkPhysicalDevice physical, const VkDeviceCreateInfo& info,
                        std::string& error);
    // Numbers `count` shader groups on this device without compiling them; `lastNumber` is the
    // last one's number.
    bool numberGroups(VkDevice device, uint32_t count, uint32_t* lastNumber, std::string& error);
    // Numbers groups until the next group created here gets number `next`.
    bool continueNumberingAt(uint32_t next, std::string& error);

    PFN_vkGetInstanceProcAddr gipa_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t family_ = UINT32_MAX;
    uint32_t nextNumber_ = 0;  // the number the next shader group created on device_ gets
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rt_{};
    VkPhysicalDeviceMemoryProperties memory_{};

    DeviceCalls calls_;
    PFN_vkDestroyInstance DestroyInstance = nullptr;
    PFN_vkDestroyDevice DestroyDevice = nullptr;
    PFN_vkDeviceWaitIdle DeviceWaitIdle = nullptr;
    PFN_vkCreateShaderModule CreateShaderModule = nullptr;
    PFN_vkDestroyShaderModule DestroyShaderModule = nullptr;
    PFN_vkCreateDescriptorSetLayout CreateDescriptorSetLayout = nullptr;
    PFN_vkDestroyDescriptorSetLayout DestroyDescriptorSetLayout = nullptr;
    PFN_vkCreatePipelineLayout CreatePipelineLayout = nullptr;
    PFN_vkDestroyPipelineLayout DestroyPipelineLayout = nullptr;
    PFN_vkCreateRayTracingPipelinesKHR CreateRayTracingPipelinesKHR = nullptr;
    PFN_vkDestroyPipeline DestroyPipeline = nullptr;
};

// Where an empty trace runs: a device, one of its queues (with the lock its owner takes around
// queue operations, if any) and what the trace needs to know of the device.
struct TraceTarget {
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::mutex* queueLock = nullptr;
    uint32_t queueFamily = UINT32_MAX;
    bool belowLoader = false;  // the application's device: objects made here need the loader's dispatch
    PFN_vkSetDeviceLoaderData setLoaderData = nullptr;
    const VkPhysicalDeviceRayTracingPipelinePropertiesKHR* rt = nullptr;
    const VkPhysicalDeviceMemoryProperties* memory = nullptr;
};

// Traces group `group` of `pipeline` over 0 x 0 x 1 rays and waits for it: lavapipe compiles a
// pipeline in its first trace.
bool traceEmpty(const DeviceCalls& calls, const TraceTarget& target, VkPipeline pipeline, uint32_t group);

}  // namespace quorin::software_rtx
