/*
 * Runs the utilization sampler and its log summary against a fake NVML library loaded by path,
 * which reports two devices with constant readings, so values and texts can be compared exactly. A
 * session has to be opened before the sampler starts, and the samples are read after stop(). Log
 * text travels through a sink that appends to gLines, which both tests clear before they install
 * it.
 */
#include "cli/nvml_sampler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"

namespace quorin {
namespace {

std::string fakeLibrary() { return std::string(FAKE_NVML_DIR) + "/libfake_nvml.so"; }

std::vector<std::string> gLines;
void captureLine(const char* text, void*) { gLines.emplace_back(text); }

TEST(NvmlSampler, SamplesEveryDeviceUntilStoppedAndLogsTheSummary) {
    NvmlSession nvml(fakeLibrary().c_str());
    ASSERT_TRUE(nvml.ok) << nvml.error;
    NvmlSampler sampler;
    sampler.start(nvml);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sampler.stop();

    const UtilizationSamples& samples = sampler.samples();
    ASSERT_EQ(samples.size(), 2u);
    ASSERT_GE(samples[0].size(), 1u);
    // 100 ms at one round per 20 ms gives a first round plus about five more; 7 leaves room for
    // one extra.
    EXPECT_LE(samples[0].size(), 7u);  // about one every 20 ms
    EXPECT_EQ(samples[0].size(), samples[1].size());
    for (int s : samples[0]) EXPECT_EQ(s, 42);
    for (int s : samples[1]) EXPECT_EQ(s, 7);
    const size_t count = samples[0].size();

    // Stopped at once: still one round.
    NvmlSampler brief;
    brief.start(nvml);
    brief.stop();
    EXPECT_EQ(brief.samples()[0], std::vector<int>{42});
    sampler.stop();  // a second stop changes nothing
    EXPECT_EQ(sampler.samples()[0].size(), count);

    gLines.clear();
    setLogSink(captureLine, nullptr);
    logNvmlUtilization(nvml, samples);
    // Removed before the first ASSERT below, which would return from the test with the sink still
    // set.
    setLogSink(nullptr, nullptr);
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[0],
              "NVML utilization during the run: NVML 0 GPU-0123ABCD-4567-89AB-CDEF-0123456789AB "
              "NVIDIA GeForce RTX 4090: max 42% mean 42% (" +
                  std::to_string(count) + " samples)");
}

TEST(NvmlSampler, DevicesWithoutSamplesAreNotLogged) {
    NvmlSession nvml(fakeLibrary().c_str());
    ASSERT_TRUE(nvml.ok) << nvml.error;
    gLines.clear();
    setLogSink(captureLine, nullptr);
    // The -1 counts as a sample: (-1 + 30 + 20) / 3 = 16.3, logged as 16%.
    logNvmlUtilization(nvml, {{}, {-1, 30, 20}});
    setLogSink(nullptr, nullptr);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].rfind("NVML utilization during the run: NVML 1 ", 0), 0u) << gLines[0];
    EXPECT_NE(gLines[0].find(": max 30% mean 16% (3 samples)"), std::string::npos) << gLines[0];
}

}  // namespace
}  // namespace quorin
