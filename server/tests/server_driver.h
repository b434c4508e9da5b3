#pragma once

// A scripted client for tests of quorin_server: it creates the pipe, starts the real server
// program on it, and speaks the protocol directly over the transport (Pipe, the records, the
// scene and frame sections), so a test sees every byte the server sends. The pieces also serve
// on their own: ServerProcess for any run of the program, the section helpers for a fake server.

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/scene/scene.h"
#include "ipc/message.h"
#include "ipc/pipe.h"
#include "ipc/record_readers.h"
#include "ipc/records.h"
#include "ipc/shared_memory.h"

namespace quorin::server::testing {

// build/bin/quorin_server.
std::string serverProgram();

// A quorin_server process of the test; its standard output and error go to files. A process
// still running when the object goes is killed and reaped.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool start(const std::vector<std::string>& args);
    pid_t pid() const { return pid_; }
    // A process handle (pidfd) that becomes readable when the process exits; -1 before start.
    int handle() const { return handle_; }
    // The exit code (128 + signal for a killed process), or none when it still runs after
    // timeoutMs.
    std::optional<int> waitExit(uint32_t timeoutMs);
    void kill();
    std::string out() const;
    std::string err() const;
    const std::string& outPath() const { return outPath_; }

private:
    pid_t pid_ = -1;
    int handle_ = -1;
    std::optional<int> exitCode_;
    std::string outPath_, errPath_;
};

// A BEAT as it arrived.
struct ReceivedBeat {
    ipc::Heartbeat beat;
    uint64_t arrivalMs = 0;  // monotonic clock
};

// The client end of one session.
class TestClient {
public:
    // Creates a fresh pipe, starts the server with --pipe, --parent (this process, unless
    // withParent is false) and the extra arguments, and waits up to 10 s for it to connect.
    bool start(const std::vector<std::string>& extraArgs = {}, bool withParent = true);

    bool send(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes, const void* tail = nullptr,
              size_t tailBytes = 0);
    template <class Record>
    bool sendRecord(uint32_t type, uint64_t requestId, const Record& record, const void* tail = nullptr,
                    size_t tailBytes = 0) {
        return send(type, requestId, &record, sizeof record, tail, tailBytes);
    }
    // HELO with these versions (the client's own are 1.4 and 0.7).
    bool sendHello(uint16_t major = 1, uint16_t minor = 4, uint16_t formatMajor = 0, uint16_t formatMinor = 7);
    // Sends HELO and returns the server's HELO reply; none (after a test failure) otherwise.
    std::optional<ipc::HelloReply> handshake();

    // The next message other than BEAT and LOGL (those are recorded as they pass), or none
    // when nothing arrives in time or the connection ends (lastReceive says which).
    std::optional<ipc::Message> next(uint32_t timeoutMs);
    // The next message, which must be of this type and answer this request.
    std::optional<ipc::Message> expect(uint32_t type, uint64_t requestId, uint32_t timeoutMs);
    // Reads (recording BEAT and LOGL) until timeoutMs passed; every other message is a failure.
    void idle(uint32_t timeoutMs);

    std::string path;
    ipc::Pipe pipe;
    ServerProcess server;
    std::vector<ReceivedBeat> beats;
    std::vector<ipc::LogLine> logLines;
    std::vector<uint64_t> logRequestIds;
    int lastReceive = ipc::kReceiveMessage;
    std::string lastError;
};

// A record's bytes followed by a tail: a payload as a client sends it.
template <class Record>
std::vector<uint8_t> payloadOf(const Record& record, const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// A whole scene in its own scene section, and the LOAD record naming it.
struct SceneUpload {
    ipc::SharedMemory section;
    ipc::LoadRequest request;
};
// The scene's whole .qsn stream goes into a new section; the scene id is the caller's.
bool prepareLoad(const Scene& scene, uint64_t sceneId, SceneUpload& upload);
// A delta in its own section, against the held scene baseSceneId.
bool prepareDelta(const SceneDelta& delta, uint64_t sceneId, uint64_t baseSceneId, SceneUpload& upload);
// Any stream bytes (also broken ones) as a LOAD of that mode.
bool prepareStream(const std::vector<uint8_t>& stream, uint64_t sceneId, uint32_t mode, uint64_t baseSceneId,
                   SceneUpload& upload);
bool sendLoad(TestClient& client, uint64_t requestId, const SceneUpload& upload, const std::string& baseFolder = "");

// An offline job: its frame section (header written), the RNDR record and the job stream of the
// scene's camera, settings and outputs. The image size is the settings'.
struct FrameJob {
    ipc::SharedMemory section;
    ipc::RenderRequest request;
    std::vector<uint8_t> jobStream;
    std::vector<float> readSlot(uint32_t slot, uint64_t sequence) const;
};
bool prepareRender(const Scene& job, uint64_t sceneId, uint32_t frameIntervalMs, uint32_t flags, FrameJob& frame);
bool sendRender(TestClient& client, uint64_t requestId, const FrameJob& frame);

}  // namespace quorin::server::testing
