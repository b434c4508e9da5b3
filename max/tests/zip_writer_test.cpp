/*
 * Writes archives with ZipWriter into temporary folders and checks them from three sides: the raw
 * bytes, the two outside zip readers behind checkedZipEntries, and the writer's own return values
 * and error codes. u16At and u32At read little-endian fields, localHeaders builds on them to walk
 * the entries, and pattern and zipTime supply test contents and expected times. Archives are read
 * back after finish has returned true, since the readers need the end record. The failure tests
 * provoke real system errors with a full device, a file-size limit and a path already taken.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "common/testing/file_size_limit.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/report/zip_writer.h"
#include "max/tests/zip_check.h"

namespace quorin::max {
namespace {

using testing::TempFolder;

// Each byte goes through uint8_t first, because a plain char of 0x80 or more may be negative and
// would fill the higher bytes with ones. The bytes 50 4B 03 04 give 0x04034B50. The caller keeps
// at + 3 inside the string.
uint32_t u32At(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
uint16_t u16At(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// The local headers, walked from the start of the archive as a streaming reader would.
struct LocalHeader {
    std::string name;
    uint16_t version, flags, method;
    uint32_t crc, compressedSize, size;
    uint16_t extraLength;
};
std::vector<LocalHeader> localHeaders(const std::string& archive) {
    std::vector<LocalHeader> headers;
    // Thirty bytes is the fixed part of a local header, before the name. The walk ends at the
    // first other signature, normally that of the central directory.
    for (size_t at = 0; at + 30 <= archive.size() && u32At(archive, at) == 0x04034B50;) {
        const uint16_t nameLength = u16At(archive, at + 26);
        headers.push_back({archive.substr(at + 30, nameLength), u16At(archive, at + 4), u16At(archive, at + 6),
                           u16At(archive, at + 8), u32At(archive, at + 14), u32At(archive, at + 18),
                           u32At(archive, at + 22), u16At(archive, at + 28)});
        // The next header is found from the compressed size alone, so a size left at zero would
        // land the walk in the entry's data and cut the list short. The extra field is not stepped
        // over; the test that uses the list expects its length to be 0.
        at += 30 + nameLength + headers.back().compressedSize;
    }
    return headers;
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    // The cast keeps the low eight bits: i = 1 gives 7919 >> 3 = 989, stored as 0xDD. Only the low
    // 11 bits of i matter, so the bytes repeat every 2048.
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7919) >> 3);
    return bytes;
}

// The local time as a zip entry stores it, rounded down to its two seconds.
std::string zipTime(std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    // Fixed widths with the year first make the texts sort in time order, so the tests can compare
    // them as strings. An odd second such as 37 becomes 36.
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec / 2 * 2);
    return text;
}

TEST(ZipWriter, AnArchiveWithoutEntriesIsTheEndRecordAlone) {
    TempFolder folder;
    const std::string path = folder / "empty.zip";
    ZipWriter zip(toWide(path));
    ASSERT_TRUE(zip.finish());
    EXPECT_FALSE(zip.isOpen());
    // The explicit length keeps the 18 zero bytes after the signature; without it the string would
    // end at the first of them.
    const std::string expected("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    EXPECT_EQ(testing::readFile(path), expected);
    EXPECT_TRUE(testing::checkedZipEntries(path).empty());
}

TEST(ZipWriter, StoresEachEntryAsTheReadersSeeIt) {
    TempFolder folder;
    struct Case {
        std::string name;
        std::string source;  // the bytes offered
        uint64_t size;       // the size announced
        bool fromFile;
        std::string expected;  // what the entry holds
    };
    const std::string mebibyte = pattern(1 << 20);
    const std::string oneMore = pattern((1 << 20) + 1);
    // The announced size is an upper limit: the source of 100 bytes announced as 1000 gives an
    // entry of 100, and "abcdef" announced as 3 gives "abc". The Szene literal is split after \x9C
    // because the hex escape would otherwise take in the letters "be" that follow.
    const Case cases[] = {
        {"empty.txt", "", 0, false, ""},
        {"hello.txt", "hello", 5, false, "hello"},
        {"logs/exactly_1MiB.bin", mebibyte, mebibyte.size(), true, mebibyte},
        {"logs/1MiB_and_one.bin", oneMore, oneMore.size(), true, oneMore},
        {"Szene/\xC3\x9C"
         "berblick \xE2\x80\x93 \xE9\x9B\xAA.qsn",
         "snow", 4, false, "snow"},
        {"short_source.bin", pattern(100), 1000, true, pattern(100)},
        {"first_three.txt", "abcdef", 3, false, "abc"},
    };
    const std::string path = folder / "entries.zip";
    // The entry times must lie between this moment and the one taken after finish. Both bounds are
    // rounded like the stored time, or an entry written in an odd second would seem older than its
    // start.
    const std::time_t before = std::time(nullptr);
    {
        ZipWriter zip(toWide(path));
        for (const Case& c : cases) {
            if (c.fromFile) {
                // The handle closes at the end of each pass, before the next file case writes to
                // the same name again.
                std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(
                    std::fopen(folder.write("source", c.source).c_str(), "rb"), &std::fclose);
                EXPECT_TRUE(zip.addFile(c.name, c.size, source.get())) << c.name;
            } else {
                EXPECT_TRUE(zip.addData(c.name, c.size, c.source)) << c.name;
            }
        }
        ASSERT_TRUE(zip.finish());
    }
    const std::time_t after = std::time(nullptr);

    const std::vector<testing::ZipEntryInfo> entries = testing::checkedZipEntries(path);
    const std::string archive = testing::readFile(path);
    const std::vector<LocalHeader> locals = localHeaders(archive);
    // The loop below indexes the cases and both lists with one counter, so unequal lengths have to
    // end the test here.
    ASSERT_EQ(entries.size(), std::size(cases));
    ASSERT_EQ(locals.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Case& c = cases[i];
        const testing::ZipEntryInfo& central = entries[i];
        EXPECT_EQ(central.name, c.name);
        EXPECT_EQ(central.method, 0) << c.name;
        // Bit 11 alone marks the name as UTF-8. Bit 3 is clear, so no data descriptor follows the
        // contents and the local header itself must hold the CRC and sizes.
        EXPECT_EQ(central.flags, 0x0800) << c.name;
        EXPECT_EQ(central.size, c.expected.size()) << c.name;
        EXPECT_EQ(central.compressedSize, c.expected.size()) << c.name;
        EXPECT_GE(central.dateTime, zipTime(before)) << c.name;
        EXPECT_LE(central.dateTime, zipTime(after)) << c.name;
        // The local header agrees with the central one once its CRC and sizes are patched in.
        EXPECT_EQ(locals[i].name, c.name);
        EXPECT_EQ(locals[i].version, 20);
        EXPECT_EQ(locals[i].flags, 0x0800);
        EXPECT_EQ(locals[i].method, 0);
        EXPECT_EQ(locals[i].crc, central.crc) << c.name;
        EXPECT_EQ(locals[i].size, c.expected.size()) << c.name;
        EXPECT_EQ(locals[i].compressedSize, c.expected.size()) << c.name;
        EXPECT_EQ(locals[i].extraLength, 0);
        // Each call starts a Python process and returns the whole entry. The two large entries are
        // checked by their sizes and by the readers' CRC tests instead.
        if (c.expected.size() < 4096) {
            EXPECT_EQ(testing::zipEntryBytes(path, c.name), c.expected) << c.name;
        }
    }
    EXPECT_EQ(entries[0].crc, 0u);           // the empty entry
    EXPECT_EQ(entries[1].crc, 0x3610A686u);  // CRC-32 of "hello"
    // The empty entry is its header and name, and the next header follows at once.
    EXPECT_EQ(u32At(archive, 30 + cases[0].name.size()), 0x04034B50u);
}

TEST(ZipWriter, EntryNamesMustStayInsideTheTargetFolder) {
    struct Case {
        std::string name;
        bool safe;
    };
    // The name length is a 16-bit field, which puts the limit at 65535 bytes. Two dots are refused
    // only as a whole path component, so "..a" and "a/.../b" pass while "a/.." does not. A leading
    // slash, a drive letter and a backslash are refused on every platform.
    const Case cases[] = {
        {"report.txt", true},
        {"logs/dlr_01.log", true},
        {"..a", true},
        {"a..", true},
        {"a/.../b", true},
        {std::string(65535, 'n'), true},
        {"", false},
        {std::string(65536, 'n'), false},
        {"/etc/passwd", false},
        {"C:/Windows/x", false},
        {"c:x", false},
        {"logs\\x.log", false},
        {"..", false},
        {"../x", false},
        {"a/../b", false},
        {"a/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZipWriter::isSafeEntryName(c.name), c.safe) << c.name.substr(0, 40);
}

TEST(ZipWriter, ARefusedEntryWritesNothingAndLaterEntriesStillGoIn) {
    TempFolder folder;
    const std::string path = folder / "refused.zip";
    ZipWriter zip(toWide(path));
    for (const std::string& name : {std::string(), std::string(65536, 'n'), std::string("/abs"), std::string("../up")})
        EXPECT_FALSE(zip.addData(name, 1, "x")) << name.substr(0, 10);
    EXPECT_FALSE(zip.addData("too_big", 0xFFFFFFF1ull, "x"));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(std::fopen(folder.write("source", "abc").c_str(), "rb"),
                                                           &std::fclose);
    // The sum decides, not the size alone: 0xFFFFFFF0 plus 30 header bytes and 13 name bytes
    // passes 0xFFFFFFFF.
    EXPECT_FALSE(zip.addFile("largest_entry", 0xFFFFFFF0ull, source.get()));  // its header leaves no room
    EXPECT_TRUE(zip.addData("kept.txt", 4, "kept"));
    ASSERT_TRUE(zip.finish());
    const std::vector<testing::ZipEntryInfo> entries = testing::checkedZipEntries(path);
    EXPECT_EQ(testing::entryNames(entries), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(testing::readFile(path).substr(30, 8), "kept.txt");  // the first header is at offset 0
}

TEST(ZipWriter, AnEntryMayEndAtTheLast32BitOffsetAndNoFurther) {
    TempFolder folder;
    const std::string path = folder / "limit.zip";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(std::fopen(folder.write("source", "abc").c_str(), "rb"),
                                                           &std::fclose);
    ZipWriter zip(toWide(path));
    // The sizes announced decide; the short source keeps the archive small.
    const uint64_t roomAtStart = 0xFFFFFFFFull - 30 - 1;
    // The refusal must leave the source unread, because the next call takes "abc" from the same
    // handle.
    EXPECT_FALSE(zip.addFile("a", roomAtStart + 1, source.get()));
    EXPECT_TRUE(zip.addFile("a", roomAtStart, source.get()));  // 34 bytes: header, name, "abc"
    // The second entry starts at offset 34, so its own header and one-byte name leave 4294967295 -
    // 34 - 31 = 4294967230 bytes.
    const uint64_t roomAfter = 0xFFFFFFFFull - 34 - 30 - 1;
    EXPECT_FALSE(zip.addData("b", roomAfter + 1, "b"));
    EXPECT_TRUE(zip.addData("b", roomAfter, "b"));
    ASSERT_TRUE(zip.finish());
    const std::vector<testing::ZipEntryInfo> entries = testing::checkedZipEntries(path);
    ASSERT_EQ(testing::entryNames(entries), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(entries[0].size, 3u);
    EXPECT_EQ(testing::zipEntryBytes(path, "a"), "abc");
}

TEST(ZipWriter, HoldsAtMost65535Entries) {
    TempFolder folder;
    const std::string path = folder / "many.zip";
    ZipWriter zip(toWide(path));
    size_t added = 0;
    // Counting the successes gives one check for the whole loop instead of 65535. The entries are
    // empty, so the count is the limit reached here and not the offsets.
    for (size_t i = 0; i < ZipWriter::kMaxEntries; ++i) added += zip.addData("e" + std::to_string(i), 0, "");
    EXPECT_EQ(added, 65535u);
    EXPECT_FALSE(zip.addData("one_too_many", 0, ""));
    ASSERT_TRUE(zip.finish());
    const std::string archive = testing::readFile(path);
    // The end record is the last 22 bytes. Its fields at 8 and 10 hold the entries on this disk
    // and in total, and 65535 is the most that 16 bits can hold.
    EXPECT_EQ(u16At(archive, archive.size() - 22 + 8), 0xFFFF);
    EXPECT_EQ(u16At(archive, archive.size() - 22 + 10), 0xFFFF);
    const std::vector<testing::ZipEntryInfo> entries = testing::checkedZipEntries(path);
    ASSERT_EQ(entries.size(), 65535u);
    EXPECT_EQ(entries.back().name, "e65534");
}

TEST(ZipWriter, AWriteErrorFailsThatEntryEveryLaterOneAndTheFinish) {
    // The device opens normally and fails on writing, so the error has to come out of addData and
    // not out of the constructor.
    ZipWriter zip(L"/dev/full");  // every write: no space left
    ASSERT_TRUE(zip.isOpen());
    EXPECT_FALSE(zip.addData("a.txt", 5, "hello"));
    EXPECT_FALSE(zip.addData("b.txt", 5, "hello"));
    EXPECT_FALSE(zip.finish());
    EXPECT_FALSE(zip.isOpen());
    EXPECT_FALSE(zip.addData("c.txt", 5, "hello"));
    // The first error must outlast the later refused calls and the closing of the file.
    EXPECT_EQ(zip.writeError(), ENOSPC);  // what the caller names
}

// At the file-size limit the archive fails with "File too large" instead of raising the
// limit's signal, which would end the host.
TEST(ZipWriter, TheFileSizeLimitIsAWriteError) {
    TempFolder folder;
    const std::string path = folder / "limited.zip";
    // 256 KiB against a limit of 64 KiB, so the limit is met in the middle of this entry's data.
    const std::string big = pattern(256u << 10);
    const testing::LimitedRun run = testing::runUnderFileSizeLimit(64u << 10, [&] {
        ZipWriter zip(toWide(path));
        const bool added = zip.addData("big.bin", big.size(), big);
        // Five bytes are refused as well, since the failed entry has already spoiled the archive.
        const bool later = zip.addData("small.txt", 5, "hello");
        const bool finished = zip.finish();
        // One success among the three calls is enough to return "written", which fails the
        // comparison below.
        return std::string(added || later || finished ? "written" : std::strerror(zip.writeError()));
    });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.text, "File too large");
}

TEST(ZipWriter, TheArchiveIsTheUsersAlone) {
    TempFolder folder;
    const std::string path = folder / "private.zip";
    // With a umask of 0 the mode asked for reaches the file unchanged, so 0600 can only come from
    // the writer. The umask belongs to the whole process and is restored before the first
    // assertion, which could leave the test early.
    const mode_t previous = ::umask(0);  // whatever the umask allows, the file is 0600
    ZipWriter zip(toWide(path), ZipWriter::Creation::New);
    ::umask(previous);
    ASSERT_TRUE(zip.finish());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ZipWriter, CreatingANewArchiveNeverReplacesAFile) {
    TempFolder folder;
    const std::string taken = folder.write("taken.zip", "somebody's file");
    ZipWriter refused(toWide(taken), ZipWriter::Creation::New);
    EXPECT_FALSE(refused.isOpen());
    EXPECT_EQ(refused.openError(), EEXIST);
    // A writer that never opened still takes calls and answers false, and the file in its way
    // keeps its contents.
    EXPECT_FALSE(refused.addData("a", 1, "a"));
    EXPECT_FALSE(refused.finish());
    EXPECT_EQ(testing::readFile(taken), "somebody's file");

    ZipWriter missingFolder(toWide(folder / "missing/new.zip"), ZipWriter::Creation::New);
    EXPECT_FALSE(missingFolder.isOpen());
    EXPECT_EQ(missingFolder.openError(), ENOENT);

    // Without Creation::New an existing file is replaced; the 22 bytes left are the end record
    // alone.
    ZipWriter replacing(toWide(taken));
    ASSERT_TRUE(replacing.finish());
    EXPECT_EQ(testing::readFile(taken).size(), 22u);
}

}  // namespace
}  // namespace quorin::max
