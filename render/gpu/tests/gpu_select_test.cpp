// Choosing a GPU, the refusal message, the identifier texts and the GPU report.

#include "render/gpu/gpu_info.h"
#include "render/gpu/vk_result.h"

#include "common/error.h"
#include "common/hash.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorin {
namespace {

// Builds a GPU with its verdict already filled in, without going through judgeGpu, so these tests
// cover selection and texts alone. Empty reasons together with rayTracing make it supported. UUID
// bytes start at 0xA0 plus 16 per index, so index 1 begins with b0.
GpuInfo supportedGpu(uint32_t index, const std::string& name, bool display = false) {
    GpuInfo g;
    g.index = index;
    g.name = name;
    g.vendorId = kNvidiaVendorId;
    g.driverVersion = (560u << 22) | (94u << 14);
    g.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 280);
    g.rayTracing = true;
    g.displayAttached = display;
    for (int i = 0; i < 16; ++i) g.uuid[i] = static_cast<uint8_t>(0xA0 + 0x10 * index + i);
    return g;
}

// A non-empty reasons text is enough to refuse a GPU; rayTracing stays true unless the test clears
// it.
GpuInfo refusedGpu(uint32_t index, const std::string& name, const std::string& reasons) {
    GpuInfo g = supportedGpu(index, name);
    g.reasons = reasons;
    return g;
}

// Turns the exception into text so that a test can compare whole messages. A selection that
// unexpectedly succeeds yields "(no error)", which then shows up in the failed comparison;
// exceptions of other types pass through to the test framework.
std::string errorOf(const GpuList& list, const std::string& arg) {
    try {
        list.selectGpu(arg);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Environment variables belong to the whole process and requirementsMessage reads this one.
// Clearing it on both sides keeps an outer setting from altering the expected messages and keeps
// one test from leaking into the next.
class GpuSelect : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("QUORIN_GPU_FILTER"); }
    void TearDown() override { ::unsetenv("QUORIN_GPU_FILTER"); }
};

// The first GPU is supported but drives a display and the second is refused, so auto goes on to
// the third. An empty argument means the same as "auto".
TEST_F(GpuSelect, AutoPrefersAHeadlessSupportedGpu) {
    GpuList list{{supportedGpu(0, "Display RTX", true), refusedGpu(1, "Old RTX", "driver 527.41 is older than 528.33"),
                  supportedGpu(2, "Headless RTX")}};
    std::string why;
    EXPECT_EQ(list.selectGpu("auto", &why).index, 2u);
    EXPECT_EQ(why, "auto: first supported RT GPU with no display attached");
    EXPECT_EQ(list.selectGpu("").index, 2u);

    // With no headless candidate, auto settles for a supported GPU that drives a display, and the
    // explanation says so. The refused GPU at position 0 is still passed over.
    GpuList displayOnly{{refusedGpu(0, "Old RTX", "x"), supportedGpu(1, "Display RTX", true)}};
    EXPECT_EQ(displayOnly.selectGpu("auto", &why).index, 1u);
    EXPECT_EQ(why, "auto: no headless RT GPU, the first supported RT GPU (it drives a display)");
}

// When auto finds nothing usable, the message lists every GPU with its driver and reasons,
// separated by semicolons. The driver of a GPU from another vendor is printed as raw hex, since
// its packing is not NVIDIA's. An empty list gets a different, shorter message.
TEST_F(GpuSelect, AutoWithoutASupportedGpuGivesTheRequirementsMessage) {
    GpuInfo notRt = supportedGpu(1, "NVIDIA GeForce GTX 1080");
    notRt.rayTracing = false;
    notRt.reasons = "no RT cores: Pascal GPU (Quorin needs RTX: Turing or newer)";
    GpuInfo llvmpipe = refusedGpu(0, "llvmpipe (LLVM 15.0.6, 256 bits)", "not an NVIDIA GPU");
    llvmpipe.vendorId = 0x10005;
    llvmpipe.driverVersion = 1;
    GpuList list{{llvmpipe, notRt}};
    EXPECT_EQ(errorOf(list, "auto"),
              "Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: llvmpipe (LLVM 15.0.6, 256 bits), "
              "driver 0x00000001 (not an NVIDIA GPU); NVIDIA GeForce GTX 1080, driver 560.94 (no RT cores: Pascal GPU "
              "(Quorin needs RTX: Turing or newer)).");
    EXPECT_EQ(errorOf(GpuList{}, "auto"), "no Vulkan physical devices found");
}

// An index is compared with GpuInfo::index, not with the position in the list: 3 finds the second
// entry and 1 finds nothing. One to three digits are read as a number, so "000" means 0, while
// "0000" is not taken as an index at all.
TEST_F(GpuSelect, ByIndex) {
    GpuList list{{supportedGpu(0, "First RTX"), refusedGpu(3, "Old RTX", "driver 527.41 is older than 528.33")}};
    std::string why;
    for (const char* arg : {"0", "00", "000"}) {
        EXPECT_EQ(list.selectGpu(arg, &why).index, 0u) << arg;
        EXPECT_EQ(why, std::string("by index ") + arg);
    }
    EXPECT_EQ(errorOf(list, "1"), "--gpu 1: no GPU with that index (hard error, no fallback)");
    EXPECT_EQ(errorOf(list, "0000"), "--gpu 0000: not 'auto', an index, or a 128-bit UUID");
    // An explicit choice is final. The GPU at index 3 is refused, and the message names only that
    // one instead of falling back to the supported GPU at index 0.
    EXPECT_EQ(
        errorOf(list, "3"),
        "Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: Old RTX, driver 560.94 (driver 527.41 "
        "is older than 528.33).");
    EXPECT_EQ(errorOf(list, "-1"), "--gpu -1: not 'auto', an index, or a 128-bit UUID");
}

TEST_F(GpuSelect, AnIndexHiddenByTheFilterIsNotFound) {
    GpuList list{{supportedGpu(0, "First RTX"), supportedGpu(1, "Second RTX")}};
    // Filtering shortens the list but keeps each GPU's own index: 0 is now unknown, and 1 still
    // finds the second GPU although it has moved to the front.
    applyGpuFilter(list, list.gpus[1].nvidiaSmiUuid());
    EXPECT_EQ(errorOf(list, "0"), "--gpu 0: no GPU with that index (hard error, no fallback)");
    EXPECT_EQ(list.selectGpu("1").name, "Second RTX");
}

TEST_F(GpuSelect, ByUuidInAnyPrintedForm) {
    GpuList list{{supportedGpu(0, "First RTX"), supportedGpu(1, "Second RTX"), refusedGpu(2, "Refused RTX", "why")}};
    const std::string printed = list.gpus[1].nvidiaSmiUuid();
    std::string upper = printed;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string why;
    // The accepted forms are the nvidia-smi text, the same in upper case, 32 hex digits without
    // dashes, and the dashed form without its "GPU-" prefix, which substr(4) cuts off.
    for (const std::string& arg : {printed, upper, toHex(list.gpus[1].uuid, 16), printed.substr(4)}) {
        EXPECT_EQ(list.selectGpu(arg, &why).index, 1u) << arg;
        EXPECT_EQ(why, "by UUID");
    }
    // An argument of 32 characters is treated as a UUID by its length, even with letters that are
    // not hex digits, so it fails as "not found". "GPU-1234" is too short for a UUID and is
    // rejected as malformed.
    const std::string notHex(32, 'z');
    EXPECT_EQ(errorOf(list, notHex), "--gpu " + notHex + ": no GPU with that UUID (hard error, no fallback)");
    EXPECT_EQ(errorOf(list, "GPU-1234"), "--gpu GPU-1234: not 'auto', an index, or a 128-bit UUID");
    EXPECT_EQ(errorOf(list, list.gpus[2].nvidiaSmiUuid()),
              "Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: Refused RTX, driver 560.94 (why).");
}

TEST_F(GpuSelect, RequirementsMessageOfAnEmptyListNamesActiveHooks) {
    const std::string base = "Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: no Vulkan GPU.";
    ASSERT_TRUE(gpuFakeHook().raw.empty());  // this test program runs without the fake hook
    EXPECT_EQ(requirementsMessage(GpuList{}), base);
    ::setenv("QUORIN_GPU_FILTER", "GPU-1234", 1);
    // The variable is read again on each call: the same empty list now gets the hook note, so a
    // user can tell that a filter may have hidden the GPUs.
    EXPECT_EQ(requirementsMessage(GpuList{}), base + " [test hook active: QUORIN_GPU_FILTER=GPU-1234]");
}

TEST_F(GpuSelect, RequireSupported) {
    GpuInfo ok = supportedGpu(0, "RTX");
    // The addresses are compared to show that the very object passed in comes back, not a copy.
    EXPECT_EQ(&requireSupported(ok), &ok);
    GpuInfo noRt = supportedGpu(0, "RTX");
    noRt.rayTracing = false;  // reasons empty but ray tracing off: still refused
    EXPECT_THROW(requireSupported(noRt), Error);
}

TEST(GpuIds, TextsOfUuidLuidAndPci) {
    GpuInfo g;
    // Multiples of 17 give the bytes 00, 11, 22 up to ff, so a swapped or dropped byte is easy to
    // spot in the text.
    for (int i = 0; i < 16; ++i) g.uuid[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(g.nvidiaSmiUuid(), "GPU-00112233-4455-6677-8899-aabbccddeeff");
    // The LUID and the PCI address have their own validity flags. Until those are set, the texts
    // are placeholders whatever the number fields contain.
    EXPECT_EQ(g.luidText(), "(invalid)");
    EXPECT_EQ(g.pciBusIdText(), "(unknown)");
    for (int i = 0; i < 8; ++i) g.luid[i] = static_cast<uint8_t>(0xF0 + i);
    g.luidValid = true;
    EXPECT_EQ(g.luidText(), "f0f1f2f3f4f5f6f7");
    g.pciValid = true;
    g.pciDomain = 0;
    // PCI numbers are printed in hex, so bus 0x41 appears as 41 and not as 65.
    g.pciBus = 0x41;
    g.pciDevice = 0;
    g.pciFunction = 1;
    EXPECT_EQ(g.pciBusIdText(), "0000:41:00.1");
    GpuInfo other;
    // For a vendor other than NVIDIA the driver version is shown undecoded, as eight hex digits.
    other.vendorId = 0x1002;
    other.driverVersion = 0x00802005;
    EXPECT_EQ(driverText(other), "0x00802005");
}

// The two GPUs take opposite branches of the report: the first has no NVML or DXGI match and is
// supported, the second has both and is refused. The text is compared in full, so any change of
// wording, spacing or line order in the report has to be made here too.
TEST(GpuReport, ListsEveryGpuWithItsVerdict) {
    GpuInfo rtx = supportedGpu(0, "Quorin Software RTX (llvmpipe)");
    // 3 shifted left by 30 is 3 GiB, printed as "3.0 GiB". The second GPU leaves vramBytes alone
    // and shows 0.0 GiB.
    rtx.vramBytes = 3ull << 30;
    rtx.hasRayTracingPipeline = rtx.hasAccelerationStructure = rtx.hasRayQuery = true;
    rtx.rayTracingPipelineFeature = rtx.accelerationStructureFeature = true;
    GpuInfo old =
        refusedGpu(1, "NVIDIA GeForce GTX 1080", "no RT cores: Pascal GPU (Quorin needs RTX: Turing or newer)");
    old.rayTracing = false;
    old.nvmlMatched = true;
    old.nvmlUuid = "GPU-B0B1";
    // Differs from the Vulkan index 1 on purpose, so the report line that pairs the two numberings
    // would reveal a mix-up.
    old.nvmlIndex = 4;
    old.nvmlPciBusId = "00000000:41:00.0";
    old.nvmlDisplayActive = 1;
    old.displayAttached = true;
    old.displayFromNvml = true;
    old.dxgiMatched = true;
    old.dxgiOutputs = 2;
    old.dxgiOnDesktop = 1;
    old.dxgiVirtual = 0;
    old.dxgiOutputsText = "DISPLAY1 1920x1080";
    GpuList list{{rtx, old}};
    const std::string expected =
        "GPUs (Vulkan enumeration order; --gpu <index> uses this Vulkan index, not the NVML / nvidia-smi index):\n"
        "  [0] Quorin Software RTX (llvmpipe)\n"
        "      VRAM            : 3.0 GiB (largest DEVICE_LOCAL heap)\n"
        "      driver / Vulkan : 560.94 / 1.3.280\n"
        "      ray tracing     : YES (KHR_ray_tracing_pipeline yes, KHR_acceleration_structure yes, KHR_ray_query "
        "yes)\n"
        "      Vulkan UUID     : " +
        rtx.nvidiaSmiUuid() +
        "\n"
        "      Vulkan LUID     : (invalid)\n"
        "      nvidia-smi UUID : no NVML device with this UUID -> NO MATCH\n"
        "      PCI bus id      : (unknown) (Vulkan VK_EXT_pci_bus_info)\n"
        "      external memory : win32 memory no, win32 semaphore no\n"
        "      Quorin support  : YES (driver >= 528.33, Vulkan 1.3, RT extensions + features, RT cores: unknown)\n"
        "      display attached: no  [NVML display_active: unknown; NVML unavailable, rule = DXGI physical desktop "
        "outputs]\n"
        "      DXGI outputs    : adapter not found by LUID (virtual ones not counted)\n"
        "  [1] NVIDIA GeForce GTX 1080\n"
        "      VRAM            : 0.0 GiB (largest DEVICE_LOCAL heap)\n"
        "      driver / Vulkan : 560.94 / 1.3.280\n"
        "      ray tracing     : no (KHR_ray_tracing_pipeline no, KHR_acceleration_structure no, KHR_ray_query no)\n"
        "      Vulkan UUID     : " +
        old.nvidiaSmiUuid() +
        "\n"
        "      Vulkan LUID     : (invalid)\n"
        "      nvidia-smi UUID : GPU-B0B1 -> MATCH  (Vulkan index 1 = NVML / nvidia-smi index 4)\n"
        "      PCI bus id      : (unknown) (Vulkan VK_EXT_pci_bus_info), NVML 00000000:41:00.0\n"
        "      external memory : win32 memory no, win32 semaphore no\n"
        "      Quorin support  : NO - no RT cores: Pascal GPU (Quorin needs RTX: Turing or newer)\n"
        "      display attached: YES  [NVML display_active: Enabled; rule = NVML]\n"
        "      DXGI outputs    : 2 output(s), 1 on desktop, 0 virtual (informational, not counted)\n"
        "                        DISPLAY1 1920x1080\n";
    EXPECT_EQ(list.reportText(), expected);
    // An empty list still prints the heading, with no lines after it.
    EXPECT_EQ(GpuList{}.reportText(),
              "GPUs (Vulkan enumeration order; --gpu <index> uses this Vulkan index, not the NVML / nvidia-smi "
              "index):\n");
}

// Codes without an entry of their own share one fallback text. It applies to success codes too:
// VK_EVENT_SET is no error but still reads "VK_ERROR_(other)".
TEST(VkResultText, NamesAndTheDeviceLostRule) {
    EXPECT_STREQ(vkResultName(VK_SUCCESS), "VK_SUCCESS");
    EXPECT_STREQ(vkResultName(VK_TIMEOUT), "VK_TIMEOUT");
    EXPECT_STREQ(vkResultName(VK_INCOMPLETE), "VK_INCOMPLETE");
    EXPECT_STREQ(vkResultName(VK_ERROR_FORMAT_NOT_SUPPORTED), "VK_ERROR_FORMAT_NOT_SUPPORTED");
    EXPECT_STREQ(vkResultName(VK_ERROR_INVALID_EXTERNAL_HANDLE), "VK_ERROR_INVALID_EXTERNAL_HANDLE");
    EXPECT_STREQ(vkResultName(VK_EVENT_SET), "VK_ERROR_(other)");
    EXPECT_STREQ(vkResultName(VK_EVENT_RESET), "VK_ERROR_(other)");
    EXPECT_STREQ(vkResultName(VK_ERROR_FRAGMENTED_POOL), "VK_ERROR_(other)");
    try {
        // The macro puts the source text of its argument in front of "failed:". Here the argument
        // is the result constant itself, which is why the name appears twice.
        QUORIN_VK_CHECK(VK_ERROR_DEVICE_LOST);
        FAIL();
    } catch (const DeviceError& e) {
        EXPECT_STREQ(e.what(), "VK_ERROR_DEVICE_LOST failed: VK_ERROR_DEVICE_LOST");
    }
    try {
        throwVkFailure("vkCreateBuffer(device, &bci, nullptr, &b.buffer)", VK_ERROR_OUT_OF_DEVICE_MEMORY);
        FAIL();
    } catch (const DeviceError&) {
        FAIL() << "an exhausted memory is not a lost device";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "vkCreateBuffer(device, &bci, nullptr, &b.buffer) failed: VK_ERROR_OUT_OF_DEVICE_MEMORY");
    }
}

// Holds only for builds with QUORIN_WITH_DLSS=OFF. Both arguments can be null because the call is
// expected to throw in such a build.
TEST(Dlss, IsNotInThisBuild) {
    try {
        requireDlss(nullptr, nullptr);
        FAIL() << "DLSS reported available";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "DLSS Ray Reconstruction is not in this build (built without NGX / "
                     "libnvidia-ngx-dlssd.so: QUORIN_WITH_DLSS=OFF)");
    }
}

}  // namespace
}  // namespace quorin
