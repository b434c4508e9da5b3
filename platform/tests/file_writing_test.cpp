/*
 * Checks writing, removing and closing files, and replacing a file through a temporary one made in
 * the same folder. The replacing goes in a fixed order: create the temporary beside the final
 * name, write to it, then move it into place, so the final name does not show half-written
 * contents. The tests look at both the returned errno values and what is left in the folder, above
 * all where links or failures are involved.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/testing/temp_folder.h"
#include "platform/file_writing.h"
#include "platform/handles.h"

namespace quorin::os {
namespace {

namespace fs = std::filesystem;
using Existing = WriteMode::Existing;
using quorin::testing::readFile;

// Writes "new" through openForWriting; the errno value of the open.
int writeNew(const std::string& path, const WriteMode& mode) {
    // A negative start keeps the check at the end valid even if a failed open does not touch it.
    int fd = -1;
    const int error = openForWriting(path, mode, fd);
    if (error == 0) {
        EXPECT_EQ(::write(fd, "new", 3), 3);
        EXPECT_EQ(closeFd(fd), 0);
    }
    EXPECT_EQ(fd < 0, error != 0);
    return error;
}

TEST(OpenForWriting, TruncatesAppendsOrRefusesAndNeverFollowsALinkWhenTold) {
    struct Case {
        Existing existing;
        bool followLinks;
        bool throughLink;  // the name is a link to the file "old"
        int error;
        std::string target;  // what "old" holds afterwards
    };
    // Refuse answers EEXIST for a link as well, since the name is taken whatever it points at.
    // Where the error is not 0, the expected "old" shows that the failed open changed nothing.
    const Case cases[] = {
        {Existing::Truncate, true, false, 0, "new"},     {Existing::Append, true, false, 0, "oldnew"},
        {Existing::Refuse, true, false, EEXIST, "old"},  {Existing::Truncate, true, true, 0, "new"},
        {Existing::Truncate, false, true, ELOOP, "old"}, {Existing::Append, false, true, ELOOP, "old"},
        {Existing::Refuse, true, true, EEXIST, "old"},
    };
    for (const Case& c : cases) {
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
        EXPECT_EQ(readFile(target), c.target) << int(c.existing) << c.followLinks << c.throughLink;
    }
}

TEST(OpenForWriting, NewFilesAreTheOwnersAloneUnlessOthersMayRead) {
    testing::TempFolder folder;
    // With a mask of 022 the shared file comes out as 0644, whatever mask the tests were started
    // with. The mask is shared by the whole process, so it is restored afterwards.
    const mode_t previous = ::umask(022);
    for (const bool ownerOnly : {true, false}) {
        const std::string path = folder / (ownerOnly ? "private" : "shared");
        WriteMode mode;
        // The mode bits count only when a file is created, and Refuse guarantees that it is.
        mode.existing = Existing::Refuse;
        mode.ownerOnly = ownerOnly;
        EXPECT_EQ(writeNew(path, mode), 0);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(ownerOnly ? 0600 : 0644));
    }
    ::umask(previous);
}

TEST(RemoveFile, TakesFilesAndLinksNeverFolders) {
    testing::TempFolder folder;
    const std::string file = folder.write("file", "x");
    fs::create_symlink(file, folder / "link");
    fs::create_directory(folder / "folder");
    // The link goes and its target stays, which the next line checks.
    EXPECT_EQ(removeFile(folder / "link"), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(removeFile(file), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(removeFile(file), ENOENT);
    EXPECT_EQ(removeFile(folder / "folder"), EISDIR);
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
}

TEST(CloseFd, ReportsWhatTheCloseFinds) {
    // A negative descriptor means nothing is open, and closing it counts as success, so callers
    // need no check of their own.
    EXPECT_EQ(closeFd(-1), 0);
    int fd = -1;
    ASSERT_EQ(openNullDevice(true, fd), 0);
    EXPECT_EQ(closeFd(fd), 0);
    EXPECT_EQ(closeFd(fd), EBADF);  // nothing was open any more
}

TEST(TemporaryBeside, ALinkAtTheNameIsReplacedAndWhatItPointsAtStaysAsItWas) {
    testing::TempFolder folder;
    const std::string target = folder.write("target", "old");
    const std::string path = folder / "out";
    fs::create_symlink(target, path);

    int fd = -1;
    std::string temporary;
    ASSERT_EQ(createTemporaryBeside(path, 0600, fd, temporary), 0);
    // Being in the same folder keeps both names on one file system, which a rename needs.
    EXPECT_EQ(fs::path(temporary).parent_path(), folder.path());
    ASSERT_EQ(writeWithinFileSizeLimit(fd, "new", 3), 0);
    ASSERT_EQ(commitTemporary(fd, temporary, path), 0);

    // The rename replaces the link itself. Had the write gone through the link, "target" would
    // hold "new" and the name would still be a link.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(target), "old");
    // The mode is the 0600 given at creation; it comes along with the rename.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(TemporaryBeside, AFailedRenameLeavesNoTemporaryBehind) {
    testing::TempFolder folder;
    const std::string path = folder / "taken";
    // Writing "taken/inside" makes "taken" a folder with something in it, so a file cannot be
    // renamed over it.
    folder.write("taken/inside", "a folder that is not empty cannot be replaced");
    int fd = -1;
    std::string temporary;
    ASSERT_EQ(createTemporaryBeside(path, 0600, fd, temporary), 0);
    EXPECT_NE(placeTemporary(temporary, path), 0);
    // placeTemporary is given only names, so the descriptor is still the test's to close.
    closeFd(fd);
    EXPECT_FALSE(fs::exists(temporary));
    // The one entry left is "taken"; a temporary under any name would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorin::os
