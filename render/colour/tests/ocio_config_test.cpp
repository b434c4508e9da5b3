/*
 * Exercises config loading and what is derived from a loaded config. The loading tests cover the
 * cache, which is keyed to a file's size and time, sharing between threads, and the refusal of
 * unsuitable paths. The later ones ask a config for processors, roles and file rules, and check
 * how a processor is reduced to a matrix, optionally after the sRGB curve. Files that a test edits
 * or creates live in a scratch folder, so the shared test configs stay untouched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "render/colour/ocio_support.h"
#include "render/colour/tests/log_capture.h"
#include "render/colour/tests/test_configs.h"

namespace quorin {
namespace {

namespace OCIO = OCIO_NAMESPACE;
using testing::configPath;
using testing::LogCapture;
using testing::ScratchFolder;

TEST(OcioConfig, LoadsByPathAndCachesUnchangedFiles) {
    ScratchFolder scratch;
    const std::string path = scratch.file("studio.ocio");
    std::filesystem::copy_file(configPath("studio.ocio"), path);

    const OcioConfig first = loadConfig(path);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->getColorSpace("lin_rec709"));
    // Shared pointers compare by address, so equality shows that the cached object came back and
    // not an equal second parse.
    EXPECT_EQ(loadConfig(path), first);

    // An edited file (its size and time change) is parsed again.
    { std::ofstream(path, std::ios::app) << "# edited\n"; }
    // The temporary stream above is already closed, so its 9 bytes are in the file. The size alone
    // then changes the stamp, even if the clock has not visibly advanced.
    const OcioConfig second = loadConfig(path);
    EXPECT_NE(second, first);
    EXPECT_EQ(loadConfig(path), second);
}

TEST(OcioConfig, ThreadsShareOneLoad) {
    ScratchFolder scratch;
    const std::string path = scratch.file("shared.ocio");
    std::filesystem::copy_file(configPath("studio.ocio"), path);
    std::vector<OcioConfig> got(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector that is already at full size, so no lock
    // is needed. The index is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = loadConfig(path); });
    for (auto& t : threads) t.join();
    // One address in all eight slots means every thread received the same config object.
    for (const auto& config : got) EXPECT_EQ(config, got[0]);
}

TEST(OcioConfig, MissingFileThrowsAndIsNotCached) {
    ScratchFolder scratch;
    const std::string path = scratch.file("later.ocio");
    // The failure must not be remembered, or the load after the copy below would fail as well.
    EXPECT_ANY_THROW(loadConfig(path));
    std::filesystem::copy_file(configPath("studio.ocio"), path);
    EXPECT_TRUE(loadConfig(path));
}

TEST(OcioConfig, UnparsableFileThrows) { EXPECT_ANY_THROW(loadConfig(configPath("broken.ocio"))); }

TEST(OcioConfig, OnlyRegularFilesOfSaneSizeAreRead) {
    ScratchFolder scratch;
    const std::string fifo = scratch.file("pipe.ocio");
    // Opening a FIFO for reading blocks until a writer appears, so the file type has to be checked
    // before the open, or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = scratch.file("huge.ocio");
    { std::ofstream create(huge); }
    // One byte over the limit: 64 * 1048576 + 1 = 67108865, the number expected in the message
    // below.
    std::filesystem::resize_file(huge, (64ull << 20) + 1);  // sparse, costs no disk
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {"/dev/zero", "'/dev/zero' is not a regular file"},
        {fifo, "'" + fifo + "' is not a regular file"},
        {scratch.path(), "'" + scratch.path() + "' is not a regular file"},
        {huge, "'" + huge + "' is 67108865 bytes, more than an OCIO config can be (64 MiB)"},
    };
    for (const Case& c : cases) {
        try {
            loadConfig(c.path);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.path << " was read";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(OcioConfig, BuiltinConfigNamesNeedANewerLibrary) {
    try {
        loadConfig("ocio://default");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // The version is taken from the linked library at run time, so the expected text follows
        // the installed OpenColorIO.
        EXPECT_EQ(std::string(e.what()),
                  std::string("'ocio://default' names a built-in OCIO configuration; built-in configurations need "
                              "OpenColorIO 2.2 or newer, this program uses ") +
                      OCIO::GetVersion());
    }
}

TEST(OcioConfig, StampFollowsSizeAndTime) {
    ScratchFolder scratch;
    // A missing file gives a fixed stamp and no exception.
    EXPECT_EQ(configFileStamp(scratch.file("absent")), "0:0");
    const std::string path = scratch.file("a.txt");
    { std::ofstream(path) << "12345"; }
    const std::string stamp = configFileStamp(path);
    // The stamp starts with the size in bytes and a colon. Only that prefix is compared, as the
    // time part differs from run to run.
    EXPECT_EQ(stamp.rfind("5:", 0), 0u) << stamp;
    { std::ofstream(path, std::ios::app) << "6"; }
    // The size goes from 5 to 6, so the stamp differs whatever the time resolution of the file
    // system.
    EXPECT_NE(configFileStamp(path), stamp);
}

TEST(OcioConfig, ProcessorsAreClassified) {
    const OcioConfig config = loadConfig(configPath("studio.ocio"));
    struct Case {
        const char* source;
        const char* destination;
        int fit;
    };
    const Case cases[] = {
        {"lin_rec709", "ACEScg", kFitMatrix},
        {"ACEScg", "cie_xyz_d65", kFitMatrix},
        {"srgb_texture", "lin_rec709", kFitSrgbThenMatrix},
        {"srgb_texture", "ACEScg", kFitSrgbThenMatrix},
        {"log_space", "lin_rec709", kFitNone},
        {"lin_rec709", "srgb_texture", kFitNone},
    };
    for (const Case& c : cases) {
        const OcioCpuProcessor cpu = getCpuProcessor(config, c.source, c.destination);
        // A null processor must stop the test here, because the next check dereferences it.
        ASSERT_TRUE(cpu) << c.source;
        Matrix3 m{};
        // The fit tells which work the shader can take over. The curve counts only when it comes
        // before the matrix: srgb_texture as a source fits, but as a destination it needs the
        // inverse curve and gives kFitNone.
        EXPECT_EQ(matrixFromProcessor(*cpu, m), c.fit) << c.source << " -> " << c.destination;
    }

    // sRGB texture to linear Rec.709 is the curve alone: the matrix is the identity.
    Matrix3 m{};
    matrixFromProcessor(*getCpuProcessor(config, "srgb_texture", "lin_rec709"), m);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], kIdentityMatrix[i], 1e-5f);

    // Rec.709 to XYZ gives the config's matrix, row-major.
    matrixFromProcessor(*getCpuProcessor(config, "lin_rec709", "cie_xyz_d65"), m);
    // Index 1 is row 0, column 1, and index 3 is row 1, column 0. A transposed matrix would swap
    // 0.3575843 and 0.2126390 and fail here.
    EXPECT_NEAR(m[0], 0.4123908f, 1e-6f);
    EXPECT_NEAR(m[1], 0.3575843f, 1e-6f);
    EXPECT_NEAR(m[3], 0.2126390f, 1e-6f);
    EXPECT_NEAR(m[8], 0.9505322f, 1e-6f);
}

TEST(OcioConfig, NoOpConversionHasNoProcessor) {
    const OcioConfig config = loadConfig(configPath("studio.ocio"));
    // Null means that there is nothing to convert, so callers have to test the pointer before
    // using it.
    EXPECT_FALSE(getCpuProcessor(config, "lin_rec709", "lin_rec709"));
    EXPECT_FALSE(getCpuProcessor(config, "scene_linear", "lin_rec709"));  // a role names the same space
}

TEST(OcioConfig, RolesAndFileRules) {
    const OcioConfig config = loadConfig(configPath("studio.ocio"));
    EXPECT_TRUE(config->hasRole("cie_xyz_d65_interchange"));
    EXPECT_STREQ(config->getColorSpace("scene_linear")->getName(), "lin_rec709");
    EXPECT_STREQ(config->getColorSpaceFromFilepath("textures/wood_srgb.png"), "srgb_texture");
    EXPECT_STREQ(config->getColorSpaceFromFilepath("scan.log"), "log_space");
    // A config without this role still loads; the lack shows only when the role is asked for.
    EXPECT_FALSE(loadConfig(configPath("no_xyz_role.ocio"))->hasRole("cie_xyz_d65_interchange"));
}

TEST(OcioConfig, LowerCaseIsBytewise) {
    EXPECT_EQ(toLower("ACEScg Linear-Rec.709"), "acescg linear-rec.709");
    EXPECT_EQ(toLower("\xC3\x84pfel"), "\xC3\x84pfel");  // bytes above 0x7F pass unchanged
}

TEST(OcioConfig, LogCallbackTrimsLineBreaks) {
    LogCapture capture;
    ocioLogCallback("[OpenColorIO Warning]: something odd\r\n\n");
    // The percent sign must arrive as plain text, so the message can't be used as a format string.
    // It also has no line break to trim.
    ocioLogCallback("50% done");
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], "OCIO: [OpenColorIO Warning]: something odd");
    EXPECT_EQ(capture.lines()[1], "OCIO: 50% done");
}

TEST(OcioConfig, LibraryWarningsReachTheLog) {
    LogCapture capture;
    // An unknown key is only worth a warning, so the config must still load.
    EXPECT_TRUE(loadConfig(configPath("unknown_key.ocio")));
    // Other lines may be captured too, so the test searches for one with the prefix, the key name
    // and no trailing line break, and doesn't rely on a position.
    bool found = false;
    for (const auto& line : capture.lines())
        found = found || (line.rfind("OCIO: ", 0) == 0 && line.find("quorin_unknown_key") != std::string::npos &&
                          line.back() != '\n');
    EXPECT_TRUE(found) << "no OCIO warning line among " << capture.lines().size() << " lines";
}

}  // namespace
}  // namespace quorin
