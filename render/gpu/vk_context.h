#pragma once

// The engine's thin layer over Vulkan: the instance, the device on one chosen GPU, buffers and
// images, one-shot command buffers submitted and waited for synchronously, GPU timestamps and
// the memory-budget check. Every failed call throws with the call written out; a lost device
// always throws DeviceError; no GPU wait lasts longer than 10 s.

#include "render/gpu/gpu_info.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

// One Vulkan buffer with its own memory. A plain record: its creator destroys it with
// VkContext::destroyBuffer.
struct GpuBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t size = 0;       // the size asked for
    uint64_t allocSize = 0;  // the size of the memory allocation
    void* mapped = nullptr;  // the whole allocation, when the memory is host-visible
    uint64_t address = 0;    // device address, when created with SHADER_DEVICE_ADDRESS usage
    bool exportable = false;
};

// One 2D Vulkan image with its own memory and one view; destroyed with destroyImage.
struct GpuImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The Vulkan context on one GPU: owned by whoever created it, used from one thread.
struct VkContext {
    static constexpr uint32_t kTimestampPairs = 8;

    VkInstance instance = VK_NULL_HANDLE;  // not owned
    GpuInfo gpu;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkQueryPool queryPool = VK_NULL_HANDLE;  // 8 timestamp pairs: pair k is queries 2k and 2k+1
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    double timestampPeriod = 1.0;  // nanoseconds per tick
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties{};
    VkPhysicalDeviceProperties properties{};

    PFN_vkCreateAccelerationStructureKHR vkCreateAccelerationStructureKHR = nullptr;
    PFN_vkDestroyAccelerationStructureKHR vkDestroyAccelerationStructureKHR = nullptr;
    PFN_vkGetAccelerationStructureBuildSizesKHR vkGetAccelerationStructureBuildSizesKHR = nullptr;
    PFN_vkCmdBuildAccelerationStructuresKHR vkCmdBuildAccelerationStructuresKHR = nullptr;
    PFN_vkGetAccelerationStructureDeviceAddressKHR vkGetAccelerationStructureDeviceAddressKHR = nullptr;
    PFN_vkCreateRayTracingPipelinesKHR vkCreateRayTracingPipelinesKHR = nullptr;
    PFN_vkGetRayTracingShaderGroupHandlesKHR vkGetRayTracingShaderGroupHandlesKHR = nullptr;
    PFN_vkCmdTraceRaysKHR vkCmdTraceRaysKHR = nullptr;
    // Win32 export entry points: only a Windows driver has them; null here means "not supported".
    PFN_vkVoidFunction vkGetMemoryWin32HandleKHR = nullptr;
    PFN_vkVoidFunction vkGetSemaphoreWin32HandleKHR = nullptr;

    // Limits checked before objects are created (Vulkan 1.1 and 1.3 properties).
    uint64_t maxMemoryAllocationSize = 0;
    uint64_t maxBufferSize = 0;

    VkContext() = default;
    ~VkContext();
    VkContext(const VkContext&) = delete;
    VkContext& operator=(const VkContext&) = delete;

    GpuBuffer createBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags memoryProps,
                           bool exportable = false);
    void destroyBuffer(GpuBuffer& b);
    // Caller transitions the layout (starts UNDEFINED).
    GpuImage createImage(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage);
    uint32_t findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const;

    VkCommandBuffer beginOneShot();
    // Ends, submits and waits (at most 10 s); returns the wall time in milliseconds.
    double submitAndWait(VkCommandBuffer cmd);

    void beginTimestamp(VkCommandBuffer cmd, uint32_t pair);
    void endTimestamp(VkCommandBuffer cmd, uint32_t pair);

    // Throws when the largest device-local heap lacks bytes + 256 MiB of budget.
    void checkMemoryBudget(uint64_t bytes, const char* label);
    // Throws when a storage-buffer descriptor of that many bytes exceeds the device's range.
    void checkStorageBufferRange(uint64_t bytes, const char* label) const;
};

VkInstance createInstance(const std::vector<std::string>& extensions, bool validation);
void destroyInstance(VkInstance instance);
// Validation messages counted since the process started.
int validationMessageCount();

void createDevice(VkContext& out, VkInstance instance, const GpuInfo& gpu, const std::vector<std::string>& extra);
void destroyDevice(VkContext& ctx);

void destroyImage(VkContext& ctx, GpuImage& img);
void memoryBarrier(VkContext& ctx, VkCommandBuffer cmd, VkPipelineStageFlags srcStage, VkAccessFlags srcAccess,
                   VkPipelineStageFlags dstStage, VkAccessFlags dstAccess);
void freeCommandBuffer(VkContext& ctx, VkCommandBuffer cmd);
// GPU milliseconds between the two timestamps of a pair recorded in a finished command buffer.
double readTimestampMs(VkContext& ctx, uint32_t pair);
// The OS handle of an exportable buffer's memory; the caller owns it.
void* exportBufferHandle(VkContext& ctx, const GpuBuffer& b);

}  // namespace quorin
