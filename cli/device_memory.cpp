/*
 * Adds up the process's memory use on the device-local heaps, read from Vulkan in a single query.
 */
#include "cli/device_memory.h"

#include "render/gpu/vk_context.h"

namespace quorin {

uint64_t deviceLocalUsageBytes(const VkContext& context) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    VkPhysicalDeviceMemoryProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    // Chaining budget makes the one call fill both structures; heapUsage and memoryHeaps share the
    // same heap index.
    props.pNext = &budget;
    vkGetPhysicalDeviceMemoryProperties2(context.gpu.phys, &props);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < props.memoryProperties.memoryHeapCount; ++i)
        if (props.memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) bytes += budget.heapUsage[i];
    return bytes;
}

}  // namespace quorin
