/*
 * Exercises the file functions against a real file system: opening, reading, writing, removing,
 * asking for status and access, and finding the module an address belongs to. The functions return
 * 0 or an errno value and hand their results back through reference arguments, so most checks pair
 * an expected error with what is then found on disk. Each test works in its own temporary folder,
 * and the tables of cases cover how links and existing files change the outcome.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/testing/temp_folder.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/loaded_module.h"
#include "platform/this_process.h"

namespace quorin::os {
namespace {

namespace fs = std::filesystem;
using Existing = WriteMode::Existing;

// Reads the file independently of the functions under test. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes "new" through openForWriting; the errno value of the open.
int writeNew(const std::string& path, const WriteMode& mode) {
    // Starts negative so that the agreement check below also holds when a failed open leaves it
    // alone.
    int fd = -1;
    const int error = openForWriting(path, mode, fd);
    if (error == 0) {
        EXPECT_EQ(::write(fd, "new", 3), 3);
        EXPECT_EQ(closeFile(fd), 0);
    }
    // The descriptor is negative exactly when an error was returned, so callers may test either
    // one.
    EXPECT_EQ(fd < 0, error != 0);
    return error;
}

TEST(Files, WritingTruncatesAppendsOrRefusesAndNeverFollowsALinkWhenTold) {
    struct Case {
        Existing existing;
        bool followLinks;
        bool throughLink;  // the name is a link to the file "old"
        int error;
        std::string target;  // what "old" holds afterwards
    };
    // Refuse gives EEXIST through a link too, even where links may be followed, because the name
    // itself is taken. In every row with an error "old" must keep its text, so a failed open must
    // not have truncated it first.
    const Case cases[] = {
        {Existing::Truncate, true, false, 0, "new"},
        {Existing::Append, true, false, 0, "oldnew"},
        {Existing::Refuse, true, false, EEXIST, "old"},
        {Existing::Truncate, true, true, 0, "new"},
        {Existing::Truncate, false, true, ELOOP, "old"},
        {Existing::Append, false, true, ELOOP, "old"},
        {Existing::Refuse, true, true, EEXIST, "old"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, since the earlier one may have changed "old" or left a
        // link.
        testing::TempFolder folder;
        const std::string target = folder.write("old", "old");
        std::string name = target;
        if (c.throughLink) {
            name = folder / "link";
            fs::create_symlink(target, name);
        }
        WriteMode mode;
        mode.existing = c.existing;
        mode.followLinks = c.followLinks;
        EXPECT_EQ(writeNew(name, mode), c.error) << int(c.existing) << c.followLinks << c.throughLink;
        EXPECT_EQ(contents(target), c.target) << int(c.existing) << c.followLinks << c.throughLink;
    }
}

TEST(Files, NewFilesAreTheOwnersAloneUnlessOthersMayRead) {
    testing::TempFolder folder;
    // The mask decides what a new file's mode becomes, so it is fixed here: 0666 without 022 gives
    // 0644. It belongs to the whole process and is put back at the end.
    const mode_t previous = ::umask(022);
    for (const bool ownerOnly : {true, false}) {
        const std::string path = folder / (ownerOnly ? "private" : "shared");
        WriteMode mode;
        // Refuse makes sure the file is created by this very call; an existing file would keep the
        // mode it had.
        mode.existing = Existing::Refuse;
        mode.ownerOnly = ownerOnly;
        EXPECT_EQ(writeNew(path, mode), 0);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(ownerOnly ? 0600 : 0644));
    }
    ::umask(previous);
}

TEST(Files, ReadsComeWhereAskedAndEndWithNothing) {
    testing::TempFolder folder;
    const std::string path = folder.write("data", "0123456789");
    int fd = -1;
    ASSERT_EQ(openForReading(path, false, fd), 0);
    uint64_t size = 0;
    EXPECT_EQ(openFileSize(fd, size), 0);
    EXPECT_EQ(size, 10u);
    char bytes[16] = {};
    size_t got = 0;
    // Offset 6 of ten bytes leaves four, fewer than the buffer holds: a short read is no error.
    EXPECT_EQ(readAt(fd, 6, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(std::string(bytes, got), "6789");
    EXPECT_EQ(readSome(fd, bytes, 4, got), 0);  // readAt left the position alone
    EXPECT_EQ(std::string(bytes, got), "0123");
    EXPECT_EQ(readSome(fd, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(std::string(bytes, got), "456789");
    // At the end of the file got must be set to 0, not left at the 6 of the read before.
    EXPECT_EQ(readSome(fd, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(closeFile(fd), 0);

    fs::create_symlink(path, folder / "link");
    EXPECT_EQ(openForReading(folder / "link", false, fd), ELOOP);
    // fd still held the number of the file closed above, so this shows that a failed open resets
    // it.
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(openForReading(folder / "link", true, fd), 0);
    EXPECT_EQ(closeFile(fd), 0);
    EXPECT_EQ(openForReading(folder / "missing", true, fd), ENOENT);
}

TEST(Files, RemovingTakesFilesAndLinksNeverFolders) {
    testing::TempFolder folder;
    const std::string file = folder.write("file", "x");
    fs::create_symlink(file, folder / "link");
    fs::create_directory(folder / "folder");
    // Removing a link takes the name only; the next check finds the file behind it still there.
    EXPECT_EQ(removeFile(folder / "link"), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(removeFile(file), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(removeFile(file), ENOENT);
    // A folder is refused with EISDIR even though it is empty.
    EXPECT_EQ(removeFile(folder / "folder"), EISDIR);
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
}

TEST(FileStatus, TellsWhatAPathNamesWithOrWithoutFollowingLinks) {
    testing::TempFolder folder;
    const std::string file = folder.write("file", "12345");
    fs::create_symlink(file, folder / "link");
    // "gone" is never created: looking at the link itself succeeds, while following it ends in
    // ENOENT.
    fs::create_symlink(folder / "gone", folder / "dangling");
    using Kind = FileStatus::Kind;
    struct Case {
        std::string path;
        bool followLinks;
        int error;
        Kind kind;
    };
    // The last row uses a regular file as if it were a folder, which gives ENOTDIR rather than
    // ENOENT.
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
        EXPECT_EQ(c.followLinks ? statusOf(c.path, status) : linkStatusOf(c.path, status), c.error) << c.path << c.followLinks;
        // The kind means something only after success; for failed calls the table's value is not
        // compared.
        if (c.error == 0) {
            EXPECT_EQ(status.kind, c.kind) << c.path << c.followLinks;
        }
    }

    FileStatus direct, linked;
    ASSERT_EQ(linkStatusOf(file, direct), 0);
    ASSERT_EQ(statusOf(folder / "link", linked), 0);
    EXPECT_EQ(direct.size, 5u);
    // Volume and file number together identify a file, so the path and the link to it must give
    // the same pair.
    EXPECT_EQ(std::make_pair(direct.volume, direct.file), std::make_pair(linked.volume, linked.file));
    // The file clock may count from another epoch than the Unix one, so the time is converted to
    // the system clock before it is compared in nanoseconds.
    const auto sinceEpoch = std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch();
    EXPECT_EQ(direct.writeTimeNs, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count()));
}

TEST(FileStatus, ExecutingNeedsAnExecuteBit) {
    testing::TempFolder folder;
    const std::string file = folder.write("tool", "#!/bin/sh\n");
    // No execute bit for anyone, so the answer is no even for root, who may otherwise pass
    // permission checks.
    fs::permissions(file, fs::perms(0644));
    EXPECT_FALSE(mayAccess(file, FileAccess::Execute));
    EXPECT_TRUE(mayAccess(file, FileAccess::Write));
    fs::permissions(file, fs::perms(0755));
    EXPECT_TRUE(mayAccess(file, FileAccess::Execute));
    EXPECT_FALSE(mayAccess(folder / "missing", FileAccess::Write));
}

// Exists only for its address, which lies inside the test program's own module.
void insideTheTestProgram() {}

TEST(LoadedModule, AnAddressNamesTheFileOfItsModule) {
    const std::string file = moduleFile(reinterpret_cast<const void*>(&insideTheTestProgram));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.front(), '/');
    // Compares the files themselves, not the spelling of the paths, which may differ through
    // links.
    EXPECT_TRUE(fs::equivalent(file, executablePath()));
    EXPECT_NE(moduleBase(reinterpret_cast<const void*>(&insideTheTestProgram)), nullptr);
    // No module contains the null address: the answers are an empty name and a null base.
    EXPECT_EQ(moduleFile(nullptr), "");
    EXPECT_EQ(moduleBase(nullptr), nullptr);
}

}  // namespace
}  // namespace quorin::os
