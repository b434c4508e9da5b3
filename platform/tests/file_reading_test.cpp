/*
 * Checks opening files for reading and the reads that follow, on files, links and a fifo made in a
 * temporary folder. An opening carries a result, an error number, a descriptor and a status, and
 * the tests check that these agree with one another. The read tests then separate reads at a given
 * offset from reads that move the file's position.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>

#include "common/testing/temp_folder.h"
#include "platform/file_reading.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using Kind = os::FileStatus::Kind;
using Result = os::ReadOpening::Result;

TEST(OpenForReading, HandsOutRegularFilesOnlyAndNeverWaitsOnAFifo) {
    testing::TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = folder.write("file", "12345");
    fs::create_symlink(file, folder / "link");
    struct Case {
        std::string path;
        os::Links links;
        Result result;
        Kind kind;
        int error;
    };
    // The link appears twice: followed, it opens as the regular file behind it; refused, the open
    // itself fails with ELOOP. Things that exist but are not regular files are no open error, so
    // their error stays 0 and the kind tells what was found.
    const Case cases[] = {
        {file, os::Links::Refuse, Result::Opened, Kind::Regular, 0},
        {folder / "link", os::Links::Follow, Result::Opened, Kind::Regular, 0},
        {folder / "link", os::Links::Refuse, Result::OpenFailed, Kind::Other, ELOOP},
        {fifo, os::Links::Follow, Result::NotRegular, Kind::Fifo, 0},  // no writer: a blocking open would wait for ever
        {folder.path().string(), os::Links::Follow, Result::NotRegular, Kind::Folder, 0},
        {"/dev/null", os::Links::Follow, Result::NotRegular, Kind::CharacterDevice, 0},
        {folder / "missing", os::Links::Follow, Result::OpenFailed, Kind::Other, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.links == os::Links::Refuse ? " (links refused)" : ""));
        const os::ReadOpening opening = os::openForReading(c.path, c.links);
        EXPECT_EQ(opening.result, c.result);
        EXPECT_EQ(opening.error, c.error);
        // A descriptor comes only with Opened; a fifo, folder or device must not leave one with
        // the caller.
        EXPECT_EQ(opening.fd >= 0, c.result == Result::Opened);
        // After a failed open there is no status to compare, so the kind in those rows is only a
        // filler.
        if (c.result != Result::OpenFailed) {
            EXPECT_EQ(opening.status.kind, c.kind);
        }
        // Also runs for the cases without a descriptor, where closing must count as success.
        EXPECT_EQ(os::closeFd(opening.fd), 0);
    }
}

TEST(OpenForReading, AnOpenedFileHasItsSizeAndReadsThatBlockAsUsual) {
    testing::TempFolder folder;
    const os::ReadOpening opening = os::openForReading(folder.write("file", "12345"));
    ASSERT_EQ(opening.result, Result::Opened);
    EXPECT_EQ(opening.status.size, 5u);
    // Not waiting on a fifo must not leave the non-blocking flag on a file that is handed out.
    EXPECT_EQ(::fcntl(opening.fd, F_GETFL) & O_NONBLOCK, 0);
    char bytes[8] = {};
    const os::Transfer first = os::readSomeAt(opening.fd, bytes, sizeof bytes, 3);
    EXPECT_EQ(std::string(bytes, first.bytes), "45");
    // Offset 5 is the end of the five bytes: nothing read and no error is how the end shows.
    const os::Transfer end = os::readSomeAt(opening.fd, bytes, sizeof bytes, 5);
    EXPECT_EQ(end.bytes, 0u);
    EXPECT_EQ(end.error, 0);
    os::closeFd(opening.fd);
}

TEST(ReadSome, ReadsComeWhereAskedAndEndWithNothing) {
    testing::TempFolder folder;
    const os::ReadOpening opening = os::openForReading(folder.write("data", "0123456789"));
    ASSERT_EQ(opening.result, Result::Opened);
    EXPECT_EQ(opening.status.size, 10u);
    char bytes[16] = {};
    // Only the first got.bytes characters belong to this read; the buffer behind them may still
    // hold an earlier one.
    const auto read = [&](os::Transfer got) {
        EXPECT_EQ(got.error, 0);
        return std::string(bytes, got.bytes);
    };
    EXPECT_EQ(read(os::readSomeAt(opening.fd, bytes, sizeof bytes, 6)), "6789");
    EXPECT_EQ(read(os::readSome(opening.fd, bytes, 4)), "0123");  // readSomeAt left the position alone
    // The read before took four bytes, so the position is 4 and six of the ten are left.
    EXPECT_EQ(read(os::readSome(opening.fd, bytes, sizeof bytes)), "456789");
    EXPECT_EQ(read(os::readSome(opening.fd, bytes, sizeof bytes)), "");
    EXPECT_EQ(os::closeFd(opening.fd), 0);
}

}  // namespace
}  // namespace quorin
