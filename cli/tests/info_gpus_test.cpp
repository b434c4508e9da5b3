// info --gpus and the GPU choice of the commands, on the software RTX stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/args.h"
#include "cli/gpu_setup.h"
#include "common/error.h"
#include "common/log.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "render/gpu/vk_context.h"

namespace quorin {
namespace {

// Runs quorincli with one environment variable changed for the child only.
ProgramRun runWith(const char* name, const char* value, const std::vector<std::string>& words) {
    // The changed variable has to stay in place until the child has ended; env is destroyed only
    // after the return value is built, so later runs in this process do not inherit the change.
    const ScopedEnv env(name, value);
    return runQuorinCliProgram(words);
}

// A plain substring search, so the dots, brackets and parentheses in the expected texts stand for
// themselves.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kDisplayLine =
    "display detection: display attached = NVML nvmlDeviceGetDisplayActive (matched by UUID). DXGI outputs are "
    "informational only (virtual / indirect displays marked, not counted); without NVML, DXGI physical desktop outputs "
    "decide.\n";

TEST(InfoGpus, TheStandInIsSupportedAndChosenByAuto) {
    const ProgramRun run = runQuorinCliProgram({"info", "--gpus"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // rfind with position 0 can only match at the very start, so this is a prefix test: the NVML
    // line must come before all other output. Anything else gives npos, which is not 0.
    EXPECT_EQ(run.out.rfind("[quorin] GPU [0] Quorin Software RTX (llvmpipe): NVML display_active unavailable", 0), 0u)
        << run.out;
    EXPECT_TRUE(has(run.out,
                    "GPUs (Vulkan enumeration order; --gpu <index> uses this Vulkan index, not the NVML / "
                    "nvidia-smi index):\n  [0] Quorin Software RTX (llvmpipe)\n"))
        << run.out;
    // The text stops after "1." so that the test does not depend on the minor Vulkan version.
    // 560.94 is above the 528.33 limit, hence the YES below.
    EXPECT_TRUE(has(run.out, "      driver / Vulkan : 560.94 / 1."));
    EXPECT_TRUE(has(run.out,
                    "      Quorin support  : YES (driver >= 528.33, Vulkan 1.3, RT extensions + features, RT "
                    "cores: unknown)\n"));
    // The UUID is left out here and the reason after it is checked on its own, because the test
    // does not fix its value.
    EXPECT_TRUE(has(run.out, "--gpu auto -> [0] Quorin Software RTX (llvmpipe) GPU-"));
    EXPECT_TRUE(has(run.out, " (auto: first supported RT GPU with no display attached)\n"));
    EXPECT_TRUE(has(run.out, std::string("\n") + kDisplayLine));
    EXPECT_EQ(run.err, "");
}

TEST(InfoGpus, AFakeOldDriverIsRefusedAndNamed) {
    const ProgramRun run = runWith("QUORIN_TEST_GPU_FAKE", "driver=527.41", {"info", "--gpus"});
    // A list without a usable GPU is still a successful info run; the refusal shows only in the
    // text.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(has(run.out, "[quorin] TEST: QUORIN_TEST_GPU_FAKE=driver=527.41 applied to every GPU\n"));
    EXPECT_TRUE(has(run.out, "      Quorin support  : NO - driver 527.41 is older than 528.33\n"));
    // The refusal repeats the active hook, so a faked driver number cannot be taken for a real one
    // in a log.
    EXPECT_TRUE(has(run.out,
                    "--gpu auto -> none: Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: "
                    "Quorin Software RTX (llvmpipe), driver 527.41 (driver 527.41 is older than 528.33). "
                    "[test hook active: QUORIN_TEST_GPU_FAKE=driver=527.41]\n"))
        << run.out;
}

TEST(InfoGpus, TheFilterKeepsAUuidAndHidesAnIndex) {
    const ProgramRun all = runQuorinCliProgram({"info", "--gpus"});
    const std::string chosen = "--gpu auto -> [0] Quorin Software RTX (llvmpipe) ";
    const size_t at = all.out.find(chosen);
    // This must stop the test: npos plus the length of chosen would wrap round to a small number,
    // and substr would cut a piece from the start of the output.
    ASSERT_NE(at, std::string::npos);
    // The UUID is read from a first, unfiltered run, so the filter below gets the value this
    // machine really reports. chosen ends in a space, so the cut starts exactly at "GPU-".
    const std::string uuid = all.out.substr(at + chosen.size(), 40);  // "GPU-" and 36 characters
    ASSERT_EQ(uuid.rfind("GPU-", 0), 0u) << uuid;

    const ProgramRun kept = runWith("QUORIN_GPU_FILTER", uuid.c_str(), {"info", "--gpus"});
    EXPECT_TRUE(has(kept.out, "TEST: QUORIN_GPU_FILTER=" + uuid + ": 1 of 1 GPU(s) visible (hidden: none)"));
    EXPECT_TRUE(has(kept.out, "--gpu auto -> [0] Quorin Software RTX (llvmpipe) " + uuid));

    // "0" is the index of the only GPU, and the GPU is hidden all the same: an index in the filter
    // selects nothing.
    const ProgramRun hidden = runWith("QUORIN_GPU_FILTER", "0", {"info", "--gpus"});
    EXPECT_EQ(hidden.exitCode, 0);
    EXPECT_TRUE(has(hidden.out,
                    "TEST: QUORIN_GPU_FILTER=0: 0 of 1 GPU(s) visible (hidden: Quorin Software RTX "
                    "(llvmpipe) " +
                        uuid + ")"));
    // The choice sees the list after filtering. With nothing left, it reports that no device was
    // found, not that a GPU was refused.
    EXPECT_TRUE(has(hidden.out, "--gpu auto -> none: no Vulkan physical devices found\n"));
}

TEST(InfoGpus, WithoutTheStandInLavapipeIsNotAnNvidiaGpu) {
    // The null value takes the layer variable away from the child. The device is still listed, but
    // it is refused for its vendor before its driver version matters.
    const ProgramRun run = runWith("VK_INSTANCE_LAYERS", nullptr, {"info", "--gpus"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(has(run.out, "      Quorin support  : NO - not an NVIDIA GPU\n")) << run.out;
    // The match ends at "llvmpipe" because the rest of that device name varies with the installed
    // build; the end of the sentence is checked separately.
    EXPECT_TRUE(has(run.out,
                    "--gpu auto -> none: Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: "
                    "llvmpipe"));
    EXPECT_TRUE(has(run.out, "(not an NVIDIA GPU).\n"));
}

TEST(InfoGpus, UsageErrors) {
    const ProgramRun noFlag = runQuorinCliProgram({"info"});
    EXPECT_EQ(noFlag.exitCode, 1);
    EXPECT_EQ(noFlag.err, "[quorin] ERROR: usage: quorincli info --gpus\n");
    const ProgramRun extra = runQuorinCliProgram({"info", "--gpus", "extra"});
    EXPECT_EQ(extra.exitCode, 1);
    // Only the offending word is required here. The empty standard output shows that the arguments
    // are refused before the list is printed.
    EXPECT_TRUE(has(extra.err, "extra")) << extra.err;
    EXPECT_EQ(extra.out, "");
}

// Gathers log lines for a test. The sink is a plain function, so the object to fill travels in the
// user pointer, and each text is copied into a string of its own.
struct Lines {
    std::vector<std::string> lines;
    static void sink(const char* text, void* user) { static_cast<Lines*>(user)->lines.emplace_back(text); }
};

TEST(SelectGpuFromArgs, ChoosesByTheGpuOptionAndLogsTheChoice) {
    Args args;
    args.command = "render";
    args.options["gpu"] = "0";
    Lines log;
    // The sink points into the local log, so it is taken away again right after the one call whose
    // lines matter.
    setLogSink(&Lines::sink, &log);
    GpuSetup setup = selectGpuFromArgs(args, {});
    setLogSink(nullptr, nullptr);
    EXPECT_NE(setup.instance, VK_NULL_HANDLE);
    EXPECT_EQ(setup.gpus.gpus.size(), 1u);
    EXPECT_EQ(setup.gpu.name, "Quorin Software RTX (llvmpipe)");
    // "(by index 0)" proves that the option decided and not the automatic choice. The UUID comes
    // from the setup itself.
    const std::string expected =
        "selected GPU [0] Quorin Software RTX (llvmpipe) (by index 0)  uuid=" + setup.gpu.nvidiaSmiUuid() +
        "  luid=(invalid)  pci=(unknown)  display_attached=no";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), expected), 1) << ::testing::PrintToString(log.lines);

    VkContext ctx;
    // Creating a device shows that the returned instance and GPU can really be used together. The
    // caller owns the instance, and the device has to go before it.
    createDevice(ctx, setup.instance, setup.gpu, {});
    destroyDevice(ctx);
    destroyInstance(setup.instance);

    // With one GPU present, index 7 must throw and not fall back to index 0. FAIL returns from the
    // test, so it never reaches the catch.
    args.options["gpu"] = "7";
    try {
        selectGpuFromArgs(args, {});
        FAIL() << "index 7 was found";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "--gpu 7: no GPU with that index (hard error, no fallback)");
    }
    args.options["gpu"] = "auto";
    try {
        selectGpuFromArgs(args, {"VK_KHR_no_such_instance_extension"});
        FAIL() << "a missing instance extension was accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "required Vulkan instance extension missing: VK_KHR_no_such_instance_extension");
    }
}

}  // namespace
}  // namespace quorin
