// ActiveShade sessions of quorin_maxhost on the real render server and the software RTX device:
// a session converges and shows the scene as edited, a final render in the middle of one
// pauses it and still renders its image, the frame buffer's Start IPR shows its frames, and a
// final render from the frame buffer refuses what the re-entry probe presses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/tests/maxhost_run.h"
#include "render/image/image_readers.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A red box before the constant white sky, 16 x 12 pixels, 4 samples.
constexpr char kBoxScene[] =
    "units meters\noutput width=16 height=12\nrenderer Quorin spp=4 max_depth=3\n"
    "viewport position=0,-10,1 target=0,0,1\n"
    "material QuorinMaterial paint base_color=0.8,0.2,0.1\nmesh box box\nnode b box material=paint\n";

// The mean red and blue of an image.
struct MeanColour {
    double red = 0, blue = 0;
};

MeanColour meanColour(const ImageF& image) {
    MeanColour mean;
    const size_t count = size_t(image.width) * image.height;
    for (size_t i = 0; i < count; ++i) {
        mean.red += image.pixels[i * 4];
        mean.blue += image.pixels[i * 4 + 2];
    }
    mean.red /= double(count);
    mean.blue /= double(count);
    return mean;
}

class IprOnServer : public ::testing::Test {
protected:
    IprOnServer() { scene = folder.write("box.txt", kBoxScene); }

    testing::TempFolder folder;
    std::string scene;
    ScopedEnv outDir{"QUORIN_OUT_DIR", (folder.path() / "out").string()};
    ScopedEnv server{"QUORIN_SERVER", builtProgram("quorin_server")};
    ScopedEnv noGpu{"QUORIN_GPU", nullptr};
    ScopedEnv noFault{"QUORIN_TEST_FAULT", nullptr};
    ScopedEnv noAbort{"QUORIN_TEST_ABORT_MS", nullptr};
};

TEST_F(IprOnServer, ASessionConvergesAndShowsTheMovedBox) {
    const std::string unedited = folder / "unedited.pfm";
    const HostRun plain =
        maxhost({"ipr", scene, "--until", "converged", "--timeout", "150", "--save", unedited}, {}, 200s);
    ASSERT_EQ(plain.exitCode, 0u) << plain.output;
    EXPECT_NE(plain.output.find("ipr: reached converged after "), std::string::npos) << plain.output;

    // The box leaves the view while the session runs: only the white sky is left.
    const std::string edits = folder.write("edits.txt", "at 200 move b 0,0,100\n");
    const std::string moved = folder / "moved.pfm";
    const HostRun edited =
        maxhost({"ipr", scene, "--edits", edits, "--until", "converged", "--timeout", "150", "--save", moved}, {},
                200s);
    ASSERT_EQ(edited.exitCode, 0u) << edited.output;
    EXPECT_NE(edited.output.find("edit at 200 ms: move b 0,0,100\n"), std::string::npos) << edited.output;

    const MeanColour before = meanColour(readPfm(unedited));
    const MeanColour after = meanColour(readPfm(moved));
    EXPECT_GT(before.red, before.blue + 0.05) << "the red box fills part of the view";
    EXPECT_NEAR(after.red, after.blue, 0.02) << "only the white sky is left";
    EXPECT_GT(after.blue, before.blue + 0.05);
}

TEST_F(IprOnServer, AFinalRenderDuringActiveShadeRendersAndActiveShadeComesBack) {
    // An empty shader cache: the general pipeline the session starts compiling is still
    // compiling when the host shuts its server down.
    ScopedEnv emptyCache{"MESA_SHADER_CACHE_DIR", (folder.path() / "shader_cache").string()};
    const std::string saved = folder / "resumed.pfm";
    const HostRun run =
        maxhost({"final-during-ipr", scene, "--until", "converged", "--timeout", "300", "--save", saved}, {}, 420s);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    for (const char* line :
         {"final: rendered\n", "final: ActiveShade toggled on again\n", "final-during-ipr: frame 16x12 saved to "})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    const ImageF resumed = readPfm(saved);
    EXPECT_GT(meanColour(resumed).red, meanColour(resumed).blue + 0.05) << "the resumed session shows the box";

    // At the host's shutdown the server got BYE_ and ended by itself, within the shutdown's wait.
    std::string trace;
    for (const auto& entry : fs::directory_iterator(folder.path() / "out"))
        if (entry.path().filename().string().rfind("dlr_trace_", 0) == 0) trace = readAll(entry.path());
    EXPECT_NE(trace.find("server: stopped (exit code 0)"), std::string::npos) << trace;
}

TEST_F(IprOnServer, TheFrameBuffersStartIprShowsFramesOfTheRealServerUntilItIsStopped) {
    // The session ends when the window says so, however long its first pipeline compiles.
    const std::string script = folder.write("ipr.txt",
                                            "call QuorinVFB.frames\ncall QuorinVFB.startIPR\n"
                                            "wait until \"IPR  Converged\" 300000 QuorinVFB.state\n"
                                            "call QuorinVFB.iprRunning\ncall QuorinVFB.frames\ncall QuorinVFB.state\n"
                                            "call QuorinVFB.stopIPR\nwait until false 60000 QuorinVFB.iprRunning\n");
    const HostRun run = maxhost({"--scene", scene, "script", script}, {}, 420s);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    size_t at = 0;
    for (const char* line : {"QuorinVFB.frames = 0\n", "QuorinVFB.startIPR = true\n", "QuorinVFB.iprRunning = true\n",
                             "QuorinVFB.frames = ", "QuorinVFB.state = \"IPR  Converged", "QuorinVFB.stopIPR = ok\n",
                             "QuorinVFB.iprRunning = false\n"}) {
        at = run.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    }
    const size_t frames = run.output.find("QuorinVFB.frames = ", run.output.find("QuorinVFB.iprRunning = true"));
    EXPECT_GT(std::stoi(run.output.substr(frames + 19)), 0) << run.output;
    EXPECT_NE(run.output.find("4 / 4 spp"), std::string::npos) << run.output;
}

// The re-entry probe of a final render from the frame-buffer window presses both buttons and
// runs both actions while the render holds the server: all four are refused, also when the
// render itself brings the window up.
TEST_F(IprOnServer, TheReentryProbeOfARealFinalRenderRefusesAllFourPresses) {
    const std::vector<std::vector<std::string>> starts = {{"call QuorinVFB.open", "click 103"},
                                                          {"call QuorinVFB.render"}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.back());
        std::vector<std::string> arguments = {"--scene", scene, "-e", "call QuorinVFB.armReentryTest"};
        for (const std::string& line : start) arguments.insert(arguments.end(), {"-e", line});
        for (const char* line : {"call QuorinVFB.reentryReport", "call QuorinVFB.finalRunning"})
            arguments.insert(arguments.end(), {"-e", line});
        const HostRun run = maxhost(arguments, {}, 200s);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_NE(run.output.find("QuorinVFB.reentryReport = \"refused 4 of 4 (VFB Start IPR + Render buttons, Start "
                                  "IPR + Render actions); enabled during the final: buttons 0 0, actions 0 0; IPR "
                                  "running 0\"\n"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("QuorinVFB.finalRunning = false\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("dialog:"), std::string::npos) << "refusals during a final show no box\n"
                                                                 << run.output;
    }
}

}  // namespace
}  // namespace quorin::max
