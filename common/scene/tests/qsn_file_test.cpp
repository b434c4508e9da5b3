#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "common/error.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/tests/qsn_test_scenes.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

class QsnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qsn_file_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    size_t entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }
    fs::path dir_;
};

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST_F(QsnFiles, WriteAndLoad) {
    Scene s = testing::triangleScene();
    writeSceneFile(path("a.qsn"), s);
    SceneFileInfo info;
    Scene back = loadSceneFile(path("a.qsn"), &info);
    EXPECT_EQ(back.meshes.size(), 1u);
    EXPECT_EQ(info.byteSize, fs::file_size(path("a.qsn")));
    EXPECT_EQ(readFileBytes(path("a.qsn")), serializeScene(s, kWholeScene));
    EXPECT_EQ(entries(), 1u);  // no temporary file left

    writeFileBytes(path("empty.bin"), nullptr, 0);
    EXPECT_EQ(fs::file_size(path("empty.bin")), 0u);
    EXPECT_TRUE(readFileBytes(path("empty.bin")).empty());
}

TEST_F(QsnFiles, ReadRequiresARegularFile) {
    EXPECT_EQ(errorOf([&] { readFileBytes(path("missing.qsn")); }),
              "cannot open scene file " + path("missing.qsn"));
    EXPECT_EQ(errorOf([&] { readFileBytes(dir_.string()); }), "cannot open scene file " + dir_.string());
    EXPECT_EQ(errorOf([&] { readFileBytes("/dev/zero"); }), "cannot open scene file /dev/zero");
}

TEST_F(QsnFiles, LoadNamesTheFileInParseErrors) {
    std::ofstream(path("junk.qsn")) << "not a scene";
    EXPECT_EQ(errorOf([&] { loadSceneFile(path("junk.qsn")); }),
              path("junk.qsn") + ": not a .qsn file (shorter than the 64-byte header or bad magic)");
}

TEST_F(QsnFiles, WriteErrors) {
    std::vector<uint8_t> bytes(10, 1);
    std::string inMissingFolder = path("no/such/folder/x.qsn");
    EXPECT_EQ(errorOf([&] { writeFileBytes(inMissingFolder, bytes.data(), bytes.size()); }),
              "cannot open " + inMissingFolder + " for writing");
    EXPECT_EQ(errorOf([&] { writeFileBytes(dir_.string(), bytes.data(), bytes.size()); }),
              "cannot open " + dir_.string() + " for writing");
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(QsnFiles, RewriteKeepsPermissions) {
    std::vector<uint8_t> one(3, 1), two(5, 2);
    writeFileBytes(path("private.bin"), one.data(), one.size());
    fs::permissions(path("private.bin"), fs::perms::owner_read | fs::perms::owner_write);
    writeFileBytes(path("private.bin"), two.data(), two.size());
    EXPECT_EQ(fs::status(path("private.bin")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFileBytes(path("private.bin")), two);
}

TEST_F(QsnFiles, RewriteThroughSymlinkKeepsTheLink) {
    std::vector<uint8_t> one(3, 1), two(5, 2);
    writeFileBytes(path("real.bin"), one.data(), one.size());
    fs::create_symlink(path("real.bin"), path("link.bin"));
    writeFileBytes(path("link.bin"), two.data(), two.size());
    EXPECT_TRUE(fs::is_symlink(path("link.bin")));
    EXPECT_EQ(readFileBytes(path("real.bin")), two);
    EXPECT_EQ(entries(), 2u);
}

TEST_F(QsnFiles, FailedRewriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string target = path("scene.qsn");
    std::vector<uint8_t> good = serializeScene(testing::richScene(), kWholeScene);
    writeFileBytes(target, good.data(), good.size());

    // The rewrite runs in a child whose file-size limit is far below the new content.
    std::vector<uint8_t> big(1 << 20, 0xAB);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string e = errorOf([&] { writeFileBytes(target, big.data(), big.size()); });
        ::_exit(e == "write error on " + target ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not see the write error";
    EXPECT_EQ(readFileBytes(target), good);
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace quorin
