// m0-render and oidn run for real on the software RTX device, at small sizes.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// Each test starts without its output folder, whose name holds the process id to keep parallel
// test processes apart. A file found there afterwards was therefore written during that test.
class RtCommands : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = fs::temp_directory_path() / ("quorin_m0_" + std::to_string(::getpid()));
        fs::remove_all(out_);
    }
    void TearDown() override { fs::remove_all(out_); }
    bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    fs::path out_;
};

// Runs with the defaults of one frame and one sample. The expected texts stop before the measured
// GPU times, which differ from run to run.
TEST_F(RtCommands, M0RenderPreviewWritesOnlyThePng) {
    const ProgramRun run =
        runQuorinCliProgram({"m0-render", "--width", "32", "--height", "32", "--out", out_.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out,
                         "[quorin] TDR budget: 1 spp at 32x32 -> 1 submission(s) per frame of <= 1 spp "
                         "(0.127 ms/spp/Mpix, target 50 ms)\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "[quorin] frame 1/1: trace 32x32 mode=preview spp=1 in 1 submission(s), GPU "))
        << run.out;
    EXPECT_TRUE(contains(run.out, "[quorin]   pass 1/1: 1 spp at 32x32, GPU timestamp ")) << run.out;
    // All 32 x 32 = 1024 pixels must hold something other than zero, so a black image fails.
    EXPECT_TRUE(contains(run.out, "non-zero 1024/1024, non-finite 0\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "[quorin] wrote " + out_.string() + "/render_gpu0.png\n")) << run.out;
    EXPECT_GT(fs::file_size(out_ / "render_gpu0.png"), 0u);
    EXPECT_FALSE(fs::exists(out_ / "render_gpu0.pfm"));
}

TEST_F(RtCommands, M0RenderPathTracingAccumulatesFramesAndWritesPfm) {
    const ProgramRun run = runQuorinCliProgram({"m0-render", "--width", "32", "--height", "32", "--mode", "pt", "--spp",
                                                "2", "--frames", "5", "--name", "pt", "--out", out_.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Of five frames, the log names the first three and the last; frame 4 is left out, as the
    // check below confirms.
    for (int frame : {1, 2, 3, 5}) {
        EXPECT_TRUE(contains(run.out, "frame " + std::to_string(frame) + "/5: trace 32x32 mode=pt spp=2 ")) << frame;
    }
    EXPECT_FALSE(contains(run.out, "frame 4/5")) << run.out;
    // The lines for single passes, present in the one-frame preview test, do not appear in this
    // run of several frames.
    EXPECT_FALSE(contains(run.out, "  pass ")) << run.out;
    EXPECT_TRUE(contains(run.out, "submission(s), mean ")) << run.out;
    EXPECT_TRUE(contains(run.out, "[quorin] wrote " + out_.string() + "/pt.png + .pfm\n")) << run.out;
    // 32 x 32 RGB floats after the "PF" header.
    EXPECT_GT(fs::file_size(out_ / "pt.pfm"), 32u * 32 * 12);
    EXPECT_GT(fs::file_size(out_ / "pt.png"), 0u);
}

TEST_F(RtCommands, M0RenderSamplesNvmlUtilisationOverSeveralFrames) {
    // The stand-in NVML library, found under its Linux name through the loader's search path.
    const fs::path nvmlDir = out_ / "nvml";
    // Also creates out_ itself, which SetUp left missing.
    fs::create_directories(nvmlDir);
    // Only a link is placed in the output folder; remove_all in TearDown deletes the link and does
    // not follow it to the library.
    fs::create_symlink(fs::path(FAKE_NVML_DIR) / "libfake_nvml.so", nvmlDir / "libnvidia-ml.so.1");
    // The loader reads this variable when a program starts, so it has to be set before the child
    // programs are launched.
    std::optional<ScopedEnv> libraryPath(std::in_place, "LD_LIBRARY_PATH", nvmlDir.c_str());
    const ProgramRun run =
        runQuorinCliProgram({"m0-render", "--width", "16", "--height", "16", "--frames", "3", "--out", out_.string()});
    // Runs while the library can still be found, so a missing NVML line comes from the single
    // frame and not from a missing library.
    const ProgramRun single =
        runQuorinCliProgram({"m0-render", "--width", "16", "--height", "16", "--out", out_.string()});
    libraryPath.reset();

    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out,
                         "[quorin] NVML utilization during the run: NVML 0 "
                         "GPU-0123ABCD-4567-89AB-CDEF-0123456789AB NVIDIA GeForce RTX 4090: max 42% mean 42% ("))
        << run.out;
    EXPECT_TRUE(contains(run.out, "NVML 1 GPU-FFFFFFFF-0000-1111-2222-333333333333 Future GPU: max 7% mean 7% ("))
        << run.out;
    // One frame: no sampler runs.
    ASSERT_EQ(single.exitCode, 0) << single.out << single.err;
    EXPECT_FALSE(contains(single.out, "NVML utilization")) << single.out;
}

// Each case has to end with exactly its own message. With --width 0 the message reads 0x512,
// because the height keeps its default of 512. The last case has 4096 samples in one dispatch,
// four times the 1024 allowed.
TEST_F(RtCommands, M0RenderRefusesBadSizesBeforeRendering) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--width", "0"}, "m0-render --width/--height: resolution 0x512 is out of range (each side must be 1..32768)"},
        {{"--mode", "pt", "--spp", "0"}, "--spp must be at least 1 in pt mode"},
        {{"--name", "../escape"}, "--name '../escape' must be a plain file name (no path separators, no \"..\")"},
        // The whole frame fits into one submission, which the trace refuses.
        {{"--width", "64", "--height", "64", "--mode", "pt", "--spp", "4096"},
         "spp per dispatch must be 1..1024 (TDR guard)"},
    };
    for (const auto& [words, message] : cases) {
        // --out comes before the words of the case, so that the output folder is the test's own in
        // each run.
        std::vector<std::string> all{"m0-render", "--out", out_.string()};
        all.insert(all.end(), words.begin(), words.end());
        const ProgramRun run = runQuorinCliProgram(all);
        EXPECT_EQ(run.exitCode, 1) << words[0];
        EXPECT_EQ(run.err, "[quorin] ERROR: " + message + "\n") << words[0];
        // No "wrote" line may appear: a refused run must not report an image.
        EXPECT_FALSE(contains(run.out, "wrote ")) << words[0];
    }
}

// 32768 is the largest side the size check accepts, so this run gets past it and fails at the
// buffer. 32768 x 32768 pixels of 16 bytes are 16 GiB, the 16384.0 MiB in the message.
TEST_F(RtCommands, M0RenderRefusesOutputsTheDeviceCannotBind) {
    const ProgramRun run =
        runQuorinCliProgram({"m0-render", "--width", "32768", "--height", "32768", "--out", out_.string()});
    EXPECT_EQ(run.exitCode, 1);
    // rfind with position 0 matches only at the start of the text. The rest of the message is left
    // open, because the limit depends on the device.
    EXPECT_EQ(run.err.rfind("[quorin] ERROR: m0-render output: 16384.0 MiB in one storage buffer exceeds the ", 0), 0u)
        << run.err;
}

// The first run has valid options and ends at the extension. The other two get messages about
// their arguments instead, which shows that the arguments are checked before the device's
// extensions.
TEST_F(RtCommands, OidnStopsAtTheMissingExternalMemoryExtension) {
    const ProgramRun run = runQuorinCliProgram({"oidn", "--width", "16", "--height", "16", "--out", out_.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "[quorin] ERROR: VK_KHR_external_memory_win32 missing\n");
    EXPECT_FALSE(fs::exists(out_ / "oidn_reference.png"));

    // The value is compared with its case, so Fence is not accepted for fence.
    const ProgramRun badSync = runQuorinCliProgram({"oidn", "--sync", "Fence", "--out", out_.string()});
    EXPECT_EQ(badSync.exitCode, 1);
    EXPECT_EQ(badSync.err, "[quorin] ERROR: --sync must be fence or semaphore\n");

    const ProgramRun positional = runQuorinCliProgram({"oidn", "extra", "--out", out_.string()});
    EXPECT_EQ(positional.err, "[quorin] ERROR: unexpected argument: extra\n");
}

}  // namespace
}  // namespace quorin
