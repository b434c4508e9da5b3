#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "platform/nvml_session.h"

namespace quorin {

// One list of GPU utilisation samples (percent, -1 when NVML gives none) per NVML device,
// in the session's device order.
using UtilizationSamples = std::vector<std::vector<int>>;

// The sampling thread's body: appends one sample per device, then sleeps until 20 ms after the
// moment the sampling ended, and repeats while `run` is set (at least one round in any case).
void nvmlSamplerLoop(const std::atomic<bool>& run, const NvmlSession& nvml, UtilizationSamples& samples);

// Runs nvmlSamplerLoop on its own thread between start and stop; the samples may be read
// only after stop (which the destructor also does).
class NvmlSampler {
public:
    ~NvmlSampler() { stop(); }
    void start(const NvmlSession& nvml);
    void stop();
    const UtilizationSamples& samples() const { return samples_; }

private:
    std::atomic<bool> run_{false};
    std::thread thread_;
    UtilizationSamples samples_;
};

// Logs "NVML utilization during the run: ..." for every device with at least one sample.
void logNvmlUtilization(const NvmlSession& nvml, const UtilizationSamples& samples);

}  // namespace quorin
