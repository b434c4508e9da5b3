#pragma once

#include <vulkan/vulkan.h>

namespace quorin {

// Constant name of a Vulkan result ("VK_ERROR_(other)" for values without one here).
const char* vkResultName(VkResult result);

// Raises the failure of a Vulkan call: DeviceError for a lost device, Error otherwise, with the
// text callText + " failed: " + the result's name.
[[noreturn]] void throwVkFailure(const char* callText, VkResult result);

}  // namespace quorin

// Tests the result of a Vulkan call; the message carries the call as written.
#define QUORIN_VK_CHECK(call)                                                                \
    do {                                                                                     \
        VkResult quorinVkResult_ = (call);                                                   \
        if (quorinVkResult_ != VK_SUCCESS) ::quorin::throwVkFailure(#call, quorinVkResult_); \
    } while (0)
