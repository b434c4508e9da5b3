// The plug-in's GPU list and QuorinDevices against the real render server on the software RTX
// device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testing/scoped_env.h"
#include "common/utf8.h"
#include "max/devices/device_list_text.h"
#include "max/devices/gpu_list.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/maxsdk/host_setup.h"
#include "standin/maxhost/fake_host.h"

namespace quorin::max {
namespace {

// QUORIN_BIN_DIR must be set: a std::string cannot be built from the null pointer that getenv
// returns otherwise.
std::string serverPath() { return std::string(std::getenv("QUORIN_BIN_DIR")) + "/quorin_server"; }

TEST(GpuListOfTheServer, TheSoftwareRtxDeviceIsListedSupportedAndChosenForAuto) {
    const GpuListResult result = runGpuListQuery(toWide(serverPath()), kGpuListTimeLimit);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.gpus.size(), 1u);
    const GpuEntry& gpu = result.gpus[0];
    EXPECT_EQ(gpu.name, "Quorin Software RTX (llvmpipe)");
    EXPECT_TRUE(gpu.rayTracing);
    EXPECT_TRUE(gpu.supported) << gpu.reason;
    EXPECT_EQ(gpu.driverVersion, "560.94");
    EXPECT_EQ(result.minDriver, "528.33");
    // With a single supported GPU, the automatic choice must be that one.
    EXPECT_EQ(result.autoUuid, gpu.uuid);
}

TEST(GpuListOfTheServer, AFilterThatMatchesNothingLeavesNoGpuAndNoChoice) {
    ScopedEnv filter("QUORIN_GPU_FILTER", "GPU-00000000-0000-0000-0000-000000000000");
    const GpuListResult result = runGpuListQuery(toWide(serverPath()), kGpuListTimeLimit);
    // An empty list is a valid answer and not a failed query.
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.gpus.empty());
    EXPECT_EQ(result.autoUuid, "");
    // The line for the automatic choice is written even when there is none; its uuid is then
    // empty.
    EXPECT_EQ(deviceListText(result), "AUTO|");
}

TEST(GpuListOfTheServer, AnOldDriverIsNotSupportedAndNamesItsReason) {
    ScopedEnv fake("QUORIN_TEST_GPU_FAKE", "driver=527.41");
    const GpuListResult result = runGpuListQuery(toWide(serverPath()), kGpuListTimeLimit);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.gpus.size(), 1u);
    // 527.41 is below the minimum of 528.33 that the first test reads. The GPU stays in the list
    // with its reason but is not taken for the automatic choice.
    EXPECT_FALSE(result.gpus[0].supported);
    EXPECT_NE(result.gpus[0].reason, "");
    EXPECT_EQ(result.autoUuid, "");
}

TEST(GpuListOfTheServer, QuorinDevicesListsTheAutoLineAndTheGpu) {
    maxhost::FakeHost host;  // no production renderer: the server comes from QUORIN_SERVER
    ScopedEnv server("QUORIN_SERVER", serverPath());
    FPInterface* devices = maxsdk_host::findCoreInterface(L"QuorinDevices");
    ASSERT_NE(devices, nullptr);
    FPValue result;
    ASSERT_EQ(devices->Invoke(1, 0, result, nullptr), FPS_OK);  // refresh
    const std::string text = toUtf8(result.s);
    const std::string uuid = gpuList(false).autoUuid;
    // "GPU-" and the 36 characters of a UUID make 40.
    ASSERT_EQ(uuid.size(), 40u) << text;
    // One line for the automatic choice and one for the GPU, with no line feed at the end. The
    // memory size is read from the list, since it is not a fixed value here.
    EXPECT_EQ(text, "AUTO|" + uuid + "\n" + uuid + "|Quorin Software RTX (llvmpipe)|" +
                        std::to_string(gpuList(false).gpus.at(0).memoryMiB) + "|0|1|1|-");
}

}  // namespace
}  // namespace quorin::max
