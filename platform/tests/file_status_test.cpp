/*
 * Checks what the status functions report about files, links, folders and devices, and whether
 * access questions follow the permission bits. The same paths are asked with and without following
 * links, since only that choice tells a link from its target.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "common/testing/temp_folder.h"
#include "platform/file_status.h"

namespace quorin::os {
namespace {

namespace fs = std::filesystem;

TEST(FileStatus, TellsWhatAPathNamesWithOrWithoutFollowingLinks) {
    testing::TempFolder folder;
    const std::string file = folder.write("file", "12345");
    fs::create_symlink(file, folder / "link");
    fs::create_symlink(folder / "gone", folder / "dangling");
    using Kind = FileStatus::Kind;
    struct Case {
        std::string path;
        bool followLinks;
        int error;
        Kind kind;
    };
    // A dangling link exists when looked at directly and is ENOENT when followed. A path below a
    // regular file fails with ENOTDIR, because "file" is no folder.
    const Case cases[] = {
        {file, false, 0, Kind::Regular},
        {folder / "link", true, 0, Kind::Regular},
        {folder / "link", false, 0, Kind::Link},
        {folder.path().string(), true, 0, Kind::Folder},
        {"/dev/null", true, 0, Kind::CharacterDevice},
        {folder / "dangling", false, 0, Kind::Link},
        {folder / "dangling", true, ENOENT, Kind::Other},
        {folder / "missing", true, ENOENT, Kind::Other},
        {folder / "file/below", true, ENOTDIR, Kind::Other},
    };
    for (const Case& c : cases) {
        FileStatus status;
        EXPECT_EQ(c.followLinks ? statusOf(c.path, status) : linkStatusOf(c.path, status), c.error)
            << c.path << c.followLinks;
        // After an error the status is not compared, so Kind::Other in those rows is only a
        // filler.
        if (c.error == 0) {
            EXPECT_EQ(status.kind, c.kind) << c.path << c.followLinks;
        }
    }

    FileStatus direct, linked;
    ASSERT_EQ(linkStatusOf(file, direct), 0);
    ASSERT_EQ(statusOf(folder / "link", linked), 0);
    EXPECT_EQ(direct.size, 5u);
    // The pair of volume and file number must be the same by either way to the file.
    EXPECT_EQ(std::make_pair(direct.volume, direct.file), std::make_pair(linked.volume, linked.file));
    // Converted to the system clock first, as the file clock's epoch need not be the Unix one.
    const auto sinceEpoch = std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch();
    EXPECT_EQ(direct.writeTimeNs, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count()));
}

TEST(FileStatus, ExecutingNeedsAnExecuteBit) {
    testing::TempFolder folder;
    const std::string file = folder.write("tool", "#!/bin/sh\n");
    // Mode 0644 has no execute bit at all, which denies execution to root as well.
    fs::permissions(file, fs::perms(0644));
    EXPECT_FALSE(mayAccess(file, FileAccess::Execute));
    EXPECT_TRUE(mayAccess(file, FileAccess::Write));
    fs::permissions(file, fs::perms(0755));
    EXPECT_TRUE(mayAccess(file, FileAccess::Execute));
    EXPECT_FALSE(mayAccess(folder / "missing", FileAccess::Write));
}

}  // namespace
}  // namespace quorin::os
