#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "render/image/image_readers.h"
#include "render/image/image_writers.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

ImageF solid(uint32_t w, uint32_t h, float r, float g, float b) {
    ImageF im;
    im.width = w;
    im.height = h;
    for (uint32_t i = 0; i < w * h; ++i) im.pixels.insert(im.pixels.end(), {r, g, b, 1});
    return im;
}

// A folder that does not exist lists as empty, so the tests can ask whether anything was written
// without caring if the folder was made. Sorting is needed because directory iteration has no
// defined order.
std::vector<std::string> listFolder(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class ImageCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorin_image_commands_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
        // The stems x and y matter: diff builds its default output name x_vs_y from them.
        test_ = (dir_ / "a" / "x.pfm").string();
        ref_ = (dir_ / "b" / "y.pfm").string();
        out_ = (dir_ / "out").string();
        const char* fake = std::getenv("QUORIN_FAKE_FLIP");
        flip_ = fake ? fake : "";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads the members at call time, so a test can replace flip_ between runs. Extra words come
    // after the standard ones.
    ProgramRun diff(std::vector<std::string> extra = {}) {
        std::vector<std::string> words = {"diff", test_, ref_, "--out", out_, "--flip", flip_};
        words.insert(words.end(), extra.begin(), extra.end());
        return runQuorinCliProgram(words);
    }

    fs::path dir_;
    std::string test_, ref_, out_, flip_;
};

TEST_F(ImageCommands, ImageInfoDescribesEachFileAndGoesOnAfterABadOne) {
    const std::string ppm = (dir_ / "two.ppm").string();
    {
        std::ofstream f(ppm, std::ios::binary);
        // The explicit length 6 is required because the pixel data contains zero bytes, which
        // would otherwise end the literal. The bytes are one red and one blue pixel, hence the
        // expected mean of 0.5, 0, 0.5.
        f << "P6 2 1 255\n" << std::string("\xff\x00\x00\x00\x00\xff", 6);
    }
    const std::string pfm = (dir_ / "grey.pfm").string();
    ASSERT_TRUE(writePfm(pfm, solid(1, 1, 0.25f, 0.5f, 2.0f)));
    const std::string missing = (dir_ / "missing.png").string();

    // The missing file stands in the middle to show that the command carries on to the next one
    // and still ends with exit code 1. Its error belongs to the listing on standard output, so
    // standard error stays empty.
    const ProgramRun run = runQuorinCliProgram({"image-info", ppm, missing, pfm});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "[quorin] " + ppm +
                           ": 2x1, PNM decoder, 8-bit; mean RGBA 0.50000 0.00000 0.50000 1.00000; "
                           "pixel (0, 0) 1.00000 0.00000 0.00000\n"
                           "[quorin] " +
                           missing + ": not decoded: cannot open " + missing +
                           "\n"
                           "[quorin] " +
                           pfm +
                           ": 1x1, PFM decoder, float; mean RGBA 0.25000 0.50000 2.00000 1.00000; "
                           "pixel (0, 0) 0.25000 0.50000 2.00000\n");
    EXPECT_EQ(run.err, "");

    EXPECT_EQ(runQuorinCliProgram({"image-info", pfm}).exitCode, 0);
    const ProgramRun none = runQuorinCliProgram({"image-info"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "[quorin] ERROR: usage: quorincli image-info <file> [<file> ...]\n");
}

TEST_F(ImageCommands, DiffRunsFlipOnExrCopiesAndGivesItsVerdict) {
    ASSERT_TRUE(writePfm(test_, solid(20, 20, 1.5f, 1.5f, 1.5f)));
    ASSERT_TRUE(writePfm(ref_, solid(20, 20, 1.0f, 1.0f, 1.0f)));
    const std::string argsFile = (dir_ / "flip_args.txt").string();
    ScopedEnv record("FAKE_FLIP_ARGS", argsFile);
    ScopedEnv mean("FAKE_FLIP_MEAN", "0.05");

    // The limit equals the mean, which must pass: only a mean above the limit fails.
    const ProgramRun pass = diff({"--max-flip", "0.05"});
    EXPECT_EQ(pass.exitCode, 0) << pass.out << pass.err;
    EXPECT_EQ(pass.err, "");
    // Each channel differs by 0.5, so the MSE is 0.25, the relMSE 0.25 / 1.01 = 0.247525 and the
    // PSNR 10 log10(1 / 0.25) = 6.02 dB. With a key of 1 the block error is 0.5 / sqrt(1 x 1) =
    // 0.5 in every block, so the mean and all percentiles agree.
    const std::string expected =
        "[quorin] test " + test_ + " (mean luminance 1.500000) vs reference " + ref_ +
        " (mean luminance 1.000000, ratio 1.50000)\n"
        "[quorin] MSE 2.500000e-01, relMSE 2.475248e-01 (per channel (a-b)^2 / (b^2 + 0.01)), PSNR 6.02 dB\n"
        "[quorin] M5B block error vs reference (noise metric units, key 1.0000): mean 0.50000 p50 0.50000 p90 0.50000 "
        "p99 0.50000\n"
        "[quorin] mean FLIP (HDR-FLIP, ACES tone mapper, default 67 PPD) = 0.050000; error map: " +
        out_ +
        "/x_vs_y_flip*.png\n"
        "[quorin] FLIP PASS: 0.050000 <= 0.0500\n";
    EXPECT_EQ(pass.out, expected);
    EXPECT_EQ(listFolder(out_), (std::vector<std::string>{"x_vs_y_flip.png", "x_vs_y_ref.exr", "x_vs_y_test.exr"}));
    std::ifstream args(argsFile);
    std::stringstream recorded;
    recorded << args.rdbuf();
    EXPECT_EQ(recorded.str(), "-r\n" + out_ + "/x_vs_y_ref.exr\n-t\n" + out_ + "/x_vs_y_test.exr\n-d\n" + out_ +
                                  "\n-b\nx_vs_y_flip\n-v\n2\nstdin: eof\n");
    // The value 1.5 must survive in the EXR copy; an image clipped to 1 would make both files
    // equal and hide the difference from FLIP.
    EXPECT_EQ(readImage(out_ + "/x_vs_y_test.exr", 32768).rgba32f[0], 1.5f);
    EXPECT_EQ(readImage(out_ + "/x_vs_y_ref.exr", 32768).rgba32f[0], 1.0f);

    // Exceeding the limit gives exit code 2, so a script can tell a worse image from a run that
    // broke. The given name replaces x_vs_y in the output files.
    const ProgramRun fail = diff({"--max-flip", "0.04", "--name", "second"});
    EXPECT_EQ(fail.exitCode, 2);
    EXPECT_NE(fail.out.find("[quorin] FLIP FAIL: 0.050000 > 0.0400\n"), std::string::npos) << fail.out;
    EXPECT_TRUE(fs::exists(out_ + "/second_test.exr"));

    // Without --max-flip the mean is only reported and does not affect the exit code.
    const ProgramRun noVerdict = diff();
    EXPECT_EQ(noVerdict.exitCode, 0);
    EXPECT_EQ(noVerdict.out.find("FLIP PASS"), std::string::npos);
}

TEST_F(ImageCommands, DiffFailsWhenFlipFailsOrGivesNoUsableMean) {
    ASSERT_TRUE(writePfm(test_, solid(4, 4, 0.5f, 0.5f, 0.5f)));
    ASSERT_TRUE(writePfm(ref_, solid(4, 4, 0.5f, 0.5f, 0.5f)));
    struct Case {
        const char* mean;  // null: no Mean line
        const char* exit;
        unsigned long code;
    };
    // The first four cases exit with 0 but give no usable mean, and the last gives a good mean
    // with exit code 3. Either fault alone must fail the command, even under a limit of 1 that
    // 0.01 would meet.
    for (const Case& c : {Case{nullptr, "0", 0}, Case{"abc", "0", 0}, Case{"-0.5", "0", 0}, Case{"nan", "0", 0},
                          Case{"0.01", "3", 3}}) {
        // Held by pointer so that the variable can stay unset for the null case; an empty value
        // would still print a "Mean:" line. It lives for one iteration only.
        std::unique_ptr<ScopedEnv> mean;
        if (c.mean) mean = std::make_unique<ScopedEnv>("FAKE_FLIP_MEAN", c.mean);
        ScopedEnv exit("FAKE_FLIP_EXIT", c.exit);
        const ProgramRun run = diff({"--max-flip", "1"});
        const std::string label = std::string(c.mean ? c.mean : "(none)") + " / " + c.exit;
        EXPECT_EQ(run.exitCode, 1) << label;
        // The program's own output is shown when it failed.
        EXPECT_NE(run.out.find("Invoking fake FLIP\n"), std::string::npos) << label;
        EXPECT_NE(run.out.find("fake FLIP diagnostics\n"), std::string::npos) << label;
        EXPECT_EQ(run.err,
                  "[quorin] ERROR: FLIP tool failed (exit code " + std::to_string(c.code) + "): " + flip_ + "\n")
            << label;
    }
    // A program that cannot be started has its own message, distinct from one that ran and failed.
    flip_ = (dir_ / "no_such_flip").string();
    const ProgramRun missing = diff();
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "[quorin] ERROR: cannot start the FLIP tool (error 2)\n");
}

TEST_F(ImageCommands, DiffRefusesBeforeWritingAnything) {
    // Both images have two pixels, so comparing pixel counts would miss the mismatch; the sides
    // must be compared.
    ASSERT_TRUE(writePfm(test_, solid(2, 1, 1, 1, 1)));
    ASSERT_TRUE(writePfm(ref_, solid(1, 2, 1, 1, 1)));
    const ProgramRun mismatch = diff();
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_EQ(mismatch.err, "[quorin] ERROR: size mismatch: 2x1 vs 1x2\n");

    // A reference with a NaN would otherwise score like an identical image (PSNR 999).
    ImageF broken = solid(2, 1, 1, 1, 1);
    // Index 1 is the green channel of pixel 0: one bad channel is enough to count the whole pixel.
    broken.pixels[1] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(writePfm(ref_, broken));
    const ProgramRun nan = diff();
    EXPECT_EQ(nan.exitCode, 1);
    EXPECT_EQ(nan.err,
              "[quorin] ERROR: " + ref_ +
                  ": the reference has 1 pixels with a NaN or infinite value; the images are not comparable\n");

    ASSERT_TRUE(writePfm(ref_, solid(2, 1, 1, 1, 1)));
    // ".." is refused anywhere in the name, even in the harmless-looking "a..b", and a backslash
    // counts as a separator on this platform too.
    for (const char* name : {"../escape", "sub/name", "a..b", "back\\slash"}) {
        const ProgramRun run = diff({"--name", name});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.err, std::string("[quorin] ERROR: --name '") + name +
                               "' must be a plain file name (no path separator, no \"..\")\n");
    }
    // Covers every refused run above at once, since they share the output path.
    EXPECT_TRUE(listFolder(out_).empty());
    EXPECT_TRUE(listFolder(dir_ / "escape").empty());

    const ProgramRun usage = runQuorinCliProgram({"diff", test_});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_EQ(usage.err,
              "[quorin] ERROR: usage: quorincli diff <test.pfm> <reference.pfm> [--out DIR] [--name NAME] "
              "[--flip <flip>] [--max-flip X]\n");
}

TEST_F(ImageCommands, DiffOfIdenticalImagesAndABlackReference) {
    // Both runs below need a mean, because diff fails without one.
    ScopedEnv mean("FAKE_FLIP_MEAN", "0");
    ASSERT_TRUE(writePfm(test_, solid(3, 3, 0.2f, 0.4f, 0.6f)));
    ASSERT_TRUE(writePfm(ref_, solid(3, 3, 0.2f, 0.4f, 0.6f)));
    const ProgramRun same = diff();
    EXPECT_EQ(same.exitCode, 0);
    // An MSE of zero would make the PSNR infinite, so 999 is printed in its place.
    EXPECT_NE(same.out.find(
                  "MSE 0.000000e+00, relMSE 0.000000e+00 (per channel (a-b)^2 / (b^2 + 0.01)), PSNR 999.00 dB"),
              std::string::npos)
        << same.out;

    ASSERT_TRUE(writePfm(ref_, solid(3, 3, 0, 0, 0)));
    const ProgramRun black = diff();
    EXPECT_EQ(black.exitCode, 0);
    // The ratio would divide by a mean luminance of zero, and 0 is printed instead. The block
    // error line is left out, as a black reference yields no blocks, and the run still succeeds.
    EXPECT_NE(black.out.find("(mean luminance 0.000000, ratio 0.00000)"), std::string::npos) << black.out;
    EXPECT_EQ(black.out.find("M5B block error"), std::string::npos) << black.out;
}

}  // namespace
}  // namespace quorin
