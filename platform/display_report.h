#pragma once

#include <cstdint>
#include <string>

namespace quorin {

// The displays driven by one GPU adapter, found by its LUID.
struct DisplayReport {
    bool found = false;  // an adapter with the LUID exists
    std::string adapterName;
    int32_t outputs = 0;
    int32_t onDesktop = 0;
    int32_t virtualOutputs = 0;
    int32_t physicalOnDesktop = 0;
    std::string text;
};

// Linux has no adapter enumeration keyed by LUID (Vulkan drivers here report the LUID invalid),
// so the report is always "not found" and the display rule falls back to NVML or to "no display".
DisplayReport detectDisplays(const uint8_t luid[8]);

}  // namespace quorin
