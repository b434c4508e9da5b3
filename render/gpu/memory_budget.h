#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

namespace quorin {

struct VkContext;

// GPU memory kept free for the driver and the desktop on top of every need.
inline constexpr uint64_t kMemoryBudgetReserve = 268435456;  // 256 MiB

// The most memory still available in one device-local heap: budget - usage where the driver
// reports a budget (0 once usage exceeds it), else the whole heap.
uint64_t availableDeviceLocalBytes(const VkPhysicalDeviceMemoryProperties& memory,
                                   const VkPhysicalDeviceMemoryBudgetPropertiesEXT& budget);

// The process's current use of device-local memory in bytes (VK_EXT_memory_budget usage summed
// over the device-local heaps).
uint64_t deviceLocalUsageBytes(const VkContext& context);

// Throws when `bytes` plus the reserve do not fit into `available`; equality passes.
void requireMemoryBudget(uint64_t available, uint64_t bytes, const char* label, const std::string& gpuName);

}  // namespace quorin
