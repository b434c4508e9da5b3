/*
 * Checks the rule for where output may go: a path is made absolute, links are followed for the
 * check, and the root and system folders are refused with a fixed message. errorOf() turns
 * acceptance and refusal into one string, which the refusal tests compare with refusal(). The
 * fixture looks after a scratch folder and the process's current folder, because several tests
 * change the latter to see how relative paths resolve. Later tests cover the step after the check,
 * where the output folder is created with the right permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/args.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "common/error.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

std::string refusal(const std::string& path, const std::string& resolved, const std::string& option = "--out") {
    return option + " " + path + " resolves to " + resolved +
           ": must not be in / or a system folder (/bin, /boot, /dev, /etc, /lib*, /proc, /sbin, /sys, /usr) "
           "(house rule: test output goes to " +
           testOutputRoot + ")";
}

// An accepted path comes back with a prefix, so a refusal that fails to happen shows up as a
// mismatch that names the returned path.
std::string errorOf(const std::string& path, const std::string& option = "--out") {
    try {
        return "(accepted) " + checkOutputPath(path, option);
    } catch (const Error& e) {
        return e.what();
    }
}

// Runs in a scratch folder of its own and restores the current folder afterwards.
class OutputPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        root_ = fs::temp_directory_path() / ("quorin_cli_paths_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        // Leaves the scratch folder before deleting it. The saved path is absolute, so this works
        // even after a test has removed its own current folder.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    fs::path previous_;
    fs::path root_;
};

TEST_F(OutputPathsTest, RefusesTheRootAndSystemFolders) {
    // Left the path as given, right what it resolves to. "/var/tmp/../../usr/x" climbs two levels
    // to / and ends at /usr/x. /proc/self is a link to the running process's own folder, so its
    // target is looked up at run time.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {"/usr", "/usr"},
        {"/usr/", "/usr"},
        {"/usr/share/quorin", "/usr/share/quorin"},
        {"/etc/quorin", "/etc/quorin"},
        {"/var/tmp/../../usr/x", "/usr/x"},
        {"/boot", "/boot"},
        {"/dev/shm/out", "/dev/shm/out"},
        {"/proc/self", fs::canonical("/proc/self").string()},
    };
    for (const auto& [path, resolved] : cases) EXPECT_EQ(errorOf(path), refusal(path, resolved));
    EXPECT_EQ(errorOf("/sys/x", "--stats-disk"), refusal("/sys/x", "/sys/x", "--stats-disk"));
}

TEST_F(OutputPathsTest, RefusesRelativePathsAndLinksThatLeadIntoSystemFolders) {
    fs::current_path("/usr");
    EXPECT_EQ(errorOf("out"), refusal("out", "/usr/out"));
    EXPECT_EQ(errorOf("."), refusal(".", "/usr"));
    fs::current_path(root_);
    // ".." at / stays at /, so more steps up than the scratch folder is deep still end at the
    // root, and "etc" then lands in /etc.
    EXPECT_EQ(errorOf("../../../../../../../../etc"), refusal("../../../../../../../../etc", "/etc"));

    // A link is followed for the check, so it cannot smuggle output into /usr.
    fs::create_directory_symlink("/usr", root_ / "link");
    EXPECT_EQ(errorOf((root_ / "link" / "out").string()), refusal((root_ / "link" / "out").string(), "/usr/out"));
}

TEST_F(OutputPathsTest, AcceptsOtherFoldersAndReturnsTheirFullPath) {
    fs::current_path(root_);
    // Read back from the system, since the temp folder may itself be reached through a link and
    // the current folder is reported without links.
    const std::string base = fs::current_path().string();
    // An accepted path is normalized but keeps its final slash: "/tmp/./a/../b/" becomes
    // "/tmp/b/".
    const std::pair<std::string, std::string> cases[] = {
        {"/var/tmp/quorin/x", "/var/tmp/quorin/x"},
        {"/usrlocal/x", "/usrlocal/x"},  // a name that merely begins like a system folder
        {"/tmp/./a/../b/", "/tmp/b/"},
        {"out", base + "/out"},
        {"a/./b/../c", base + "/a/c"},
        {"./", base + "/"},
    };
    for (const auto& [path, full] : cases) EXPECT_EQ(checkOutputPath(path, "--out"), full) << path;
}

TEST_F(OutputPathsTest, UnresolvablePathsFail) {
    EXPECT_EQ(errorOf(""), "--out : cannot resolve the full path");
    // A relative path cannot be resolved once the current folder is gone.
    const fs::path gone = root_ / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);
    EXPECT_EQ(errorOf("rel", "--out"), "--out rel: cannot resolve the full path");
    // An absolute path needs no current folder.
    EXPECT_EQ(errorOf("/var/tmp/abs"), "(accepted) /var/tmp/abs");
}

TEST_F(OutputPathsTest, BuiltInFoldersAreAbsoluteUnderTheRootAndAccepted) {
    const std::string root = testOutputRoot;
    ASSERT_TRUE(fs::path(root).is_absolute());
    EXPECT_NO_THROW(checkOutputPath(root, "--out"));
    for (const char* folder : {m0OutputDir, m1OutputDir, m4OutputDir, m5OutputDir}) {
        // rfind(..., 0) == 0 means "begins with"; the added slash keeps out a sibling folder whose
        // name merely starts like the root.
        EXPECT_EQ(std::string(folder).rfind(root + "/", 0), 0u) << folder;
        EXPECT_EQ(checkOutputPath(folder, "--out"), fs::path(folder).lexically_normal().string());
    }
    EXPECT_EQ(std::string(m5OutputDir).back(), '/');
    EXPECT_TRUE(fs::path(flipExecutable).is_absolute());
    EXPECT_STREQ(versionText(), "0.6.2");
}

TEST_F(OutputPathsTest, OutputDirCreatesTheFolderOrFails) {
    const std::string wanted = (root_ / "a" / "b").string();
    const char* argv[] = {"quorincli", "render", "--out", wanted.c_str()};
    // The default /nowhere must not be used here; it would show up in the returned path.
    EXPECT_EQ(outputDir(parseArgs(4, argv), "/nowhere"), wanted);
    EXPECT_TRUE(fs::is_directory(wanted));

    // Without --out the default folder is used.
    const char* bare[] = {"quorincli", "render"};
    const std::string fallback = (root_ / "default").string();
    EXPECT_EQ(outputDir(parseArgs(2, bare), fallback), fallback);
    EXPECT_TRUE(fs::is_directory(fallback));

    std::ofstream(root_ / "file") << "x";
    // A regular file in the middle of the path passes the path check but makes the creation fail.
    const std::string underFile = (root_ / "file" / "sub").string();
    const char* blocked[] = {"quorincli", "render", "-o", underFile.c_str()};
    try {
        outputDir(parseArgs(4, blocked), "/nowhere");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot create output directory " + underFile);
    }

    const char* system[] = {"quorincli", "render", "--out", "/usr/quorin"};
    EXPECT_THROW(outputDir(parseArgs(4, system), "/nowhere"), Error);
    // The refusal has to come before anything is created.
    EXPECT_FALSE(fs::exists("/usr/quorin"));
}

TEST(OutputFilePath, JoinsWithASlash) {
    EXPECT_EQ(outputFilePath("/var/tmp/quorin/m1", "cornell.pfm"), "/var/tmp/quorin/m1/cornell.pfm");
}

TEST(ExeDir, IsTheFolderOfThisTestProgram) {
    const std::string dir = exeDir();
    EXPECT_TRUE(fs::path(dir).is_absolute()) << dir;
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / "cli_tests")) << dir;
}

TEST_F(OutputPathsTest, FoldersMadeForABuiltInDefaultAreTheOwnersOnly) {
    const struct {
        bool builtInDefault;
        fs::perms made;
    } cases[] = {{true, fs::perms::owner_all},
                 {false, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec}};
    // Fixes the mask so that the expected modes hold for any caller: 0777 without 022 is 0755 for
    // a named folder, while a built-in default gets 0700.
    const mode_t previous = ::umask(022);
    for (const auto& c : cases) {
        const fs::path folder = root_ / (c.builtInDefault ? "default" : "named") / "m4";
        createOutputFolder(folder.string(), c.builtInDefault);
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, c.made) << folder;
        // The parent is made by the same call and needs the same mode.
        EXPECT_EQ(fs::status(folder.parent_path()).permissions() & fs::perms::all, c.made) << folder;
    }
    ::umask(previous);
    std::ofstream(root_ / "file") << "x";
    EXPECT_THROW(createOutputFolder((root_ / "file" / "sub").string(), true), Error);
}

}  // namespace
}  // namespace quorin
