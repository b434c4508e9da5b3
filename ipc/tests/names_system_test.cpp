/*
 * Checks generated IPC names, system error texts and text conversion against the running Linux
 * system. Names are made by makeIpcName, taken apart by parseName and compared with the process id
 * and clock readings of the test. Because the name counter is shared by the whole process, its
 * starting value is checked through a separate probe program. The text tests use tables of exact
 * bytes, including malformed input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "common/utf8.h"
#include "ipc/error_text.h"
#include "ipc/names.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"

namespace quorin::ipc {
namespace {

// The parts of a generated name; the numbers stay 0 when the name did not match.
struct ParsedName {
    unsigned long pid = 0, counter = 0;
    unsigned long long tick = 0;
    std::string purpose;
};

// Splits a name by its dashes: "quorin-7-2-500-scene" gives pid 7, counter 2, tick 500 and purpose
// "scene". The whole name has to match. On a mismatch the EXPECT records the failure and the empty
// result avoids converting empty groups, which would throw.
ParsedName parseName(const std::string& name) {
    static const std::regex pattern("quorin-([0-9]+)-([0-9]+)-([0-9]+)-([a-z]+)");
    std::smatch match;
    EXPECT_TRUE(std::regex_match(name, match, pattern)) << name;
    if (match.empty()) return {};
    return {std::stoul(match[1]), std::stoul(match[2]), std::stoull(match[3]), match[4]};
}

TEST(IpcNames, CarryPidCounterTickAndPurpose) {
    // The two clock readings enclose both names. Equal ticks are allowed, since everything may
    // happen within one millisecond.
    const uint64_t before = os::tickMs();
    const ParsedName first = parseName(makeIpcName("scene"));
    const ParsedName second = parseName(makeIpcName("frame"));
    const uint64_t after = os::tickMs();
    EXPECT_EQ(first.pid, static_cast<unsigned long>(::getpid()));
    EXPECT_EQ(first.purpose, "scene");
    EXPECT_EQ(second.purpose, "frame");
    // Holds as long as nothing else in this process makes a name between the two calls.
    EXPECT_EQ(second.counter, first.counter + 1);
    EXPECT_GE(first.tick, before);
    EXPECT_LE(second.tick, after);
    EXPECT_TRUE(isValidSectionName(makeIpcName("frame")));
}

TEST(IpcNames, AFreshProcessCountsFromOne) {
    // The probe is looked up beside this test's own executable, so the working directory does not
    // matter.
    const auto probe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ipc_name_probe";
    FILE* output = ::popen(probe.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char line[256];
    std::vector<std::string> lines;
    while (std::fgets(line, sizeof line, output)) lines.emplace_back(line, std::strcspn(line, "\n"));
    // pclose waits for the probe and returns its status; anything but 0 means that the lines
    // cannot be relied on.
    ASSERT_EQ(::pclose(output), 0);
    ASSERT_EQ(lines.size(), 4u);
    // popen does not reveal the child's pid, so the probe prints it as its first line and the
    // names follow from lines[1].
    const unsigned long pid = std::stoul(lines[0]);
    const char* purposes[] = {"pipe", "scene", "frame"};
    for (unsigned long i = 0; i < 3; ++i) {
        const ParsedName name = parseName(lines[i + 1]);
        EXPECT_EQ(name.pid, pid);
        EXPECT_EQ(name.counter, i + 1);
        EXPECT_EQ(name.purpose, purposes[i]);
    }
}

TEST(IpcNames, SectionNameRule) {
    // The longest valid name has 95 characters. The last case needs its explicit length 3: without
    // it the text would end at the zero byte and become "a", which contains no forbidden
    // character.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"quorin-1-2-3-frame", true},
        {std::string(95, 'a'), true},
        {std::string(96, 'a'), false},
        {"", false},
        {"a.b", false},
        {"a/b", false},
        {"Az09-_", true},
        {"caf\xC3\xA9", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidSectionName(c.name), c.valid) << c.name;
}

TEST(SystemText, ErrorTextNamesTheNumberAndTheSystemsText) {
    // The numbers are the Linux values of ENOENT and EEXIST, and the wording is the C library's
    // English text.
    EXPECT_EQ(systemErrorText(ENOENT), "system error 2 (No such file or directory)");
    EXPECT_EQ(systemErrorText(EEXIST), "system error 17 (File exists)");
    EXPECT_EQ(systemErrorText(99999), "system error 99999 (Unknown error 99999)");
}

TEST(SystemText, Utf8AndWideTextConvertBothWays) {
    // wchar_t has 32 bits on Linux, so U+1F600 is a single wide character although it takes four
    // bytes in UTF-8.
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", L"caf\u00E9 \u65E5\u672C"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(SystemText, MalformedTextBecomesReplacementCharacters) {
    // The literal is split because "\xFFb" would be read as one longer hexadecimal escape.
    EXPECT_EQ(toWide("a\xFF"
                     "b"),
              L"a\uFFFDb");
    // A cut sequence yields one replacement character for each of its bytes, here two.
    EXPECT_EQ(toWide("cut \xE6\x97"), L"cut \uFFFD\uFFFD");
    EXPECT_EQ(toUtf8(std::wstring(L"x") + static_cast<wchar_t>(0xD800) + L"y"), "x\xEF\xBF\xBDy");
}

TEST(SystemText, Utf16LittleEndianBecomesUtf8) {
    struct Case {
        std::string utf16;
        std::string utf8;
    };
    // Lengths are explicit because the texts contain zero bytes. Units are read low byte first, so
    // 3D D8 00 DE is D83D DE00, and 0x10000 + 0x3D * 0x400 + 0x200 gives U+1F600.
    const Case cases[] = {
        {std::string("a\0\xE9\0\xAC\x20", 6), "a\xC3\xA9\xE2\x82\xAC"},  // one, two and three bytes
        {std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},        // a surrogate pair
        {std::string("\x00\xDEx\0", 4), "\xEF\xBF\xBDx"},                // a low half alone
        {std::string("\x3D\xD8x\0", 4), "\xEF\xBF\xBDx"},                // a high half alone
        {std::string("x\0\x3D\xD8", 4), "x\xEF\xBF\xBD"},                // a high half at the end
        {std::string("a\0b", 3), "a"},                                   // an odd last byte
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(os::utf16LeToUtf8(c.utf16), c.utf8) << c.utf8;
}

}  // namespace
}  // namespace quorin::ipc
