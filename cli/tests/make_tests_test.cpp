/*
 * Runs quorincli make-tests as a program and checks what a user would see: exit code, both output
 * streams and the files in the target folder. Each test has a folder of its own, which makeTests
 * passes as the target and filesWritten lists afterwards. Scenes are then read back with
 * loadSceneFile in this process, and for the larger sets with qsn-check too. The last tests
 * provoke write failures and check that no partial output stays behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "common/scene/qsn_reader.h"
#include "common/testing/run_program.h"

namespace quorin {
namespace {

// The process id and the test name are both in the folder's name, so tests running side by side do
// not touch each other's files.
class MakeTestsCommand : public ::testing::Test {
protected:
    // Clears what an earlier process with the same id may have left, but does not create the
    // folder: make-tests has to do that itself.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("quorin_make_tests_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    ProgramRun makeTests(std::vector<std::string> options) {
        std::vector<std::string> words = {"make-tests", dir_.string()};
        words.insert(words.end(), options.begin(), options.end());
        return runQuorinCliProgram(words);
    }

    // Names only, without descending into subfolders; a subfolder counts as an entry. A folder
    // that does not exist gives an empty set, so this also works after a command that was refused
    // before it created anything.
    std::set<std::string> filesWritten() const {
        std::set<std::string> names;
        if (std::filesystem::exists(dir_))
            for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename());
        return names;
    }

    // The newline at the end of the text adds no empty entry, so the size of the result is the
    // number of lines printed.
    std::vector<std::string> lines(const std::string& text) const {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Every written scene reads back as a valid scene and passes qsn-check.
    void expectScenesReadBack(const std::set<std::string>& files) {
        for (const std::string& name : files) {
            // The length is tested first: for a shorter name, size() - 4 would wrap round and
            // substr would throw. Images such as m2_checker.ppm are skipped.
            if (name.size() < 4 || name.substr(name.size() - 4) != ".qsn") continue;
            const std::string path = (dir_ / name).string();
            EXPECT_NO_THROW(loadSceneFile(path)) << path;
            const ProgramRun run = runQuorinCliProgram({"qsn-check", path});
            EXPECT_EQ(run.exitCode, 0) << path << "\n" << run.out << run.err;
        }
    }

    std::filesystem::path dir_;
};

TEST_F(MakeTestsCommand, WritesTheM1SetByDefault) {
    const ProgramRun run = makeTests({});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::set<std::string> expected = {"cornell_box.qsn",      "furnace_lambert.qsn",  "furnace_ggx_r010.qsn",
                                            "furnace_ggx_r025.qsn", "furnace_ggx_r050.qsn", "furnace_ggx_r075.qsn",
                                            "furnace_ggx_r100.qsn", "ggx_spheres.qsn",      "big_1m.qsn"};
    EXPECT_EQ(filesWritten(), expected);

    const std::vector<std::string> summary = lines(run.out);
    // One summary line for each scene, in a fixed order: cornell_box first, big_1m last.
    ASSERT_EQ(summary.size(), 9u) << run.out;
    // Only the start of the line is compared, up to the opening bracket, since the write time
    // after it differs from run to run.
    const std::string cornell =
        "[quorin] cornell_box        7 meshes, 7 instances, 30 unique / 30 instanced "
        "triangles, 1 lights, 512x512 -> " +
        (dir_ / "cornell_box.qsn").string() + " (";
    EXPECT_EQ(summary[0].substr(0, cornell.size()), cornell);
    EXPECT_NE(summary[0].find(" MiB, write "), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix test. The counts show
    // instancing: 2067842 unique triangles become 33085442 over 65 instances.
    EXPECT_EQ(summary[8].rfind("[quorin] big_1m             5 meshes, 65 instances, 2067842 unique / 33085442 "
                               "instanced triangles, 1 lights, 1920x1080 -> ",
                               0),
              0u)
        << summary[8];
    expectScenesReadBack(filesWritten());
}

TEST_F(MakeTestsCommand, TexSetWritesTheCheckerAsPpmAndRefersToIt) {
    const ProgramRun run = makeTests({"--set", "tex"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesWritten(), (std::set<std::string>{"m2_checker.ppm", "m2_textured.qsn"}));
    const std::string ppm = readAll(dir_ / "m2_checker.ppm");
    // The header takes 3 + 6 + 4 = 13 bytes, the pixels 64 x 64 x 3 = 12288.
    ASSERT_EQ(ppm.size(), 13u + 12288u);
    EXPECT_EQ(ppm.substr(0, 13), "P6\n64 64\n255\n");
    EXPECT_EQ(ppm.substr(13, 3), std::string("\x28\x5a\xa0", 3));          // (40, 90, 160)
    // Pixel 8 of the first row already has the other colour of the checker.
    EXPECT_EQ(ppm.substr(13 + 8 * 3, 3), std::string("\xe6\xc8\x3c", 3));  // (230, 200, 60)

    const Scene scene = loadSceneFile((dir_ / "m2_textured.qsn").string());
    ASSERT_EQ(scene.textures.size(), 2u);
    // A texture kept in a file comes back from the reader as a bare path, with no format, size or
    // pixels. The second texture is embedded, so its bytes are in the scene.
    EXPECT_EQ(scene.textures[0].path, "m2_checker.ppm");
    EXPECT_EQ(scene.textures[0].pixelFormat, kPixelFormatNone);
    EXPECT_TRUE(scene.textures[0].pixels.empty());
    EXPECT_EQ(scene.textures[0].width, 0u);
    EXPECT_EQ(scene.textures[1].name, "m2_cutout_mask");
    EXPECT_EQ(scene.textures[1].pixels.size(), 65536u);
}

TEST_F(MakeTestsCommand, M2AndM2bSets) {
    ProgramRun run = makeTests({"--set", "m2b"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesWritten(),
              (std::set<std::string>{"m2_light_rect.qsn", "m2_light_disk.qsn", "m2_light_multi.qsn", "m2_dome.qsn"}));
    const Scene dome = loadSceneFile((dir_ / "m2_dome.qsn").string());
    // The set does not write this sky image, as the list above shows. The scene loads all the
    // same, because the reader leaves the path unopened.
    EXPECT_EQ(dome.textures.at(0).path, "m2_dome_sky.exr");
    EXPECT_TRUE(dome.textures.at(0).pixels.empty());

    // Start from an empty folder, or the four m2b files could blur the count of the m2 set.
    std::filesystem::remove_all(dir_);
    run = makeTests({"--set", "m2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::set<std::string> files = filesWritten();
    EXPECT_EQ(files.size(), 19u);  // 18 scenes and the checker image
    EXPECT_TRUE(files.count("m2_checker.ppm"));
    EXPECT_TRUE(files.count("m2_normalmap_displaced.qsn"));
    // The checker image has no summary line of its own, hence 18 lines for 19 files.
    EXPECT_EQ(lines(run.out).size(), 18u);
    expectScenesReadBack(files);
}

// The same option means two things: the image width for mip, with the height derived from it, and
// the side of the square texture for mem.
TEST_F(MakeTestsCommand, WidthSetsTheMipImageAndTheMemTexture) {
    ProgramRun run = makeTests({"--set", "mip", "--width", "1920"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesWritten(), std::set<std::string>{"m2_mip_10k.qsn"});
    const Scene mip = loadSceneFile((dir_ / "m2_mip_10k.qsn").string());
    EXPECT_EQ(mip.settings.width, 1920u);
    // (9 x 1920) >> 4 = 17280 / 16 = 1080.
    EXPECT_EQ(mip.settings.height, 1080u);
    // The texture stays 4096x4096 at 4 bytes a texel; --width does not change it for this set.
    EXPECT_EQ(mip.textures.at(0).pixels.size(), 4096u * 4096 * 4);

    run = makeTests({"--set", "mem", "--width", "16"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The file keeps its 8k name even when the texture is only 16 texels wide.
    const Scene mem = loadSceneFile((dir_ / "m2_mem_8k.qsn").string());
    EXPECT_EQ(mem.textures.at(0).width, 16u);
    EXPECT_EQ(mem.textures.at(0).pixels.size(), 16u * 16 * 4);
}

TEST_F(MakeTestsCommand, RefusesBadArguments) {
    const std::string dir = dir_.string();
    // A width of -1 wraps round to 4294967295 and fails the upper limit. For mip, 2 is the
    // smallest width with a row to render: (9 x 2) >> 4 = 1.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"make-tests"}, "usage: quorincli make-tests <dir> [--set m1|m2|m2b|tex|mip|mem]"},
        {{"make-tests", dir, "extra"}, "usage: quorincli make-tests <dir> [--set m1|m2|m2b|tex|mip|mem]"},
        {{"make-tests", dir, "--set", "M1"}, "--set must be m1, m2, m2b, tex, mip or mem"},
        {{"make-tests", dir, "--set", "m3"}, "--set must be m1, m2, m2b, tex, mip or mem"},
        {{"make-tests", dir, "--set", "mem", "--width", "abc"}, "invalid stoul argument"},
        {{"make-tests", dir, "--set", "mem", "--width", "0"},
         "--width 0 is out of range for --set mem (the texture side must be 1..32768)"},
        {{"make-tests", dir, "--set", "mem", "--width", "-1"},
         "--width 4294967295 is out of range for --set mem (the texture side must be 1..32768)"},
        {{"make-tests", dir, "--set", "mip", "--width", "40000"},
         "--width 40000 is out of range for --set mip (the image width must be 2..32768)"},
        // The height is (9 x width) >> 4: width 1 would give a 1x0 image.
        {{"make-tests", dir, "--set", "mip", "--width", "1"},
         "--width 1 is out of range for --set mip (the image width must be 2..32768)"},
        {{"make-tests", "/usr/quorin_tests"},
         "make-tests /usr/quorin_tests resolves to /usr/quorin_tests: must not be in / or a system folder (/bin, "
         "/boot, /dev, /etc, /lib*, /proc, /sbin, /sys, /usr) (house rule: test output goes to " +
             std::string(testOutputRoot) + ")"},
    };
    for (const auto& [words, message] : cases) {
        const ProgramRun run = runQuorinCliProgram(words);
        EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(words);
        // Compares the start of the error output, so text may follow the expected message.
        EXPECT_EQ(run.err.rfind("[quorin] ERROR: " + message, 0), 0u) << ::testing::PrintToString(words) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // The refusal has to come before the folder is created, not after.
    EXPECT_FALSE(std::filesystem::exists("/usr/quorin_tests"));
    // Nothing but the folder itself was written by any of them.
    for (const std::string& name : filesWritten()) ADD_FAILURE() << "unexpected file " << name;
}

TEST_F(MakeTestsCommand, FirstFailureStopsAndNamesTheFile) {
    // A folder where the checker image should go: the image cannot be written, so the scene is not either.
    std::filesystem::create_directories(dir_ / "m2_checker.ppm");
    // A folder in the way fails the write whatever the user's permissions are, so the test also
    // works as root.
    const ProgramRun run = makeTests({"--set", "tex"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "[quorin] ERROR: cannot write " + (dir_ / "m2_checker.ppm").string() + ": Is a directory\n");
    // Only the folder made above is left: neither the scene nor a temporary file.
    EXPECT_EQ(filesWritten(), std::set<std::string>{"m2_checker.ppm"});

    // Existing files are overwritten.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    {
        // The inner scope closes the stream, so the old content is on disk before the program
        // runs.
        std::ofstream old(dir_ / "m2_textured.qsn");
        old << "old";
    }
    const ProgramRun again = makeTests({"--set", "tex"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // "old" is not a scene, so a load that succeeds proves the file was replaced.
    EXPECT_NO_THROW(loadSceneFile((dir_ / "m2_textured.qsn").string()));
}

// Past the file-size limit (ulimit -f) a write fails with "File too large" and the program
// cleans up and says so; the signal that limit raises would kill it silently (exit 153),
// leaving its temporary behind.
TEST_F(MakeTestsCommand, TheFileSizeLimitIsAnErrorNotASignal) {
    ::signal(SIGXFSZ, SIG_DFL);  // what the program inherits is the default, not an ignored signal
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;  // m2_checker.ppm takes 12,301 bytes
    // The program inherits the limit from this process, which is under it as well. That is why it
    // is put back right after the run, before any check below can fail and print.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ProgramRun run = makeTests({"--set", "tex"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "[quorin] ERROR: cannot write " + (dir_ / "m2_checker.ppm").string() + ": File too large\n");
    // The write breaks off after 4096 bytes at most, yet neither a partial image nor a temporary
    // may remain, and the scene must not be written.
    EXPECT_EQ(filesWritten(), std::set<std::string>{});
}

}  // namespace
}  // namespace quorin
