/*
 * Runs a quorin_server process and plays its client for the tests. TestClient creates the pipe
 * first, then lets ServerProcess spawn the program with the pipe's path, and waits for the
 * connection; after that, requests go out through send and answers come back through next, which
 * files heartbeats and log lines on the way. The prepare functions fill a shared memory section
 * and the record that names it, and the matching send functions put that record on the pipe.
 * Failures are reported to GoogleTest here, with the return value telling the caller whether to go
 * on.
 */
#include "server/tests/server_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "common/scene/qsn_writer.h"
#include "common/testing/run_program.h"
#include "ipc/frame_section.h"
#include "ipc/names.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/processes.h"
#include "platform/this_process.h"

namespace quorin::server::testing {

namespace {

constexpr uint32_t kConnectTimeoutMs = 10000;

// The process id separates test programs running side by side, and the counter separates the files
// within one. Both streams draw from the same counter, so the first server of process 4711 writes
// quorin_server_4711_1.out and quorin_server_4711_2.err.
std::string outputPath(const char* stream) {
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("quorin_server_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "." + stream))
        .string();
}

// Follows the shell convention: a process ended by SIGKILL (9) gives 128 + 9 = 137.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

std::string serverProgram() { return builtProgram("quorin_server"); }

// ---- ServerProcess

ServerProcess::~ServerProcess() {
    // The process has to be gone before its output is printed and its files are removed, or the
    // last lines could be missing.
    kill();
    // A failed test shows what the server said.
    if (pid_ > 0 && ::testing::Test::HasFailure())
        std::fprintf(stderr, "---- quorin_server %d output\n%s%s----\n", int(pid_), out().c_str(), err().c_str());
    std::filesystem::remove(outPath_);
    std::filesystem::remove(errPath_);
}

// Returns false only when the program could not be spawned. A missing process handle is recorded
// as a test failure, but start still returns true.
bool ServerProcess::start(const std::vector<std::string>& args) {
    outPath_ = outputPath("out");
    errPath_ = outputPath("err");
    pid_ = spawnProgram(serverProgram(), args, outPath_, errPath_);
    if (pid_ < 0) return false;
    if (os::openProcessHandle(static_cast<uint32_t>(pid_), handle_) != 0) ADD_FAILURE() << "no pidfd for the server";
    return true;
}

std::optional<int> ServerProcess::waitExit(uint32_t timeoutMs) {
    // A child can be reaped only once, so the code is kept and later calls return it without
    // waiting.
    if (exitCode_) return exitCode_;
    if (pid_ <= 0) return std::nullopt;
    bool exited = false;
    // The timeout applies to this wait on the process handle, because waitpid itself has none.
    if (os::waitReadable(handle_, timeoutMs, exited) != 0 || !exited) return std::nullopt;
    int status = 0;
    // The process has already exited at this point, so waitpid collects its status without
    // blocking.
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    exitCode_ = exitCodeOf(status);
    os::closeFd(handle_);
    handle_ = -1;
    return exitCode_;
}

void ServerProcess::kill() {
    // Once the process is reaped its id may belong to another process, so no signal is sent then.
    if (pid_ <= 0 || exitCode_) return;
    ::kill(pid_, SIGKILL);
    // Reaps the process and stores its exit code, so a second kill does nothing.
    waitExit(10000);
}

// Reads the file anew at each call, so it also serves while the server is still running.
std::string ServerProcess::out() const { return readAll(outPath_); }
std::string ServerProcess::err() const { return readAll(errPath_); }

// ---- TestClient

bool TestClient::start(const std::vector<std::string>& extraArgs, bool withParent) {
    // The pipe must exist before the server starts, since the server gets its path on the command
    // line and connects to it.
    path = std::string(ipc::kPipePathPrefix) + ipc::makeIpcName("pipe");
    std::string error;
    if (!pipe.createServer(path, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    std::vector<std::string> args{"--pipe", path};
    // The id is that of the process calling start; a forked child that starts a server is
    // therefore the parent the server watches.
    if (withParent) args.insert(args.end(), {"--parent", std::to_string(::getpid())});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!server.start(args)) return false;
    const int waited = pipe.waitForClient(kConnectTimeoutMs, server.handle(), error);
    if (waited != ipc::kWaitConnected) {
        ADD_FAILURE() << "the server did not connect: " << error << "\n" << server.out() << server.err();
        return false;
    }
    return true;
}

bool TestClient::send(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes, const void* tail,
                      size_t tailBytes) {
    std::string error;
    const bool sent = pipe.send(type, requestId, record, recordBytes, error, 0, tail, tailBytes);
    if (!sent) ADD_FAILURE() << "send " << ipc::fourccText(type) << ": " << error;
    return sent;
}

bool TestClient::sendHello(uint16_t major, uint16_t minor, uint16_t formatMajor, uint16_t formatMinor) {
    ipc::HelloRequest hello;
    hello.protocolMajor = major;
    hello.protocolMinor = minor;
    hello.sceneFormatMajor = formatMajor;
    hello.sceneFormatMinor = formatMinor;
    // The process id travels in the record; the versions come from the caller, so a test can claim
    // others.
    hello.clientPid = os::processId();
    return sendRecord(ipc::kHelo, 0, hello);
}

std::optional<ipc::HelloReply> TestClient::handshake() {
    if (!sendHello()) return std::nullopt;
    // The reply reports the time spent on Vulkan and the device, so the wait has to cover that
    // work.
    const auto reply = expect(ipc::kHelo, 0, 60000);
    if (!reply) return std::nullopt;
    return ipc::readHelloReply(*reply);
}

std::optional<ipc::Message> TestClient::next(uint32_t timeoutMs) {
    // The deadline is fixed once, so heartbeats and log lines do not prolong the wait: a BEAT 500
    // ms into a 5000 ms wait leaves 4500.
    const uint64_t deadline = os::tickMs() + timeoutMs;
    for (;;) {
        const uint64_t now = os::tickMs();
        ipc::Message message;
        // Past the deadline the remaining time is 0; the unsigned subtraction would otherwise wrap
        // to a huge wait.
        lastReceive = pipe.receive(message, static_cast<uint32_t>(deadline > now ? deadline - now : 0), lastError);
        if (lastReceive != ipc::kReceiveMessage) return std::nullopt;
        if (message.header.type == ipc::kBeat) {
            if (const auto beat = ipc::readHeartbeat(message)) beats.push_back({*beat, os::tickMs()});
        } else if (message.header.type == ipc::kLogl) {
            logLines.push_back(ipc::readLogLine(message));
            // Grows in step with logLines: the same index gives a line and the request it belongs
            // to.
            logRequestIds.push_back(message.header.requestId);
        } else {
            return message;
        }
    }
}

std::optional<ipc::Message> TestClient::expect(uint32_t type, uint64_t requestId, uint32_t timeoutMs) {
    auto message = next(timeoutMs);
    if (!message) {
        ADD_FAILURE() << "no " << ipc::fourccText(type) << " (receive " << lastReceive << ": " << lastError << ")\n"
                      << server.out();
        return std::nullopt;
    }
    if (message->header.type != type || message->header.requestId != requestId) {
        std::string detail;
        // An EROR in place of the expected answer says why, so its text goes into the failure.
        if (message->header.type == ipc::kEror) detail = ": " + ipc::readErrorReply(*message).text;
        ADD_FAILURE() << "expected " << ipc::fourccText(type) << " for request " << requestId << ", got "
                      << ipc::fourccText(message->header.type) << " for request " << message->header.requestId
                      << detail;
        return std::nullopt;
    }
    return message;
}

void TestClient::idle(uint32_t timeoutMs) {
    if (const auto message = next(timeoutMs))
        ADD_FAILURE() << "unexpected " << ipc::fourccText(message->header.type) << " while idle";
    // next also returns none when the connection ends, so only the timeout result proves a quiet
    // and still open session.
    EXPECT_EQ(lastReceive, ipc::kReceiveTimeout) << lastError;
}

// ---- Sections

bool prepareLoad(const Scene& scene, uint64_t sceneId, SceneUpload& upload) {
    return prepareStream(serializeScene(scene, kWholeScene), sceneId, ipc::kLoadWholeScene, 0, upload);
}

bool prepareDelta(const SceneDelta& delta, uint64_t sceneId, uint64_t baseSceneId, SceneUpload& upload) {
    return prepareStream(serializeDelta(delta), sceneId, ipc::kLoadDelta, baseSceneId, upload);
}

// The bytes are copied without being parsed, which is what lets a test send broken streams. The
// section is exactly as large as the stream.
bool prepareStream(const std::vector<uint8_t>& stream, uint64_t sceneId, uint32_t mode, uint64_t baseSceneId,
                   SceneUpload& upload) {
    const std::string name = ipc::makeIpcName("scene");
    std::string error;
    if (!upload.section.create(name, stream.size(), error)) {
        ADD_FAILURE() << error;
        return false;
    }
    std::memcpy(upload.section.data(), stream.data(), stream.size());
    upload.request = {};
    upload.request.mode = mode;
    upload.request.baseSceneId = baseSceneId;
    upload.request.sceneId = sceneId;
    upload.request.sectionBytes = stream.size();
    upload.request.streamBytes = stream.size();
    ipc::setSectionName(upload.request.sectionName, name);
    return true;
}

bool sendLoad(TestClient& client, uint64_t requestId, const SceneUpload& upload, const std::string& baseFolder) {
    // Works on a copy, so the same upload can be sent again with another id or folder.
    ipc::LoadRequest request = upload.request;
    request.tailBytes = static_cast<uint32_t>(baseFolder.size());
    return client.sendRecord(ipc::kLoad, requestId, request, baseFolder.data(), baseFolder.size());
}

bool prepareRender(const Scene& job, uint64_t sceneId, uint32_t frameIntervalMs, uint32_t flags, FrameJob& frame) {
    const uint32_t width = job.settings.width, height = job.settings.height;
    const uint64_t bytes = ipc::frameSectionBytes(width, height);
    const std::string name = ipc::makeIpcName("frame");
    std::string error;
    if (!frame.section.create(name, bytes, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    // The header is written before the request goes out, so the server finds it in the section.
    frame.section.initFrameHeader(width, height);
    frame.jobStream = serializeScene(job, kJobStream);
    frame.request = {};
    frame.request.sceneId = sceneId;
    frame.request.width = width;
    frame.request.height = height;
    frame.request.frameIntervalMs = frameIntervalMs;
    frame.request.flags = flags;
    frame.request.sectionBytes = bytes;
    frame.request.jobStreamBytes = static_cast<uint32_t>(frame.jobStream.size());
    ipc::setSectionName(frame.request.sectionName, name);
    return true;
}

bool sendRender(TestClient& client, uint64_t requestId, const FrameJob& frame) {
    return client.sendRecord(ipc::kRndr, requestId, frame.request, frame.jobStream.data(), frame.jobStream.size());
}

std::vector<float> FrameJob::readSlot(uint32_t slot, uint64_t sequence) const {
    std::vector<float> pixels;
    // A slot that holds another sequence is a test failure; callers check the size of the returned
    // pixels where it matters.
    if (!section.readFrameSlot(slot, sequence, request.width, request.height, pixels))
        ADD_FAILURE() << "slot " << slot << " does not hold frame " << sequence;
    return pixels;
}

}  // namespace quorin::server::testing
