/*
 * Tests the plug-in's text and path helpers and the places its messages end up: the host's render
 * message window, an open log file and the per-process trace file. The helpers run through small
 * tables of input and expected result, with the length limits tried on both sides. The message
 * tests write first and then read back what arrived, from a fake logger or from disk. The trace
 * test needs QUORIN_OUT_DIR to be set, because it builds a std::string straight from getenv.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/core/paths.h"
#include "max/core/plugin_log.h"
#include "standin/maxhost/fake_render_ui.h"

namespace quorin::max {
namespace {

// The result holds at most 2047 bytes, and a UTF-8 character that would cross that limit is
// dropped whole. With 2045 letters the two-byte character ends at byte 2047 and stays; with 2046
// it does not fit, so 2046 bytes remain instead of 2047 with half a character.
TEST(FormatString, CutsLongTextsAtAWholeCharacter) {
    const std::string twoByte = "\xC3\xA9";
    struct Case {
        std::string text;
        size_t length;
    };
    const Case cases[] = {
        {"short", 5},
        {std::string(2045, 'a') + twoByte, 2047},
        {std::string(2046, 'a') + twoByte, 2046},  // the character would end at byte 2048
        {std::string(5000, 'a'), 2047},
    };
    for (const Case& c : cases) {
        const std::string formatted = formatString("%s", c.text.c_str());
        EXPECT_EQ(formatted, c.text.substr(0, c.length)) << c.text.size();
    }
    EXPECT_EQ(formatString("%.3f %d", 0.5, 7), "0.500 7");
}

// The prefix includes its blank and counts only at the very start of the line; anything else comes
// back whole. The line goes in as UTF-8 and comes out as wide text.
TEST(StripLogPrefix, RemovesOnlyALeadingPrefix) {
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"[quorin] pass 1: 4 spp", L"pass 1: 4 spp"}, {"[quorin]no blank", L"[quorin]no blank"},
        {"ERROR [quorin] x", L"ERROR [quorin] x"},    {"[quorin] ", L""},
        {"[quorin] caf\xC3\xA9", L"caf\u00e9"},
    };
    for (const auto& [line, shown] : cases) EXPECT_EQ(stripLogPrefix(line), shown) << line;
}

TEST(Paths, ParentsAndFullPaths) {
    // Only the forward slash separates, so a backslash is part of the name and the parent is ".".
    // A trailing slash ends an empty last name, which is why "/a/b/" gives "/a/b" and not "/a".
    const std::pair<const wchar_t*, const wchar_t*> parents[] = {
        {L"/a/b/c.txt", L"/a/b"}, {L"c.txt", L"."}, {L"/c.txt", L"/"}, {L"/a/b/", L"/a/b"}, {L"a\\b", L"."}};
    for (const auto& [path, parent] : parents) EXPECT_EQ(parentDirectory(path), parent) << toUtf8(path);

    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(fullPath(L"/a/./b/../c"), L"/a/c");
    EXPECT_EQ(fullPath(L"rel/x"), toWide(cwd) + L"/rel/x");
    EXPECT_EQ(fullPath(L""), L"");
    // This is 1038 characters long. Adding "/." resolves to 1039 characters, while one more x
    // would resolve to 1040, so that input comes back unresolved.
    const std::wstring fits = L"/" + std::wstring(1037, L'x');
    EXPECT_EQ(fullPath(fits + L"/."), fits + L"/");  // 1039 characters fit, 1040 do not
    EXPECT_EQ(fullPath(fits + L"x/."), fits + L"x/.");
}

TEST(Paths, EnvironmentValuesOf2048CharactersCountAsUnset) {
    const std::pair<std::optional<std::string>, std::wstring> cases[] = {{std::nullopt, L""},
                                                                         {"", L""},
                                                                         {std::string(2047, 'v'),
                                                                          std::wstring(2047, L'v')},
                                                                         {std::string(2048, 'v'), L""}};
    for (const auto& [value, read] : cases) {
        // A null value unsets the variable. Unset, empty and too long all read as empty text, so a
        // caller cannot tell them apart.
        ScopedEnv env("QUORIN_TEST_VALUE", value ? value->c_str() : nullptr);
        EXPECT_EQ(getEnvW(L"QUORIN_TEST_VALUE"), read);
    }
}

TEST(Paths, TheModuleIsThisProgram) {
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(dlrPath(), toWide(self));
    EXPECT_EQ(dlrFolder(), parentDirectory(toWide(self)));
}

TEST(PostMessage, ReachesTheRenderMessageWindowWithThePrefix) {
    maxhost::FakeSessionContext context;
    postMessage(context, 2, L"image plane offset");
    postMessage(context, 3, L"caf\u00e9");
    ASSERT_EQ(context.logger.messages.size(), 2u);
    EXPECT_EQ(context.logger.messages[0].type, MaxSDK::RenderingAPI::IRenderingLogger::MessageType_Warning);
    EXPECT_EQ(context.logger.messages[0].text, L"Quorin: image plane offset");
    EXPECT_FALSE(context.logger.messages[0].once);
    EXPECT_EQ(context.logger.messages[1].type, MaxSDK::RenderingAPI::IRenderingLogger::MessageType_Error);
}

TEST(WriteLogLine, WritesALineOrNothing) {
    testing::TempFolder folder;
    const std::string path = folder / "session.log";
    std::FILE* file = std::fopen(path.c_str(), "w");
    writeLogLine(file, "first");
    writeLogLine(file, "second");
    EXPECT_EQ(testing::readFile(path), "first\nsecond\n");  // flushed at once
    std::fclose(file);
    // A null file is accepted and the line is dropped.
    writeLogLine(nullptr, "nowhere");
}

TEST(RecordTrace, AppendsWholeLinesFromEveryThread) {
    const std::string path =
        std::string(std::getenv("QUORIN_OUT_DIR")) + "/dlr_trace_" + std::to_string(::getpid()) + ".log";
    std::vector<std::thread> threads;
    // Four threads with 50 lines each give the 200 lines expected below. Each thread copies t,
    // since the loop variable changes while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) recordTrace("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    // All writers must have ended before the file is read, or lines could still be on their way.
    for (std::thread& thread : threads) thread.join();
    const std::string text = testing::readFile(path);
    // "%10llu tid %5lu <text>": both numbers right-aligned in their widths.
    const std::regex line(R"(( *\d+) tid ( *\d+) thread \d line \d+)");
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++count) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string one = text.substr(at, end - at);
        std::smatch parts;
        if (one.find(" thread ") != std::string::npos) {
            ASSERT_TRUE(std::regex_match(one, parts, line)) << one;
            EXPECT_GE(parts[1].length(), 10) << one;
            EXPECT_GE(parts[2].length(), 5) << one;
        } else {
            // The loop header adds one for each line, so this takes it back. If the very first
            // line is foreign, the unsigned count wraps below zero and the header's increment
            // brings it back to 0.
            --count;  // lines of other tests of this process
        }
        at = end + 1;
    }
    EXPECT_EQ(count, 200u);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace quorin::max
