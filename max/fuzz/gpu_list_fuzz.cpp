// Answers of "quorin_server --list-gpus" from anywhere: the parser takes any bytes, and every
// GPU it keeps carries a device spec.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "max/core/device_spec.h"
#include "max/devices/gpu_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorin::max::GpuListResult result;
    quorin::max::parseGpuListAnswer(std::string_view(reinterpret_cast<const char*>(data), size), result);
    for (const quorin::max::GpuEntry& gpu : result.gpus) {
        if (!quorin::max::isDeviceSpec(gpu.uuid)) std::abort();
        quorin::max::formatGpuLabel(gpu);
    }
    quorin::max::deviceLabel("auto", result);
    return 0;
}
