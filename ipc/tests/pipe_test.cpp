/*
 * Exercises real pipes through the kernel, covering message boundaries, timeouts, refusals,
 * closing and peer identity. The client end creates the path and waits, while the server end
 * connects to it; after that either end may send or receive. Most tests hold both ends in one
 * process through PipePair, and threads or a forked child step in where one side has to act while
 * the other waits. Results are checked together with their exact error text, and Stopwatch bounds
 * show whether a call waited or returned at once.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ipc/names.h"
#include "ipc/pipe.h"
#include "ipc/records.h"
#include "ipc/tests/ipc_test_support.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/processes.h"

namespace quorin::ipc {
namespace {

using testing::PipePair;

// Milliseconds since the object was made.
struct Stopwatch {
    // Taken when the object is made, so a Stopwatch has to be declared directly before the calls
    // it measures.
    uint64_t start = os::tickMs();
    uint64_t ms() const { return os::tickMs() - start; }
};

std::string text(const Message& message) { return std::string(message.payload.begin(), message.payload.end()); }

// Starts from a valid message without payload and overwrites the type at offset 0 and the payload
// size at offset 8. The result announces a payload that is not there, and sendRaw can put it on
// the pipe unchanged.
std::vector<uint8_t> rawHeader(const char* type, uint64_t payload) {
    std::vector<uint8_t> bytes = encodeMessage(kBye, 0, 0, nullptr, 0, nullptr, 0);
    std::memcpy(bytes.data(), type, 4);
    std::memcpy(bytes.data() + 8, &payload, sizeof payload);
    return bytes;
}

TEST(Pipe, TwoMessagesInOneReadAreReturnedByTwoReceives) {
    PipePair pair;
    pair.connect();
    std::vector<uint8_t> both = encodeMessage(kLogl, 1, 0, "first", 5, nullptr, 0);
    const std::vector<uint8_t> second = encodeMessage(kLogl, 2, kFlagWarning, "second", 6, nullptr, 0);
    // Joined into one write so that a single read can pick up both messages; the bytes after the
    // first must be kept for the next call.
    both.insert(both.end(), second.begin(), second.end());
    std::string error;
    ASSERT_TRUE(pair.server.sendRaw(both.data(), both.size(), error)) << error;

    Message message;
    ASSERT_EQ(pair.client.receive(message, 1000, error), kReceiveMessage) << error;
    EXPECT_EQ(text(message), "first");
    EXPECT_EQ(message.header.requestId, 1u);
    // Timeout 0 is enough because the second message was written together with the first and needs
    // no further sending.
    ASSERT_EQ(pair.client.receive(message, 0, error), kReceiveMessage) << error;
    EXPECT_EQ(text(message), "second");
    EXPECT_EQ(message.header.flags, kFlagWarning);
    EXPECT_EQ(pair.client.receive(message, 0, error), kReceiveTimeout);
}

TEST(Pipe, AMessageOverSeveralWritesArrivesWithItsLastByte) {
    PipePair pair;
    pair.connect();
    const std::string payload(300, 'p');
    const std::vector<uint8_t> bytes = encodeMessage(kLogl, 7, 0, payload.data(), payload.size(), nullptr, 0);
    // The message has 64 + 300 = 364 bytes, sent as pieces of 10, 154 and 200. The first cut falls
    // inside the header and the second lies 100 bytes into the payload.
    const size_t cuts[] = {0, 10, 64 + 100, bytes.size()};
    std::string error;
    Message message;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        ASSERT_TRUE(pair.server.sendRaw(bytes.data() + cuts[i], cuts[i + 1] - cuts[i], error)) << error;
        const bool last = i + 2 == std::size(cuts);
        // The early receives run into their 20 ms timeout but must keep the bytes they read,
        // otherwise the last call could not put the message together.
        ASSERT_EQ(pair.client.receive(message, last ? 1000 : 20, error), last ? kReceiveMessage : kReceiveTimeout)
            << "after piece " << i;
    }
    EXPECT_EQ(text(message), payload);
    EXPECT_EQ(message.header.requestId, 7u);
}

TEST(Pipe, TimeoutZeroReturnsAtOnceAndALaterReceiveCollectsTheMessage) {
    PipePair pair;
    pair.connect();
    Message message;
    std::string error;
    const Stopwatch watch;
    EXPECT_EQ(pair.client.receive(message, 0, error), kReceiveTimeout);
    // The bound sits well above the zero timeout, which leaves room for a busy machine.
    EXPECT_LT(watch.ms(), 50u);
    ASSERT_TRUE(pair.server.send(kBeat, 0, nullptr, 0, error)) << error;
    EXPECT_EQ(pair.client.receive(message, 1000, error), kReceiveMessage) << error;
    EXPECT_EQ(message.header.type, kBeat);
}

TEST(Pipe, PayloadOfOneMebibyteIsSentAndOneByteMoreIsRefused) {
    PipePair pair;
    pair.connect();
    // 1048000 + 576 = 1048576, exactly the largest payload, split so that record and tail both
    // take part.
    std::vector<uint8_t> record(1048000), tail(576);
    // The values change from byte to byte, so data that is shifted or repeated by a small step
    // shows up in the comparison.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(255 - i);

    Message received;
    std::string receiveError;
    int result = -1;
    // A message this large can fill the kernel buffers, and send then blocks until someone reads.
    // Receiving therefore runs on a second thread.
    std::thread receiver([&] { result = pair.client.receive(received, 5000, receiveError); });
    std::string error;
    EXPECT_TRUE(pair.server.send(kLogl, 3, record.data(), record.size(), error, 0, tail.data(), tail.size())) << error;
    // The join comes before result, received and receiveError are read, because the receiver
    // thread writes them.
    receiver.join();
    ASSERT_EQ(result, kReceiveMessage) << receiveError;
    ASSERT_EQ(received.payload.size(), kMaxPayloadBytes);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), received.payload.begin()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), received.payload.begin() + record.size()));

    // One byte more in the record makes 1048001 + 576 = 1048577, so record and tail are counted
    // together against the limit.
    EXPECT_FALSE(pair.server.send(kLogl, 4, record.data(), record.size() + 1, error, 0, tail.data(), tail.size()));
    EXPECT_EQ(error, "message payload too large (1048577 bytes)");
    // Nothing of the refused message went out: the next message is the next one received.
    ASSERT_TRUE(pair.server.send(kBye, 0, nullptr, 0, error)) << error;
    ASSERT_EQ(pair.client.receive(received, 1000, error), kReceiveMessage) << error;
    EXPECT_EQ(received.header.type, kBye);
}

TEST(Pipe, HeadersAreCheckedAsSoonAsTheirSixtyFourBytesArrive) {
    const struct {
        const char* type;
        uint64_t payload;
        int result;
        const char* error;
    } cases[] = {
        {"LOAD", 1048577, kReceiveError, "protocol error: bad message header (type 'LOAD', payload 1048577 bytes)"},
        {"helo", 0, kReceiveError, "protocol error: bad message header (type 'helo', payload 0 bytes)"},
        {"BYE_", 0, kReceiveMessage, ""},
    };
    // Each case gets a new pair, because a refused header makes the receiving end unusable for the
    // next one.
    for (const auto& c : cases) {
        PipePair pair;
        pair.connect();
        const std::vector<uint8_t> header = rawHeader(c.type, c.payload);
        std::string error;
        ASSERT_TRUE(pair.client.sendRaw(header.data(), header.size(), error)) << error;
        Message message;
        // Emptied so that the accepted case can be compared with an empty text.
        error.clear();
        const Stopwatch watch;  // the payload never comes: a refusal must not wait for it
        EXPECT_EQ(pair.server.receive(message, 3000, error), c.result) << c.type;
        EXPECT_EQ(error, c.error);
        EXPECT_LT(watch.ms(), 1000u) << c.type;
        if (c.result == kReceiveError) {
            // The refusal is lasting: a second call, even with timeout 0, reports the error again
            // and not a timeout.
            EXPECT_EQ(pair.server.receive(message, 0, error), kReceiveError) << c.type;
        }
    }
}

TEST(Pipe, WriteTimeoutBreaksThePipeAndLaterCallsFailAtOnce) {
    PipePair pair;
    pair.connect();
    const std::vector<uint8_t> big(kMaxPayloadBytes, 0x5A);
    std::string error;
    bool sent = true;
    // Each round offers 1 MiB with a write timeout of 200 ms, and the loop ends at the first send
    // that fails. The limit of 64 rounds keeps the test finite.
    for (int i = 0; i < 64 && sent; ++i)  // the client never reads: the kernel buffers fill up
        sent = pair.server.send(kLogl, 0, big.data(), big.size(), error, 0, nullptr, 0, 200);
    ASSERT_FALSE(sent);
    EXPECT_EQ(error, "pipe write timed out (the other side does not read); the connection is closed");
    EXPECT_TRUE(pair.server.isBroken());

    const Stopwatch watch;
    // The timeouts of 5000 ms here and in the receive below would show on the watch if a broken
    // pipe were still waited for.
    EXPECT_FALSE(pair.server.send(kBeat, 0, nullptr, 0, error, 0, nullptr, 0, 5000));
    EXPECT_EQ(error, "pipe broken by an earlier write timeout");
    // On the broken pipe sendRaw reports "pipe closed", while send names the earlier timeout; the
    // two texts differ on purpose in these expectations.
    EXPECT_FALSE(pair.server.sendRaw("x", 1, error));
    EXPECT_EQ(error, "pipe closed");
    Message message;
    EXPECT_EQ(pair.server.receive(message, 5000, error), kReceiveClosed);
    EXPECT_EQ(error, "pipe broken by a write timeout");
    EXPECT_LT(watch.ms(), 500u);

    // The order matters: until this close, send still names the write timeout, and afterwards it
    // reports a plain closed pipe.
    EXPECT_TRUE(pair.server.close());  // reports the break once
    EXPECT_FALSE(pair.server.close());
    EXPECT_FALSE(pair.server.send(kBeat, 0, nullptr, 0, error));
    EXPECT_EQ(error, "pipe closed");
}

TEST(Pipe, OnlyTheFirstInstanceOfANameCanBeCreated) {
    // The process id in the folder name keeps test programs that run at the same time apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quorin_pipe_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The rule is checked for both kinds of path, a generated pipe name and a socket file in a
    // folder.
    const std::string paths[] = {testing::newPipePath(), (folder / "server.sock").string()};
    for (const std::string& path : paths) {
        Pipe first, second;
        std::string error;
        ASSERT_TRUE(first.createServer(path, error)) << error;
        EXPECT_FALSE(second.createServer(path, error));
        EXPECT_EQ(error, "cannot create the pipe " + path + ": system error 98 (Address already in use)");
        // The name is held as long as the first end is open, so the second attempt can succeed
        // only after this close.
        first.close();
        EXPECT_TRUE(second.createServer(path, error)) << path << ": the name is free again once closed: " << error;
    }
    // The second pipe was not closed by hand but went out of scope in the loop, so its destruction
    // has to remove the socket file as well.
    EXPECT_FALSE(std::filesystem::exists(folder / "server.sock"));
    std::filesystem::remove_all(folder);
}

TEST(Pipe, ConnectGivesUpAfterAboutASecondWhenThePipeIsMissingOrTaken) {
    PipePair taken;  // a connected pair: its name no longer takes peers
    taken.connect();
    const std::string paths[] = {testing::newPipePath(), taken.path};
    for (const std::string& path : paths) {
        Pipe pipe;
        std::string error;
        const Stopwatch watch;
        EXPECT_FALSE(pipe.connect(path, error));
        EXPECT_EQ(error, "cannot open the pipe " + path + " (busy or missing)");
        // Both cases must keep trying for about a second before giving up; an immediate failure
        // would break the lower bound.
        EXPECT_GE(watch.ms(), 950u);
        EXPECT_LT(watch.ms(), 5000u);
    }
}

TEST(Pipe, PeerGoneReadsAsClosedEvenWithUnreadData) {
    // In the second round the client's message is still unread when the server end closes. The
    // client must nevertheless get the beat first and then the normal closed result, not an error.
    for (const bool peerHadUnreadData : {false, true}) {
        PipePair pair;
        pair.connect();
        std::string error;
        if (peerHadUnreadData) {
            ASSERT_TRUE(pair.client.send(kLogl, 0, "unread", 6, error)) << error;
        }
        ASSERT_TRUE(pair.server.send(kBeat, 0, nullptr, 0, error)) << error;
        pair.server.close();
        Message message;
        // What the peer sent before it went is still delivered, then the end.
        ASSERT_EQ(pair.client.receive(message, 1000, error), kReceiveMessage) << error;
        EXPECT_EQ(message.header.type, kBeat);
        EXPECT_EQ(pair.client.receive(message, 1000, error), kReceiveClosed) << peerHadUnreadData;
        EXPECT_EQ(error, "the other side closed the pipe");
    }
}

TEST(Pipe, SendingToAGonePeerFailsWithoutSigpipe) {
    // The handling of a signal belongs to the whole process, so the former setting is kept here
    // and put back at the end for the other tests.
    struct sigaction original {
    }, deadly{};
    deadly.sa_handler = SIG_DFL;  // a SIGPIPE would end this test program
    ASSERT_EQ(::sigaction(SIGPIPE, &deadly, &original), 0);
    PipePair pair;
    pair.connect();
    pair.server.close();
    std::string error;
    // With the default action in force, reaching the next line already shows that no SIGPIPE was
    // delivered; the failure has to arrive as error 32.
    EXPECT_FALSE(pair.client.send(kLogl, 0, "late", 4, error));
    EXPECT_EQ(error, "pipe write: system error 32 (Broken pipe)");
    ::sigaction(SIGPIPE, &original, nullptr);
}

TEST(Pipe, WaitForClientReportsEachOutcome) {
    std::string error;
    Pipe uncreated;
    EXPECT_EQ(uncreated.waitForClient(1000, -1, error), kWaitError);
    EXPECT_EQ(error, "pipe not created");

    Pipe lonely;
    // The same pipe serves both waits below, so a timeout must leave it able to wait again.
    ASSERT_TRUE(lonely.createServer(testing::newPipePath(), error)) << error;
    const Stopwatch watch;
    EXPECT_EQ(lonely.waitForClient(120, -1, error), kWaitTimeout);
    EXPECT_EQ(error, "timeout waiting for the server to connect");
    EXPECT_GE(watch.ms(), 120u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and the flushing of output buffers, which the child inherited as
    // copies from the test program.
    if (child == 0) ::_exit(0);  // a server that dies before it connects
    int process = -1;
    // The child is not reaped until the end of the test, so its pid still names it here even if it
    // has already exited.
    ASSERT_EQ(os::openProcessHandle(static_cast<uint32_t>(child), process), 0);
    // The exited process has to end the wait early; otherwise the result after 5000 ms would be a
    // timeout.
    EXPECT_EQ(lonely.waitForClient(5000, process, error), kWaitProcessExited);
    EXPECT_EQ(error, "the server process exited before connecting");
    os::closeFd(process);
    ::waitpid(child, nullptr, 0);
}

// Needs two processes, since within one process both ends would report the same pid. The path is
// created before the fork so that the child finds it. The child has no way to report a failed
// expectation, so it answers by exit code: 2 when it cannot connect, 3 when the goodbye does not
// arrive, 0 when all went well.
TEST(Pipe, BothEndsSeeTheOtherProcessAsPeer) {
    Pipe client;
    const std::string path = testing::newPipePath();
    std::string error;
    ASSERT_TRUE(client.createServer(path, error)) << error;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The server end: reports the peer it sees, then waits for the goodbye.
        Pipe server;
        std::string childError;
        if (!server.connect(path, childError)) ::_exit(2);
        // The child sends the pid it sees as text, and the parent compares that text with its own
        // pid further down.
        const std::string seen = std::to_string(server.peerPid());
        server.send(kLogl, 0, seen.data(), seen.size(), childError);
        Message message;
        ::_exit(server.receive(message, 5000, childError) == kReceiveMessage && message.header.type == kBye ? 0 : 3);
    }
    int process = -1;
    ASSERT_EQ(os::openProcessHandle(static_cast<uint32_t>(child), process), 0);
    ASSERT_EQ(client.waitForClient(5000, process, error), kWaitConnected) << error;
    EXPECT_EQ(client.peerPid(), static_cast<uint32_t>(child));
    EXPECT_EQ(client.peerUid(), std::optional<uint32_t>(::getuid()));
    Message message;
    ASSERT_EQ(client.receive(message, 5000, error), kReceiveMessage) << error;
    EXPECT_EQ(text(message), std::to_string(::getpid()));
    // The child waits for this message, so it is still alive while the parent checks pid and uid
    // above.
    EXPECT_TRUE(client.send(kBye, 0, nullptr, 0, error)) << error;
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    os::closeFd(process);
}

TEST(Pipe, CloseWaitsForASendInProgressSoNoWriteLandsInAReusedDescriptor) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quorin_pipe_reuse_" + std::to_string(::getpid()));
    // The outcome depends on where the sender happens to be when the close arrives, so the race is
    // run 20 times.
    for (int round = 0; round < 20; ++round) {
        PipePair pair;
        pair.connect();
        std::atomic<bool> draining{true};
        // Reading keeps the sender from blocking on full buffers. The loop goes on after messages
        // and timeouts and ends when the pipe is closed or draining is cleared; the 20 ms timeout
        // lets it notice the flag.
        std::thread drain([&] {
            Message message;
            std::string error;
            while (draining && pair.client.receive(message, 20, error) <= kReceiveTimeout) {}
        });
        std::string sendError;
        // Sends until a call fails. The text of that failure is read by the main thread only after
        // the join.
        std::thread sender([&] {
            const std::string line(200, 'L');
            while (pair.server.send(kLogl, 0, line.data(), line.size(), sendError, 0, nullptr, 0, 1000)) {}
        });
        // Gives the sender time to be in the middle of its sends when close is called.
        os::sleepMs(5);
        pair.server.close();
        // The lowest free descriptor: the pipe's own number, if a send could still write to it.
        const int reused = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(reused, 0);
        // The sender must have finished before the file size is read, or a late write could still
        // follow the check.
        sender.join();
        draining = false;
        drain.join();
        struct stat info {};
        ASSERT_EQ(::fstat(reused, &info), 0);
        ::close(reused);
        // If a send had used the old descriptor number after the close, its bytes would have ended
        // up in this file.
        EXPECT_EQ(info.st_size, 0) << "round " << round;
        // The sender must have stopped because of the close, not through a write timeout or a
        // broken pipe.
        EXPECT_EQ(sendError, "pipe closed") << "round " << round;
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace quorin::ipc
