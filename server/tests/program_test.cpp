// quorin_server as a program, up to the point where it would open its GPU: the command line,
// the pipe, its owner and the parent process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "ipc/names.h"
#include "platform/clock.h"
#include "server/tests/server_driver.h"

namespace quorin::server {
namespace {

using testing::ServerProcess;
using testing::serverProgram;
using testing::TestClient;

const std::string kUsage =
    "usage: quorin_server --pipe <\\\\.\\pipe\\name> [--gpu auto|<uuid>] [--parent <pid>] [--validation] [--fault "
    "<kind>]\n"
    "       quorin_server --list-gpus | --version\n";
const std::string kPipeRequired =
    "quorin_server: --pipe is required (the server is started by quorin.dlr or quorincli ipc-render)\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string freshPipePath() { return std::string(ipc::kPipePathPrefix) + ipc::makeIpcName("pipe"); }

TEST(ServerProgram, CommandLinesThatServeNoClient) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {{"--version"}, 0, "quorin_server 0.6.2\n", ""},
        {{"--version", "--bogus"}, 0, "quorin_server 0.6.2\n", ""},
        {{"--bogus", "--version"}, 1, "", kUsage},
        {{}, 1, "", kPipeRequired},
        {{"--gpu", "auto", "--validation"}, 1, "", kPipeRequired},
        {{"--pipe"}, 1, "", kUsage},
        {{"--gpu", "auto", "--parent"}, 1, "", kUsage},
        {{"--pipe", freshPipePath(), "--fault", "DEVICE_LOST"},
         1,
         "",
         "quorin_server: unknown --fault 'DEVICE_LOST'\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ProgramRun run = runProgram(serverProgram(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(ServerProgram, APipeThatDoesNotExistIsGivenUpAfterAboutASecond) {
    const std::string path = freshPipePath();
    const uint64_t start = os::tickMs();
    const ProgramRun run = runProgram(serverProgram(), {"--pipe", path, "--gpu", "auto"});
    const uint64_t ms = os::tickMs() - start;
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_GE(ms, 900u);  // 50 attempts 20 ms apart
    EXPECT_LT(ms, 10000u);
    EXPECT_TRUE(has(run.out, "[quorin] quorin_server 0.6.2 pid ")) << run.out;
    EXPECT_TRUE(has(run.out, "): pipe " + path + ", gpu auto, parent 0, protocol 1.4, qsn 0.7\n")) << run.out;
    EXPECT_TRUE(has(run.out, "[quorin] ERROR: cannot open the pipe " + path + " (busy or missing)\n")) << run.out;
    EXPECT_EQ(run.err, "");
}

// The client sends the server's standard output into its log file: a file-size limit (ulimit
// -f) that the server inherits costs log lines, not the server, whose exit code still says why
// it ended.
TEST(ServerProgram, TheFileSizeLimitCostsLogLinesNotTheServer) {
    ::signal(SIGXFSZ, SIG_DFL);  // what the program inherits is the default, not an ignored signal
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ProgramRun run = runProgram(serverProgram(), {"--pipe", freshPipePath(), "--gpu", "auto"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.exitCode, 2) << "the pipe is missing";
    EXPECT_EQ(run.out, "[quorin] quorin_");  // the first 16 bytes of its first line
}

// A pid that no longer exists, and numbers that are no process id at all (a signed pid_t would
// read them as "every process" or a process group): the parent counts as gone.
TEST(ServerProgram, AParentThatIsGoneOrNoProcessEndsTheServerWithCode5) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // reaped: its pid names nothing now
    const struct {
        std::string parent;
        std::string shown;
    } cases[] = {
        {std::to_string(child), std::to_string(child)},
        {"-1", "4294967295"},
        {"4294967295", "4294967295"},
        {"99999999999", "4294967295"},
        {"2147483648", "2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent);
        const ProgramRun run = runProgram(serverProgram(), {"--pipe", freshPipePath(), "--parent", c.parent});
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_TRUE(has(run.out, ", parent " + c.shown + ", protocol 1.4")) << run.out;
        EXPECT_TRUE(has(run.out, "[quorin] parent process " + c.shown + " is gone: exiting\n")) << run.out;
    }
}

// The server refuses a pipe that another process than its parent created.
TEST(ServerProgram, APipeOfAnotherProcessThanTheParentIsRefused) {
    const pid_t parent = fork();
    if (parent == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(parent, 0);
    TestClient client;
    ASSERT_TRUE(client.start({"--parent", std::to_string(parent)}, false));
    EXPECT_EQ(client.server.waitExit(10000), 2);
    EXPECT_TRUE(has(client.server.out(), "[quorin] ERROR: the pipe " + client.path + " belongs to process " +
                                             std::to_string(::getpid()) + ", not to the parent " +
                                             std::to_string(parent) + "\n"))
        << client.server.out();
    ::kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
}

// A client that connects and says nothing is given up at the HELO limit, which tests shorten.
TEST(ServerProgram, AClientThatSendsNoHelloIsGivenUpAtTheLimit) {
    const ScopedEnv limit("QUORIN_TEST_HELO_TIMEOUT_MS", "300");
    TestClient client;
    ASSERT_TRUE(client.start());
    EXPECT_EQ(client.server.waitExit(20000), 2);
    const std::string out = client.server.out();
    EXPECT_TRUE(has(out, "[quorin] TEST: HELO limit 300 ms (QUORIN_TEST_HELO_TIMEOUT_MS)\n")) << out;
    EXPECT_TRUE(has(out, "[quorin] ERROR: no HELO from the client\n")) << out;
}

// The README shows the usage lines the program prints.
TEST(ServerProgram, TheReadmeShowsTheUsageThatTheProgramPrints) {
    std::ifstream in(std::string(std::getenv("QUORIN_SOURCE_DIR")) + "/README.md");
    ASSERT_TRUE(in);
    std::stringstream readme;
    readme << in.rdbuf();
    const ProgramRun run = runProgram(serverProgram(), {"--bogus"});
    ASSERT_EQ(run.err, kUsage);
    std::istringstream usage(run.err);
    for (std::string line; std::getline(usage, line);) {
        const std::string command = line.substr(line.find("quorin_server"));
        EXPECT_TRUE(has(readme.str(), "\n    " + command + "\n")) << command;
    }
}

// Sets the effective user for the life of the object.
class EffectiveUser {
public:
    explicit EffectiveUser(uid_t uid) : previous_(::geteuid()) { EXPECT_EQ(::seteuid(uid), 0); }
    ~EffectiveUser() { EXPECT_EQ(::seteuid(previous_), 0); }

private:
    uid_t previous_;
};

// A socket name admits any local user: the server talks only to a pipe of its own user.
TEST(ServerProgram, APipeOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a pipe as another user";
    const uid_t nobody = 65534;
    const std::string path = freshPipePath();
    ipc::Pipe pipe;
    std::string error;
    {
        const EffectiveUser other(nobody);
        ASSERT_TRUE(pipe.createServer(path, error)) << error;
    }
    ServerProcess server;
    ASSERT_TRUE(server.start({"--pipe", path}));
    EXPECT_EQ(pipe.waitForClient(10000, server.handle(), error), ipc::kWaitConnected) << error;
    EXPECT_EQ(server.waitExit(10000), 2);
    EXPECT_TRUE(has(server.out(), "[quorin] ERROR: the pipe " + path +
                                      " belongs to user 65534, not to this "
                                      "server's user 0\n"))
        << server.out();
}

}  // namespace
}  // namespace quorin::server
