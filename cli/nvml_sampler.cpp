/*
 * Samples GPU utilisation on a background thread and logs the peak and mean per device. The thread
 * appends to the lists without a lock, so they belong to it from start until stop has joined it.
 */
#include "cli/nvml_sampler.h"

#include <algorithm>
#include <chrono>

#include "common/log.h"

namespace quorin {

void nvmlSamplerLoop(const std::atomic<bool>& run, const NvmlSession& nvml, UtilizationSamples& samples) {
    using Clock = std::chrono::steady_clock;
    // At least one round, so a run shorter than the thread's start-up still has a sample.
    do {
        for (size_t k = 0; k < nvml.devices.size() && k < samples.size(); ++k) {
            samples[k].push_back(nvml.gpuUtilization(static_cast<uint32_t>(nvml.devices[k].index)));
        }
        const Clock::time_point wake = Clock::now() + std::chrono::milliseconds(20);
        for (Clock::time_point now = Clock::now(); now < wake; now = Clock::now()) {
            // Rounding up keeps the last fraction of a millisecond from becoming a zero-length
            // sleep that spins. The flag is read only after this wait, so stop can block for a
            // whole round.
            std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(wake - now));
        }
    } while (run.load());
}

void NvmlSampler::start(const NvmlSession& nvml) {
    // Joins an earlier run first: assigning over a joinable std::thread ends the program, and the
    // old loop would still be writing to samples_.
    stop();
    samples_.assign(nvml.devices.size(), {});
    run_.store(true);
    // The session is passed by reference and must stay alive until stop returns.
    thread_ = std::thread(nvmlSamplerLoop, std::cref(run_), std::cref(nvml), std::ref(samples_));
}

void NvmlSampler::stop() {
    run_.store(false);
    if (thread_.joinable()) thread_.join();
}

void logNvmlUtilization(const NvmlSession& nvml, const UtilizationSamples& samples) {
    for (size_t k = 0; k < samples.size() && k < nvml.devices.size(); ++k) {
        const std::vector<int>& list = samples[k];
        if (list.empty()) continue;
        double sum = 0.0;
        for (int s : list) sum += s;
        const NvmlDevice& device = nvml.devices[k];
        log("NVML utilization during the run: NVML %u %s %s: max %d%% mean %.0f%% (%zu samples)",
            static_cast<unsigned>(device.index), device.uuid.c_str(), device.name.c_str(),
            *std::max_element(list.begin(), list.end()), sum / list.size(), list.size());
    }
}

}  // namespace quorin
