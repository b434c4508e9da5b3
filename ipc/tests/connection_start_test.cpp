// Starting and supervising a server, against the scripted fake server.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "common/testing/processes.h"
#include "common/testing/scoped_env.h"
#include "common/utf8.h"
#include "ipc/tests/fake_server_fixture.h"
#include "platform/handles.h"
#include "platform/shared_objects.h"

namespace quorin::ipc::testing {
namespace {

using namespace std::chrono_literals;

// Checks how ServerConnection launches a server, shakes hands with it, keeps or replaces it and
// reports its end. A test picks the fake's script and a ServerConfig, starts, and then compares
// what the connection says (error, pid, status text) with evidence from outside, such as the
// fake's log, process states and files. Pids are saved before a second start or a kill, since the
// connection then moves on to another process. Some tests change state of the whole process, such
// as the working folder, a signal handler or a timer, and this has to be undone because other
// tests may share the process.
constexpr const char* kFakeUuid = "GPU-00112233-4455-6677-8899-aabbccddeeff";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(FakeServerTest, AServerThatAnsweredIsDescribedAndStopsWithItsOwnExitCode) {
    ServerConnection connection;
    EXPECT_EQ(connection.statusText(), "not started");
    std::string error;
    ASSERT_TRUE(startFake(connection, "", error)) << error;
    EXPECT_TRUE(connection.started());
    EXPECT_TRUE(connection.isRunning());
    EXPECT_EQ(connection.statusText(), "still running");
    EXPECT_EQ(connection.gpuName(), "Fake GPU");
    EXPECT_EQ(connection.gpuUuid(), kFakeUuid);
    // The pid the server states in its HELO must be that of the process the client launched.
    EXPECT_EQ(connection.hello().serverPid, connection.serverPid());
    EXPECT_GT(connection.startMs(), 0.0);
    EXPECT_NEAR(connection.launchMs(), connection.startMs() - 1.0, 1e-9);  // the fake says 1 ms since its start
    EXPECT_TRUE(connection.supportsActiveShade(error));
    // The pipe name has the Windows form on this platform too. It carries the client's pid, and
    // what follows the last dash is left open here.
    const std::string pipeArgument = R"(\\.\pipe\quorin-)" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(contains(connection.commandLine(), " --pipe " + pipeArgument)) << connection.commandLine();
    EXPECT_TRUE(contains(connection.commandLine(), " --gpu auto --parent " + std::to_string(::getpid())))
        << connection.commandLine();

    connection.shutdown(2000);
    // True right after the call: shutdown returns only when the server has ended, so its exit code
    // can be read at once.
    EXPECT_FALSE(connection.isRunning());
    EXPECT_EQ(connection.statusText(), "exit code 0");
    EXPECT_EQ(countLines(log(), "received BYE_"), 1u);
}

TEST_F(FakeServerTest, AKilledServerReadsTerminatedByTheClientAndTheNextStartLaunchesAnother) {
    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(startFake(connection, "", error)) << error;
    const uint32_t first = connection.serverPid();
    connection.kill();
    EXPECT_EQ(connection.statusText(), "terminated by the client");
    // No waiting is needed here, because kill comes back only after the process is gone.
    EXPECT_FALSE(quorin::testing::processAlive(pid_t(first)));

    ASSERT_TRUE(startFake(connection, "", error)) << error;
    EXPECT_TRUE(connection.started());
    EXPECT_NE(connection.serverPid(), first);
}

TEST_F(FakeServerTest, TheSameConfigurationKeepsTheServerAndSendsNothing) {
    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(startFake(connection, "", error)) << error;
    const uint32_t pid = connection.serverPid();
    ServerConfig sameButSlower = fakeConfig("other.log");
    sameButSlower.hangTimeoutMs = 1;  // time-outs and the log do not count
    // Returns true although nothing was launched; started() is what tells a kept server from a new
    // one.
    ASSERT_TRUE(connection.start(sameButSlower, error)) << error;
    EXPECT_FALSE(connection.started());
    EXPECT_EQ(connection.serverPid(), pid);
    EXPECT_EQ(connection.config().hangTimeoutMs, 20000u);  // the held configuration stays
    connection.shutdown(2000);
    // HELO, then only the BYE_ of the shutdown.
    EXPECT_EQ(receivedTypes(log()), (std::vector<std::string>{"HELO", "BYE_"}));
}

TEST_F(FakeServerTest, AnotherDeviceSaysByeToTheOldServerBeforeStartingTheNew) {
    ServerConnection connection;
    std::string error;
    // Each server gets its own log, so that the end of the first can still be read after the
    // second has started.
    ASSERT_TRUE(startFake(connection, "", error, fakeConfig("first.log"))) << error;
    const uint32_t first = connection.serverPid();
    ServerConfig other = fakeConfig("second.log");
    // The fake opens this same GPU whatever is asked for, so the first server would do as well.
    // The change of the requested device alone is enough to replace it.
    other.device = kFakeUuid;
    ASSERT_TRUE(startFake(connection, "", error, other)) << error;
    EXPECT_TRUE(connection.started());
    EXPECT_NE(connection.serverPid(), first);
    // The old server was told to go and ended by itself with code 0; a killed one would not have
    // written its exit line.
    EXPECT_TRUE(contains(log("first.log"), "received BYE_\nexit 0\n"));
}

TEST_F(FakeServerTest, AnyFaultStartsAFreshServerAndOnlyServerFaultsReachItsCommandLine) {
    ServerConnection connection;
    std::string error;
    ServerConfig config = fakeConfig("client_fault.log");
    // A fault of the client's own: it changes what the client sends, so the server is not told
    // about it.
    config.fault = "client_garbage";
    ASSERT_TRUE(startFake(connection, "", error, config)) << error;
    const uint32_t first = connection.serverPid();
    // The fake logs its command line, which makes the log a witness for what was really passed.
    EXPECT_FALSE(contains(log("client_fault.log"), "--fault"));

    config = fakeConfig("server_fault.log");
    config.fault = "device_lost";
    ASSERT_TRUE(startFake(connection, "", error, config)) << error;
    EXPECT_NE(connection.serverPid(), first);
    EXPECT_TRUE(
        contains(log("server_fault.log"), " --parent " + std::to_string(::getpid()) + " --fault device_lost\n"));
    EXPECT_TRUE(contains(connection.commandLine(), " --fault device_lost"));

    // A faulted server is never kept, even for the same configuration.
    const uint32_t second = connection.serverPid();
    ASSERT_TRUE(startFake(connection, "", error, config)) << error;
    EXPECT_TRUE(connection.started());
    EXPECT_NE(connection.serverPid(), second);
}

TEST_F(FakeServerTest, TheRequestedDeviceMustBeTheGpuTheServerOpened) {
    struct Case {
        std::string device;
        bool accepted;
    };
    // "auto" and an empty text accept any GPU. Otherwise the UUIDs are compared without regard to
    // upper and lower case, and the "GPU-" in front may be missing. The last entry differs only in
    // its first group and is refused.
    const Case cases[] = {
        {"auto", true},
        {"", true},
        {kFakeUuid, true},
        {"GPU-00112233-4455-6677-8899-AABBCCDDEEFF", true},
        {"gpu-00112233-4455-6677-8899-aabbccddeeff", true},
        {"00112233-4455-6677-8899-AABBCCDDEEFF", true},
        {"GPU-ffffffff-4455-6677-8899-aabbccddeeff", false},
    };
    for (const Case& c : cases) {
        // A fresh connection for each case, so that no server from an earlier one can be kept.
        ServerConnection connection;
        ServerConfig config = fakeConfig();
        config.device = c.device;
        std::string error;
        EXPECT_EQ(startFake(connection, "", error, config), c.accepted) << c.device << ": " << error;
        if (!c.accepted) {
            // The message repeats the requested text as it was given, next to the UUID the server
            // reported.
            EXPECT_EQ(error, "the render server opened " + std::string(kFakeUuid) + ", not the requested " + c.device +
                                 " (hard error)");
            EXPECT_EQ(connection.statusText(), "terminated by the client");
        }
    }
}

TEST_F(FakeServerTest, NothingIsStartedForAMissingServerOrAnUnknownFault) {
    const std::string missing = folder / "no_such_server";
    struct Case {
        std::string path;
        std::string fault;
        std::string error;
    };
    // A folder counts as not found, just like a path where nothing lies. Fault names are matched
    // by case: device_lost is accepted elsewhere, DEVICE_LOST is not.
    const Case cases[] = {
        {missing, "", "the render server " + missing + " was not found"},
        {folder.path().string(), "", "the render server " + folder.path().string() + " was not found"},
        {fakeServerProgram(), "DEVICE_LOST", "unknown test fault 'DEVICE_LOST' (QUORIN_TEST_FAULT / --fault)"},
        {fakeServerProgram(), "no_such_fault", "unknown test fault 'no_such_fault' (QUORIN_TEST_FAULT / --fault)"},
    };
    for (const Case& c : cases) {
        ServerConnection connection;
        ServerConfig config = fakeConfig();
        config.serverPath = toWide(c.path);
        config.fault = c.fault;
        std::string error;
        EXPECT_FALSE(startFake(connection, "", error, config));
        EXPECT_EQ(error, c.error);
        // Pid 0 and "not started" mean that both checks come before any launch, so there is no
        // process to clean up.
        EXPECT_EQ(connection.serverPid(), 0u);
        EXPECT_EQ(connection.statusText(), "not started");
        EXPECT_FALSE(std::filesystem::exists(folder / "server.log")) << "a process was started for " << c.path;
    }
}

TEST_F(FakeServerTest, ServersThatDoNotHandshakeAreStoppedWithTheReason) {
    struct Case {
        std::string script;
        std::string error;  // a regular expression; PID is the server's pid
        std::string status;
    };
    // The status column is a pattern as well. After start=eror the fake may exit with code 4
    // before the client ends it or may be ended first, so either report is accepted. A .qsn
    // version with another major number is refused even when it is the higher one.
    const Case cases[] = {
        {"start=never", "the render server did not connect within 1 s and was terminated", "terminated by the client"},
        {"start=exit:3",
         R"(the render server did not connect \(the server process exited before connecting, exit code 3\))",
         "exit code 3"},
        {"start=helo:2.0", R"(protocol version mismatch: client 1\.4, server 2\.0)", "terminated by the client"},
        {"start=qsn:0.6",
         R"(the server is older than this client: it reads \.qsn 0\.6, the client writes 0\.7 \(install the )"
         R"(quorin_server built with this plugin\))",
         "terminated by the client"},
        {"start=qsn:1.7", R"(the server is older than this client: it reads \.qsn 1\.7, the client writes 0\.7 .*)",
         "terminated by the client"},
        {"start=eror",
         "the render server refused to start: GPU selection / device creation failed: Quorin needs an NVIDIA GPU "
         R"(\(fake\))",
         "exit code 4|terminated by the client"},
        {"start=mute",
         R"(the render server failed during start-up: the render server \(pid PID\) timed out: start-up \(no HELO )"
         R"(reply: GPU or driver stuck in Vulkan / device creation\?\); it was terminated)",
         "terminated by the client"},
    };
    for (const Case& c : cases) {
        ServerConnection connection;
        ServerConfig config = fakeConfig();
        // Keeps the cases that never answer short and gives the "within 1 s" of the first message.
        config.startTimeoutMs = 1000;
        std::string error;
        EXPECT_FALSE(startFake(connection, c.script, error, config)) << c.script;
        // The pid can still be asked for after the failed start, when the process itself is gone.
        const std::string pid = std::to_string(connection.serverPid());
        // The placeholder is replaced by the real pid first; only then must the whole message
        // match.
        EXPECT_TRUE(std::regex_match(error, std::regex(std::regex_replace(c.error, std::regex("PID"), pid))))
            << c.script << ": " << error;
        EXPECT_FALSE(connection.isRunning()) << c.script;
        EXPECT_TRUE(std::regex_match(connection.statusText(), std::regex(c.status)))
            << c.script << ": " << connection.statusText();
    }
}

TEST_F(FakeServerTest, OnlyTheStartedProcessMaySpeakForTheServer) {
    // The fake's own child connects in its place; once the fake is gone, that child is ours to reap.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ServerConnection connection;
    std::string error;
    EXPECT_FALSE(startFake(connection, "start=grandchild", error));
    std::smatch found;
    ASSERT_TRUE(std::regex_match(error, found,
                                 std::regex(R"(a process other than the render server \(pid (\d+), expected (\d+)\) )"
                                            R"(connected to the pipe; the server was stopped)")))
        << error;
    // The message names two pids: first the process that connected, then the one that was
    // expected, which is the server the client launched.
    EXPECT_EQ(found[2].str(), std::to_string(connection.serverPid()));
    EXPECT_NE(found[1].str(), found[2].str());
    EXPECT_EQ(connection.statusText(), "terminated by the client");
    // The error text is the only source for this pid, because the connection keeps no record of a
    // process it did not start.
    const pid_t intruder = pid_t(std::stol(found[1].str()));
    int status = 0;
    // Waits without a time limit, and can do so only because the orphaned process has become a
    // child of this one. It returns once the intruder has ended.
    EXPECT_EQ(::waitpid(intruder, &status, 0), intruder) << "the intruder outlived the server";
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(FakeServerTest, ACancelledStartStopsTheServer) {
    ServerConnection connection;
    const auto begin = std::chrono::steady_clock::now();
    // Says no for the first 200 ms, so that the cancel falls into the wait for a server that is
    // already running.
    const auto afterAMoment = [&] { return std::chrono::steady_clock::now() - begin > 200ms; };
    // start is called directly here, so the script is set through the environment. It stays set to
    // the end of the test and also slows the second start.
    const ScopedEnv slow("QUORIN_FAKE_SERVER_SCRIPT", "start=slow:10000");
    std::string error;
    EXPECT_FALSE(connection.start(fakeConfig(), error, afterAMoment));
    EXPECT_EQ(error, "cancelled while the render server was starting (it was stopped)");
    // Tells a start the caller gave up from one that failed; both return false.
    EXPECT_TRUE(connection.cancelled());
    EXPECT_EQ(connection.statusText(), "terminated by the client");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);

    // A cancel callback that throws: the exception reaches the caller, the server does not stay.
    EXPECT_THROW(connection.start(fakeConfig(), error, []() -> bool { throw std::runtime_error("host gone"); }),
                 std::runtime_error);
    EXPECT_FALSE(connection.isRunning());
    EXPECT_EQ(connection.statusText(), "terminated by the client");
}

TEST_F(FakeServerTest, TheServerRunsInItsOwnFolderWithOnlyTheStandardDescriptors) {
    // An earlier server keeps its pipe open while the second one starts: nothing of it may leak.
    ServerConnection earlier;
    std::string error;
    ASSERT_TRUE(startFake(earlier, "", error, fakeConfig("earlier.log"))) << error;

    // A relative server path, from another working folder than the server's.
    const std::filesystem::path program(fakeServerProgram());
    const std::filesystem::path previous = std::filesystem::current_path();
    // One folder above the server's own. For a program at /a/b/fake the working folder becomes /a
    // and the path given is b/fake, which leads nowhere from inside /a/b.
    std::filesystem::current_path(program.parent_path().parent_path());
    ServerConfig config = fakeConfig();
    config.serverPath = toWide((program.parent_path().filename() / program.filename()).string());
    ServerConnection connection;
    const bool started = startFake(connection, "", error, config);
    // Put back before the assertion, since a failing ASSERT leaves the test at once and would keep
    // the wrong working folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(started) << error;
    // The fake lists its open descriptors. If the earlier server's pipe had been inherited, a
    // number above 2 would follow.
    EXPECT_TRUE(contains(log(), "\ncwd " + program.parent_path().string() + "\nfds 0 1 2\n")) << log();
}

TEST_F(FakeServerTest, TheServerLogIsANewPrivateFileWhateverLayAtItsName) {
    // Whatever lies at the log's name is replaced, never followed or opened: a link to another
    // file (left as it was), a FIFO no one reads, an older log someone else could read.
    const std::string victim = folder.write("victim.txt", "keep me");
    // Each case puts something else at the log's path before the server starts; the checks after
    // it are the same for all.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    const Case cases[] = {
        {"a link", [&](const std::string& path) { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
        {"an older log",
         [](const std::string& path) {
             std::ofstream(path) << "older log\n";
             // Set explicitly, because the mode of a newly created file depends on the umask, and
             // the test needs a log that others can read.
             ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each case (planted1.log, planted2.log and so on), so that no case finds
        // the log of the one before.
        const std::string name = "planted" + std::to_string(++n) + ".log";
        const std::string path = folder / name;
        c.plant(path);
        // Opening a FIFO to write waits for a reader: this one breaks such a wait, so that a
        // wrong open fails the test instead of hanging it.
        std::atomic<bool> started{false};
        std::thread reader([&] {
            // Up to 200 naps of 50 ms, so about 10 s, but the thread ends within one nap once the
            // start has returned.
            for (int i = 0; i < 200 && !started; ++i) std::this_thread::sleep_for(50ms);
            // Opening a FIFO to read with O_NONBLOCK succeeds at once even without a writer, and a
            // writer blocked in its open is then let go.
            if (!started) ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
        });
        ServerConnection connection;
        std::string error;
        const bool ok = startFake(connection, "", error, fakeConfig(name));
        // Set whether the start worked or not, and joined before the assertion: destroying a
        // thread that has not been joined would end the whole program.
        started = true;
        reader.join();
        ASSERT_TRUE(ok) << error;
        connection.shutdown(2000);
        struct stat info {};
        // lstat does not follow links, so a link left at the name would show up as a link and not
        // as the file behind it.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // The mask also takes in the set-id and sticky bits, so the mode must be exactly read and
        // write for the owner.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_TRUE(contains(log(name), "received BYE_")) << log(name);
        // Checked after each case, but it matters for the link: the log must not have been written
        // through it.
        EXPECT_EQ(quorin::testing::readFile(victim), "keep me");
    }

    // A folder at the name cannot be replaced: nothing starts.
    std::filesystem::create_directory(folder / "taken.log");
    ServerConnection connection;
    std::string error;
    // The log is made before the process, so this failure leaves the connection as if start had
    // never been called.
    EXPECT_FALSE(startFake(connection, "", error, fakeConfig("taken.log")));
    EXPECT_TRUE(std::regex_match(error, std::regex("cannot create the server log .*/taken\\.log: .*"))) << error;
    EXPECT_EQ(connection.statusText(), "not started");
}

TEST_F(FakeServerTest, AServerThatEndsIsNoticedWithItsExitStatus) {
    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(startFake(connection, "", error)) << error;
    ASSERT_EQ(::kill(pid_t(connection.serverPid()), SIGTERM), 0);
    // The end of a process is not instant, so isRunning is polled for up to 5 s. Nothing else is
    // called in between: isRunning has to notice the end by itself.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (connection.isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(connection.isRunning());
    // The signal is reported instead of an exit code, here as "killed by signal 15" on Linux.
    EXPECT_EQ(connection.statusText(), "killed by signal " + std::to_string(SIGTERM));
}

// Does nothing, but has to exist: a signal set to SIG_IGN would not interrupt any system call,
// while one with a handler makes a waiting call return with EINTR.
void ignoreSignal(int) {}

TEST_F(FakeServerTest, SignalsThatInterruptTheWaitsChangeNothing) {
    // A timer signal without SA_RESTART every 2 ms interrupts every system call that waits.
    struct sigaction action {};
    // The structure is zeroed above, so no flags are set and interrupted calls are not restarted
    // by the system.
    action.sa_handler = ignoreSignal;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    // Both pairs are seconds and microseconds: the first signal comes after 2000 microseconds, and
    // then one every 2000.
    itimerval every2ms{{0, 2000}, {0, 2000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every2ms, nullptr), 0);

    ServerConnection connection;
    std::string error;
    // Results are only stored while the timer runs. An ASSERT that failed here would leave the
    // test with the timer still on.
    const bool started = startFake(connection, "", error);
    LoadStats stats;
    const RenderResult::Status loaded =
        started ? connection.loadScene(sceneBytes(), 42, "", stats, {}, error) : RenderResult::Status::Failed;
    const RenderResult rendered = connection.render({1, 2, 3}, 8, 8, 0, {});
    connection.shutdown(2000);

    // All zeros switch the timer off. This must happen before the old handler comes back, because
    // the default action of SIGALRM ends the process.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(loaded, RenderResult::Status::Complete) << error;
    EXPECT_EQ(rendered.status, RenderResult::Status::Complete) << rendered.error;
    EXPECT_EQ(connection.statusText(), "exit code 0");
}

TEST_F(FakeServerTest, AServerThatDiedUnderASendDoesNotTakeTheClientWithIt) {
    // Writing to a connection whose other end is gone must not raise SIGPIPE.
    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(startFake(connection, "", error)) << error;
    ASSERT_EQ(::kill(pid_t(connection.serverPid()), SIGKILL), 0);
    siginfo_t ended{};
    // Waits until the process is dead, so that the send surely meets a closed connection. WNOWAIT
    // leaves the exit status in place, and the connection can still collect it for its status
    // text.
    ASSERT_EQ(::waitid(P_PID, id_t(connection.serverPid()), &ended, WEXITED | WNOWAIT), 0);  // not reaped
    LoadStats stats;
    const RenderResult::Status status = connection.loadScene(sceneBytes(), 7, "", stats, {}, error);
    EXPECT_EQ(status, RenderResult::Status::ServerLost);
    // The failed write comes back as an ordinary error. The system's own words at the end are left
    // open.
    EXPECT_TRUE(std::regex_match(error, std::regex("cannot send the scene to the render server: pipe write: .*")))
        << error;
    // SIGKILL is signal 9. The client reports the real cause and not a termination of its own.
    EXPECT_EQ(connection.statusText(), "killed by signal 9");
}

TEST_F(FakeServerTest, SectionsLeftByAClientThatDiedGoWhenAServerStarts) {
    const pid_t dead = ::fork();  // a process that has ended and been reaped
    // _exit skips the exit handlers and the buffered output the child has copied from the test
    // program.
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string own = "quorin-" + std::to_string(::getpid());
    // Only the first name carries the pid of a client that is gone. The second belongs to this
    // living process, and the last two have no number where the pid should be, so they must be
    // left alone.
    const std::string names[] = {"quorin-" + std::to_string(dead) + "-1-5-scene", own + "-999999-5-scene",
                                 "quorin-x-1-5-scene", "quorin--1-5-frame"};
    for (const std::string& name : names) {
        int fd = -1;
        ASSERT_EQ(os::createSharedObject(name, 16, fd), 0) << name;
        // Closing the descriptor does not remove the name, so each object stays there for the
        // start below to find.
        os::closeFd(fd);
    }
    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(startFake(connection, "", error)) << error;
    for (const std::string& name : names) {
        int fd = -1;
        const bool orphan = name == names[0];
        // The call returns an error number: ENOENT for the one that had to go, 0 for those that
        // had to stay.
        EXPECT_EQ(os::openSharedObject(name, false, fd), orphan ? ENOENT : 0) << name;
        os::closeFd(fd);
        // The names outlive the process that made them, so the test removes what the start has
        // rightly left.
        os::removeSharedObject(name);
    }
}

}  // namespace
}  // namespace quorin::ipc::testing
