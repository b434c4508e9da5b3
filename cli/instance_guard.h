#pragma once

#include <vulkan/vulkan.h>

#include "render/gpu/vk_context.h"

namespace quorin {

// Destroys a command's Vulkan instance on every path out; declared before the context so the
// device goes first.
struct InstanceGuard {
    VkInstance instance = VK_NULL_HANDLE;
    ~InstanceGuard() {
        if (instance) destroyInstance(instance);
    }
};

}  // namespace quorin
