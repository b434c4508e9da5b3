#pragma once

// The bridge to OpenImageDenoise: a device on the same GPU as Vulkan (found by UUID, or LUID),
// Vulkan memory and a timeline semaphore imported without a copy, and the "RT" filter over
// the shared buffer. Built only with QUORIN_WITH_OIDN.

#include <cstdint>
#include <string>

namespace quorin {

struct OidnBridge {
    void* device = nullptr;     // OIDNDevice
    void* buffer = nullptr;     // OIDNBuffer over the exported Vulkan memory
    void* filter = nullptr;     // OIDNFilter
    void* semaphore = nullptr;  // shared timeline semaphore; null in fence mode
    std::string deviceName;

    OidnBridge() = default;
    ~OidnBridge();
    OidnBridge(const OidnBridge&) = delete;
    OidnBridge& operator=(const OidnBridge&) = delete;
};

void createOidnDevice(OidnBridge& bridge, const uint8_t uuid[16], const uint8_t luid[8], bool luidValid);
void importSharedBuffer(OidnBridge& bridge, void* handle, uint64_t size, bool dedicated);
void importTimelineSemaphore(OidnBridge& bridge, void* handle);
void newDenoiseFilter(OidnBridge& bridge, uint32_t width, uint32_t height, uint64_t colourOffset, uint64_t albedoOffset,
                      uint64_t normalOffset, uint64_t outputOffset, uint32_t pixelStride);
void executeFilter(OidnBridge& bridge);
void executeFilterAsync(OidnBridge& bridge, uint64_t waitValue, uint64_t signalValue);
void releaseOidn(OidnBridge& bridge);
const char* oidnDeviceTypeName(int type);

}  // namespace quorin
