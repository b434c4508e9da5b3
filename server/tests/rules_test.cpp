// The server's pure rules: --parent numbers, failure texts, job parameters, the GPU list.

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/scene/qsn_writer.h"
#include "common/testing/error_of.h"
#include "server/command_line.h"
#include "server/failure_text.h"
#include "server/gpu_list.h"
#include "server/hello_limit.h"
#include "server/job_settings.h"

namespace quorin::server {
namespace {

// As a 32-bit strtoul reads it; the caller then refuses what is no process id.
TEST(ParentId, ReadsLikeA32BitStrtoul) {
    // A minus sign wraps the value modulo 2^32, so "-5" gives 4294967296 - 5 = 4294967291. A
    // magnitude beyond 32 bits saturates at 4294967295 instead, with or without the sign, and text
    // without leading digits gives 0.
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1234", 1234},
        {"  77x", 77},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"-1", 4294967295u},
        {"-5", 4294967291u},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999999", 4294967295u},
        {"-99999999999", 4294967295u},
        {"2147483648", 2147483648u},
    };
    // The quotes in the failure message make the empty case and leading spaces visible.
    for (const auto& c : cases) EXPECT_EQ(parseParentId(c.text), c.value) << "'" << c.text << "'";
}

// Tests may only shorten the wait for HELO; whatever else the variable holds keeps 30 s.
TEST(HelloLimit, ATestValueCanOnlyShortenTheWait) {
    // Only plain decimal digits with a value from 1 to 30000 count. Leading zeros are accepted
    // ("00250" is 250), but a sign, a space or a trailing letter brings the default back, as do 0
    // and 30001.
    const struct {
        const char* value;
        uint32_t ms;
    } cases[] = {
        {nullptr, 30000}, {"", 30000},      {"250", 250},     {"1", 1},          {"30000", 30000},
        {"0", 30000},     {"30001", 30000}, {"99999", 30000}, {"123456", 30000}, {"00250", 250},
        {"12a", 30000},   {" 250", 30000},  {"-5", 30000},    {"+5", 30000},
    };
    // A null value stands for an unset variable and must not be streamed as a C string, hence the
    // replacement text.
    for (const auto& c : cases) EXPECT_EQ(helloTimeoutMs(c.value), c.ms) << (c.value ? c.value : "(unset)");
}

// The rows run from a lost device through a stuck queue and exhausted memory to the plain case,
// where the failure's own text simply follows the prefix. In the worded cases the original text is
// kept in parentheses at the end.
TEST(FailureText, TheFirstMatchingRuleWordsTheFailure) {
    const std::string gpu = "RTX Test";
    const struct {
        // An exception_ptr keeps the thrown type, so one table can hold both DeviceError and
        // Error.
        std::exception_ptr failure;
        // A plain Error counts as a device error too when its text names VK_ERROR_DEVICE_LOST, as
        // the second row shows. Running out of memory does not count, which fits its promise that
        // the server stays ready.
        bool deviceError;
        std::string text;
    } cases[] = {
        {std::make_exception_ptr(DeviceError("vkWaitForFences: VK_ERROR_DEVICE_LOST")), true,
         "scene load failed: the GPU device was lost on RTX Test (driver reset, TDR or hardware fault); the render "
         "server exits and the next render starts a new one (vkWaitForFences: VK_ERROR_DEVICE_LOST)"},
        {std::make_exception_ptr(Error("vkQueueSubmit: VK_ERROR_DEVICE_LOST")), true,
         "scene load failed: the GPU device was lost on RTX Test (driver reset, TDR or hardware fault); the render "
         "server exits and the next render starts a new one (vkQueueSubmit: VK_ERROR_DEVICE_LOST)"},
        {std::make_exception_ptr(DeviceError("vkWaitForFences: VK_TIMEOUT (GPU queue stuck for 10 s)")), true,
         "scene load failed: the GPU stopped responding on RTX Test (vkWaitForFences: VK_TIMEOUT (GPU queue stuck "
         "for 10 s))"},
        {std::make_exception_ptr(Error("vkAllocateMemory (25.0 MiB buffer) failed: VK_ERROR_OUT_OF_DEVICE_MEMORY")),
         false,
         "scene load failed: out of GPU memory (VRAM) on RTX Test; reduce the scene / texture sizes or free GPU "
         "memory, the render server stays ready (vkAllocateMemory (25.0 MiB buffer) failed: "
         "VK_ERROR_OUT_OF_DEVICE_MEMORY)"},
        {std::make_exception_ptr(Error("textures need 9.0 MiB of GPU memory")), false,
         "scene load failed: out of GPU memory (VRAM) on RTX Test; reduce the scene / texture sizes or free GPU "
         "memory, the render server stays ready (textures need 9.0 MiB of GPU memory)"},
        {std::make_exception_ptr(Error("LOAD stream: chunk MESH at 64: truncated")), false,
         "scene load failed: LOAD stream: chunk MESH at 64: truncated"},
    };
    for (const auto& c : cases) {
        try {
            // Throwing again lets the rules see the exception through a std::exception reference
            // with its real type intact.
            std::rethrow_exception(c.failure);
        } catch (const std::exception& e) {
            EXPECT_EQ(isDeviceError(e), c.deviceError) << e.what();
            EXPECT_EQ(gpuFailureText("scene load failed", e, gpu), c.text);
        }
    }
}

TEST(JobSettings, ParametersComeFromTheSettingsWithTheServersFixedModes) {
    JobSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.samples = 0;
    // Both modes are set to nonzero values on purpose: the checks below expect 0, so they show
    // that the job's choice is replaced and not merely left at a default.
    settings.lodMode = 2;
    settings.domeSampling = 1;
    // The job gives seconds and the renderer takes milliseconds: 2.5 becomes 2500.
    settings.timeLimit = 2.5f;
    settings.noiseThreshold = 0.02f;
    const PtRenderParams params = renderParamsFromJob(settings);
    EXPECT_EQ(params.spp, 1u);  // 0 samples render 1
    EXPECT_EQ(params.lodMode, 0u);
    EXPECT_EQ(params.domeSampling, 0u);
    EXPECT_DOUBLE_EQ(params.timeLimitMs, 2500.0);
    EXPECT_FLOAT_EQ(params.noiseThreshold, 0.02f);
    // The pass callback stays empty here; the conversion only carries over settings.
    EXPECT_FALSE(params.onPass);
}

TEST(JobSettings, TheDescriptionNamesOnlyWhatLimitsTheJob) {
    // A region is given by two corners, X0, Y0, X1, Y1, but described by origin and size:
    // 8,4,24,20 gives 24 - 8 = 16 by 20 - 4 = 16. The time limit is shown with one decimal, where
    // the tie 1.25 comes out as 1.2.
    const struct {
        float noise;
        float seconds;
        uint32_t region[4];
        const char* text;
    } cases[] = {
        {0, 0, {0, 0, 0, 0}, "up to 16 spp"},
        {0.005f, 0, {0, 0, 0, 0}, "up to 16 spp, noise threshold 0.005"},
        {0, 1.25f, {0, 0, 0, 0}, "up to 16 spp, time limit 1.2 s"},
        {0, 0, {8, 4, 24, 20}, "up to 16 spp, region 8,4 16x16"},
        {0, 0, {0, 0, 64, 48}, "up to 16 spp"},  // the whole frame is no region
        {0, 0, {8, 4, 65, 20}, "up to 16 spp"},  // past the right edge: the whole frame
        {0, 0, {24, 4, 8, 20}, "up to 16 spp"},  // empty: the whole frame
    };
    for (const auto& c : cases) {
        JobSettings settings;
        // The regions are judged against this 64x48 frame, so an X1 of 65 is already outside.
        settings.width = 64;
        settings.height = 48;
        settings.samples = 16;
        settings.noiseThreshold = c.noise;
        settings.timeLimit = c.seconds;
        settings.regionX0 = c.region[0];
        settings.regionY0 = c.region[1];
        settings.regionX1 = c.region[2];
        settings.regionY1 = c.region[3];
        EXPECT_EQ(describeJob(renderParamsFromJob(settings)), c.text);
    }
}

TEST(JobSettings, AJobStreamNeedsItsSettings) {
    // The job has a camera but no settings at first, so the missing SETT chunk is the one thing
    // wrong with the stream.
    Scene job;
    job.hasCamera = true;
    const std::vector<uint8_t> cameraOnly = serializeScene(job, kJobStream);
    EXPECT_EQ(testing::errorOf(
                  [&] { parseJobStream(cameraOnly.data(), cameraOnly.size(), "RNDR job stream", "RNDR"); }),
              "the job stream has no SETT chunk");
    job.hasSettings = true;
    // Only the width is set; the 480 in the expected text is the height the settings start with.
    job.settings.width = 40000;
    const std::vector<uint8_t> tooWide = serializeScene(job, kJobStream);
    EXPECT_EQ(
        testing::errorOf([&] { parseJobStream(tooWide.data(), tooWide.size(), "RNDR job stream", "RNDR"); }),
        "scene validation failed:\n  settings: resolution 40000x480 is out of range (each side must be 1..32768)");
    // The same job with just the width changed now parses, which pins the refusal above on the
    // width.
    job.settings.width = 32;
    const std::vector<uint8_t> good = serializeScene(job, kJobStream);
    EXPECT_EQ(parseJobStream(good.data(), good.size(), "RNDR job stream", "RNDR").settings.width, 32u);
}

GpuInfo fakeGpu(uint32_t index, const char* name) {
    GpuInfo g;
    g.index = index;
    g.name = name;
    // Each index gets its own run of 16 UUID bytes: index 2 starts at 2 * 16 = 0x20 and ends at
    // 0x2f, which can be read off the expected text.
    for (uint8_t i = 0; i < 16; ++i) g.uuid[i] = static_cast<uint8_t>(index * 16 + i);
    return g;
}

TEST(GpuList, EachGpuHasItsLineAndItsRequirementLine) {
    GpuList list;
    GpuInfo rtx = fakeGpu(0, "NVIDIA GeForce RTX 4090 Laptop GPU");
    rtx.vendorId = kNvidiaVendorId;
    // NVIDIA packs the major number from bit 22 and the minor from bit 14, so this is listed as
    // 560.94.
    rtx.driverVersion = (560u << 22) | (94u << 14);
    rtx.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 280);
    // The extra 5000 bytes show that the size is cut down to whole MiB: 12288.
    rtx.vramBytes = (12288ull << 20) + 5000;
    for (uint8_t i = 0; i < 8; ++i) rtx.luid[i] = static_cast<uint8_t>(0xa0 + i);
    rtx.luidValid = true;
    rtx.rayTracing = true;
    GpuInfo other = fakeGpu(2, "Radeon 780M");
    other.vendorId = 0x1002;
    // For another vendor the packing is not assumed and the raw number is listed in hexadecimal.
    // This GPU has no valid LUID either, so its GPU line says "(invalid)".
    other.driverVersion = 0x00801234;
    other.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 0);
    other.vramBytes = 512ull << 20;
    other.displayAttached = true;
    other.reasons = "not an NVIDIA GPU";
    list.gpus = {rtx, other};
    // The second argument becomes the AUTO line as it stands. The second GPU has index 2 at list
    // position 1, so the lines must take the index from the GPU and not from its place.
    EXPECT_EQ(
        gpuListText(list, rtx.nvidiaSmiUuid()),
        "QGPU\t1\n"
        "GPU\t0\tGPU-00010203-0405-0607-0809-0a0b0c0d0e0f\ta0a1a2a3a4a5a6a7\t12288\t1\t0\tNVIDIA GeForce RTX 4090 "
        "Laptop GPU\n"
        "GPU\t2\tGPU-20212223-2425-2627-2829-2a2b2c2d2e2f\t(invalid)\t512\t0\t1\tRadeon 780M\n"
        "REQ\t0\t560.94\t1.3\t1\t-\n"
        "REQ\t2\t0x00801234\t1.2\t0\tnot an NVIDIA GPU\n"
        "MINDRIVER\t528.33\n"
        "AUTO\tGPU-00010203-0405-0607-0809-0a0b0c0d0e0f\n"
        "END\n");
    // An empty list still has its opening, MINDRIVER, AUTO and END lines.
    EXPECT_EQ(gpuListText(GpuList{}, "-"), "QGPU\t1\nMINDRIVER\t528.33\nAUTO\t-\nEND\n");
}

}  // namespace
}  // namespace quorin::server
