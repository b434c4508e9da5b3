// The render command's settings from scene and options, the output base and the disk statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/render_options.h"
#include "common/error.h"

namespace quorin {
namespace {

// Puts the program name and the command in front, as parseArgs gets them from a real command line.
// The words are taken by value, so the insert does not touch the caller's list.
Args argsOf(std::vector<std::string> words) {
    words.insert(words.begin(), {"quorincli", "render"});
    // The pointers refer to the strings in words, so they are collected after the insert, which
    // may move the strings. They end with this function.
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return parseArgs(int(argv.size()), argv.data());
}

// A scene whose settings differ from 0, so that a value lost on the way shows up as a mismatch.
// Its region 10,20 to 30,40 lies inside the 200x100 frame.
JobSettings sceneSettings() {
    JobSettings j;
    j.width = 200;
    j.height = 100;
    j.samples = 32;
    j.maxDepth = 9;
    j.rrDepth = 4;
    j.seed = 5;
    j.indirectClamp = 10;
    j.timeLimit = 1.5f;
    j.regionX0 = 10;
    j.regionY0 = 20;
    j.regionX1 = 30;
    j.regionY1 = 40;
    j.lodMode = 2;       // never taken from the scene
    j.domeSampling = 1;  // likewise
    return j;
}

// With only a scene path given, the scene's values come through. The time limit changes its unit
// from seconds to milliseconds: 1.5 becomes 1500.0, and 1.5 is exact as a float, so the exact
// comparison holds.
TEST(RenderOptions, SceneSettingsAreTheDefaults) {
    const PtRenderParams p = renderParamsFromArgs(argsOf({"s.qsn"}), sceneSettings());
    EXPECT_EQ(p.width, 200u);
    EXPECT_EQ(p.height, 100u);
    EXPECT_EQ(p.spp, 32u);
    EXPECT_EQ(p.maxDepth, 9u);
    EXPECT_EQ(p.rrDepth, 4u);
    EXPECT_EQ(p.seed, 5u);
    EXPECT_EQ(p.indirectClamp, 10.0f);
    EXPECT_EQ(p.timeLimitMs, 1500.0);
    EXPECT_EQ(p.regionX0, 10u);
    EXPECT_EQ(p.regionY1, 40u);
    // The scene asks for 2 here and for 1 in domeSampling; 0 in both shows that these two come
    // from the options alone.
    EXPECT_EQ(p.lodMode, 0u);
    EXPECT_EQ(p.domeSampling, 0u);
    EXPECT_FALSE(p.noiseLog);
}

TEST(RenderOptions, OptionsOverrideTheScene) {
    const PtRenderParams p = renderParamsFromArgs(argsOf({"s.qsn",
                                                          "--spp",
                                                          "7",
                                                          "--max-depth",
                                                          "3",
                                                          "--rr-depth",
                                                          "2",
                                                          "--seed",
                                                          "11",
                                                          "--clamp",
                                                          "0",
                                                          "--noise",
                                                          "0.05",
                                                          "--time-limit",
                                                          "2.5",
                                                          "--noise-scale",
                                                          "2",
                                                          "--noise-log",
                                                          "--lod",
                                                          "mip0",
                                                          "--env-sampling",
                                                          "cosine"}),
                                                  sceneSettings());
    EXPECT_EQ(p.spp, 7u);
    EXPECT_EQ(p.maxDepth, 3u);
    EXPECT_EQ(p.rrDepth, 2u);
    EXPECT_EQ(p.seed, 11u);
    // A given 0 counts as a value: it replaces the scene's clamp of 10 and is not read as "option
    // absent".
    EXPECT_EQ(p.indirectClamp, 0.0f);
    EXPECT_EQ(p.noiseThreshold, 0.05f);
    EXPECT_EQ(p.timeLimitMs, 2500.0);
    EXPECT_EQ(p.noiseScale, 2.0f);
    EXPECT_TRUE(p.noiseLog);
    // The names are turned into numbers: mip0 gives 1 and cosine gives 2, while leaving both
    // options out gives 0, as the test above shows.
    EXPECT_EQ(p.lodMode, 1u);
    EXPECT_EQ(p.domeSampling, 2u);
}

// A scene region is measured in the scene's own frame, so a new --res drops it. A region given as
// an option is kept and refers to the new size.
TEST(RenderOptions, ResClearsTheSceneRegionUnlessARegionIsGiven) {
    PtRenderParams p = renderParamsFromArgs(argsOf({"s.qsn", "--res", "800x600"}), sceneSettings());
    EXPECT_EQ(p.width, 800u);
    EXPECT_EQ(p.height, 600u);
    // The scene's edges would add up to 10 + 20 + 30 + 40 = 100; after --res they are all 0.
    EXPECT_EQ(p.regionX0 + p.regionY0 + p.regionX1 + p.regionY1, 0u);
    p = renderParamsFromArgs(argsOf({"s.qsn", "--res", "800x600", "--region", "0,0,400,300"}), sceneSettings());
    EXPECT_EQ(p.regionX1, 400u);
    EXPECT_EQ(p.regionY1, 300u);
    // The right and lower edges are exclusive, so 200,100 is the largest corner a 200x100 frame
    // accepts. One more, 201, is refused in the next test.
    p = renderParamsFromArgs(argsOf({"s.qsn", "--region", "0,0,200,100"}), sceneSettings());  // x1 = width
    EXPECT_EQ(p.regionX1, 200u);
}

// The region cases are checked against the 200x100 scene: 10,10,10,20 is empty because x0 equals
// x1, 0,0,201,20 is one pixel too wide, and the other two are not four numbers. Names such as Blur
// and Uniform fail because the case of the letters counts.
TEST(RenderOptions, BadValuesAreRefusedWithTheirMessages) {
    const char* region = "--region must be x0,y0,x1,y1 inside the frame (x1 / y1 exclusive)";
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"--region", "10,10,10,20"}, region},
        {{"--region", "0,0,201,20"}, region},
        {{"--region", "0,0,20"}, region},
        {{"--region", "a,b,c,d"}, region},
        {{"--lod", "Blur"}, "--lod must be cones, mip0 or blur"},
        {{"--env-sampling", "Uniform"}, "--env-sampling must be importance, uniform or cosine"},
        {{"--spp", "x"}, "invalid stoul argument"},
        {{"--spp", "0"}, "render: zero spp"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"s.qsn"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        try {
            renderParamsFromArgs(argsOf(words), sceneSettings());
            // Reached only when nothing was thrown. It records the failure without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        } catch (const std::exception& e) {
            // A refusal may also be a standard exception that is not an Error; its text has to
            // match just the same. The Error handler stands first because Error is itself a
            // std::exception.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Only the type is checked here, for a side of 40000.
    EXPECT_THROW(renderParamsFromArgs(argsOf({"s.qsn", "--res", "40000x10"}), sceneSettings()), Error);
}

// At most one ending is cut, whatever its case: a.pfm.png keeps its inner .pfm. A bare .png stays,
// since cutting it would leave no name, and .exr is not among the endings that are cut.
TEST(RenderOptions, OutputBaseCutsOneImageEnding) {
    const struct {
        std::string out, base;
    } cases[] = {
        {"out.png", "out"},     {"out.PNG", "out"}, {"out.pfm", "out"}, {"a.pfm.png", "a.pfm"},
        {"dir/img", "dir/img"}, {".png", ".png"},   {"x.exr", "x.exr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderOutputBase(argsOf({"s.qsn", "--out", c.out}), "s.qsn", "/var/tmp/q"), c.base) << c.out;
    // Without --out the base is the given folder plus the scene's file name, without its folder
    // and its ending.
    EXPECT_EQ(renderOutputBase(argsOf({"scenes/cornell_box.qsn"}), "scenes/cornell_box.qsn", "/var/tmp/q"),
              "/var/tmp/q/cornell_box");
}

// A base that names a folder would write hidden files such as "dir/.pfm".
TEST(RenderOptions, OutputBaseMustNameAFile) {
    // The suggested name keeps the folder as it was typed and adds "image", so "dir/." becomes
    // "dir/./image" and ".." becomes "../image".
    const struct {
        std::string out, example;
    } cases[] = {{"dir/", "dir/image"}, {"dir/.pfm", "dir/image"}, {"dir/.", "dir/./image"}, {"..", "../image"}};
    for (const auto& c : cases) {
        try {
            renderOutputBase(argsOf({"s.qsn", "--out", c.out}), "s.qsn", "/var/tmp/q");
            ADD_FAILURE() << c.out << " was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "--out " + c.out + ": names a folder; give the output files' base name (e.g. " + c.example + ")");
        }
    }
}

TEST(RenderOptions, ClampTextAndDiskStats) {
    // Zero and below read as "off"; other values are shortened, so 0.12345 becomes 0.123 and 10
    // gets no decimals.
    EXPECT_EQ(clampText(0), "off");
    EXPECT_EQ(clampText(-1), "off");
    EXPECT_EQ(clampText(10), "10");
    EXPECT_EQ(clampText(0.12345f), "0.123");

    ImageF img;
    img.width = 4;
    img.height = 4;
    // 4 x 4 pixels with four floats each make 64.
    img.pixels.assign(64, 1.0f);
    img.pixels[0] = 9.0f;  // a corner pixel, outside the disk
    // Red of the pixel in column 1, row 1: (1 * 4 + 1) * 4 = 20. Its centre lies about 0.71 from
    // the middle, well inside the disk.
    img.pixels[(1 * 4 + 1) * 4] = 1.5f;
    // A radius of 1.0 reaches 2 pixels here, half the image side. A corner's centre is 1.5 away on
    // both axes, about 2.12, so the four corners drop out and 12 of 16 pixels remain.
    const DiskStats s = diskStats(img, 1.0);
    EXPECT_EQ(s.pixels, 12u);  // every pixel centre within 2 of the middle
    EXPECT_DOUBLE_EQ(s.maximum, 1.5);
    EXPECT_DOUBLE_EQ(s.minimum, 1.0);
    EXPECT_DOUBLE_EQ(s.maxDeviationFromOne, 0.5);
    // Alpha is not counted: 12 pixels with three channels give 36 values, 35 of them 1 and one
    // 1.5, so the mean is 36.5 / 36.
    EXPECT_NEAR(s.mean, (36 - 1 + 1.5) / 36.0, 1e-12);
    EXPECT_EQ(diskStats(img, 0.0).pixels, 0u);
    // An empty selection gives a mean of 0, not the result of dividing 0 by 0.
    EXPECT_EQ(diskStats(img, 0.0).mean, 0.0);
    // No radius that is not a number or below 0 selects a pixel.
    for (double radius : {std::nan(""), -1.0, -double(INFINITY)})
        EXPECT_EQ(diskStats(img, radius).pixels, 0u) << radius;
    EXPECT_EQ(diskStats(img, INFINITY).pixels, 16u);
}

}  // namespace
}  // namespace quorin
