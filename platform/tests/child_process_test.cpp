/*
 * Runs real child processes and checks how they start, report, end and get cleaned up. The helper
 * program is named by an environment variable, and its first argument picks what it does: report,
 * exit, sleep or flood. Tests that need a child's whole output go through runToEnd, which reads
 * the pipe and polls for the exit code in turn.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/child_process.h"
#include "platform/detached_process.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

// QUORIN_TEST_CHILD must be set before the tests run, because the result of getenv goes straight
// into a std::string.
std::string testChild() { return std::getenv("QUORIN_TEST_CHILD"); }

// Reads everything until the child has ended and its pipe is closed.
unsigned runToEnd(ChildProcess& child, std::string& out, size_t maxKept = 1u << 20) {
    for (;;) {
        const bool open = child.readAvailable(out, maxKept);
        const std::optional<unsigned> code = child.poll();
        // Both conditions are needed: a child may have ended while its last output still sits in
        // the pipe, and a closed pipe does not yet give an exit code.
        if (code && !open) return *code;
        child.waitForOutput(50ms);
    }
}

TEST(ChildProcess, RunsInItsFolderWithOnlyTheThreeStandardDescriptors) {
    // A descriptor of ours without close-on-exec must not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 must be taken already; otherwise this one would count among the standard
    // three and a leak would not show in the report.
    ASSERT_GE(leaked, 3);
    const std::string folder = std::filesystem::temp_directory_path().string();
    ChildProcess::StartError error;
    std::optional<ChildProcess> child = ChildProcess::start({testChild(), "report"}, {folder}, error);
    ASSERT_TRUE(child) << error.step << " " << error.code;
    std::string out;
    EXPECT_EQ(runToEnd(*child, out), 0u);
    ::close(leaked);
    EXPECT_EQ(out, "cwd " + folder + "\nfds 0 1 2\nstdin eof\n");
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
    ChildProcess::StartError error;
    std::optional<ChildProcess> exits = ChildProcess::start({testChild(), "exit", "7"}, {}, error);
    ASSERT_TRUE(exits);
    std::string out;
    EXPECT_EQ(runToEnd(*exits, out), 7u);

    std::optional<ChildProcess> sleeps = ChildProcess::start({testChild(), "sleep", "60000"}, {}, error);
    ASSERT_TRUE(sleeps);
    EXPECT_FALSE(sleeps->poll());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleeps->kill(5s));
    // A child ended by a signal reports 128 plus the signal's number, as shells do: 128 + 9 = 137
    // for SIGKILL.
    EXPECT_EQ(sleeps->poll(), std::optional<unsigned>(128u + SIGKILL));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ChildProcess, KeepsAtMostTheLimitButDrainsThePipe) {
    ChildProcess::StartError error;
    std::optional<ChildProcess> child = ChildProcess::start({testChild(), "flood", "1000000"}, {}, error);
    ASSERT_TRUE(child);
    std::string out;
    EXPECT_EQ(runToEnd(*child, out, 1000), 0u);  // a child blocked on a full pipe would never end
    // Of the 1000000 characters only the first 1000 are kept; the rest is read and dropped.
    EXPECT_EQ(out, std::string(1000, 'x'));
}

TEST(ChildProcess, ARunningChildDiesWithItsOwner) {
    ChildProcess::StartError error;
    pid_t pid = 0;
    {
        std::optional<ChildProcess> child = ChildProcess::start({testChild(), "sleep", "60000"}, {}, error);
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still counts as
    // existing, so ESRCH shows that leaving the scope both ended the child and reaped it.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, AMissingProgramFailsAndPathIsNotSearched) {
    // A plain "true" would be found through PATH, so its ENOENT shows that the name is taken as a
    // path as it stands.
    for (const std::string& program : {std::string("/nonexistent/quorin_child"), std::string("true")}) {
        ChildProcess::StartError error;
        EXPECT_FALSE(ChildProcess::start({program}, {}, error)) << program;
        EXPECT_EQ(error.code, ENOENT) << program;
        EXPECT_STREQ(error.step, "exec");
    }
    ChildProcess::StartError error;
    EXPECT_FALSE(ChildProcess::start({testChild()}, {"/nonexistent/folder"}, error));
    EXPECT_EQ(error.code, ENOENT);
    // A missing folder gives the same ENOENT as a missing program; only the step tells the two
    // apart.
    EXPECT_STREQ(error.step, "chdir");
}

TEST(StartDetached, AChildOnItsOwnIsReapedWhenItEndsAndPathIsSearched) {
    const std::optional<pid_t> sleeper = startDetached({testChild(), "sleep", "300"});
    ASSERT_TRUE(sleeper);
    // Reaped, not left a zombie: its /proc entry goes.
    const std::string entry = "/proc/" + std::to_string(*sleeper);
    // The deadline turns a child that is never reaped into a failed check instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(std::filesystem::exists(entry));

    EXPECT_TRUE(startDetached({"true"}));
    EXPECT_FALSE(startDetached({"/no/such/program"}));
    EXPECT_FALSE(startDetached({}));
}

}  // namespace
}  // namespace quorin
