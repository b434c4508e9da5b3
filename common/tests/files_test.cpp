/*
 * Exercises folder creation against the real file system, covering missing parents, paths blocked
 * by a file, non-ASCII names and private modes. The fixture gives each test an empty root under
 * the temporary folder and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

class CreateDirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("quorin_files_" + std::to_string(::getpid()));
        // A crashed process with the same id may have left its folder behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(CreateDirectoriesTest, CreatesMissingParentsAndAcceptsExistingFolders) {
    const fs::path nested = root_ / "a" / "b" / "c";
    EXPECT_TRUE(createDirectories(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(createDirectories(nested.string()));
}

TEST_F(CreateDirectoriesTest, FailsUnderAFileAndOnAFile) {
    const fs::path file = root_ / "plain.txt";
    std::ofstream(file) << "x";
    EXPECT_FALSE(createDirectories((file / "sub").string()));
    EXPECT_FALSE(createDirectories(file.string()));
}

TEST_F(CreateDirectoriesTest, AcceptsUtf8Names) {
    // The two escaped bytes are one UTF-8 character, an accented e.
    const std::string name = (root_ / "r\xC3\xA9sultats").string();
    EXPECT_TRUE(createDirectories(name));
    EXPECT_TRUE(fs::is_directory(fs::path(name)));
}

TEST_F(CreateDirectoriesTest, PrivateFoldersAreTheOwnersOnlyAndExistingOnesAreLeftAlone) {
    fs::create_directories(root_ / "shared");
    // The umask filters the mode of a new folder, so 0755 is set outright for the exact comparison
    // below.
    fs::permissions(root_ / "shared", fs::perms(0755));
    const fs::path nested = root_ / "shared" / "Quorin" / "out" / "max";
    // The trailing slash must neither fail the call nor leave the last folder without its private
    // mode.
    EXPECT_TRUE(createPrivateDirectories(nested.string() + "/"));
    for (const fs::path& made : {root_ / "shared" / "Quorin", root_ / "shared" / "Quorin" / "out", nested})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms(0700)) << made;
    EXPECT_EQ(fs::status(root_ / "shared").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_TRUE(createPrivateDirectories(nested.string()));

    std::ofstream(root_ / "plain.txt") << "x";
    EXPECT_FALSE(createPrivateDirectories((root_ / "plain.txt" / "sub").string()));
    EXPECT_FALSE(createPrivateDirectories(""));
}

}  // namespace
}  // namespace quorin
