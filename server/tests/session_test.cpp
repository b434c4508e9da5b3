// The session without a GPU: the queue and STOP, the end of a session, the heartbeat and the
// log lines sent to the client, over a real pipe pair.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "common/log.h"
#include "ipc/record_readers.h"
#include "ipc/tests/ipc_test_support.h"
#include "platform/clock.h"
#include "server/server.h"

namespace quorin::server {
namespace {

// A server session connected to a client end that the test drives.
struct Session {
    std::string path = ipc::testing::newPipePath();
    ipc::Pipe client;
    std::unique_ptr<Server> server = std::make_unique<Server>("");

    Session() {
        std::string error;
        EXPECT_TRUE(client.createServer(path, error)) << error;
        EXPECT_TRUE(server->pipe_.connect(path, error)) << error;
        EXPECT_EQ(client.waitForClient(1000, -1, error), ipc::kWaitConnected) << error;
        server->startThreads();
    }
    ~Session() {
        if (server) server->shutdownSession(0);
    }
    void send(uint32_t type, const std::vector<uint8_t>& payload) {
        std::string error;
        EXPECT_TRUE(client.send(type, 0, payload.data(), payload.size(), error)) << error;
    }
    // Every message that arrives within timeoutMs.
    std::vector<ipc::Message> receiveFor(uint32_t timeoutMs) {
        std::vector<ipc::Message> messages;
        const uint64_t end = os::tickMs() + timeoutMs;
        for (uint64_t now = os::tickMs(); now < end; now = os::tickMs()) {
            ipc::Message message;
            std::string error;
            const int result = client.receive(message, static_cast<uint32_t>(end - now), error);
            if (result != ipc::kReceiveMessage) break;
            messages.push_back(std::move(message));
        }
        return messages;
    }
};

std::vector<uint8_t> stopPayload(uint64_t id, size_t bytes = 8) {
    std::vector<uint8_t> payload(8);
    std::memcpy(payload.data(), &id, 8);
    payload.resize(bytes);
    return payload;
}

TEST(ServerSession, StopActsAtOnceOnTheTwoNewestIdsAndIsNeverQueued) {
    Session s;
    struct Step {
        std::vector<uint8_t> stop;
        std::vector<uint64_t> stopped, running;
    };
    const Step steps[] = {
        {stopPayload(5), {5}, {7, 0}},
        {stopPayload(7), {5, 7}, {9}},
        {stopPayload(9, 4), {5, 7}, {9}},  // too short: changes nothing
        {stopPayload(9), {7, 9}, {5}},     // a third STOP forgets the first
    };
    for (const Step& step : steps) {
        s.send(ipc::kStop, step.stop);
        s.send(ipc::kUpdt, {});  // a marker behind the STOP: once it is queued, the STOP was seen
        ipc::Message message;
        ASSERT_TRUE(s.server->waitMessage(message, 2000));
        EXPECT_EQ(message.header.type, ipc::kUpdt);  // STOP itself never reaches the queue
        for (const uint64_t id : step.stopped) EXPECT_TRUE(s.server->isRequestStopped(id)) << id;
        for (const uint64_t id : step.running) EXPECT_FALSE(s.server->isRequestStopped(id)) << id;
    }
}

TEST(ServerSession, AJobTakesOnlyQueuedMessagesAndHandsTheOneItDoesNotServeBackFirst) {
    Session s;
    ipc::Message message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.server->popMessage(message));  // nothing queued: no wait at all
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    s.send(ipc::kUpdt, {});
    s.send(ipc::kLoad, {});
    ASSERT_TRUE(s.server->waitMessage(message, 2000));
    EXPECT_EQ(message.header.type, ipc::kUpdt);
    for (int i = 0; i < 200 && !s.server->popMessage(message); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(message.header.type, ipc::kLoad);
    s.send(ipc::kRndr, {});
    ipc::Message later;
    ASSERT_TRUE(s.server->waitMessage(later, 2000));
    s.server->requeueFront(later);
    s.server->requeueFront(message);  // the newest put back comes out first
    ASSERT_TRUE(s.server->popMessage(message));
    EXPECT_EQ(message.header.type, ipc::kLoad);
    ASSERT_TRUE(s.server->popMessage(message));
    EXPECT_EQ(message.header.type, ipc::kRndr);
}

TEST(ServerSession, AClosedClientEndsTheSessionWithCode6AndTheFirstCodeWins) {
    Session s;
    s.send(ipc::kHelo, {});
    s.client.close();
    ipc::Message message;
    ASSERT_TRUE(s.server->waitMessage(message, 2000));  // what was queued is still handed out
    EXPECT_EQ(message.header.type, ipc::kHelo);
    EXPECT_FALSE(s.server->waitMessage(message, 0));  // then the stop ends the wait
    EXPECT_EQ(s.server->exitCode(), 6);
    s.server->requestExit(7);
    EXPECT_EQ(s.server->exitCode(), 6);
    EXPECT_EQ(s.server->shutdownSession(7), 7);  // shutdown hands back the code it was given
}

TEST(ServerSession, HeartbeatsComeWhileARequestRunsAndNotWhenIdleOrSuppressed) {
    Session s;
    EXPECT_TRUE(s.receiveFor(1200).empty());  // idle
    {
        ActiveRequest loading(*s.server, ipc::kJobLoading, 3);
        // Every 500 ms: never more than three in 1.3 s. A busy machine may delay a beat, so the
        // second may come later than that, but it comes.
        std::vector<ipc::Message> beats = s.receiveFor(1300);
        ASSERT_LE(beats.size(), 3u);
        for (int waited = 0; beats.size() < 2 && waited < 60; ++waited) {
            std::vector<ipc::Message> more = s.receiveFor(500);
            beats.insert(beats.end(), more.begin(), more.end());
        }
        ASSERT_GE(beats.size(), 2u);
        double previousMs = 0;
        for (const ipc::Message& message : beats) {
            EXPECT_EQ(message.header.type, ipc::kBeat);
            EXPECT_EQ(message.header.requestId, 0u);
            const auto beat = ipc::readHeartbeat(message);
            ASSERT_TRUE(beat);
            EXPECT_EQ(beat->jobState, ipc::kJobLoading);
            EXPECT_GT(beat->msSinceSessionStart, previousMs);  // the session's clock, never reset
            previousMs = beat->msSinceSessionStart;
        }
        s.server->heartbeatSuppressed_ = true;
        s.receiveFor(600);  // a beat the thread had decided on before the switch
        EXPECT_TRUE(s.receiveFor(1200).empty());
    }
    EXPECT_EQ(s.server->jobState_.load(), ipc::kJobIdle);  // the scope put the idle state back
}

TEST(ServerSession, AClientThatQueuesMoreThanTheBoundIsRefusedAndDisconnected) {
    // Nothing takes requests off the queue, as while a long render runs; the client sends
    // messages of 1 MiB until the server hangs up.
    Session s;
    const std::vector<uint8_t> big(ipc::kMaxPayloadBytes);
    size_t sent = 0;
    for (std::string error; sent < 1024 && s.client.send(ipc::kUpdt, 9, big.data(), big.size(), error);) ++sent;
    EXPECT_LT(sent, 1024u) << "the server took 1 GiB of requests";
    EXPECT_LE(s.server->queuedBytes(), kMaxQueuedBytes);

    // Its last word: a fatal EROR 1 that names the bound, then the end of the connection.
    ipc::Message message;
    std::string error;
    ASSERT_EQ(s.client.receive(message, 60000, error), ipc::kReceiveMessage) << error;
    EXPECT_EQ(message.header.type, ipc::kEror);
    EXPECT_EQ(message.header.requestId, 9u);
    const ipc::ErrorMessage refusal = ipc::readErrorReply(message);
    EXPECT_EQ(refusal.code, ipc::kErrorBadMessage);
    EXPECT_TRUE(refusal.fatal);
    EXPECT_TRUE(std::regex_match(refusal.text,
                                 std::regex(R"(too many requests waiting: \d+ messages of \d+\.\d MiB while one is )"
                                            R"(handled \(at most 64 MiB may wait\); the connection is closed)")))
        << refusal.text;
    EXPECT_EQ(s.client.receive(message, 60000, error), ipc::kReceiveClosed) << error;
    EXPECT_EQ(s.server->exitCode(), 6);
}

TEST(LogForwarding, LinesGoOutAsLoglWithTheRequestIdWarningFlagAndLengthLimit) {
    Session s;
    installLogForwarding(s.server.get());
    s.server->currentRequestId_ = 42;
    log("warning: texture missing");
    log("Warning: not a warning by the protocol's rule");
    log("%s", std::string(20000, 'x').c_str());
    s.server->currentRequestId_ = 0;
    log("idle line");
    removeLogForwarding();
    log("after removal");

    const std::vector<ipc::Message> lines = s.receiveFor(1000);
    ASSERT_EQ(lines.size(), 4u);
    const struct {
        std::string text;
        uint16_t flags;
        uint64_t requestId;
    } expected[] = {{"warning: texture missing", ipc::kFlagWarning, 42},
                    {"Warning: not a warning by the protocol's rule", 0, 42},
                    {std::string(16000, 'x'), 0, 42},
                    {"idle line", 0, 0}};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].header.type, ipc::kLogl);
        const ipc::LogLine line = ipc::readLogLine(lines[i]);
        EXPECT_EQ(line.text, expected[i].text);
        EXPECT_EQ(lines[i].header.flags, expected[i].flags);
        EXPECT_EQ(lines[i].header.requestId, expected[i].requestId);
    }
}

// Another thread keeps logging while the session shuts down and the server object goes away:
// every line reaches the client whole or not at all, and nothing touches the freed server.
TEST(LogForwarding, LinesLoggedDuringShutdownAreSafe) {
    Session s;
    installLogForwarding(s.server.get());
    std::atomic<bool> logging{true};
    std::thread logger([&] {
        while (logging) {
            log("late line");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    s.server->shutdownSession(0);
    s.server.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    logging = false;
    logger.join();

    size_t lines = 0;
    for (;;) {
        ipc::Message message;
        std::string error;
        const int result = s.client.receive(message, 1000, error);
        if (result != ipc::kReceiveMessage) {
            EXPECT_EQ(result, ipc::kReceiveClosed) << error;  // a clean end, no torn message
            break;
        }
        EXPECT_EQ(message.header.type, ipc::kLogl);
        EXPECT_EQ(ipc::readLogLine(message).text, "late line");
        ++lines;
    }
    EXPECT_GT(lines, 0u);
}

}  // namespace
}  // namespace quorin::server
