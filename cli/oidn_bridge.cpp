/*
 * Lets OpenImageDenoise work directly on memory and a semaphore that Vulkan created.
 * createOidnDevice comes first, then the buffer import, then the filter, which reads and writes
 * that buffer; executeFilterAsync also needs the imported semaphore. Each stage stores its handle
 * in the bridge, so when a later stage throws, releaseOidn still frees what was stored.
 */
#include "cli/oidn_bridge.h"

#include <OpenImageDenoise/oidn.h>

#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/log.h"

namespace quorin {
namespace {

// The bridge keeps its handles as void*, so code that includes its header needs no OIDN header;
// the type is restored here.
OIDNDevice dev(const OidnBridge& b) { return static_cast<OIDNDevice>(b.device); }

// Every OIDN call that can fail is followed at once by this check.
void checkOidn(const OidnBridge& bridge, const char* what) {
    const char* message = nullptr;
    // Reading the error also clears it, and OIDN keeps only the first one, so a check placed late
    // would blame the wrong call.
    const OIDNError code = oidnGetDeviceError(dev(bridge), &message);
    if (code != OIDN_ERROR_NONE) {
        throwError(format("OIDN %s failed: error %d (%s)", what, static_cast<int>(code), message ? message : ""));
    }
}

std::string hexOf(const void* data, size_t size) { return toHex(static_cast<const uint8_t*>(data), size); }

}  // namespace

// The numbers follow OIDN's device type enum; 0 and values not listed give "default".
const char* oidnDeviceTypeName(int type) {
    switch (type) {
    case 1: return "CPU";
    case 2: return "SYCL";
    case 3: return "CUDA";
    case 4: return "HIP";
    case 5: return "Metal";
    default: return "default";
    }
}

OidnBridge::~OidnBridge() { releaseOidn(*this); }

// Walks the whole device list, so the log shows each candidate even after a match, and then
// creates the device from the UUID. A listed UUID match is required in any case; the LUID serves
// only as a second way to create the device.
void createOidnDevice(OidnBridge& bridge, const uint8_t uuid[16], const uint8_t luid[8], bool luidValid) {
    const int count = oidnGetNumPhysicalDevices();
    log("OIDN %d.%d.%d: %d physical device(s)", OIDN_VERSION_MAJOR, OIDN_VERSION_MINOR, OIDN_VERSION_PATCH, count);
    int match = -1;
    std::string matchName;
    for (int i = 0; i < count; ++i) {
        const int type = oidnGetPhysicalDeviceInt(i, "type");
        const char* name = oidnGetPhysicalDeviceString(i, "name");
        std::string ids;
        bool same = false;
        if (oidnGetPhysicalDeviceBool(i, "uuidSupported")) {
            size_t size = 0;
            const void* data = oidnGetPhysicalDeviceData(i, "uuid", &size);
            // The size is checked before the compare, so memcmp does not read past a shorter
            // identifier.
            if (data && size == 16) {
                ids += " uuid=" + hexOf(data, 16);
                same = std::memcmp(data, uuid, 16) == 0;
            }
        }
        if (oidnGetPhysicalDeviceBool(i, "luidSupported")) {
            size_t size = 0;
            const void* data = oidnGetPhysicalDeviceData(i, "luid", &size);
            // The LUID is only logged here and plays no part in the match.
            if (data && size == 8) ids += " luid=" + hexOf(data, 8);
        }
        log("  OIDN physical device %d: %s [%s]%s%s", i, name ? name : "?", oidnDeviceTypeName(type), ids.c_str(),
            same ? "  <- same UUID as the Vulkan device" : "");
        // The first match wins, and its name is the one reported for the created device.
        if (same && match < 0) {
            match = i;
            matchName = name ? name : "?";
        }
    }
    if (match < 0) {
        throwError("OIDN: no physical device with the Vulkan device UUID " + hexOf(uuid, 16) +
                   " (hard error, no fallback)");
    }

    OIDNDevice device = oidnNewDeviceByUUID(uuid);
    if (!device && luidValid) device = oidnNewDeviceByLUID(luid);
    if (!device) {
        const char* message = nullptr;
        // With no device to ask, the reason for a failed creation is read through a null device.
        oidnGetDeviceError(nullptr, &message);
        throwError(std::string("oidnNewDeviceByUUID failed: ") + (message ? message : "?"));
    }
    // Stored before the commit, so a throw from here on still leaves the device to releaseOidn.
    bridge.device = device;
    oidnCommitDevice(device);
    checkOidn(bridge, "commit device");

    const int type = oidnGetDeviceInt(device, "type");
    // 3 is CUDA, as in oidnDeviceTypeName. A device of another type is refused even though its
    // UUID matched.
    if (type != 3) throwError(std::string("OIDN device is not CUDA but ") + oidnDeviceTypeName(type));
    bridge.deviceName = matchName;
    const int memoryTypes = oidnGetDeviceInt(device, "externalMemoryTypes");
    const int semaphoreTypes = oidnGetDeviceInt(device, "externalSemaphoreTypes");
    log("OIDN device created by UUID: %s [CUDA], externalMemoryTypes=0x%x externalSemaphoreTypes=0x%x",
        bridge.deviceName.c_str(), memoryTypes, semaphoreTypes);
    // Bit 4 is the memory type that importSharedBuffer asks for, so a device without it is refused
    // before any import is tried.
    if (!(memoryTypes & 4)) throwError("OIDN device does not support OPAQUE_WIN32 external memory");
}

// Wraps exported Vulkan memory as an OIDN buffer without copying. `dedicated` has to tell how the
// Vulkan memory was allocated. The bridge does not close `handle`, neither here nor in
// releaseOidn, so that stays with the caller.
void importSharedBuffer(OidnBridge& bridge, void* handle, uint64_t size, bool dedicated) {
    const unsigned flags = 4u | (dedicated ? (1u << 30) : 0u);
    OIDNBuffer buffer = oidnNewSharedBufferFromWin32Handle(dev(bridge), static_cast<OIDNExternalMemoryTypeFlag>(flags),
                                                           handle, nullptr, size);
    checkOidn(bridge, "oidnNewSharedBufferFromWin32Handle");
    if (!buffer) throwError("oidnNewSharedBufferFromWin32Handle returned null");
    bridge.buffer = buffer;
    log("OIDN imported the Vulkan memory as a shared buffer: %zu bytes, storage=%d (2 = device), no copy",
        oidnGetBufferSize(buffer), static_cast<int>(oidnGetBufferStorage(buffer)));
}

// Needed only before executeFilterAsync. As with the buffer, closing the OS handle stays with the
// caller.
void importTimelineSemaphore(OidnBridge& bridge, void* handle) {
    OIDNSemaphore semaphore =
        oidnNewSharedSemaphoreFromWin32Handle(dev(bridge), static_cast<OIDNExternalSemaphoreTypeFlag>(256), handle,
                                              nullptr);
    checkOidn(bridge, "oidnNewSharedSemaphoreFromWin32Handle");
    if (!semaphore) throwError("oidnNewSharedSemaphoreFromWin32Handle returned null");
    bridge.semaphore = semaphore;
    log("OIDN imported the Vulkan timeline semaphore");
}

// Sets up the filter over four images in the one shared buffer, given by their byte offsets.
// importSharedBuffer must have run before. The images share one size and stride, so the caller has
// to lay them out alike and without overlap.
void newDenoiseFilter(OidnBridge& bridge, uint32_t width, uint32_t height, uint64_t colourOffset, uint64_t albedoOffset,
                      uint64_t normalOffset, uint64_t outputOffset, uint32_t pixelStride) {
    OIDNFilter filter = oidnNewFilter(dev(bridge), "RT");
    checkOidn(bridge, "oidnNewFilter");
    bridge.filter = filter;
    OIDNBuffer buffer = static_cast<OIDNBuffer>(bridge.buffer);
    // For a width of 512 and a stride of 16 bytes a row takes 8192 bytes. FLOAT3 uses the first 12
    // bytes of each pixel, and the stride skips the remaining 4.
    const size_t rowStride = size_t{pixelStride} * width;
    oidnSetFilterImage(filter, "color", buffer, OIDN_FORMAT_FLOAT3, width, height, colourOffset, pixelStride,
                       rowStride);
    oidnSetFilterImage(filter, "albedo", buffer, OIDN_FORMAT_FLOAT3, width, height, albedoOffset, pixelStride,
                       rowStride);
    oidnSetFilterImage(filter, "normal", buffer, OIDN_FORMAT_FLOAT3, width, height, normalOffset, pixelStride,
                       rowStride);
    oidnSetFilterImage(filter, "output", buffer, OIDN_FORMAT_FLOAT3, width, height, outputOffset, pixelStride,
                       rowStride);
    // Tells the filter that colours are linear and may exceed 1.
    oidnSetFilterBool(filter, "hdr", true);
    oidnSetFilterInt(filter, "quality", OIDN_QUALITY_HIGH);
    // Parameters take effect only at the commit, so images and options have to be set before it.
    oidnCommitFilter(filter);
    checkOidn(bridge, "oidnCommitFilter");
}

// Blocks until the output image is complete. The render that fills the inputs must have finished
// before the call.
void executeFilter(OidnBridge& bridge) {
    oidnExecuteFilter(static_cast<OIDNFilter>(bridge.filter));
    checkOidn(bridge, "oidnExecuteFilter");
}

// Queues wait, filter and signal in that order and returns without waiting for the result. The
// filter starts once the semaphore reaches waitValue, and the output may be read once it reaches
// signalValue, which must therefore be the larger of the two.
void executeFilterAsync(OidnBridge& bridge, uint64_t waitValue, uint64_t signalValue) {
    if (!bridge.semaphore) throwError("no imported semaphore");
    OIDNSemaphore semaphore = static_cast<OIDNSemaphore>(bridge.semaphore);
    oidnWaitSemaphoresAsync(dev(bridge), &semaphore, &waitValue, 5000, 1);
    checkOidn(bridge, "oidnWaitSemaphoresAsync");
    oidnExecuteFilterAsync(static_cast<OIDNFilter>(bridge.filter));
    checkOidn(bridge, "oidnExecuteFilterAsync");
    oidnSignalSemaphoresAsync(dev(bridge), &semaphore, &signalValue, 1);
    checkOidn(bridge, "oidnSignalSemaphoresAsync");
}

void releaseOidn(OidnBridge& bridge) {
    // The objects made from the device are released before the device itself; null handles are
    // skipped, so a half-built bridge can be released too.
    if (bridge.filter) oidnReleaseFilter(static_cast<OIDNFilter>(bridge.filter));
    if (bridge.semaphore) oidnReleaseSemaphore(static_cast<OIDNSemaphore>(bridge.semaphore));
    if (bridge.buffer) oidnReleaseBuffer(static_cast<OIDNBuffer>(bridge.buffer));
    if (bridge.device) oidnReleaseDevice(dev(bridge));
    // Clearing the handles makes a second call do nothing, which matters because the destructor
    // calls this again after an explicit release.
    bridge.filter = bridge.semaphore = bridge.buffer = bridge.device = nullptr;
}

}  // namespace quorin
