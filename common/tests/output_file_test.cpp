// Writes at the file-size limit (ulimit -f) fail with "File too large" and are cleaned up, in a
// process that leaves the limit's signal at its default action (a host that loads our module
// does): the signal, which would kill it, is never raised.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/output_file.h"
#include "common/testing/file_size_limit.h"
#include "common/testing/temp_folder.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using testing::runUnderFileSizeLimit;

constexpr uint64_t kLimit = 64u << 10;

// The names in the folder.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(OutputFileAtTheSizeLimit, FailsWithFileTooLargeAndLeavesNothing) {
    const std::vector<uint8_t> bytes(3 * kLimit, 0x5A);
    struct Case {
        const char* what;
        std::function<bool(OutputFile&)> write;
    };
    const Case cases[] = {
        {"one write past the limit", [&](OutputFile& f) { return f.write(bytes.data(), bytes.size()); }},
        {"small writes past the limit",
         [&](OutputFile& f) {
             for (size_t at = 0; at < bytes.size(); at += 100)
                 if (!f.write(bytes.data() + at, 100)) return false;
             return true;
         }},
        // The file ends exactly at the limit: the next write would begin there, where the system
        // raises the signal instead of writing less.
        {"exactly the limit, then one byte",
         [&](OutputFile& f) {
             return f.write(bytes.data(), kLimit) && f.startWriteBack() && f.write(bytes.data(), 1);
         }},
    };
    for (const Case& c : cases) {
        testing::TempFolder folder;
        const std::string target = folder / "image.pfm";
        const testing::LimitedRun run = runUnderFileSizeLimit(kLimit, [&] {
            OutputFile file(target);
            const bool written = c.write(file) && file.commit();
            return written ? std::string("written") : systemErrorText(file.error());
        });
        EXPECT_EQ(run.signal, 0) << c.what;
        EXPECT_EQ(run.text, "File too large") << c.what;
        EXPECT_TRUE(entries(folder.path()).empty()) << c.what << ": " << entries(folder.path()).size() << " left";
    }
}

TEST(OutputFileAtTheSizeLimit, AFileThatFitsExactlyIsWritten) {
    testing::TempFolder folder;
    const std::string target = folder / "fits.bin";
    const std::vector<uint8_t> bytes(kLimit, 7);
    const testing::LimitedRun run = runUnderFileSizeLimit(kLimit, [&] {
        OutputFile file(target);
        return file.write(bytes.data(), bytes.size()) && file.commit() ? std::string("written")
                                                                       : systemErrorText(errno);
    });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.text, "written");
    EXPECT_EQ(fs::file_size(target), kLimit);
}

// Appends (logs) at the limit: the line that would cross it is not written at all.
TEST(WriteWithinLimit, AnAppendThatWouldCrossTheLimitWritesNothing) {
    testing::TempFolder folder;
    const std::string log = folder.write("trace.log", std::string(kLimit - 10, 'x'));
    const testing::LimitedRun run = runUnderFileSizeLimit(kLimit, [&] {
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string fits = "0123456789";
        const std::string crosses = "one more line\n";
        std::string outcome = writeWithinLimit(fd, fits.data(), fits.size()) ? "fits; " : "refused; ";
        outcome += writeWithinLimit(fd, crosses.data(), crosses.size()) ? "crosses" : systemErrorText(errno);
        ::close(fd);
        return outcome;
    });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.text, "fits; File too large");
    EXPECT_EQ(fs::file_size(log), kLimit);
}

TEST(WriteWithinLimit, WritesEveryByteAtAnOffsetWithoutALimit) {
    testing::TempFolder folder;
    const std::string path = folder / "data.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(3u << 20);  // more than one piece
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31);
    EXPECT_TRUE(writeWithinLimit(fd, bytes.data(), bytes.size(), 100));
    ::close(fd);
    const std::string written = testing::readFile(path);
    ASSERT_EQ(written.size(), bytes.size() + 100);
    EXPECT_EQ(written.substr(0, 100), std::string(100, '\0'));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), written.begin() + 100,
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

}  // namespace
}  // namespace quorin
