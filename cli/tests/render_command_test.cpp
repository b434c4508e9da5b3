// quorincli render on the software RTX stand-in: image files, endings, exit codes, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "common/scene/qsn_writer.h"
#include "common/test_scenes/m1_scenes.h"
#include "common/test_scenes/m2_material_scenes.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "render/image/image_readers.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder that holds a Cornell box scene. The folder name carries only the
// process id, so tests in one process reuse it one after another, and SetUp clears what an
// interrupted run may have left.
class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorin_render_cmd_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        cornell_ = (dir_ / "cornell_box.qsn").string();
        writeSceneFile(cornell_, makeCornellBox());
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Takes the words after the command name and runs the whole program, so option parsing,
    // refusals and exit codes are covered along with the images.
    ProgramRun render(std::vector<std::string> words) {
        words.insert(words.begin(), "render");
        return runQuorinCliProgram(words);
    }

    fs::path dir_;
    std::string cornell_;
};

TEST_F(RenderCommand, SmallCornellBoxIsFiniteAndNotBlack) {
    // The .png ending is taken off --out to get the base name: cb.png gives cb.pfm, cb.png and,
    // with --exr, cb.exr.
    const ProgramRun run = render({cornell_, "--res", "32x32", "--spp", "2", "--out", path("cb.png"), "--exr"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(fs::exists(path("cb.pfm")));
    EXPECT_TRUE(fs::exists(path("cb.png")));
    EXPECT_TRUE(fs::exists(path("cb.exr")));
    EXPECT_FALSE(fs::exists(path("cb.png.pfm")));
    EXPECT_NE(run.out.find("[quorin] wrote " + path("cb") + ".pfm + .png"), std::string::npos);
    EXPECT_NE(run.out.find("[quorin] render 32x32, 2 spp, max depth "), std::string::npos);
    EXPECT_NE(run.out.find("non-finite 0"), std::string::npos);
    EXPECT_EQ(run.out.find("M5B noise-stop"), std::string::npos);  // no threshold, no time limit

    const ImageF img = readPfm(path("cb.pfm"));
    ASSERT_EQ(img.width, 32u);
    double sum = 0;
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        ASSERT_TRUE(std::isfinite(img.pixels[i]));
        // Each pixel holds four floats and the fourth is left out of the mean, so the sum covers
        // 32 * 32 * 3 = 3072 values. The finite check above includes the fourth.
        if (i % 4 != 3) sum += img.pixels[i];
    }
    EXPECT_GT(sum / (32 * 32 * 3), 0.01);
}

// Without a shader cache to hand compiled code over, the software RTX layer compiles a new
// pipeline in the device's queue, as it did before it had a device of its own: it says so once,
// and the render is unchanged.
TEST_F(RenderCommand, WithoutAUsableShaderCacheTheStandInSaysSoOnceAndRenders) {
    // /dev/null is not a folder, so a cache folder below it cannot be created whatever rights the
    // user has.
    const struct {
        const char* variable;
        const char* value;
        const char* said;
    } cases[] = {
        {"MESA_SHADER_CACHE_DISABLE", "true",
         "software RTX layer: Mesa's shader cache is off (MESA_SHADER_CACHE_DISABLE=true): "},
        {"MESA_SHADER_CACHE_DIR", "/dev/null/cache",
         "software RTX layer: Mesa's shader cache folder /dev/null/cache (from MESA_SHADER_CACHE_DIR) is not "
         "writable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // Lives for one round of the loop, so the first case's setting does not reach the second.
        const ScopedEnv setting(c.variable, c.value);
        const ProgramRun run = render({cornell_, "--res", "16x16", "--spp", "2", "--out", path("nocache")});
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
        const std::string said =
            std::string(c.said) +
            "a new ray-tracing pipeline compiles in an empty trace in the device's queue, and work "
            "submitted meanwhile waits for it\n";
        const size_t at = run.err.find(said);
        EXPECT_NE(at, std::string::npos) << run.err;
        // The expected text begins with this prefix, so a search from one character later skips
        // the first message and finds only a further one. If the first was missing, npos + 1 wraps
        // to 0 and the whole text is searched.
        EXPECT_EQ(run.err.find("software RTX layer: ", at + 1), std::string::npos) << "said once\n" << run.err;
        EXPECT_NE(run.out.find("non-finite 0"), std::string::npos) << run.out;
    }
}

// The mean of the disk statistics line.
double diskMean(const std::string& out) {
    const std::string key = "pixels, mean ";
    const size_t at = out.find(key);
    // A missing line gives -1, far outside the range the caller accepts, so the test fails there.
    // stod reads the number behind the key and stops at the first character that cannot belong to
    // it.
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + key.size()));
}

// In a white furnace the same light arrives from all sides, so a surface that neither loses nor
// adds energy shows the brightness of its surroundings, here 1. A mean below 1 tells of lost
// light, one above 1 of added light.
TEST_F(RenderCommand, EveryLayerKeepsItsEnergyInTheWhiteFurnace) {
    std::vector<std::pair<std::string, Scene>> scenes;
    for (const char* lobe : {"glossy", "coat", "glass", "thin"}) scenes.emplace_back(lobe, makeLobeFurnace(lobe));
    scenes.emplace_back("concave", makeConcaveFurnace());
    for (const auto& [name, scene] : scenes) {
        SCOPED_TRACE(name);
        writeSceneFile(path(name + ".qsn"), scene);
        // --stats-disk makes the program print the line that diskMean() reads.
        const ProgramRun run =
            render({path(name + ".qsn"), "--res", "32x32", "--spp", "24", "--stats-disk", "0.5", "--out", path(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Few samples leave some noise, so 0.97 to 1.03 is accepted.
        EXPECT_NEAR(diskMean(run.out), 1.0, 0.03) << run.out;
    }
}

TEST_F(RenderCommand, NonFinitePixelsStillWriteTheImagesAndExitTwo) {
    Scene s = makeCornellBox();
    // Two finite samples of this emission overflow the float sum of a pass: the mean is infinite.
    // The first pass holds one sample, the second the other two.
    s.materials[0].emission_luminance = 3e38f;
    // A float reaches about 3.4e38: a single 3e38 fits, but 3e38 + 3e38 = 6e38 becomes infinity.
    s.materials[0].emission_color = {1, 1, 1};
    writeSceneFile(path("hot.qsn"), s);
    // The time limit brings out the noise-stop line, which a plain render does not print. At 60
    // seconds it is far off, so the three samples end the render first, hence "reason samples"
    // below.
    const ProgramRun run = render({path("hot.qsn"), "--res", "16x16", "--spp", "3", "--max-depth", "1", "--out",
                                   path("hot"), "--time-limit", "60"});
    // Exit code 2 marks a finished render with bad pixels; a refused or failed one exits with 1.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(fs::exists(path("hot.pfm")));
    EXPECT_TRUE(fs::exists(path("hot.png")));
    EXPECT_NE(run.out.find("M5B noise-stop spp 3 "), std::string::npos);
    EXPECT_NE(run.out.find(" reason samples checks 0 "), std::string::npos);
}

TEST_F(RenderCommand, ATimeLimitedTinyFrameMeasuresItsCostBeforeItsPassesGrow) {
    // On a GPU ten times slower than the stand-in's default, a 16 x 16 frame costs about 1 ms a
    // sample. A first pass sized by a guess from the frame's size (thousands of samples) would
    // run far past the 150 ms backstop and end the render without an image.
    ScopedEnv slower("QUORIN_SOFTWARE_RTX_TIME_SCALE", "10");
    // --spp -1 sets no sample count, so the limit of two seconds ends the render. --log-passes
    // prints the pass lines that are read below.
    const ProgramRun run =
        render({cornell_, "--res", "16x16", "--spp", "-1", "--time-limit", "2", "--log-passes", "--out", path("tiny")});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(fs::exists(path("tiny.pfm")));
    EXPECT_NE(run.out.find("  pass 1: 1 spp (samples 0..0), GPU "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" reason time checks 0 "), std::string::npos) << run.out;
    // A named object, because the iterators keep a pointer to it. Group 1 is the pass number,
    // group 2 its sample count.
    const std::regex passLine(R"(  pass (\d+): (\d+) spp )");
    uint64_t previous = 0, passes = 0;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), passLine); it != std::sregex_iterator(); ++it) {
        const uint64_t n = std::stoull((*it)[2]);
        // Passes are numbered from 1 without gaps. The macro evaluates its argument once, so
        // ++passes counts each line once.
        EXPECT_EQ(std::stoull((*it)[1]), ++passes);
        if (previous > 0) {
            // A pass may hold at most twice the samples of the one before: 1, 2, 4 is fine, but 9
            // after 4 fails. The first pass has nothing to be compared with.
            EXPECT_LE(n, 2 * previous) << it->str();
        }
        previous = n;
    }
    // Three passes give the growth rule at least two comparisons.
    EXPECT_GE(passes, 3u);
}

TEST_F(RenderCommand, AFailedWriteIsAnErrorAndLeavesNoPartialFile) {
    fs::create_directories(path("busy.png"));  // the PNG cannot take this name
    const ProgramRun run = render({cornell_, "--res", "8x8", "--spp", "1", "--out", path("busy")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "[quorin] ERROR: cannot write " + path("busy") + ".pfm / .png: Is a directory\n");
    EXPECT_TRUE(fs::is_directory(path("busy.png")));
    // The PFM may remain under its final name; another new name, such as that of a temporary file,
    // fails the test.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "busy.png" || name == "busy.pfm" || name == "cornell_box.qsn") << name;
    }
}

TEST_F(RenderCommand, BadCommandLinesAreRefusedBeforeTheGpu) {
    // An empty message means that the error text is not compared. The region 10,10,10,20 has x1
    // equal to x0 and, with x1 exclusive, is 0 pixels wide.
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{},
         "usage: quorincli render <scene.qsn> [--spp N] [--out <file>] [--gpu ...] [--max-depth D] "
         "[--res WxH] ..."},
        {{"CORNELL", "--region", "10,10,10,20"}, "--region must be x0,y0,x1,y1 inside the frame (x1 / y1 exclusive)"},
        {{"CORNELL", "--lod", "Blur"}, "--lod must be cones, mip0 or blur"},
        {{"CORNELL", "--env-sampling", "sky"}, "--env-sampling must be importance, uniform or cosine"},
        {{"CORNELL", "--gpu", "7"}, ""},
        {{"CORNELL", "--spp", "0"}, "render: zero spp"},
        {{"CORNELL", "--stats-disk", "abc"}, "invalid stof argument"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        for (const std::string& w : c.words) words.push_back(w == "CORNELL" ? cornell_ : w);
        // Added to all cases, so the check below knows where a stray image would be. The empty
        // case becomes "render --out ..." and still lacks its scene.
        words.insert(words.end(), {"--out", path("refused")});
        const ProgramRun run = render(words);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_FALSE(fs::exists(path("refused.pfm")));
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, "[quorin] ERROR: " + c.message + "\n");
            // Without this line on standard output, the refusal came before a GPU was chosen.
            EXPECT_EQ(run.out.find("selected GPU"), std::string::npos) << c.message;
        }
    }
    // An output base that names a folder would give hidden files "<folder>/.pfm".
    const ProgramRun folder = render({cornell_, "--out", dir_.string() + "/"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.err, "[quorin] ERROR: --out " + dir_.string() +
                              "/: names a folder; give the output files' base "
                              "name (e.g. " +
                              dir_.string() + "/image)\n");
    EXPECT_FALSE(fs::exists(path(".pfm")));
    const ProgramRun noValue = render({cornell_, "--out", path("refused"), "--stats-disk"});
    EXPECT_EQ(noValue.exitCode, 1);
    EXPECT_EQ(noValue.err, "[quorin] ERROR: --stats-disk needs a value\n");
    const ProgramRun missing = render({path("nothing.qsn")});
    EXPECT_EQ(missing.exitCode, 1);
    // The error has to name the missing file; the rest of its wording is left open here.
    EXPECT_NE(missing.err.find("nothing.qsn"), std::string::npos);
}

TEST_F(RenderCommand, AGpuWithoutTheMemoryBudgetExtensionCannotRender) {
    ::setenv("QUORIN_TEST_GPU_FAKE", "noext=VK_EXT_memory_budget", 1);
    // The variable is set for this run only; left in place, it would affect later tests in the
    // same process.
    const ProgramRun run = render({cornell_, "--res", "8x8", "--spp", "1", "--out", path("nobudget")});
    ::unsetenv("QUORIN_TEST_GPU_FAKE");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("missing VK_EXT_memory_budget"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(path("nobudget.pfm")));
}

}  // namespace
}  // namespace quorin
