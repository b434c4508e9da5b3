#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/testing/processes.h"
#include "common/testing/temp_folder.h"
#include "platform/child_process.h"
#include "platform/process.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

std::string testChild() { return std::getenv("QUORIN_TEST_CHILD"); }
std::string testSpawner() { return std::getenv("QUORIN_TEST_SPAWNER"); }

Process start(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
    SpawnError error;
    std::optional<Process> process = Process::spawn(argv, options, error);
    if (!process) {
        ADD_FAILURE() << argv[0] << ": " << error.step << " " << error.code;
        std::abort();
    }
    return std::move(*process);
}

TEST(Process, ExitCodesAreTheChildsOwnTheRequestedOneOr128PlusTheSignal) {
    Process exits = start({testChild(), "exit", "7"});
    ASSERT_TRUE(exits.wait(10000));
    EXPECT_EQ(exits.exitCode(), 7u);
    exits.terminate(9);  // too late: the child's own status stays
    EXPECT_EQ(exits.exitCode(), 7u);

    for (const unsigned requested : {9u, 99u}) {
        Process sleeps = start({testChild(), "sleep", "60000"});
        EXPECT_FALSE(sleeps.wait(0));
        EXPECT_FALSE(sleeps.exitCode());
        sleeps.terminate(requested);
        ASSERT_TRUE(sleeps.wait(5000));
        EXPECT_EQ(sleeps.exitCode(), requested);
    }

    Process signalled = start({testChild(), "sleep", "60000"});
    ASSERT_EQ(::kill(pid_t(signalled.pid()), SIGTERM), 0);
    ASSERT_TRUE(signalled.wait(5000));
    EXPECT_EQ(signalled.exitCode(), 128u + SIGTERM);
    EXPECT_TRUE(signalled.wait(0));  // the status was kept: the system hands it out once
    EXPECT_EQ(signalled.exitCode(), 128u + SIGTERM);
}

TEST(Process, TheEndingTellsAnExitFromATerminationAndFromASignal) {
    // Exit code 137 of the child's own and SIGKILL from elsewhere read the same as a code; the
    // ending keeps them apart, and tells a termination asked for here from both.
    Process exits = start({testChild(), "exit", "137"});
    ASSERT_TRUE(exits.wait(10000));
    Process terminated = start({testChild(), "sleep", "60000"});
    terminated.terminate(9);
    ASSERT_TRUE(terminated.wait(5000));
    Process killed = start({testChild(), "sleep", "60000"});
    ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
    ASSERT_TRUE(killed.wait(5000));
    Process segfaulted = start({testChild(), "sleep", "60000"});
    ASSERT_EQ(::kill(pid_t(segfaulted.pid()), SIGSEGV), 0);
    ASSERT_TRUE(segfaulted.wait(5000));

    const struct {
        const Process& process;
        Process::Ending::Kind kind;
        unsigned code;
        int signal;
    } cases[] = {
        {exits, Process::Ending::Kind::Exited, 137, 0},
        {terminated, Process::Ending::Kind::Terminated, 9, SIGKILL},
        {killed, Process::Ending::Kind::Signalled, 128 + SIGKILL, SIGKILL},
        {segfaulted, Process::Ending::Kind::Signalled, 128 + SIGSEGV, SIGSEGV},
    };
    for (const auto& c : cases) {
        const std::optional<Process::Ending> ending = c.process.ending();
        ASSERT_TRUE(ending);
        EXPECT_EQ(ending->kind, c.kind) << c.code;
        EXPECT_EQ(ending->code, c.code);
        EXPECT_EQ(ending->signal, c.signal) << c.code;
        EXPECT_EQ(c.process.exitCode(), c.code);
    }
    Process running = start({testChild(), "sleep", "60000"});
    EXPECT_FALSE(running.ending());
}

TEST(Process, TerminatingByIdRecordsTheCodeForTheSupervisedChild) {
    Process sleeps = start({testChild(), "sleep", "60000"});
    EXPECT_EQ(terminateProcessById(sleeps.pid(), 99), 0);
    ASSERT_TRUE(sleeps.wait(5000));
    EXPECT_EQ(sleeps.exitCode(), 99u);
    for (const uint32_t none : {0u, 0xFFFFFFFFu}) EXPECT_EQ(terminateProcessById(none, 99), ESRCH);
}

TEST(Process, FailedStartsNameTheStepAndLeaveNoChild) {
    const quorin::testing::TempFolder folder;
    struct Case {
        std::vector<std::string> argv;
        std::string folder;
        std::string step;
        int code;
    };
    const Case cases[] = {
        {{folder / "missing"}, "", "exec", ENOENT},
        {{"true"}, "", "exec", ENOENT},  // never searched on PATH
        {{folder.path().string()}, "", "exec", EACCES},
        {{folder.write("not_a_program", "text")}, "", "exec", EACCES},
        {{testChild()}, folder / "missing", "chdir", ENOENT},
        {{}, "", "exec", ENOENT},
    };
    for (const Case& c : cases) {
        SpawnOptions options;
        options.workingDirectory = c.folder;
        SpawnError error;
        EXPECT_FALSE(Process::spawn(c.argv, options, error));
        EXPECT_EQ(error.step, c.step) << (c.argv.empty() ? "" : c.argv[0]);
        EXPECT_EQ(error.code, c.code) << (c.argv.empty() ? "" : c.argv[0]);
    }
    EXPECT_EQ(quorin::testing::childrenOf(::getpid()), std::vector<pid_t>{});
}

TEST(Process, TheChildGetsItsThreeDescriptorsAndDefaultSignals) {
    const quorin::testing::TempFolder folder;
    const int output = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(output, 3);
    ASSERT_GE(leaked, 3);
    // An ignored signal stays ignored across exec unless the child puts it back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGTERM, &ignore, &previous);

    SpawnOptions options;
    options.stdoutFd = output;
    options.stderrFd = output;
    options.workingDirectory = folder.path().string();
    Process report = start({testChild(), "report"}, options);
    Process sleeps = start({testChild(), "sleep", "60000"});
    ::sigaction(SIGTERM, &previous, nullptr);
    ::close(output);
    ::close(leaked);

    ASSERT_TRUE(report.wait(10000));
    EXPECT_EQ(quorin::testing::readFile(folder / "out"), "cwd " + folder.path().string() + "\nfds 0 1 2\nstdin eof\n");
    ASSERT_EQ(::kill(pid_t(sleeps.pid()), SIGTERM), 0);
    ASSERT_TRUE(sleeps.wait(5000));
    EXPECT_EQ(sleeps.exitCode(), 128u + SIGTERM);
}

TEST(Process, ARunningChildIsKilledAndReapedWithItsHandle) {
    pid_t pid = 0;
    {
        Process sleeps = start({testChild(), "sleep", "60000"});
        pid = pid_t(sleeps.pid());
        Process moved = std::move(sleeps);
        EXPECT_EQ(moved.pid(), uint32_t(pid));
    }
    EXPECT_FALSE(quorin::testing::processAlive(pid));  // neither running nor a zombie
    EXPECT_EQ(quorin::testing::childrenOf(::getpid()), std::vector<pid_t>{});
}

void ignoreSignal(int) {}

TEST(Process, SignalsThatInterruptTheWaitsChangeNothing) {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;  // no SA_RESTART: every waiting call sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    itimerval every1ms{{0, 1000}, {0, 1000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every1ms, nullptr), 0);
    SpawnError error;
    std::optional<Process> sleeps = Process::spawn({testChild(), "sleep", "300"}, {}, error);
    const bool ended = sleeps && sleeps->wait(10000);
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ASSERT_TRUE(sleeps) << error.step << " " << error.code;
    EXPECT_TRUE(ended);
    EXPECT_EQ(sleeps->exitCode(), 0u);
}

// The spawner prints its child's id; the spawner's own output comes through a ChildProcess.
pid_t spawnerChild(ChildProcess& spawner) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        spawner.waitForOutput(50ms);
        spawner.readAvailable(out, 100);
    }
    return pid_t(std::atoi(out.c_str()));
}

TEST(Process, TheDeathSignalIsArmedOnlyForChildrenOfTheMainThread) {
    // Orphans come to this process, so that it can see them end and reap them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ChildProcess::StartError error;

    // From the main thread: the child dies with the killed spawner.
    std::optional<ChildProcess> fromMain = ChildProcess::start({testSpawner(), "main", testChild()}, {}, error);
    ASSERT_TRUE(fromMain);
    const pid_t mainChild = spawnerChild(*fromMain);
    ASSERT_GT(mainChild, 0);
    EXPECT_TRUE(fromMain->kill(5s));
    int status = 0;
    ASSERT_EQ(::waitpid(mainChild, &status, 0), mainChild);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // From a thread that has ended: the end of that thread must not end the child, and the
    // process's end does not reach it either (the child must watch its parent itself).
    std::optional<ChildProcess> fromThread = ChildProcess::start({testSpawner(), "thread", testChild()}, {}, error);
    ASSERT_TRUE(fromThread);
    const pid_t threadChild = spawnerChild(*fromThread);
    ASSERT_GT(threadChild, 0);
    EXPECT_TRUE(fromThread->kill(5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::waitpid(threadChild, &status, WNOHANG), 0) << "the child ended with its spawner's thread";
    ::kill(threadChild, SIGKILL);
    EXPECT_EQ(::waitpid(threadChild, &status, 0), threadChild);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A child started in a group of its own that starts a grandchild and then sleeps `childMs`: the
// grandchild becomes this process's child once its parent ends, so its end can be seen here.
struct ChildWithGrandchild {
    std::optional<Process> child;
    pid_t grandchild = 0;
};

ChildWithGrandchild startGroup(const char* childMs) {
    EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    SpawnOptions options;
    options.stdoutFd = out[1];
    options.ownProcessGroup = true;
    ChildWithGrandchild started;
    started.child = start({testChild(), "group", childMs}, options);
    ::close(out[1]);
    char line[32] = {};
    for (size_t got = 0; got + 1 < sizeof line && !std::memchr(line, '\n', got);) {
        const ssize_t n = ::read(out[0], line + got, sizeof line - 1 - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(out[0]);
    started.grandchild = pid_t(std::atoi(line));
    return started;
}

// The signal that ended a grandchild of ours (0 when it exited), once it has ended.
int endingSignal(pid_t grandchild) {
    int status = 0;
    if (::waitpid(grandchild, &status, 0) != grandchild) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(Process, AChildOfItsOwnGroupEndsWithWhatItStarted) {
    const struct {
        int (Process::*end)();
        int signal;
    } ends[] = {{&Process::askGroupToEnd, SIGTERM}, {&Process::killGroup, SIGKILL}};
    for (const auto& end : ends) {
        ChildWithGrandchild started = startGroup("60000");
        ASSERT_GT(started.grandchild, 0);
        EXPECT_EQ(::getpgid(pid_t(started.child->pid())), pid_t(started.child->pid()));
        EXPECT_EQ(((*started.child).*end.end)(), 0);
        ASSERT_TRUE(started.child->wait(10000));
        EXPECT_EQ(started.child->exitCode(), 128u + unsigned(end.signal));
        EXPECT_EQ(endingSignal(started.grandchild), end.signal);
    }

    // The child ends by itself; what is left of its group goes with its Process.
    ChildWithGrandchild left = startGroup("0");
    ASSERT_GT(left.grandchild, 0);
    ASSERT_TRUE(left.child->wait(10000));
    EXPECT_EQ(left.child->exitCode(), 0u);
    left.child.reset();
    EXPECT_EQ(endingSignal(left.grandchild), SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Process, AChildWithoutAGroupOfItsOwnStaysInOurs) {
    Process sleeps = start({testChild(), "sleep", "60000"});
    EXPECT_EQ(::getpgid(pid_t(sleeps.pid())), ::getpgrp());
    EXPECT_EQ(sleeps.askGroupToEnd(), EINVAL);
    EXPECT_EQ(sleeps.killGroup(), EINVAL);
    EXPECT_FALSE(sleeps.wait(0));
}

TEST(Process, AnEndWhoseStatusWasLostSaysWhy) {
    // With SIGCHLD ignored the system reaps ended children itself: no status is left to wait for.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    Process exits = start({testChild(), "exit", "7"});
    const bool ended = exits.wait(10000);
    ::sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_TRUE(ended);
    const std::optional<Process::Ending> ending = exits.ending();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->kind, Process::Ending::Kind::Exited);
    EXPECT_EQ(ending->waitError, ECHILD);
    EXPECT_EQ(exits.exitCode(), 128u);
}

}  // namespace
}  // namespace quorin
