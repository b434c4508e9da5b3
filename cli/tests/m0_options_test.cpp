/*
 * Checks how the command lines of m0-render and oidn turn into option structs, without starting
 * the program. Each word list goes through parse into Args and then into one of the two option
 * readers. A test compares either the fields that come back or, through errorOf, the exact text of
 * the exception, so a reworded message fails here too.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/m0_options.h"
#include "cli/oidn_options.h"
#include "common/error.h"

namespace quorin {
namespace {

// Puts a program name in front, as main would get it, so the command is the second entry. The
// pointers in argv borrow from words and hold only while it lives.
Args parse(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"quorincli"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parseArgs(static_cast<int>(argv.size()), argv.data());
}

// Turns a throw into its message so that it can be compared as text. A read that does not throw
// gives "(no error)", which matches no expected message, so a lost check shows up as a failure.
template <typename Read>
std::string errorOf(Read read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(M0RenderOptions, DefaultsAndModes) {
    M0RenderOptions o = readM0RenderOptions(parse({"m0-render"}), 0);
    EXPECT_EQ(o.width, 512u);
    EXPECT_EQ(o.height, 512u);
    EXPECT_EQ(o.frames, 1u);
    EXPECT_FALSE(o.pathTrace);
    EXPECT_EQ(o.modeText, "preview");
    EXPECT_EQ(o.spp, 1u);
    // The default name carries the reader's second argument: 0 here, and 2 gives render_gpu2
    // below.
    EXPECT_EQ(o.name, "render_gpu0");

    o = readM0RenderOptions(parse({"m0-render", "--mode", "pt", "--frames", "0", "--width", "32", "--height", "16",
                                   "--name", "shot"}),
                            3);
    EXPECT_TRUE(o.pathTrace);
    // Without --spp, pt mode takes 16 samples where the preview takes 1.
    EXPECT_EQ(o.spp, 16u);
    EXPECT_EQ(o.frames, 1u);  // 0 counts as 1
    EXPECT_EQ(o.width, 32u);
    EXPECT_EQ(o.height, 16u);
    EXPECT_EQ(o.name, "shot");

    // Upper case is not "pt": the debug shading with one sample, whatever --spp says.
    o = readM0RenderOptions(parse({"m0-render", "--mode", "PT", "--spp", "64"}), 2);
    EXPECT_FALSE(o.pathTrace);
    EXPECT_EQ(o.modeText, "PT");
    EXPECT_EQ(o.spp, 1u);
    EXPECT_EQ(o.name, "render_gpu2");
}

TEST(M0RenderOptions, RefusesWhatWouldMisbehave) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    const std::string badName = "must be a plain file name (no path separators, no \"..\")";
    // An option that a row leaves out keeps its default, hence 0x512 for --width 0. A width of -1
    // wraps round to 4294967295 and is caught by the upper limit. The sample limit is on the
    // product: 65536 x 257 = 16842752.
    const Case cases[] = {
        {{"--width", "0"}, "m0-render --width/--height: resolution 0x512 is out of range (each side must be 1..32768)"},
        {{"--height", "40000"},
         "m0-render --width/--height: resolution 512x40000 is out of range (each side must be 1..32768)"},
        {{"--width", "-1"},
         "m0-render --width/--height: resolution 4294967295x512 is out of range (each side must be 1..32768)"},
        {{"--frames", "1000001"}, "--frames 1000001 is out of range (1..1000000)"},
        {{"--mode", "pt", "--spp", "0"}, "--spp must be at least 1 in pt mode"},
        {{"--mode", "pt", "--spp", "65536", "--frames", "257"},
         "--spp 65536 x --frames 257 accumulates 16842752 samples per pixel; at most 16777216"},
        {{"--name", "../x"}, "--name '../x' " + badName},
        {{"--name", "a/b"}, "--name 'a/b' " + badName},
        {{"--name", "a\\b"}, "--name 'a\\b' " + badName},
        {{"--name", ".."}, "--name '..' " + badName},
        {{"--name", "."}, "--name '.' " + badName},
        {{"--name", ""}, "--name '' " + badName},
        {{"--spp", "abc", "--mode", "pt"}, "invalid stoul argument"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"m0-render"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // Parsing runs inside the lambda as well, so an error from either step is compared.
        EXPECT_EQ(errorOf([&] { readM0RenderOptions(parse(words), 0); }), c.error) << c.words[0];
    }
    // The limits themselves pass.
    const M0RenderOptions o =
        readM0RenderOptions(parse({"m0-render", "--mode", "pt", "--spp", "65536", "--frames", "256", "--width", "32768",
                                   "--height", "1", "--name", "render.final"}),
                            0);
    // 65536 x 256 = 16777216, exactly the most that may accumulate.
    EXPECT_EQ(o.spp, 65536u);
    EXPECT_EQ(o.frames, 256u);
    // A dot inside a name is fine; only "." and ".." as a whole name are refused above.
    EXPECT_EQ(o.name, "render.final");
}

// Each refused command line has one bad option, so its message belongs to one check. Unlike --mode
// of m0-render, where an unknown word falls back to the preview, --sync refuses a word in the
// wrong case.
TEST(OidnOptions, ReadsAndChecksInOrder) {
    OidnOptions o = readOidnOptions(parse({"oidn"}));
    EXPECT_EQ(o.width, 512u);
    EXPECT_EQ(o.height, 512u);
    EXPECT_EQ(o.spp, 4u);
    EXPECT_EQ(o.refSpp, 4096u);
    EXPECT_EQ(o.sync, "fence");
    EXPECT_EQ(readOidnOptions(parse({"oidn", "--sync", "semaphore"})).sync, "semaphore");

    EXPECT_EQ(errorOf([] {
                  readOidnOptions(parse({"oidn", "--sync", "Fence"}));
              }),
              "--sync must be fence or semaphore");
    EXPECT_EQ(errorOf([] {
                  readOidnOptions(parse({"oidn", "--width", "0"}));
              }),
              "oidn --width/--height: resolution 0x512 is out of range (each side must be 1..32768)");
    EXPECT_EQ(errorOf([] {
                  readOidnOptions(parse({"oidn", "--spp", "1025"}));
              }),
              "spp per dispatch must be 1..1024 (TDR guard)");
    EXPECT_EQ(errorOf([] { readOidnOptions(parse({"oidn", "--ref-spp", "0"})); }), "--ref-spp must be at least 1");
}

// The sizes follow 16 bytes a pixel, rounded up to 65536. 64x64 fills one unit exactly; 65x64
// needs 66560 bytes and takes two. The largest image gives 2^34 bytes, which does not fit 32 bits.
TEST(OidnOptions, RegionsAreAlignedTo64KiB) {
    EXPECT_EQ(oidnRegionBytes(1, 1), 65536u);  // a 262,144-byte shared buffer
    EXPECT_EQ(oidnRegionBytes(64, 64), 65536u);
    EXPECT_EQ(oidnRegionBytes(65, 64), 131072u);
    EXPECT_EQ(oidnRegionBytes(512, 512), 4194304u);
    EXPECT_EQ(oidnRegionBytes(32768, 32768), 17179869184u);
}

}  // namespace
}  // namespace quorin
