// quorin_maxhost's script mode driving the plug-in's frame-buffer window from the shell.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include <stb_image.h>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/tests/fake_gpu_list.h"
#include "max/tests/maxhost_run.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;

// Fixture for tests that run a script in a separate host process. Each script() call starts a new
// quorin_maxhost, so window, frame and error state never carry over from one call to the next
// within a test; only files in the folder do.
class MaxhostScript : public ::testing::Test {
protected:
    // Runs the lines as one script in the test's folder, on the test module (the plug-in with the
    // test feed that frame, state and final use) or on another module.
    HostRun script(const std::vector<std::string>& lines, const std::string& module = testModule()) {
        std::vector<std::string> arguments = {"--plugin", module};
        for (const std::string& line : lines) arguments.insert(arguments.end(), {"-e", line});
        // The test's folder is the working directory, so plain file names in a script, such as
        // render.exr, land where the test then looks for them.
        return maxhost(arguments, folder.path().string());
    }
    // QUORIN_TEST_MODULE must be set before these tests run, because a std::string cannot be built
    // from the null that getenv gives for an unset variable.
    static std::string testModule() { return std::getenv("QUORIN_TEST_MODULE"); }
    // Finds the text anywhere in the output, so it proves presence but not order. A test that
    // needs two lines to be neighbours puts both, with the echoed "> call" line between them, into
    // one text.
    static bool contains(const HostRun& run, const std::string& text) {
        return run.output.find(text) != std::string::npos;
    }

    // Must stay declared above outDir: members are initialised in declaration order, and outDir's
    // value is built from this folder.
    testing::TempFolder folder;
    ScopedEnv outDir{"QUORIN_OUT_DIR", folder / "out"};
};

TEST_F(MaxhostScript, FramesFromAWorkerThreadShowInTheStatusLineAndTheReadings) {
    // The state is read three times: before the window opens, after the frames and after the state
    // change. samples=4 with count=3 must read as 6 spp, neither 4 nor 12, and elapsed=1500 must
    // read as 1.5, so the setting is in milliseconds and the reading in seconds.
    const HostRun run = script({
        "output width=640 height=360",
        "call QuorinVFB.state",
        "call QuorinVFB.open",
        "frame 64 32 ramp samples=4 target=16 elapsed=1500 count=3",
        "call QuorinVFB.state",
        "call QuorinVFB.spp",
        "call QuorinVFB.frames",
        "call QuorinVFB.elapsed",
        "call QuorinVFB.meanRGB 0 0 0 0",
        "call QuorinVFB.isOpen",
        "show controls",
        "state 3 \"Stop IPR\"",
        "call QuorinVFB.state",
    });
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // The closing newline in each text pins the end of the value, so "frames = 3" cannot be
    // satisfied by 30. The last text shows that stopping keeps the time and sample count of the
    // last frame, and the control 113 line must carry the same words as the state function.
    for (const char* line : {
             "QuorinVFB.state = \"Quorin 0.6.2 - Start IPR or Render\"\n",
             "frame 64x32: 3 handed over from a worker thread\n",
             "QuorinVFB.state = \"Final  Rendering   1.5 s   6 / 16 spp   64x32\"\n",
             "QuorinVFB.spp = 6\n",
             "QuorinVFB.frames = 3\n",
             "QuorinVFB.elapsed = 1.5\n",
             "QuorinVFB.meanRGB = (0.5, 0.5, 0.25)\n",
             "QuorinVFB.isOpen = true\n",
             "  113 STATIC \"Final  Rendering   1.5 s   6 / 16 spp   64x32\" at 4,452 1032x18\n",
             "QuorinVFB.state = \"Final  Stopped - Stop IPR   1.5 s   6 / 16 spp   64x32\"\n",
         })
        EXPECT_TRUE(contains(run, line)) << line << run.output;
}

TEST_F(MaxhostScript, APaintedWindowHasTheBackgroundAndTheImageWhereTheyBelong) {
    // The sizes are chosen for whole numbers: a 408 wide window less 4 pixels on either side
    // leaves 400, exactly half of the frame's 800. The 200 rows of the image start at 32 and end
    // at 231, which leaves 24 rows below it.
    const HostRun run = script({
        "call QuorinVFB.open",
        "resize 408 256",
        "frame 800 400 rgb=1,0,1",
        "paint window.png",
    });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(contains(run, "paint window.png: 408x256\n")) << run.output;
    int width = 0, height = 0, channels = 0;
    // Asking for 3 channels makes stb_image return three bytes per pixel whatever the file holds,
    // which the stride in `at` relies on; `channels` receives the file's own count.
    stbi_uc* pixels = stbi_load((folder / "window.png").c_str(), &width, &height, &channels, 3);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(width, 408);
    ASSERT_EQ(height, 256);
    const auto at = [&](int x, int y) {
        // Rows are packed without padding from the top left. Pixel (4, 32) starts at byte (32 *
        // 408 + 4) * 3 = 39180.
        const stbi_uc* p = pixels + (size_t(y) * width + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // 800 x 400 at scale 0.5: 400 x 200 at (4, 32).
    const std::array<int, 3> background{40, 40, 40}, image{255, 0, 255};
    // The probes stand in pairs on both sides of an edge: x 3 and 4 on the left, y 31 and 32 at
    // the top, x 403 and 404 on the right, y 231 and 232 at the bottom. An image shifted or scaled
    // wrongly by one pixel fails at least one of them.
    EXPECT_EQ(at(0, 0), background);
    EXPECT_EQ(at(3, 32), background);
    EXPECT_EQ(at(4, 31), background);
    EXPECT_EQ(at(4, 32), image);
    EXPECT_EQ(at(403, 231), image);
    EXPECT_EQ(at(404, 231), background);
    EXPECT_EQ(at(403, 232), background);
    stbi_image_free(pixels);
}

TEST_F(MaxhostScript, SavedImagesOpenInTheImageToolsAndBadSavesChangeNothing) {
    const std::string locked = folder.write("locked.exr", "an older render");
    // Only the file is made read-only; its folder stays writable. On POSIX a rename could still
    // replace such a file, so the refusal expected below has to come from the file's own mode.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    // Each lastError call directly follows the save it explains, since a later save may change the
    // answer. The exit code 0 below also shows that a failed save gives false and lets the script
    // go on.
    const HostRun run = script({
        "colour_management rendering_space=ACEScg",
        "frame 32 16 ramp",
        "call QuorinVFB.saveImage render.exr",
        "call QuorinVFB.saveImage shown.png",
        "call QuorinVFB.saveImage render.tif",
        "call QuorinVFB.lastError",
        "call QuorinVFB.saveImage locked.exr",
        "call QuorinVFB.lastError",
    });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // "saveImage = false" appears for both bad saves, so the text includes the following call and
    // its answer to tie this message to the .tif name.
    EXPECT_TRUE(
        contains(run,
                 "QuorinVFB.saveImage = false\n> call QuorinVFB.lastError\n"
                 "QuorinVFB.lastError = \"use a .exr (scene-referred) or .png (display-referred) file name\"\n"))
        << run.output;
    EXPECT_TRUE(contains(run,
                         "QuorinVFB.lastError = \"cannot write locked.exr (disk full, no access or a bad path?): "
                         "the file is read-only\"\n"))
        << run.output;
    // A refused save must leave the old bytes alone, not just report an error.
    EXPECT_EQ(testing::readFile(locked), "an older render");
    EXPECT_FALSE(fs::exists(folder / "render.tif"));

    // The primaries and white point are those of ACEScg, so the file must describe the rendering
    // space set at the top of the script. An EXR data window includes its last pixel, so 32x16
    // reads as (0 0) - (31 15). The tool must be installed at this path.
    const ProgramRun header = runProgram("/usr/bin/exrheader", {folder / "render.exr"});
    EXPECT_EQ(header.exitCode, 0) << header.out << header.err;
    for (const char* line :
         {"red   (0.713 0.293)", "white (0.32168 0.33767)",
          "quorin:colorSpace (type string): \"ACEScg (built-in ACEScg)\"", "dataWindow (type box2i): (0 0) - (31 15)"})
        EXPECT_TRUE(header.out.find(line) != std::string::npos) << line << "\n" << header.out;

    // 24-bit RGB means 8 bits for each of three channels and no alpha. pngcheck also verifies the
    // chunk checksums, so its exit code covers more than the header.
    const ProgramRun png = runProgram("/usr/bin/pngcheck", {folder / "shown.png"});
    EXPECT_EQ(png.exitCode, 0) << png.out << png.err;
    EXPECT_TRUE(png.out.find("(32x16, 24-bit RGB, non-interlaced") != std::string::npos) << png.out;
}

// Under a file-size limit (ulimit -f) saving an image larger than the limit fails and says why;
// the host is not ended by the limit's signal and no temporary file stays behind.
TEST_F(MaxhostScript, ASaveBeyondTheFileSizeLimitFailsAndSaysWhy) {
    ::signal(SIGXFSZ, SIG_DFL);  // what the host inherits is the default, not an ignored signal
    // Keeps the limits to put back after the run. Only the soft limit is lowered below; the hard
    // one stays, so an unprivileged process may raise the soft limit again.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // 64 << 10 is 65,536 bytes. The frame has 256 * 128 = 32,768 pixels, about 12 bytes each in
    // the file, so the write passes the limit well before the end.
    limited.rlim_cur = 64u << 10;  // the EXR takes about 400 KB
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The host inherits the lowered limit when it starts. The limit also holds for this test
    // process meanwhile, so it is restored straight after the run, before any check can return
    // early or write a long message.
    const HostRun run = script({"frame 256 128 ramp", "call QuorinVFB.saveImage big.exr", "call QuorinVFB.lastError"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(contains(run, "QuorinVFB.saveImage = false\n")) << run.output;
    EXPECT_TRUE(contains(run,
                         "QuorinVFB.lastError = \"cannot write big.exr (disk full, no access or a bad path?): File "
                         "too large\"\n"))
        << run.output;
    // Only the output folder may remain. Looking at every entry catches a partial big.exr as well
    // as a temporary file under any other name.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "out") << "left behind";
}

TEST_F(MaxhostScript, TheSaveButtonAsksForANameAndBoxesAreAnswered) {
    // The answer is queued before the click, because the click on 109 opens the dialog that
    // consumes it. filter=2 picks the second description and pattern pair, the PNG one. The click
    // on 101 has no queued answer, and its message box is expected to end with OK.
    const HostRun run = script({
        "call QuorinVFB.open",
        "frame 16 16",
        "answer save picked.png filter=2",
        "click 109",
        "click 101",
        "show host",
    });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(fs::exists(folder / "picked.png"));
    EXPECT_TRUE(contains(run,
                         "dialog: save file \"OpenEXR - scene-referred (*.exr)|*.exr|PNG - display-referred, as "
                         "shown (*.png)|*.png\" \""))
        << run.output;
    // The script has no `renderer` statement, so starting IPR is refused for that reason rather
    // than for the view or the scene.
    EXPECT_TRUE(contains(run,
                         "dialog: message box \"Quorin VFB\" \"Start IPR: the production renderer is not Quorin "
                         "(Render Setup > Renderer).\" -> OK\n"))
        << run.output;
    // With the window still open, the host must count one dialog window and have its accelerators
    // off, and the window must have been registered before they were disabled.
    EXPECT_TRUE(contains(run, "host: accelerators off, dialog windows 1, events [RegisterDlgWnd, DisableAccelerators]"))
        << run.output;
}

// The module as the host loads it: its commands stand in the host's action table and menu, the
// toolbar comes back docked, and the re-entry probe of a final render refuses all four presses.
TEST_F(MaxhostScript, TheLoadedPluginsCommandsReachTheHost) {
    // The order matters: the probe is armed before the final starts, and the action runs while the
    // final is held, so both meet a running final. The report is read before the release. Calling
    // showToolbar twice checks that a second call makes the toolbar again and docks it.
    const HostRun run = script({
        "notify 288",
        "show menu",
        "show actions",
        "call QuorinVFB.showToolbar",
        "call QuorinVFB.showToolbar",
        "show toolbar",
        "call QuorinVFB.open",
        "call QuorinVFB.armReentryTest",
        "final hold",
        "frame 8 8",
        "action 0x6F1C2A4A 1",
        "call QuorinVFB.reentryReport",
        "final release",
    });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run,
                         "6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a0001 menu \"Quorin\"\n"
                         "  6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a0011 action 1 \"Start IPR\"\n"
                         "  6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a0012 action 2 \"Stop IPR\"\n"
                         "  6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a0013 action 4 \"Render\"\n"
                         "  6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a0020 ----\n"))
        << run.output;
    EXPECT_TRUE(contains(run,
                         "table 0x6F1C2A4A \"Quorin\", 7 actions\n"
                         "  1 \"Start IPR\" enabled \"Quorin: start the interactive render in the Quorin VFB\"\n"
                         "  2 \"Stop IPR\" disabled"))
        << run.output;
    EXPECT_TRUE(contains(run,
                         "QuorinVFB.showToolbar = true\n> call QuorinVFB.showToolbar\nQuorinVFB.showToolbar = true\n"
                         "> show toolbar\ntoolbar QuorinToolbarRollout docked at the top (2 made)\n"))
        << run.output;
    // The four presses are two window buttons and two actions. The zeros say that none of them was
    // enabled during the final and that no IPR started.
    EXPECT_TRUE(contains(run,
                         "QuorinVFB.reentryReport = \"refused 4 of 4 (VFB Start IPR + Render buttons, Start IPR + "
                         "Render actions); enabled during the final: buttons 0 0, actions 0 0; IPR running 0\""))
        << run.output;
    // The host runs the action although it is disabled, so the refusal has to come from the
    // plug-in itself. The check after this one requires it to be silent: a message box would leave
    // a "dialog:" line.
    EXPECT_TRUE(contains(run, "action \"Start IPR\" disabled -> ran\n")) << "no box during a final\n" << run.output;
    EXPECT_FALSE(contains(run, "dialog:")) << run.output;
}

// The module that ships carries no test interface: only the test module has the feed that
// frame, state and final use.
TEST_F(MaxhostScript, TheShippedModuleHasNoTestFeed) {
    // A non-zero exit alone could also mean that the host did not start or hung, so the message is
    // checked too. The same two lines then run on the test module as a control: they succeed
    // there, which leaves the module as the only difference.
    const HostRun shipped = script({"call QuorinVFB.open", "frame 8 8"}, binDir() + "/quorin.dlr");
    EXPECT_NE(shipped.exitCode, 0u) << shipped.output;
    EXPECT_TRUE(contains(shipped, "no published interface 'QuorinVFBTestFeed'")) << shipped.output;
    const HostRun test = script({"call QuorinVFB.open", "frame 8 8"});
    EXPECT_EQ(test.exitCode, 0u) << test.output;
}

// A script may end while the feed holds a final render: the host withdraws the feed, and with it
// the hold, before the plug-in shuts down.
TEST_F(MaxhostScript, AScriptMayEndWhileAFinalIsHeld) {
    // There is deliberately no "final release". The last call proves that the hold was still in
    // force when the script ended.
    const HostRun run = script({"call QuorinVFB.open", "final hold", "frame 8 8", "call QuorinVFB.finalRunning"});
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(contains(run, "QuorinVFB.finalRunning = true\n")) << run.output;
    // The host's own error messages begin with this prefix, so its absence means that the shutdown
    // raised no complaint.
    EXPECT_FALSE(contains(run, "quorin_maxhost:")) << run.output;
}

TEST_F(MaxhostScript, StartIprFromATopViewIsRefusedWithItsReason) {
    // The camera looks straight down from z = 10 with an orthographic view. The scene selects
    // Quorin as renderer and has a mesh and a node, so the missing renderer reported in the save
    // button test cannot be the reason for the refusal here.
    const std::string scene = folder.write("top.txt",
                                           "output width=16 height=12\nrenderer Quorin\n"
                                           "viewport position=0,0,10 target=0,0,0 orthographic\n"
                                           "mesh box box\nnode b box\n");
    // Built by hand instead of through script(), which would pass --plugin with the test module.
    // Here the host gets a scene file and no --plugin argument, and the -e lines follow it.
    std::vector<std::string> arguments = {"--scene", scene};
    for (const char* line : {"call QuorinVFB.startIPR", "call QuorinVFB.iprRunning", "call QuorinVFB.lastError"})
        arguments.insert(arguments.end(), {"-e", line});
    const HostRun run = maxhost(arguments, folder.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run, "QuorinVFB.startIPR = false\n")) << run.output;
    EXPECT_TRUE(contains(run, "QuorinVFB.iprRunning = false\n")) << run.output;
    EXPECT_TRUE(contains(run,
                         "QuorinVFB.lastError = \"the active viewport must be a camera or perspective view "
                         "(Quorin renders perspective views only).\"\n"))
        << run.output;
}

// `wait until` runs the main loop until a published function says the text, then prints its line;
// a text that does not come within the limit ends the script.
TEST_F(MaxhostScript, WaitUntilAFunctionSaysATextOrFails) {
    // The awaited text is "= 2", not "2", so it matches the value in the printed line
    // "QuorinVFB.frames = 2". The 60000 is an upper limit in milliseconds; the wait ends as soon
    // as the text appears.
    const HostRun reached = script({"call QuorinVFB.open", "frame 16 8 ramp samples=2 target=4 count=2",
                                    "wait until \"= 2\" 60000 QuorinVFB.frames"});
    EXPECT_EQ(reached.exitCode, 0u) << reached.output;
    EXPECT_TRUE(contains(reached, "> wait until \"= 2\" 60000 QuorinVFB.frames\nQuorinVFB.frames = 2\n"))
        << reached.output;

    // No window is opened, so isOpen stays false and the 50 ms run out. The last answer is still
    // printed before the error, which shows what the function said instead.
    const HostRun missed = script({"wait until true 50 QuorinVFB.isOpen"});
    EXPECT_EQ(missed.exitCode, 1u) << missed.output;
    EXPECT_TRUE(contains(missed, "QuorinVFB.isOpen = false\n")) << missed.output;
    EXPECT_TRUE(contains(missed, "quorin_maxhost: -e:1: 'true' did not come within 50 ms")) << missed.output;

    // With the text left out, "50" stands in the place of the text and the function name in the
    // place of the milliseconds, so the statement is refused with its usage.
    const HostRun malformed = script({"wait until 50 QuorinVFB.isOpen"});
    EXPECT_EQ(malformed.exitCode, 1u) << malformed.output;
    EXPECT_TRUE(contains(malformed,
                         "expected: wait <milliseconds> | wait until <text> <milliseconds> "
                         "<interface>.<function> [arguments]"))
        << malformed.output;
}

TEST_F(MaxhostScript, MistakesEndTheScriptWithTheirPlace) {
    struct Case {
        std::vector<std::string> lines;
        unsigned exitCode;
        std::string text;
    };
    // The first case fails in its second line yet reports "-e:1", as every line is a separate -e
    // text. In the last case three arguments fill indices 0 to 2, so the missing fourth is named
    // as index 3; that refusal is printed and the exit code stays 0.
    const Case cases[] = {
        {{"pump", "frobnicate 3"}, 1, "quorin_maxhost: -e:1: unknown statement 'frobnicate'"},
        {{"call QuorinVFB.nothing"}, 1, "quorin_maxhost: -e:1: the interface QuorinVFB has no function 'nothing'"},
        {{"click 101"}, 1, "quorin_maxhost: -e:1: there is no frame-buffer window"},
        {{"frame 4 4 colour=red"}, 1, "quorin_maxhost: -e:1: frame has no setting 'colour'"},
        // A call short of arguments is refused before anything runs, and the script goes on.
        {{"call QuorinVFB.setRegion 1 2 3", "call QuorinVFB.frames"},
         0,
         "QuorinVFB.setRegion: refused: parameter index 3 out of range\n> call QuorinVFB.frames\nQuorinVFB.frames = 0"},
    };
    for (const Case& c : cases) {
        // Each case gets its own host, so an error in one cannot affect the next.
        const HostRun run = script(c.lines);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(contains(run, c.text)) << c.text << "\n" << run.output;
    }
}

TEST_F(MaxhostScript, TheRenderDeviceIsChosenInTheRolloutAndReadByScripts) {
    FakeGpuServer server;
    // The answer must be in place before the host starts, so that the device list and its order
    // are fixed whatever hardware the test machine has.
    server.answerWith(twoGpuAnswer());
    // Points the user's settings at a file in the test's folder, so saving a default device here
    // does not touch the real settings.
    ScopedEnv settings("QUORIN_SETTINGS_INI", folder / "Quorin.ini");
    // The renderer starts with a device that the fake list lacks, so the combo box gains a
    // "Missing" entry at index 3 and selects it. Choosing index 1 takes the RTX 4080, and the
    // click on 1076 makes it the user default that getUserDefault then returns. "fastest" is no
    // accepted device and gives false.
    const HostRun run = script({
        "renderer Quorin render_device=" + std::string(kElsewhere),
        "rollout open",
        "rollout show",
        "rollout choose 1074 1",
        "rollout click 1076",
        "call QuorinDevices.getUserDefault",
        "call QuorinDevices.setUserDefault fastest",
        "call QuorinDevices.list",
        "call QuorinInfo.version",
        "call QuorinInfo.minDriver",
        "rollout close",
    });
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const std::string rtx = kRtx4080;
    for (const std::string& line : {
             std::string("rollout open: 1 window(s)\n"),
             std::string("  1073 STATIC \"Quorin Render 0.6.2\""),
             "  1074 COMBOBOX \"\" items [\"Auto: " + std::string(kRtx4080Label) + "\", \"" + kRtx4080Label + "\", \"" +
                 kLlvmpipeLabel + "\", \"Missing: " + kElsewhere + "\"] selected 3",
             "  1075 STATIC \"UUID: " + std::string(kElsewhere) +
                 "\nNot on this machine: rendering fails until another device is chosen\"",
             std::string("rollout choose 1074 1\n"),
             "QuorinDevices.getUserDefault = \"" + rtx + "\"\n",
             std::string("QuorinDevices.setUserDefault = false\n"),
             "QuorinDevices.list = \"AUTO|" + rtx + "\n" + rtx + "|NVIDIA GeForce RTX 4080|12288|1|1|1|-\n" +
                 kLlvmpipe + "|Quorin Software RTX (llvmpipe)|8191|0|1|0|driver 0.0 is older than 528.33\"\n",
             std::string("QuorinInfo.version = \"0.6.2\"\n"),
             std::string("QuorinInfo.minDriver = \"528.33\"\n"),
         })
        EXPECT_TRUE(contains(run, line)) << line << "\n" << run.output;
}

// The module's material and light rollouts, as the material editor and the command panel open
// them: built from its templates, showing the objects' values, written by a person's clicks,
// and painted.
TEST_F(MaxhostScript, TheMaterialAndLightRolloutsShowTheirValuesAndArePainted) {
    // Each rollout is changed, closed and opened again, so the second listing shows what reached
    // the object rather than what the old window displayed. The values are converted for display:
    // a rotation of 1.5708 radians reads 90.000 degrees, and /maps/sky.exr reads sky.exr. `create`
    // adds the Creation Method rollout, while the same light without it opens one window.
    const HostRun run = script({
        "material QuorinMaterial paint base_color=0.8,0.2,0.1 emission_luminance=50",
        "light QuorinAreaLight key shape=1 width=2 units=1",
        "light QuorinDomeLight sky hdri_file=/maps/sky.exr hdri_rotation=1.5708",
        "rollout open material paint",
        "rollout show",
        "rollout click 1047",
        "rollout paint material.png",
        "rollout close",
        "rollout open material paint",
        "rollout show",
        "rollout close",
        "rollout open light key create",
        "rollout show",
        "rollout click 1095",
        "rollout choose 1059 3",
        "rollout paint area.png",
        "rollout close",
        "rollout open light key",
        "rollout show",
        "rollout close",
        "rollout open light sky",
        "rollout paint dome.png",
    });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // Position of the latest match. Starting each search there makes the list an ordered one, so
    // the lines must appear in this sequence.
    size_t at = 0;
    for (const std::string line : {
             "> rollout open material paint\nrollout open: 6 window(s)\n",
             "rollout 101 \"Base\": 217x58 dialog units\n",
             "  1004 ColorSwatch \"\" colour 0.800,0.200,0.100 at ",
             "rollout 105 \"Emission\": 217x32 dialog units\n",
             "  1040 CustEdit \"50.000\" at ",
             "  1047 BUTTON \"Thin Walled\" at ",
             "rollout paint material.png: ",
             ": \"Luminance (nits)\"\n",
             ": \"Coat Normal Map\"\n",
             ": \"Maps: Bitmap only. Normal: Normal Bump (tangent) or a Bitmap.\"\n",
             "  1047 BUTTON \"Thin Walled\" checked at ",  // the click wrote the parameter
             "rollout 107 \"Quorin Area Light\": 108x149 dialog units\n",
             "  1052 BUTTON \"Disk\" checked at ",
             "  1053 CustEdit \"2.000\" at ",
             "  1059 COMBOBOX \"\" items [\"Image\", \"Nits (cd/m2)\", \"Lumens\", \"Watts\", \"Candela\"] selected 1 "
             "at ",
             "rollout 110 \"Creation Method\": 108x19 dialog units\n",
             "  1094 BUTTON \"Corner\" checked at ",
             ": \"- Creation Method\"\n",
             ": \"Center\"\n",
             "> rollout open light key\nrollout open: 1 window(s)\n",
             "  1059 COMBOBOX \"\" items [\"Image\", \"Nits (cd/m2)\", \"Lumens\", \"Watts\", \"Candela\"] selected 3 "
             "at ",
             ": \"- Quorin Dome Light\"\n",
             ": \"HDRI:\"\n",
             ": \"sky.exr\"\n",
             ": \"90.000\"\n",
         }) {
        // Order is what tells the repeated controls apart: 1059 has to show index 1 first and
        // index 3 only after the light is reopened. The check below is an ASSERT because npos as a
        // starting point would make every later search fail as well.
        at = run.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    }
    // stbi_info reads only the header, enough to show that each picture is a readable image of
    // plausible size; the painted text is checked through the output above.
    for (const char* picture : {"material.png", "area.png", "dome.png"}) {
        int width = 0, height = 0, channels = 0;
        ASSERT_TRUE(stbi_info((folder / picture).c_str(), &width, &height, &channels)) << picture;
        EXPECT_GT(width, 100) << picture;
        EXPECT_GT(height, 40) << picture;
    }
    EXPECT_EQ(run.output.find("rollout open: 0 window(s)"), std::string::npos);
}

}  // namespace
}  // namespace quorin::max
