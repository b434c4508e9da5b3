// The pure GPU rules on made-up GPU lists: requirements, test hooks, filter, selection, report.

#include "render/gpu/gpu_info.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/gpu/vk_result.h"

#include "common/error.h"
#include "common/hash.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace quorin {
namespace {

using testing::LogCapture;

// Packs a version the way NVIDIA drivers report it, with the major number from bit 22 and the
// minor number from bit 14. The minor field is 8 bits wide, so it must stay below 256.
uint32_t nvidiaDriver(uint32_t major, uint32_t minor) { return (major << 22) | (minor << 14); }

// The defaults describe a GPU that passes every rule, so a test changes only the property it is
// about. The UUID bytes count up from 16 times the index (index 1 gives 0x10 to 0x1f), which keeps
// the GPUs distinct for the filter tests and the same on each call.
GpuInfo makeGpu(uint32_t index, const std::string& name, uint32_t vendor = kNvidiaVendorId,
                uint32_t driver = nvidiaDriver(560, 94)) {
    GpuInfo g;
    g.index = index;
    g.name = name;
    g.vendorId = vendor;
    g.driverVersion = driver;
    g.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 280);
    for (int i = 0; i < 16; ++i) g.uuid[i] = static_cast<uint8_t>(0x10 * index + i);
    return g;
}

// Holds every required extension and feature; tests then take single entries away.
// VK_KHR_ray_query is added separately because it is not in kRequiredExtensions.
DeviceCapabilities fullCaps() {
    DeviceCapabilities caps;
    for (const char* e : kRequiredExtensions) caps.extensions.emplace_back(e);
    caps.extensions.emplace_back("VK_KHR_ray_query");
    for (bool& f : caps.features) f = true;
    return caps;
}

// A GPU judged with the given capabilities and hook (no NVML, no display probe).
GpuInfo judged(GpuInfo g, const DeviceCapabilities& caps = fullCaps(), const GpuFakeHook& hook = GpuFakeHook{}) {
    // The false argument stands for NVML being unavailable, and the text is the cause that the
    // display rule quotes in its log line.
    judgeGpu(g, caps, hook, false, "libnvidia-ml.so.1 not found");
    return g;
}

// The major number is compared before the minor one: 527.99 fails although 99 is above 33, and
// 529.0 passes although 0 is below it. An old driver refuses the GPU but leaves rayTracing set,
// since the hardware and extensions are still there.
TEST(GpuRequirements, DriverVersionsAroundTheMinimum) {
    struct Case {
        uint32_t major, minor;
        const char* reasons;
    };
    const Case cases[] = {
        {527, 99, "driver 527.99 is older than 528.33"},
        {528, 32, "driver 528.32 is older than 528.33"},
        {528, 33, ""},
        {529, 0, ""},
        {560, 94, ""},
    };
    for (const Case& c : cases) {
        GpuInfo g = judged(makeGpu(0, "NVIDIA GeForce RTX 4090", kNvidiaVendorId, nvidiaDriver(c.major, c.minor)));
        EXPECT_EQ(g.reasons, c.reasons) << c.major << "." << c.minor;
        EXPECT_EQ(g.supported(), std::string(c.reasons).empty());
        EXPECT_TRUE(g.rayTracing);
    }
}

TEST(GpuRequirements, ANonNvidiaGpuGetsOnlyTheVendorReason) {
    // All three values lie below the NVIDIA minimum when read in NVIDIA's packing, so a driver
    // reason would show up if that rule were applied to other vendors.
    for (uint32_t driver : {0u, 1u, nvidiaDriver(400, 0)}) {
        GpuInfo g = judged(makeGpu(0, "AMD Radeon GTX-like 7900", 0x1002, driver));
        EXPECT_EQ(g.reasons, "not an NVIDIA GPU");
        EXPECT_TRUE(g.rayTracing);  // no RT-core rule for other vendors
        EXPECT_FALSE(g.supported());
    }
}

TEST(GpuRequirements, Vulkan12AlsoLacksSynchronization2) {
    GpuInfo g = makeGpu(0, "NVIDIA GeForce RTX 2080");
    g.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 200);
    DeviceCapabilities caps = fullCaps();
    // Feature slots are addressed by position: slot 2 is the one reported as synchronization2.
    // Reordering the feature table changes what this test and the ones below switch off.
    caps.features[2] = false;  // 1.3 features are not queried on a 1.2 device
    EXPECT_EQ(judged(g, caps).reasons, "Vulkan 1.2 (needs 1.3); missing synchronization2");
}

// Missing entries fall into two groups. Those that ray tracing depends on are gathered under "no
// Vulkan ray tracing" and clear rayTracing; the others are listed after a plain "missing" and
// leave it set. Within a group, extensions come before features.
TEST(GpuRequirements, MissingExtensionsAndFeaturesAreListed) {
    DeviceCapabilities noBudget = fullCaps();
    noBudget.extensions.erase(
        std::find(noBudget.extensions.begin(), noBudget.extensions.end(), "VK_EXT_memory_budget"));
    GpuInfo g = judged(makeGpu(0, "NVIDIA RTX A6000"), noBudget);
    EXPECT_EQ(g.reasons, "missing VK_EXT_memory_budget");
    EXPECT_TRUE(g.rayTracing);

    DeviceCapabilities noRt;
    // VK_KHR_ray_query is absent here too, yet the expected text does not mention it: the
    // extension is optional.
    noRt.extensions = {"VK_KHR_deferred_host_operations", "VK_EXT_memory_budget"};
    for (bool& f : noRt.features) f = true;
    noRt.features[0] = noRt.features[1] = false;  // not queried without the extensions
    g = judged(makeGpu(0, "NVIDIA RTX A6000"), noRt);
    EXPECT_EQ(g.reasons,
              "no Vulkan ray tracing: missing VK_KHR_acceleration_structure, VK_KHR_ray_tracing_pipeline, "
              "accelerationStructure, rayTracingPipeline");
    EXPECT_FALSE(g.rayTracing);

    DeviceCapabilities fewFeatures = fullCaps();
    fewFeatures.features[10] = fewFeatures.features[11] = false;
    EXPECT_EQ(judged(makeGpu(0, "NVIDIA RTX A6000"), fewFeatures).reasons, "missing shaderInt64, samplerAnisotropy");
}

// Breaks four rules at once to fix the order of the reasons: driver, Vulkan version, missing
// features, RT cores, joined with "; ". The result is compared as one string, so a reordering in
// judgeGpu shows up here.
TEST(GpuRequirements, ReasonsAreJoinedInTheirOrder) {
    GpuInfo g = makeGpu(0, "NVIDIA GeForce GTX 1080", kNvidiaVendorId, nvidiaDriver(472, 12));
    g.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 0);
    g.nvmlArch = 4;
    DeviceCapabilities caps = fullCaps();
    caps.features[2] = false;
    EXPECT_EQ(judged(g, caps).reasons,
              "driver 472.12 is older than 528.33; Vulkan 1.2 (needs 1.3); missing synchronization2; no RT cores: "
              "Pascal GPU (Quorin needs RTX: Turing or newer)");
}

// The architecture decides first and the name only where it has to. Values 2 to 5 are refused
// whatever the name says, even "RTX 9999". Value 6 (Turing) covers both kinds of GPU, so the name
// must show RTX or a separate word T4. With -1 the architecture is unknown and the name alone
// decides, while 0 passes even a GTX name.
TEST(GpuRequirements, RtCoreRules) {
    struct Case {
        int32_t arch;
        const char* name;
        const char* problem;
    };
    const Case cases[] = {
        {6, "NVIDIA GeForce GTX 1660", "no RT cores: a Turing GPU without RTX (GTX 16 / T-series)"},
        {6, "NVIDIA Tesla T4", ""},
        {6, "Quadro RTX 4000", ""},
        {6, "T4", "no RT cores: a Turing GPU without RTX (GTX 16 / T-series)"},  // no space before T4
        {2, "NVIDIA GeForce RTX 9999", "no RT cores: Kepler GPU (Quorin needs RTX: Turing or newer)"},
        {3, "x", "no RT cores: Maxwell GPU (Quorin needs RTX: Turing or newer)"},
        {4, "x", "no RT cores: Pascal GPU (Quorin needs RTX: Turing or newer)"},
        {5, "x", "no RT cores: Volta GPU (Quorin needs RTX: Turing or newer)"},
        {7, "NVIDIA A100", ""},
        {8, "whatever", ""},
        {0, "NVIDIA GeForce GTX 1080", ""},
        {-1, "NVIDIA TITAN V", "no RT cores: NVIDIA TITAN V (Quorin needs an RTX GPU)"},
        {-1, "NVIDIA TITAN Xp", "no RT cores: NVIDIA TITAN Xp (Quorin needs an RTX GPU)"},
        {-1, "NVIDIA TITAN RTX", ""},
        {-1, "NVIDIA GeForce RTX 4090", ""},
        {-1, "NVIDIA GeForce MX450", "no RT cores: NVIDIA GeForce MX450 (Quorin needs an RTX GPU)"},
        {-1, "Quadro P4000", "no RT cores: Quadro P4000 (Quorin needs an RTX GPU)"},
        {-1, "Quadro GV100", "no RT cores: Quadro GV100 (Quorin needs an RTX GPU)"},
        {-1, "NVIDIA T1000", "no RT cores: NVIDIA T1000 (Quorin needs an RTX GPU)"},
        {-1, "NVIDIA T10000", ""},  // the T-series rule needs a word boundary
        {-1, "NVIDIA GeForce GTX 1650", "no RT cores: NVIDIA GeForce GTX 1650 (Quorin needs an RTX GPU)"},
        {-1, "Quorin Software RTX (llvmpipe)", ""},
        {-1, "NVIDIA H100", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rtCoreProblem(c.arch, c.name), c.problem) << c.arch << " " << c.name;
    // Values outside the known range, on either side, give "unknown" rather than a null pointer.
    EXPECT_STREQ(archName(10), "Blackwell");
    EXPECT_STREQ(archName(11), "unknown");
    EXPECT_STREQ(archName(-1), "unknown");
}

TEST(GpuRequirements, AnRtCoreProblemClearsRayTracing) {
    GpuInfo g = makeGpu(0, "NVIDIA GeForce GTX 1660");
    g.nvmlArch = 6;
    // judged takes its GPU by value and returns the changed copy, so the result has to be assigned
    // back.
    g = judged(g);
    EXPECT_EQ(g.reasons, "no RT cores: a Turing GPU without RTX (GTX 16 / T-series)");
    EXPECT_FALSE(g.rayTracing);
}

TEST(GpuFakeHook, ParsesEntries) {
    // Commas and semicolons both separate entries, and spaces around an entry are dropped while
    // those inside a value stay. noext collects over several entries. Entries without "=", without
    // a key or with an unknown key are skipped without an error.
    GpuFakeHook h = parseGpuFakeHook(
        "driver=527.41; vulkan=1.2, noext=VK_EXT_memory_budget,nofeature=shaderInt64;noext=VK_KHR_ray_query; "
        "arch=none, name=NVIDIA TITAN V, junk, =x, colour=blue");
    EXPECT_EQ(h.driverMajor, 527);
    EXPECT_EQ(h.driverMinor, 41);
    EXPECT_EQ(h.vulkanMajor, 1);
    EXPECT_EQ(h.vulkanMinor, 2);
    EXPECT_EQ(h.noext, (std::vector<std::string>{"VK_EXT_memory_budget", "VK_KHR_ray_query"}));
    EXPECT_EQ(h.nofeature, (std::vector<std::string>{"shaderInt64"}));
    // "arch=none" is stored as -2, which keeps "pretend the architecture is unknown" apart from a
    // hook that does not mention arch at all.
    EXPECT_EQ(h.arch, -2);
    EXPECT_EQ(h.name, "NVIDIA TITAN V");
    EXPECT_TRUE(h.hidesExtension("VK_KHR_ray_query"));
    EXPECT_FALSE(h.hidesExtension("vk_khr_ray_query"));

    // The last valid value wins and a malformed one changes nothing: "driver=abc" leaves 530 in
    // place until 531.5 replaces it, and "arch=x" leaves 7.
    GpuFakeHook later = parseGpuFakeHook("driver=530,driver=abc,arch=7,arch=x,driver=531.5");
    EXPECT_EQ(later.driverMajor, 531);
    EXPECT_EQ(later.driverMinor, 5);
    EXPECT_EQ(later.arch, 7);
    GpuFakeHook major = parseGpuFakeHook("driver=530");
    EXPECT_EQ(major.driverMajor, 530);
    EXPECT_EQ(major.driverMinor, 0);
    // Neither entry has an "=", so both are ignored and the fields keep -1, their value for "not
    // set".
    GpuFakeHook none = parseGpuFakeHook("driver 530;vulkan");
    EXPECT_EQ(none.driverMajor, -1);
    EXPECT_EQ(none.vulkanMajor, -1);
}

// Each hook is applied to a GPU that would otherwise pass, so the expected reason comes from the
// hook alone. "vulkan=1.2" gives no missing feature here because the capabilities still contain
// synchronization2. The TITAN V case needs "arch=none" as well, since a known architecture of 6
// would choose the Turing rule and its different text.
TEST(GpuFakeHook, ChangesWhatTheRulesSee) {
    struct Case {
        const char* hook;
        const char* reasons;
        bool rayTracing;
    };
    const Case cases[] = {
        {"driver=527.41", "driver 527.41 is older than 528.33", true},
        {"driver=530", "", true},
        {"vulkan=1.2", "Vulkan 1.2 (needs 1.3)", true},
        {"noext=VK_KHR_ray_tracing_pipeline", "no Vulkan ray tracing: missing VK_KHR_ray_tracing_pipeline", false},
        {"nofeature=rayTracingPipeline", "no Vulkan ray tracing: missing rayTracingPipeline", false},
        {"nofeature=samplerAnisotropy", "missing samplerAnisotropy", true},
        {"arch=4", "no RT cores: Pascal GPU (Quorin needs RTX: Turing or newer)", false},
        {"arch=none,name=NVIDIA TITAN V", "no RT cores: NVIDIA TITAN V (Quorin needs an RTX GPU)", false},
        {"name=NVIDIA GeForce GTX 1660", "no RT cores: a Turing GPU without RTX (GTX 16 / T-series)", false},
    };
    for (const Case& c : cases) {
        GpuInfo g = makeGpu(0, "NVIDIA GeForce RTX 2080");
        g.nvmlArch = 6;
        g = judged(g, fullCaps(), parseGpuFakeHook(c.hook));
        EXPECT_EQ(g.reasons, c.reasons) << c.hook;
        EXPECT_EQ(g.rayTracing, c.rayTracing) << c.hook;
    }
    // The driver key leaves other vendors alone; the name key does not.
    GpuInfo other = judged(makeGpu(0, "llvmpipe", 0x10005, 1), fullCaps(), parseGpuFakeHook("driver=527.41,name=X"));
    EXPECT_EQ(other.driverVersion, 1u);
    EXPECT_EQ(other.name, "X");
    EXPECT_EQ(other.reasons, "not an NVIDIA GPU");
}

// NVML has the last word when it reports a display state: the first GPU counts as headless
// although DXGI sees a physical output on the desktop. DXGI is consulted only when NVML gives no
// answer, and then only physical outputs count.
TEST(GpuDisplayRule, NvmlDecidesWhenItKnowsElseDxgiPhysicalOutputs) {
    GpuInfo nvmlOff = makeGpu(0, "NVIDIA RTX A4000");
    nvmlOff.nvmlMatched = true;
    nvmlOff.nvmlDisplayActive = 0;
    nvmlOff.dxgiMatched = true;
    nvmlOff.dxgiPhysicalOnDesktop = 1;
    nvmlOff = judged(nvmlOff);
    EXPECT_FALSE(nvmlOff.displayAttached);
    EXPECT_TRUE(nvmlOff.displayFromNvml);

    GpuInfo nvmlOn = makeGpu(0, "NVIDIA RTX A4000");
    nvmlOn.nvmlMatched = true;
    nvmlOn.nvmlDisplayActive = 1;
    EXPECT_TRUE(judged(nvmlOn).displayAttached);

    // The capture has to exist before judged runs, because the line is logged while the GPU is
    // being judged.
    LogCapture log;
    GpuInfo virtualOnly = makeGpu(3, "NVIDIA RTX A4000");
    virtualOnly.dxgiMatched = true;
    virtualOnly.dxgiOnDesktop = 1;
    // The one output on the desktop is virtual, so it must not make the GPU count as driving a
    // display.
    virtualOnly.dxgiVirtual = 1;
    virtualOnly.dxgiPhysicalOnDesktop = 0;
    virtualOnly = judged(virtualOnly);
    EXPECT_FALSE(virtualOnly.displayAttached);
    EXPECT_FALSE(virtualOnly.displayFromNvml);
    EXPECT_EQ(log.count("GPU [3] NVIDIA RTX A4000: NVML display_active unavailable (libnvidia-ml.so.1 not found); "
                        "display attached taken from DXGI physical desktop outputs only (virtual / indirect display "
                        "adapters ignored): no"),
              1u);

    GpuInfo physical = makeGpu(0, "NVIDIA RTX A4000");
    physical.dxgiMatched = true;
    physical.dxgiPhysicalOnDesktop = 2;
    EXPECT_TRUE(judged(physical).displayAttached);
}

TEST(GpuEnvironment, ListsAndNormalisation) {
    EXPECT_EQ(splitList(" a , b;;c ;  ; d"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(splitList(" ,; , ").empty());
    EXPECT_EQ(splitList("\tx"), (std::vector<std::string>{"\tx"}));  // only spaces are trimmed
    // Normalising drops a leading "GPU-" in either case, removes the dashes and lowers the
    // letters. Without the dash "gpu" is no prefix and stays, while "GPU-" alone leaves an empty
    // entry.
    EXPECT_EQ(normalizeFilterEntry("GPU-0011-AB"), "0011ab");
    EXPECT_EQ(normalizeFilterEntry("gpu"), "gpu");
    EXPECT_EQ(normalizeFilterEntry("GPU-"), "");
    EXPECT_EQ(normalizeUuidArg("Gpu-AbC-d"), "abcd");

    ::setenv("QUORIN_TEST_RULES_VALUE", std::string(1023, 'x').c_str(), 1);
    // 1023 characters is the longest value getEnv returns. One more character and the variable
    // reads as empty, the same as when it is unset; the value is not cut short.
    EXPECT_EQ(getEnv("QUORIN_TEST_RULES_VALUE").size(), 1023u);
    ::setenv("QUORIN_TEST_RULES_VALUE", std::string(1024, 'x').c_str(), 1);
    EXPECT_EQ(getEnv("QUORIN_TEST_RULES_VALUE"), "");
    ::unsetenv("QUORIN_TEST_RULES_VALUE");
    EXPECT_EQ(getEnv("QUORIN_TEST_RULES_VALUE"), "");
}

// The third GPU is refused by the rules but stays in the list, which lets the filter tests show
// that filtering looks at UUIDs and not at support.
GpuList threeGpus() {
    GpuList list;
    list.gpus = {judged(makeGpu(0, "NVIDIA GeForce RTX 4090")), judged(makeGpu(1, "NVIDIA RTX A6000")),
                 judged(makeGpu(2, "llvmpipe", 0x10005, 1))};
    return list;
}

// The GPU that remains keeps index 1 although it is now at position 0, so --gpu numbers do not
// shift under a filter. The upper-case UUID and the spaces around it show that matching ignores
// both, while the log line repeats the filter text exactly as given.
TEST(GpuFilter, KeepsTheGpusItsUuidsName) {
    LogCapture log;
    GpuList list = threeGpus();
    std::string printed = list.gpus[1].nvidiaSmiUuid();
    for (char& c : printed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    applyGpuFilter(list, " " + printed + " ");
    ASSERT_EQ(list.gpus.size(), 1u);
    EXPECT_EQ(list.gpus[0].index, 1u);
    // The filter has removed the other two GPUs from the list, so their UUID texts come from a
    // freshly built one; makeGpu gives the same bytes each time.
    const GpuList before = threeGpus();
    EXPECT_EQ(log.count("TEST: QUORIN_GPU_FILTER= " + printed +
                        " : 1 of 3 GPU(s) visible (hidden: NVIDIA GeForce RTX "
                        "4090 " +
                        before.gpus[0].nvidiaSmiUuid() + ", llvmpipe " + before.gpus[2].nvidiaSmiUuid() + ")"),
              1u);

    // Indices never match, because the filter accepts only UUIDs. A filter of nothing but
    // separators also hides every GPU: it counts as set but naming none, not as absent.
    for (const char* filter : {"0", "1,2", " ; , "}) {
        GpuList hidden = threeGpus();
        applyGpuFilter(hidden, filter);
        EXPECT_TRUE(hidden.gpus.empty()) << filter;
    }
    GpuList both = threeGpus();
    // Names the last GPU first and mixes the dashed form with plain hex. The result still follows
    // the order of the list, not the order of the filter.
    applyGpuFilter(both, both.gpus[2].nvidiaSmiUuid() + ";" + toHex(both.gpus[0].uuid, 16));
    ASSERT_EQ(both.gpus.size(), 2u);
    EXPECT_EQ(both.gpus[0].index, 0u);
    EXPECT_EQ(both.gpus[1].index, 2u);
}

}  // namespace
}  // namespace quorin
