// Interactive jobs of ServerConnection against the scripted fake server: what is refused
// before anything is sent, and the hang check that names the limit that fired.

#include <gtest/gtest.h>

#include "ipc/server_connection.h"
#include "ipc/tests/fake_server_fixture.h"

namespace quorin::ipc {
namespace {

using testing::FakeServerTest;
using testing::receivedTypes;

// Runs the interactive calls of ServerConnection against a fake server whose behaviour is picked
// by a script string. Each test starts the fake and opens a job with a few placeholder bytes as
// its stream; from then on pumpInteractive is the call that brings frames, the job's end or a hang
// to light. Return value, error text, job id and running state are checked together, because a
// failed call must also leave the connection in the right state.
class InteractiveFakeServer : public FakeServerTest {};

TEST_F(InteractiveFakeServer, RequestsThatCannotBeSentAreRefusedWithoutSending) {
    ServerConnection connection;
    std::string error;
    InteractivePoll poll;
    EXPECT_FALSE(connection.pumpInteractive(poll, 0, RenderHooks{}, error));
    EXPECT_EQ(error, "the render server is not running");
    EXPECT_FALSE(connection.stopInteractive(1000, error));
    EXPECT_EQ(connection.jobId(), 0u);

    // This script leaves the job unanswered, so it is still open when the second start below is
    // refused.
    ASSERT_TRUE(startFake(connection, "render=silent", error)) << error;
    EXPECT_EQ(connection.updateInteractive({1, 2, 3}, 16, 16, error), 0u);
    EXPECT_EQ(error, "no interactive job is running");
    const uint64_t job = connection.startInteractive({1, 2, 3}, 16, 16, 100, error);
    ASSERT_NE(job, 0u) << error;
    EXPECT_EQ(connection.jobId(), job);
    EXPECT_EQ(connection.startInteractive({1, 2, 3}, 16, 16, 100, error), 0u);
    EXPECT_EQ(error, "an interactive job is already running");
    connection.shutdown(2000);
    // One RNDR for the one accepted job: neither the early update nor the second start put a
    // message on the pipe.
    EXPECT_EQ(receivedTypes(log()), (std::vector<std::string>{"HELO", "RNDR", "BYE_"}));
}

TEST_F(InteractiveFakeServer, AHangNamesTheLimitThatFired) {
    const struct {
        const char* script;
        uint32_t stallMs, silenceMs;
        const char* expected;
    } cases[] = {
        // Heartbeats keep coming, but their counter never moves: the stall limit.
        {"render=beat-fixed", 1000, 60000, "no progress for 1 s"},
        // Nothing at all: the silence limit, not the (longer) stall limit.
        {"render=silent", 60000, 1000, "no message for 1 s"},
        // LDEDs that answer no request keep coming: messages, but no progress.
        {"render=stray-lded", 1000, 60000, "no progress for 1 s"},
    };
    // One limit is 1 s and the other 60 s in each case, so "for 1 s" in the error can only come
    // from the short one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ServerConnection connection;
        ServerConfig config = fakeConfig();
        config.renderStallMs = c.stallMs;
        config.hangTimeoutMs = c.silenceMs;
        std::string error;
        ASSERT_TRUE(startFake(connection, c.script, error, config)) << error;
        // Read while the server still runs, because the error text must name this process.
        const uint32_t pid = connection.serverPid();
        ASSERT_NE(connection.startInteractive({1, 2, 3}, 16, 16, 100, error), 0u) << error;
        InteractivePoll poll;
        bool alive = true;
        // At most 200 turns of up to 50 ms, about 10 s, which is ample for a limit of 1 s.
        for (int i = 0; i < 200 && alive; ++i) alive = connection.pumpInteractive(poll, 50, RenderHooks{}, error);
        ASSERT_FALSE(alive);
        EXPECT_EQ(error, "the render server (pid " + std::to_string(pid) + ") is hung: " + c.expected +
                             " during an interactive session; it was terminated");
        EXPECT_EQ(connection.jobId(), 0u);
        EXPECT_FALSE(connection.isRunning());
    }
}

TEST_F(InteractiveFakeServer, AFrameSectionTheServerShrinksShowsNoFrame) {
    ServerConnection connection;
    std::string error;
    ASSERT_TRUE(startFake(connection, "render=shrink:0", error)) << error;
    ASSERT_NE(connection.startInteractive({1, 2, 3}, 16, 16, 100, error), 0u) << error;
    InteractivePoll poll;
    bool ended = false;
    while (!ended) {
        // The unreadable section must not fail the pump: the job ends through jobEnded while the
        // connection stays up.
        ASSERT_TRUE(connection.pumpInteractive(poll, 50, RenderHooks{}, error)) << error;
        EXPECT_FALSE(poll.frameReady);
        ended = poll.jobEnded;
    }
    EXPECT_TRUE(connection.isRunning());
}

}  // namespace
}  // namespace quorin::ipc
