/*
 * Covers reading and writing files together: which kinds of path may be opened for reading, how
 * reads at an offset end, and how a temporary file takes the place of an existing name. Each test
 * builds its own temporary folder and compares both the returned values and the state on disk
 * afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/testing/temp_folder.h"
#include "platform/file_reading.h"
#include "platform/file_writing.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using Kind = os::FileStatus::Kind;
using Result = os::ReadOpening::Result;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so an expected text that is not empty also proves that the file is there.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(OpenForReading, HandsOutRegularFilesOnlyAndNeverWaitsOnAFifo) {
    testing::TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        Result result;
        Kind kind;
        int error;
    };
    // Two kinds of refusal are kept apart: NotRegular means the path was found but is something
    // else, with error 0 and its kind filled in; OpenFailed carries the errno value instead.
    const Case cases[] = {
        {folder.write("file", "12345"), Result::Opened, Kind::Regular, 0},
        {fifo, Result::NotRegular, Kind::Fifo, 0},  // no writer: a blocking open would wait for ever
        {folder.path().string(), Result::NotRegular, Kind::Folder, 0},
        {"/dev/null", Result::NotRegular, Kind::CharacterDevice, 0},
        {folder / "missing", Result::OpenFailed, Kind::Other, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const os::ReadOpening opening = os::openForReading(c.path);
        EXPECT_EQ(opening.result, c.result);
        EXPECT_EQ(opening.error, c.error);
        // Only a regular file comes with a descriptor; for the others it must be negative, so
        // nothing stays open.
        EXPECT_EQ(opening.fd >= 0, c.result == Result::Opened);
        // A failed open has no status, so the missing file's kind is not compared.
        if (c.result != Result::OpenFailed) {
            EXPECT_EQ(opening.status.kind, c.kind);
        }
        os::closeFd(opening.fd);
    }
}

TEST(OpenForReading, AnOpenedFileHasItsSizeAndReadsThatBlockAsUsual) {
    testing::TempFolder folder;
    const os::ReadOpening opening = os::openForReading(folder.write("file", "12345"));
    ASSERT_EQ(opening.result, Result::Opened);
    EXPECT_EQ(opening.status.size, 5u);
    // However the open avoids waiting on a fifo, the descriptor handed out must not be
    // non-blocking.
    EXPECT_EQ(::fcntl(opening.fd, F_GETFL) & O_NONBLOCK, 0);
    char bytes[8] = {};
    // The buffer holds 8 bytes but only 2 remain from offset 3 of "12345", so the count is what
    // bounds the string.
    const os::Transfer first = os::readSomeAt(opening.fd, bytes, sizeof bytes, 3);
    EXPECT_EQ(std::string(bytes, first.bytes), "45");
    // Reading from offset 5, the file's size, is the end and not an error.
    const os::Transfer end = os::readSomeAt(opening.fd, bytes, sizeof bytes, 5);
    EXPECT_EQ(end.bytes, 0u);
    EXPECT_EQ(end.error, 0);
    os::closeFd(opening.fd);
}

TEST(TemporaryBeside, ALinkAtTheNameIsReplacedAndWhatItPointsAtStaysAsItWas) {
    testing::TempFolder folder;
    const std::string target = folder.write("target", "old");
    const std::string path = folder / "out";
    fs::create_symlink(target, path);

    int fd = -1;
    std::string temporary;
    ASSERT_EQ(os::createTemporaryBeside(path, 0600, fd, temporary), 0);
    // The temporary must share the folder so that the final step can be a rename within one file
    // system.
    EXPECT_EQ(fs::path(temporary).parent_path(), folder.path());
    ASSERT_EQ(os::writeWithinFileSizeLimit(fd, "new", 3), 0);
    // Takes the open descriptor together with both names; until this call the link at path is
    // untouched.
    ASSERT_EQ(os::commitTemporary(fd, temporary, path), 0);

    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(contentsOf(path), "new");
    // The old text shows that the new bytes never went through the link.
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(TemporaryBeside, AFailedRenameLeavesNoTemporaryBehind) {
    testing::TempFolder folder;
    const std::string path = folder / "taken";
    // This makes "taken" a folder that is not empty, which a rename cannot replace with a file.
    folder.write("taken/inside", "a folder that is not empty cannot be replaced");
    int fd = -1;
    std::string temporary;
    ASSERT_EQ(os::createTemporaryBeside(path, 0600, fd, temporary), 0);
    // The failing call must itself remove the temporary, as the test does nothing more than close
    // the descriptor.
    EXPECT_NE(os::placeTemporary(temporary, path), 0);
    os::closeFd(fd);
    EXPECT_FALSE(fs::exists(temporary));
    // Counts what is left in the folder: only "taken", so no stray file under another name either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorin
