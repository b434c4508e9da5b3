/*
 * Tests text formatting and the log that builds on it. A log line goes to standard output with a
 * prefix and to an optional sink without it, so the tests capture both and compare them. The
 * threaded tests then check that lines stay whole and that none is lost while the sink changes.
 * Sinks point at objects local to a test, which is why the fixture detaches them at the end.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/format.h"
#include "common/log.h"

namespace quorin {
namespace {

TEST(Format, TextsAroundTheFirstBufferSizeAreWhole) {
    // 511 characters and the terminating null just fill 512 bytes, while 512 characters are the
    // first length that does not fit.
    for (size_t length : {0u, 1u, 511u, 512u, 513u, 5000u}) {
        const std::string body(length, 'x');
        EXPECT_EQ(format("%s", body.c_str()), body) << length;
        // Arguments after a long text must be formatted again correctly in the second pass.
        EXPECT_EQ(format("%s|%d|%s", body.c_str(), 42, "end"), body + "|42|end") << length;
    }
}

// Captures the sink's lines (the sink runs on the logging thread).
struct Captured {
    std::mutex mutex;
    std::vector<std::string> lines;
    static void sink(const char* text, void* user) {
        auto* self = static_cast<Captured*>(user);
        std::lock_guard lock(self->mutex);
        self->lines.emplace_back(text);
    }
};

class LogTest : public ::testing::Test {
protected:
    // The test's Captured object is gone by now, and a later log line would write through the
    // stale pointer.
    void TearDown() override { setLogSink(nullptr, nullptr); }
};

TEST_F(LogTest, WritesPrefixedLineAndHandsBareTextToTheSink) {
    Captured captured;
    setLogSink(&Captured::sink, &captured);
    // The counter belongs to the whole process and other tests advance it, so only the difference
    // means anything.
    const uint64_t before = passCount();
    testing::internal::CaptureStdout();
    log("loaded %d meshes", 7);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[quorin] loaded 7 meshes\n");
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0], "loaded 7 meshes");
    EXPECT_EQ(passCount(), before + 1);
}

TEST_F(LogTest, LongLinesAreWrittenWhole) {
    for (size_t length : {1023u, 1024u, 5000u}) {
        const std::string body(length, 'q');
        testing::internal::CaptureStdout();
        log("%s", body.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[quorin] " + body + "\n") << length;
    }
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8, kLines = 200;
    Captured captured;
    setLogSink(&Captured::sink, &captured);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Lengths run from 300 to 559 characters, and each thread repeats its own letter, so a
            // mixed line matches no expected text.
            const std::string filler(300 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log("t%d i%d %s", t, i, filler.c_str());
        });
    }
    for (auto& thread : threads) thread.join();
    // Reading the output and the captured lines without the mutex is sound because the threads
    // have been joined.
    const std::string out = testing::internal::GetCapturedStdout();

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        const std::string filler(300 + t * 37, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) expected.insert(format("t%d i%d %s", t, i, filler.c_str()));
    }
    std::set<std::string> written;
    size_t start = 0;
    // Each step takes the text up to the next line end and continues one character after it.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        ASSERT_EQ(line.rfind("[quorin] ", 0), 0u) << line.substr(0, 60);
        // The prefix "[quorin] " is 9 characters long.
        written.insert(line.substr(9));
    }
    // Text after the last line end would leave start short of the full size.
    EXPECT_EQ(start, out.size());
    EXPECT_EQ(written, expected);
    // A set hides duplicates, so the count of sink lines shows separately that each of the 1600
    // lines arrived once.
    EXPECT_EQ(captured.lines.size(), expected.size());
}

TEST_F(LogTest, SinkCanBeReplacedWhileOtherThreadsLog) {
    Captured first, second;
    setLogSink(&Captured::sink, &first);
    testing::internal::CaptureStdout();
    std::thread logger([] {
        for (int i = 0; i < 2000; ++i) log("x");
    });
    // The last round, 199, is odd and leaves the first sink in place for the lines still to come.
    for (int i = 0; i < 200; ++i) setLogSink(&Captured::sink, (i % 2) ? &first : &second);
    logger.join();
    testing::internal::GetCapturedStdout();
    // A line lost or delivered twice during a switch would change the sum.
    EXPECT_EQ(first.lines.size() + second.lines.size(), 2000u);
}

TEST(PassCount, CountPassAdvancesTheCounter) {
    const uint64_t before = passCount();
    countPass();
    countPass();
    EXPECT_EQ(passCount(), before + 2);
}

}  // namespace
}  // namespace quorin
