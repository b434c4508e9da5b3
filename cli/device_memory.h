#pragma once

#include <cstdint>

namespace quorin {

struct VkContext;

// The process's current use of device-local memory in bytes (VK_EXT_memory_budget usage
// summed over the device-local heaps).
uint64_t deviceLocalUsageBytes(const VkContext& context);

}  // namespace quorin
