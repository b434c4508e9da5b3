#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

// The NVIDIA management library's shared object, loaded at run time when it is installed.
inline constexpr const char* kNvmlLibrary = "libnvidia-ml.so.1";

// One NVML device as NVML describes it; -1 marks an unknown value.
struct NvmlDevice {
    int32_t index = -1;
    std::string name;
    std::string uuid;  // "GPU-" and dashed hexadecimal, as NVML prints it
    std::string pciBusId;
    int32_t displayActive = -1;
    int32_t displayMode = -1;
    int32_t arch = -1;  // NVML architecture code below 64, else -1
};

// NVML loaded for the life of the object. Never throws: without the library, or when its
// initialisation fails, `ok` is false and `error` says why.
class NvmlSession {
public:
    explicit NvmlSession(const char* library = kNvmlLibrary);
    ~NvmlSession();
    NvmlSession(const NvmlSession&) = delete;
    NvmlSession& operator=(const NvmlSession&) = delete;

    // The first device whose UUID text equals `uuid` ignoring ASCII case, or null.
    const NvmlDevice* findByUuid(const std::string& uuid) const;
    // GPU utilisation in percent of the device with that NVML index, or -1.
    int gpuUtilization(uint32_t nvmlIndex) const;

    bool ok = false;
    std::string error;
    std::vector<NvmlDevice> devices;

private:
    void* module_ = nullptr;
    std::vector<void*> handles_;  // parallel to `devices`
    void* getUtilizationRates_ = nullptr;
};

}  // namespace quorin
