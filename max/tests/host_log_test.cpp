/*
 * Checks how the host application's own log is found, read and cut down to the lines that concern
 * the product, and how these lines get into a bug report. A line counts when it carries the marker
 * of this process, its pid in brackets, and names the product in any letter case. The log may be
 * UTF-16 or UTF-8 and may be far larger than the part that is read, so the tests build both kinds
 * byte by byte. The last test takes the whole path, from the host's folder through the report plan
 * to the bytes in the zip.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/report/bug_report.h"
#include "max/report/host_log.h"
#include "max/tests/bug_report_fixture.h"
#include "max/tests/zip_check.h"

namespace quorin::max {
namespace {

using testing::TempFolder;

// Writes the low byte first, as the mark FF FE announces; callers that need the mark put it in
// front themselves. U+00E9 becomes E9 00.
std::string utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

// Widens char by char, which is right for ASCII only; the accented text below is therefore a u""
// literal.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(HostLog, KeepsThisProcesssLinesThatMentionTheProduct) {
    // The closing bracket matters: "[42]" is not found in "[421]". The marker may stand anywhere
    // in the line. Kept lines retain their own ending, and a last line without a feed gets one.
    const std::string text =
        "[42] Quorin: loaded\r\n"
        "[42] another plug-in\n"
        "[421] quorin of another process\n"
        "[4] QUORIN too\n"
        "pre [42] qUoRiN in the middle\n"
        "[42] quorin last line without a feed";
    EXPECT_EQ(filterHostLogLines(text, false, "[42]"),
              "[42] Quorin: loaded\r\npre [42] qUoRiN in the middle\n[42] quorin last line without a feed\n");
    EXPECT_EQ(filterHostLogLines(utf16(u16(text) + u"\n[42] Quorin \u00e9t\u00e9\n"), true, "[42]"),
              "[42] Quorin: loaded\r\npre [42] qUoRiN in the middle\n[42] quorin last line without a feed\n"
              "[42] Quorin \xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(filterHostLogLines("", false, "[42]"), "");
}

TEST(HostLog, ReadsTheTailOfAUtf16LogFromItsFirstByteOrderMark) {
    TempFolder folder;
    const std::string marker = "[" + std::to_string(::getpid()) + "]";
    const std::string early = marker + " Quorin: before the tail\r\n";
    const std::string filler = "[1] quorin of someone else, filling the log\r\n";
    const std::string late = marker + " Quorin: in the tail\r\n";
    // A character takes 2 bytes, so the filler is added until the body is 1000 bytes longer than
    // the tail, which leaves the early line outside it. The filler names the product too, so only
    // its marker keeps it out.
    std::u16string body = u16(early);
    while (body.size() * 2 < kHostLogTailBytes + 1000) body += u16(filler);
    body += u16(late);
    struct Case {
        const char* name;
        std::string bytes;
        std::string lines;
    };
    const std::string bom = "\xFF\xFE";
    // In the last case the tail begins inside the run of x; that cut line has no marker and is
    // dropped, and the late line after it is kept.
    const Case cases[] = {
        {"small UTF-16", bom + utf16(u16(early + late)), early + late},
        {"large UTF-16", bom + utf16(body), late},
        // A host in the middle of writing a character leaves an odd size: the tail still starts
        // on a character.
        {"large UTF-16, odd size", bom + utf16(body) + "\x0A", late},
        {"UTF-8", early + late, early + late},
        {"large UTF-8", early + std::string(kHostLogTailBytes, 'x') + "\n" + late, late},
    };
    for (const Case& c : cases) EXPECT_EQ(maxLogLines(toWide(folder.write("Max.log", c.bytes))), c.lines) << c.name;
    // A log that is not there gives no lines and no error.
    EXPECT_EQ(maxLogLines(toWide(folder / "missing.log")), "");
}

TEST(HostLog, TheLogIsTheArgumentAfterTheLastLogSwitch) {
    struct Case {
        std::vector<std::string> arguments;
        std::string path;
    };
    // The switch is compared whole and without regard to case, so "-logs" is not taken for it; a
    // switch with nothing after it gives an empty path.
    const Case cases[] = {
        {{"3dsmax", "-log", "/a.log"}, "/a.log"},
        {{"3dsmax", "-LOG", "/a.log", "-u", "-Log", "/b.log"}, "/b.log"},
        {{"3dsmax", "-log"}, ""},
        {{"3dsmax", "-logs", "/a.log"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(toUtf8(logPathFromArguments(c.arguments)), c.path);
}

using HostLogInReport = BugReportFixture;

TEST_F(HostLogInReport, TheHostsNetworkLogGivesItsFilteredLines) {
    host.setDir(31, toWide(temp / "maxdata"));
    EXPECT_EQ(toUtf8(maxLogPath()), temp / "maxdata/Network/Max.log");
    // A missing log does not stop the report; the plan just says that it has no such lines.
    EXPECT_FALSE(assembleBugReport(L"").maxLinesIncluded);  // the log does not exist

    const std::string marker = "[" + std::to_string(::getpid()) + "]";
    temp.write("maxdata/Network/Max.log",
               "\xFF\xFE" + utf16(u16(marker + " Quorin loaded\r\n" + marker + " other\r\n")));
    const BugReportPlan plan = assembleBugReport(L"");
    EXPECT_TRUE(plan.maxLinesIncluded);
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_TRUE(plan.entries[0].fromMaxLog);
    const BugReportResult result = writeBugReportZip(plan);
    ASSERT_TRUE(result.ok);
    testing::checkedZipEntries(toUtf8(result.zipPath));
    // The entry is plain single-byte text although the log was UTF-16, and it keeps the log's CR
    // LF. The " other" line has the right marker but does not name the product.
    EXPECT_EQ(testing::zipEntryBytes(toUtf8(result.zipPath), "logs/max_quorin_lines.log"),
              marker + " Quorin loaded\r\n");
}

}  // namespace
}  // namespace quorin::max
