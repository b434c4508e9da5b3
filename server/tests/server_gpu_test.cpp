// Sessions with a real quorin_server on the software RTX stand-in, driven by the scripted
// client: the handshake, the request loop's answers, the ends of a session, scene loading,
// offline jobs (compared with quorincli), heartbeats, STOP, the test faults, and --list-gpus.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/scene/qsn_writer.h"
#include "common/test_scenes/m1_scenes.h"
#include "common/testing/patience.h"
#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "ipc/frame_section.h"
#include "ipc/names.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/processes.h"
#include "render/image/image_readers.h"
#include "server/tests/server_driver.h"

namespace quorin::server {
namespace {

namespace fs = std::filesystem;
using testing::FrameJob;
using testing::ReceivedBeat;
using testing::SceneUpload;
using testing::ServerProcess;
using testing::serverProgram;
using testing::TestClient;

// Only a guard against a hang: a LOAD on the stand-in may compile a pipeline for many seconds
// (longer on a busy machine), and a render answers after its passes.
constexpr uint32_t kReplyMs = quorin::testing::kPatienceMs;
constexpr const char* kStandInName = "Quorin Software RTX (llvmpipe)";

// A plain substring search, used mostly on the server's log.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Accepts a missing message, so it can be streamed into an assertion about a message that should
// have been something else.
std::string errorText(const std::optional<ipc::Message>& message) {
    return message ? ipc::readErrorReply(*message).text : std::string("(none)");
}

// The lines of the GPU list, without the engine's log lines.
std::vector<std::string> listLines(const std::string& out) {
    // A line counts by its text before the first tab. "END" has no tab: find returns npos then,
    // and substr takes the whole line.
    static const std::set<std::string> kKeys = {"QGPU", "GPU", "REQ", "MINDRIVER", "AUTO", "END"};
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (kKeys.count(line.substr(0, line.find('\t')))) lines.push_back(line);
    return lines;
}

// A small Cornell box job: 32x32, depth 4, and a noise threshold no image reaches, so that a
// job of many samples runs many passes (one ends at each noise checkpoint: 16, 32, 64, 80, ...).
Scene smallCornell(uint32_t samples) {
    Scene scene = makeCornellBox();
    scene.settings.width = 32;
    scene.settings.height = 32;
    scene.settings.samples = samples;
    scene.settings.maxDepth = 4;
    scene.settings.noiseThreshold = 1e-9f;
    // The seed is fixed because one test compares the server's pixels with those of a second
    // program, which must draw the same random numbers.
    scene.settings.seed = 7;
    return scene;
}

// Skips the progressive frames of a job: the message after them, if any.
std::optional<ipc::Message> afterFrames(TestClient& client) {
    std::optional<ipc::Message> message;
    // The patience applies to each message and not to the whole job, so a long job passes as long
    // as its frames keep coming. The result is none when the wait or the connection ends first.
    while ((message = client.next(kReplyMs)) && message->header.type == ipc::kFram) {}
    return message;
}

// A session with a held scene, for the render tests.
struct LoadedSession {
    TestClient client;
    SceneUpload upload;
    // Render requests must name this id, or the server answers that the scene is not loaded.
    static constexpr uint64_t kSceneId = 0x5eed;

    // Starts the server with the arguments, shakes hands and sends the scene as LOAD 1.
    bool startLoading(const Scene& scene, const std::vector<std::string>& args = {}) {
        // The chain stops at the first step that fails and keeps the order the protocol needs:
        // HELO before LOAD, and the section filled before the record that names it.
        return client.start(args) && client.handshake() && testing::prepareLoad(scene, kSceneId, upload) &&
               testing::sendLoad(client, 1, upload);
    }
    // ... and waits for its LDED.
    bool open(const Scene& scene, const std::vector<std::string>& args = {}) {
        // For tests that need the scene held. Tests that expect the LOAD itself to fail call
        // startLoading and read the answer themselves.
        return startLoading(scene, args) && client.expect(ipc::kLded, 1, kReplyMs).has_value();
    }
};

// ---- --list-gpus

TEST(ServerGpuList, TheStandInIsListedSupportedAndChosenByAuto) {
    // The list is printed whatever other arguments come before or after --list-gpus; the pipe name
    // in the second row is never connected to.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--list-gpus"}, {"--validation", "--list-gpus", "--pipe", "unused"}, {"--list-gpus", "--validation"}}) {
        // For the row with a single argument 1 % 1 is 0, so the index stays inside the list and
        // the trace shows that argument twice.
        SCOPED_TRACE(args[0] + " " + args[1 % args.size()]);
        const ProgramRun run = runProgram(serverProgram(), args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::vector<std::string> lines = listLines(run.out);
        // One line each for QGPU, GPU, REQ, MINDRIVER, AUTO and END, as there is one GPU.
        ASSERT_EQ(lines.size(), 6u) << run.out;
        EXPECT_EQ(lines[0], "QGPU\t1");
        // GPU index uuid luid MiB raytracing display name
        std::vector<std::string> f;
        std::istringstream fields(lines[1]);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        // The split is on tabs alone, so the spaces in the GPU's name stay within the last field.
        ASSERT_EQ(f.size(), 8u) << lines[1];
        EXPECT_EQ(f[0], "GPU");
        EXPECT_EQ(f[1], "0");
        // "GPU-" and the 36 characters of a UUID with its dashes make 40.
        EXPECT_EQ(f[2].size(), 40u);
        EXPECT_EQ(f[2].rfind("GPU-", 0), 0u);
        EXPECT_EQ(f[3], "(invalid)");
        EXPECT_GT(std::stoull(f[4]), 0u);
        EXPECT_EQ(f[5], "1");
        EXPECT_EQ(f[6], "0");
        EXPECT_EQ(f[7], kStandInName);
        // The prefix stops after "1." so that the minor Vulkan version may change with the
        // installed driver.
        EXPECT_EQ(lines[2].rfind("REQ\t0\t560.94\t1.", 0), 0u) << lines[2];
        // The last four characters are tab, 1, tab and dash: supported, with no reason against it.
        EXPECT_EQ(lines[2].substr(lines[2].size() - 4), "\t1\t-");
        EXPECT_EQ(lines[3], "MINDRIVER\t528.33");
        // AUTO must name the very UUID of the GPU line, which is how a reader of the list finds
        // the chosen GPU.
        EXPECT_EQ(lines[4], "AUTO\t" + f[2]);
        EXPECT_EQ(lines[5], "END");
        // listLines drops log lines, so it would hide one printed in the middle of the list. This
        // check on the raw output does not.
        EXPECT_TRUE(has(run.out, "QGPU\t1\nGPU\t0\t")) << "the list lines come in one piece";
    }
}

TEST(ServerGpuList, HiddenOrUnsupportedGpus) {
    {
        // With its only GPU filtered away the program still succeeds: the list lacks the GPU and
        // REQ lines, and AUTO is a dash.
        const ScopedEnv filter("QUORIN_GPU_FILTER", "0");
        const ProgramRun run = runProgram(serverProgram(), {"--list-gpus"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(listLines(run.out), (std::vector<std::string>{"QGPU\t1", "MINDRIVER\t528.33", "AUTO\t-", "END"}))
            << run.out;
    }
    {
        // An old driver does not hide the GPU. It stays listed with both of its lines, is marked
        // unsupported with the reason, and is not chosen by AUTO.
        const ScopedEnv fake("QUORIN_TEST_GPU_FAKE", "driver=527.41");
        const ProgramRun run = runProgram(serverProgram(), {"--list-gpus"});
        EXPECT_EQ(run.exitCode, 0);
        const std::vector<std::string> lines = listLines(run.out);
        ASSERT_EQ(lines.size(), 6u) << run.out;
        EXPECT_EQ(lines[2].rfind("REQ\t0\t527.41\t1.", 0), 0u) << lines[2];
        // The search starts at 6 because "REQ\t0\t" already holds the same pattern at position 3,
        // where the 0 is the index. From 6 on, the first match is the supported column.
        EXPECT_EQ(lines[2].substr(lines[2].find("\t0\t", 6)), "\t0\tdriver 527.41 is older than 528.33");
        EXPECT_EQ(lines[4], "AUTO\t-");
    }
}

// ---- Handshake and the ends of a session

TEST(ServerHandshake, TheReplyDescribesTheServerAndItsGpu) {
    // The second row arms a fault that makes the server report protocol minor 2 and shows that an
    // older scene-format minor, 3, is accepted as well. In the other rows the server reports its
    // own 1.4.
    const struct {
        std::vector<std::string> args;
        uint16_t formatMinor;  // the client's scene-format minor: the server checks only the major
        uint16_t replyMinor;
    } cases[] = {{{}, 7, 4}, {{"--fault", "old_minor"}, 3, 2}, {{"--gpu", "0"}, 7, 4}};  // --gpu takes an index too
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        TestClient client;
        ASSERT_TRUE(client.start(c.args));
        ASSERT_TRUE(client.sendHello(1, 4, 0, c.formatMinor));
        const auto message = client.expect(ipc::kHelo, 0, kReplyMs);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->header.flags, 0u);
        // The exact size is part of the protocol. The bytes are then copied straight into the
        // record, so the checks below see what was sent and not what a reader made of it.
        ASSERT_EQ(message->payload.size(), 208u);
        ipc::HelloReply reply;
        std::memcpy(&reply, message->payload.data(), sizeof reply);
        EXPECT_EQ(reply.protocolMajor, 1u);
        EXPECT_EQ(reply.protocolMinor, c.replyMinor);
        EXPECT_EQ(reply.sceneFormatMajor, 0u);
        EXPECT_EQ(reply.sceneFormatMinor, 7u);
        // The id the server reports must be that of the process the test spawned.
        EXPECT_EQ(reply.serverPid, static_cast<uint32_t>(client.server.pid()));
        EXPECT_EQ(reply.gpuIndex, 0u);
        EXPECT_STREQ(reply.gpuName, kStandInName);
        // The rest of the name field must be zero, so no leftover bytes of the server's memory go
        // out with the reply. ASSERT stops at the first wrong byte.
        for (size_t i = std::strlen(kStandInName); i < sizeof reply.gpuName; ++i) ASSERT_EQ(reply.gpuName[i], 0);
        EXPECT_GT(reply.deviceLocalBytes, 0u);
        EXPECT_GT(reply.vulkanInitMs, 0.0);
        EXPECT_GT(reply.deviceCreateMs, 0.0);
        // Both steps happen after the process started, so the total cannot be smaller than their
        // sum.
        EXPECT_GE(reply.msSinceProcessStart, reply.vulkanInitMs + reply.deviceCreateMs);
        EXPECT_EQ(reply.displayAttached, 0u);
        EXPECT_EQ(reply.reserved, 0u);
        // The reply's UUID is the one the log names.
        char uuid[64];
        const uint8_t* u = reply.gpuUuid;
        // The 16 bytes are written in the usual groups of 4, 2, 2, 2 and 6. The two spaces and
        // "luid" after them make sure the log's UUID ends there too.
        std::snprintf(uuid, sizeof uuid,
                      "uuid=GPU-%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x  luid", u[0], u[1],
                      u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
        EXPECT_TRUE(has(client.server.out(), uuid)) << client.server.out();
        EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
        // BYE is the orderly end and gives code 0. The other tests expect a code of their own for
        // each cause: 2 for a missing HELO, 3 for versions, 4 for the GPU, 5 for the parent, 6 for
        // a closed pipe.
        EXPECT_EQ(client.server.waitExit(10000), 0);
    }
}

TEST(ServerHandshake, AnIncompatibleHelloIsAFatalVersionError) {
    // The payloads are 16-bit little-endian numbers: protocol major and minor, then scene-format
    // major and minor. The first row reads as 2.0 with format 0.7, the second as 1.4 with format
    // 1.7.
    const struct {
        std::vector<uint8_t> payload;
        std::string text;
    } cases[] = {
        {{2, 0, 0, 0, 0, 0, 7, 0}, "protocol version mismatch: client 2.0, server 1.4"},
        {{1, 0, 4, 0, 1, 0, 7, 0}, "qsn version mismatch: client 1.7, server 0.7"},
        // Two bytes name no version at all, not major 1.
        {{1, 0}, "protocol version mismatch: client 0.0, server 1.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestClient client;
        ASSERT_TRUE(client.start());
        // Goes out as raw bytes because sendHello can only send a complete record.
        ASSERT_TRUE(client.send(ipc::kHelo, 0, c.payload.data(), c.payload.size()));
        const auto message = client.expect(ipc::kEror, 0, kReplyMs);
        ASSERT_TRUE(message);
        const ipc::ErrorMessage error = ipc::readErrorReply(*message);
        EXPECT_EQ(error.code, ipc::kErrorVersionMismatch);
        EXPECT_TRUE(error.fatal);
        EXPECT_EQ(error.text, c.text);
        // The error is fatal, so the server leaves by itself without waiting for a BYE.
        EXPECT_EQ(client.server.waitExit(10000), 3);
    }
}

TEST(ServerHandshake, ALoadBeforeHelloEndsTheServerWithCode2) {
    TestClient client;
    ASSERT_TRUE(client.start());
    SceneUpload upload;
    // The section and the record are valid, so the missing HELO is the only reason for the server
    // to end.
    ASSERT_TRUE(testing::prepareLoad(smallCornell(4), 1, upload));
    ASSERT_TRUE(testing::sendLoad(client, 1, upload));
    EXPECT_EQ(client.server.waitExit(10000), 2);
    // The log gives the reason, since the exit code alone does not explain itself.
    EXPECT_TRUE(has(client.server.out(), "[quorin] ERROR: no HELO from the client\n")) << client.server.out();
}

TEST(ServerHandshake, AGpuThatCannotBeUsedIsAFatalGpuErrorWithTheGpuList) {
    const std::string unknown = "GPU-00000000-0000-0000-0000-000000000000";
    struct Case {
        // Null marks the row that keeps the real driver version; the length check below uses it
        // too.
        const char* fakeDriver;
        std::string gpu;
        std::string textStart;
    };
    const Case cases[] = {
        {nullptr, unknown,
         "GPU selection / device creation failed: --gpu " + unknown +
             ": no GPU with that UUID (hard error, no fallback). GPUs on this machine: Quorin Software RTX (llvmpipe) "
             "GPU-"},
        // The engine's requirements text already says what was found: it comes unchanged.
        {"driver=527.41", "auto",
         "GPU selection / device creation failed: Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: "
         "Quorin Software RTX (llvmpipe), driver 527.41 (driver 527.41 is older than 528.33)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gpu);
        const ScopedEnv fake("QUORIN_TEST_GPU_FAKE", c.fakeDriver);
        TestClient client;
        ASSERT_TRUE(client.start({"--gpu", c.gpu}));
        // The plain sendHello is used because handshake expects a HELO back and would record the
        // EROR as a test failure.
        ASSERT_TRUE(client.sendHello());
        const auto message = client.expect(ipc::kEror, 0, kReplyMs);
        ASSERT_TRUE(message);
        const ipc::ErrorMessage error = ipc::readErrorReply(*message);
        EXPECT_EQ(error.code, ipc::kErrorGpuFailure);
        EXPECT_TRUE(error.fatal);
        // Only the beginning is compared, since the list of GPUs at the end contains the UUID of
        // this machine's device.
        EXPECT_EQ(error.text.rfind(c.textStart, 0), 0u) << error.text;
        if (!c.fakeDriver) {
            // The expected start ends with "GPU-", so exactly the 36 characters of the UUID may
            // follow: 8 + 4 + 4 + 4 + 12 digits and four dashes.
            EXPECT_EQ(error.text.size(), c.textStart.size() + 36) << error.text;  // ends with the UUID
        }
        // The server ends after reporting the failure; there is no session without a GPU.
        EXPECT_EQ(client.server.waitExit(10000), 4);
    }
}

TEST(ServerSession, RequestsThatCannotBeServedAreAnsweredAndTheServerStays) {
    TestClient client;
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.handshake());
    SceneUpload upload;
    // The upload is prepared but never sent as it is. The LOAD rows below are copies with one
    // thing changed, so each answer can be traced to that change.
    ASSERT_TRUE(testing::prepareLoad(smallCornell(4), 9, upload));

    ipc::LoadRequest shortStream = upload.request;
    shortStream.streamBytes = 63;
    ipc::LoadRequest badMode = upload.request;
    badMode.mode = 2;
    ipc::LoadRequest delta = upload.request;
    delta.mode = ipc::kLoadDelta;
    // No scene is held yet, so a delta has no base. The answer prints the id with 16 hexadecimal
    // digits.
    delta.baseSceneId = 0x1234;
    FrameJob frame;
    // The job itself is in order; the RNDR row fails because scene 9 was prepared but not loaded.
    ASSERT_TRUE(testing::prepareRender(smallCornell(4), 9, 0, 0, frame));
    const uint64_t stopId = 77;
    // A STOP normally carries an 8-byte request id; this 4-byte one is the wrong length.
    const uint32_t four = 4;

    const struct {
        uint32_t type;
        std::vector<uint8_t> payload;
        uint32_t code;
        std::string text;
    } cases[] = {
        {ipc::kHelo, std::vector<uint8_t>(16), ipc::kErrorBadMessage, "HELO sent twice"},
        {ipc::kLded, {}, ipc::kErrorBadMessage, "unknown message type 'LDED'"},
        {ipc::kUpdt, std::vector<uint8_t>(128), ipc::kErrorNothingToUse, "UPDT without a running interactive job"},
        {ipc::kLoad, testing::payloadOf(shortStream), ipc::kErrorBadMessage,
         "bad LOAD message: truncated or inconsistent sizes (payload 136 bytes, record 136)"},
        {ipc::kLoad, testing::payloadOf(badMode), ipc::kErrorBadMessage, "LOAD mode 2 is not supported"},
        {ipc::kLoad, testing::payloadOf(delta), ipc::kErrorBaseSceneMismatch,
         "LOAD delta for scene 0000000000001234, but the server holds none: send the whole scene"},
        {ipc::kRndr, testing::payloadOf(frame.request, frame.jobStream), ipc::kErrorNothingToUse,
         "RNDR for a scene that is not loaded (send LOAD first)"},
        {ipc::kRndr, std::vector<uint8_t>(100), ipc::kErrorBadMessage, "bad RNDR message (sizes)"},
    };
    // Each request gets an id of its own, from 101 on, and its answer must carry the same one. A
    // late or doubled answer would show up as the wrong id in the next round.
    uint64_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(client.send(c.type, ++id, c.payload.data(), c.payload.size()));
        const auto message = client.expect(ipc::kEror, id, kReplyMs);
        ASSERT_TRUE(message);
        const ipc::ErrorMessage error = ipc::readErrorReply(*message);
        EXPECT_EQ(error.code, c.code);
        // None of these errors is fatal. The rows share one session, so each later answer also
        // shows that the server survived the earlier request.
        EXPECT_FALSE(error.fatal);
        EXPECT_EQ(error.text, c.text);
    }
    // A STOP is never answered, whatever its length.
    ASSERT_TRUE(client.send(ipc::kStop, 0, &stopId, sizeof stopId));
    ASSERT_TRUE(client.send(ipc::kStop, 0, &four, sizeof four));
    // Longer than two heartbeat intervals of about 500 ms, so a stray BEAT would be seen as well
    // as an answer to either STOP.
    client.idle(1200);
    EXPECT_TRUE(client.beats.empty());  // no BEAT while idle

    ASSERT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
    EXPECT_TRUE(has(client.server.out(), "[quorin] BYE: exiting\n"));
    // The log states the same code that the process returned.
    EXPECT_TRUE(has(client.server.out(), "[quorin] exit code 0\n"));
}

TEST(ServerSession, AClosedClientEndsTheServerWithCode6) {
    TestClient client;
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.handshake());
    // Taken before the close so that the measured time covers the whole reaction of the server.
    const uint64_t closed = os::tickMs();
    client.pipe.close();
    // The 10 s only keep a hanging server from blocking the test; the check after it sets the real
    // limit.
    EXPECT_EQ(client.server.waitExit(10000), 6);
    EXPECT_LT(os::tickMs() - closed, 1500u);  // the reader sees the end at once; teardown follows
    EXPECT_TRUE(has(client.server.out(), "[quorin] client connection ended: the other side closed the pipe\n"));
    EXPECT_TRUE(has(client.server.out(), "[quorin] exit code 6\n"));
}

// The parent (which owns the pipe) is killed while the connection itself stays open, held by a
// keeper process: the server ends through its parent watch, at once, with code 5.
TEST(ServerSession, KillingTheParentEndsTheServerWithCode5) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphaned server becomes our child
    // Carries two process ids and the path of the server's output file from the forked parent back
    // to the test.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Three processes take part besides the test: this child, which is the server's parent, the
    // keeper it forks, and the server.
    const pid_t parent = fork();
    if (parent == 0) {
        ::close(report[0]);
        TestClient client;
        // No assertion here, as a failure in the child would not reach the test program's result.
        // It is passed on as process id -1 instead.
        const bool ready = client.start() && client.handshake();
        // The keeper inherits the open descriptors of the pipe. Without it the connection would
        // close together with the parent, and the server could end with code 6 instead of 5.
        const pid_t keeper = fork();
        if (keeper == 0) {
            pause();
            // _exit skips destructors; the copied TestClient must not stop the server from here.
            _exit(0);
        }
        const pid_t pids[2] = {ready ? client.server.pid() : -1, keeper};
        const std::string outPath = client.server.outPath();
        // The ids go first because their size is fixed; what follows them is the path.
        if (::write(report[1], pids, sizeof pids) < 0 || ::write(report[1], outPath.data(), outPath.size()) < 0)
            _exit(1);
        ::close(report[1]);
        // The parent waits here for SIGKILL, which runs no destructors. The server is therefore
        // left running, and its output file stays for the test to read.
        pause();
        _exit(0);
    }
    ASSERT_GT(parent, 0);
    ::close(report[1]);
    pid_t pids[2] = {-1, -1};
    // Blocks until the child has started its server and shaken hands, so nothing is killed too
    // early.
    ASSERT_EQ(::read(report[0], pids, sizeof pids), static_cast<ssize_t>(sizeof pids));
    // The buffer starts zeroed and one byte is held back from the read, so the path always ends
    // with a zero.
    char path[512] = {};
    ASSERT_GT(::read(report[0], path, sizeof path - 1), 0);
    ::close(report[0]);
    ASSERT_GT(pids[0], 0) << "the parent could not start a server";

    int server = -1;
    // Opened before the kill, so the handle refers to the server for certain, however fast it
    // exits.
    ASSERT_EQ(os::openProcessHandle(static_cast<uint32_t>(pids[0]), server), 0);
    ::kill(parent, SIGKILL);
    // Reaping the parent first means the clock below starts when it is really gone.
    ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
    const uint64_t killed = os::tickMs();
    bool exited = false;
    EXPECT_EQ(os::waitReadable(server, 10000, exited), 0);
    EXPECT_TRUE(exited);
    EXPECT_LT(os::tickMs() - killed, 1000u);
    int status = 0;
    // Works only because this process adopts orphans; otherwise the server would not be its child
    // and waitpid would fail.
    ASSERT_EQ(waitpid(pids[0], &status, 0), pids[0]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    // The log line names the watched process, which shows that the parent watch ended the server
    // and not the pipe.
    EXPECT_TRUE(
        has(readAll(path), "[quorin] parent process " + std::to_string(parent) + " exited: quorin_server exits\n"))
        << readAll(path);
    os::closeFd(server);
    ::kill(pids[1], SIGKILL);
    // The keeper was orphaned in the same way, so it is ours to reap as well.
    waitpid(pids[1], nullptr, 0);
    // The ServerProcess object that would have removed the file died with the parent.
    fs::remove(path);
}

// ---- Scene loading

TEST(ServerLoad, AWholeSceneIsLoadedWithItsStatisticsAndHeartbeats) {
    TestClient client;
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.handshake());
    const Scene scene = makeBig1mScene();  // large enough to take a few heartbeats to build
    SceneUpload upload;
    // The id has bits set in both 32-bit halves, so a server that cut it short would be caught by
    // the check on the reply.
    ASSERT_TRUE(testing::prepareLoad(scene, 0xabcdef0123456789ull, upload));
    const uint64_t sent = os::tickMs();
    // The base folder travels as the tail of the LOAD record.
    ASSERT_TRUE(testing::sendLoad(client, 1, upload, "/tmp"));
    const auto message = client.expect(ipc::kLded, 1, kReplyMs);
    // Measured by the client, to be set against the number of heartbeats that came in the
    // meantime.
    const uint64_t loadMs = os::tickMs() - sent;
    ASSERT_TRUE(message);
    ASSERT_EQ(message->payload.size(), ipc::kLoadStatsBytes);
    const auto stats = ipc::readLoadStats(*message);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->sceneId, 0xabcdef0123456789ull);
    // The counts are compared with the scene the test built, so nothing may be lost between the
    // writer and the server.
    EXPECT_EQ(stats->meshCount, scene.meshes.size());
    EXPECT_EQ(stats->instanceCount, scene.instances.size());
    EXPECT_EQ(stats->triangleCount, scene.triangleCount());
    EXPECT_EQ(stats->lightCount, scene.lights.size());
    EXPECT_EQ(stats->textureCount, 0u);
    // Three 32-bit indices take 12 bytes for each triangle.
    EXPECT_GT(stats->gpuBytes, scene.triangleCount() * 12);  // at least the indices
    EXPECT_GT(stats->parseMs, 0.0);
    EXPECT_EQ(stats->textureMs, 0.0);
    EXPECT_GT(stats->accelMs, 0.0);
    EXPECT_GT(stats->pipelineMs, 0.0);
    // The total spans the single stages and may hold work that none of them counts.
    EXPECT_GE(stats->totalMs, stats->parseMs + stats->accelMs + stats->pipelineMs);
    // These fields belong to delta loads and stay zero when a whole scene is sent.
    EXPECT_EQ(stats->deltaParseMs, 0.0);
    EXPECT_EQ(stats->deltaApplyMs, 0.0);
    EXPECT_EQ(stats->refittedMeshes, 0u);
    EXPECT_EQ(stats->changeBits, 0u);

    // Heartbeats about every 500 ms, all saying "loading", the progress counter moving.
    ASSERT_GE(client.beats.size(), loadMs / 500 - 1) << loadMs << " ms";
    ASSERT_GE(client.beats.size(), 1u) << loadMs << " ms";
    for (size_t i = 0; i < client.beats.size(); ++i) {
        EXPECT_EQ(client.beats[i].beat.jobState, ipc::kJobLoading);
        // The first heartbeat has no earlier one to be compared with.
        if (i == 0) continue;
        const uint64_t gap = client.beats[i].arrivalMs - client.beats[i - 1].arrivalMs;
        // The limits leave 200 ms below and 400 ms above the interval, since a busy machine is
        // more likely to delay a beat.
        EXPECT_GT(gap, 300u);
        EXPECT_LT(gap, 900u);
        EXPECT_GT(client.beats[i].beat.msSinceSessionStart, client.beats[i - 1].beat.msSinceSessionStart);
    }
    // The log lines of the LOAD come tagged with its id.
    bool loadLine = false;
    // The lines and their request ids sit at equal indices in two lists, so the id is looked up
    // where the text was found.
    for (size_t i = 0; i < client.logLines.size(); ++i)
        if (client.logLines[i].text.rfind("LOAD 1: qsn v0.7 stream, ", 0) == 0) loadLine = client.logRequestIds[i] == 1;
    EXPECT_TRUE(loadLine);

    // After the LDED no further message may come for this request.
    client.idle(1200);
    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

// ---- Offline jobs

TEST(ServerRender, AnOfflineJobSendsFramesInAlternatingSlotsAndMatchesQuorincli) {
    // With 256 samples the job passes eight noise checkpoints before its end, which gives the
    // number of frames asked for below.
    const Scene scene = smallCornell(256);
    LoadedSession session;
    ASSERT_TRUE(session.open(scene));
    TestClient& client = session.client;
    // The loading heartbeats go, so that the later checks see only those of the render.
    client.beats.clear();
    FrameJob frame;
    // The frame interval of 0 asks for a frame after each pass instead of holding frames back for
    // some time.
    ASSERT_TRUE(testing::prepareRender(scene, LoadedSession::kSceneId, 0, 0, frame));
    ASSERT_TRUE(testing::sendRender(client, 2, frame));

    std::vector<ipc::FrameNotice> frames;
    std::optional<ipc::Message> message;
    while ((message = client.next(kReplyMs)) && message->header.type == ipc::kFram) {
        EXPECT_EQ(message->header.requestId, 2u);
        const auto notice = ipc::readFrameNotice(*message);
        ASSERT_TRUE(notice);
        frames.push_back(*notice);
        // Read at once: the two slots alternate, so the frame after next lands in the same slot
        // under a higher sequence, and readSlot would then report a failure.
        const std::vector<float> pixels = frame.readSlot(notice->slot, notice->sequence);
        ASSERT_EQ(pixels.size(), 32u * 32 * 4);
        EXPECT_FLOAT_EQ(pixels[3], float(notice->samplesPerPixel));  // progressive frames carry the sample weight
    }
    ASSERT_TRUE(message) << client.lastError;
    ASSERT_EQ(message->header.type, ipc::kDone) << errorText(message);
    ASSERT_EQ(message->payload.size(), 104u);
    const auto done = ipc::readDoneReport(*message);
    ASSERT_TRUE(done);

    // One frame after every pass but the last, in slots 0, 1, 0, ...; passes end at every noise
    // checkpoint, whatever else the pass plan does.
    ASSERT_GE(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Slots and sequences both follow from the frame's position. Frames 0 to 3 have slots 0,
        // 1, 0, 1 and sequences 2, 2, 4, 4: a slot's number goes up by 2 each time it is written
        // and is even when the frame is complete.
        EXPECT_EQ(frames[i].slot, i % 2);
        EXPECT_EQ(frames[i].targetSamplesPerPixel, 256u);
        EXPECT_EQ(frames[i].passes, i + 1);
        EXPECT_EQ(frames[i].sequence, 2 * (i / 2 + 1));
        EXPECT_EQ(frames[i].reflectsRequestId, 0u);
        EXPECT_EQ(frames[i].converged, 0u);
        // The frames of this job carry -1 in place of an estimate; the DONE report has a real one.
        EXPECT_EQ(frames[i].noiseEstimate, -1.0f);
        EXPECT_EQ(frames[i].endReason, 0u);
        if (i > 0) {
            // Samples must grow from frame to frame, while two frames may share a time stamp.
            EXPECT_GT(frames[i].samplesPerPixel, frames[i - 1].samplesPerPixel);
            EXPECT_GE(frames[i].msSinceJobStart, frames[i - 1].msSinceJobStart);
        }
    }
    // The checkpoints are searched for and not expected at fixed positions, because passes may end
    // in between as well.
    for (const uint32_t checkpoint : {16u, 32u, 64u, 80u, 112u, 144u, 192u, 240u}) {
        const auto at = std::find_if(frames.begin(), frames.end(),
                                     [&](const ipc::FrameNotice& f) { return f.samplesPerPixel == checkpoint; });
        EXPECT_NE(at, frames.end()) << "no frame at " << checkpoint << " spp";
    }
    EXPECT_EQ(done->stopped, 0u);
    // The final image counts as one more frame in the alternation, so the formulas above hold with
    // the number of frames as the index: after 8 frames it is in slot 0 with sequence 2 * (8 / 2 +
    // 1) = 10.
    EXPECT_EQ(done->slot, frames.size() % 2);  // the slot after the last frame's
    EXPECT_EQ(done->sequence, 2 * (frames.size() / 2 + 1));
    EXPECT_EQ(done->samplesPerPixel, 256u);
    // The last pass has no FRAM of its own; its image is the one DONE names.
    EXPECT_EQ(done->passes, frames.size() + 1);
    // The noise threshold is too small to be met, so the sample count is what ends the job.
    EXPECT_EQ(done->endReason, ipc::kEndMaxSamples);
    EXPECT_GT(done->gpuMs, 0.0);
    // The sum over the passes cannot be less than its longest part.
    EXPECT_GE(done->gpuMs, done->longestPassGpuMs);
    EXPECT_GT(done->firstPassMs, 0.0);
    EXPECT_GE(done->firstFrameMs, done->firstPassMs);
    EXPECT_GE(done->doneMs, done->wallMs);
    EXPECT_EQ(done->droppedSamples, 0u);
    EXPECT_GT(done->noiseEstimates, 0u);
    EXPECT_GE(done->noiseEstimate, 0.0);

    // Heartbeats about every 500 ms said "rendering" while it ran (a job this small may end
    // before the first), and stop once it is done.
    const size_t expectedBeats = done->doneMs >= 1000 ? size_t(done->doneMs / 500) - 1 : 0;
    // One beat fewer than the time allows is accepted: a job of 2600 ms gives 2600 / 500 = 5, less
    // 1, so 4 are required. Below 1000 ms none is required.
    ASSERT_GE(client.beats.size(), expectedBeats) << done->doneMs << " ms";
    for (const ReceivedBeat& beat : client.beats) EXPECT_EQ(beat.beat.jobState, ipc::kJobRendering);
    client.beats.clear();
    client.idle(1200);
    EXPECT_TRUE(client.beats.empty());

    // quorincli renders the same scene file to the same pixels.
    const std::vector<float> final = frame.readSlot(done->slot, done->sequence);
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quorin_server_compare_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The file includes the settings, so quorincli gets size, samples, depth and seed from the
    // same scene.
    writeSceneFile((dir / "cornell.qsn").string(), scene);
    const ProgramRun run =
        runQuorinCliProgram({"render", (dir / "cornell.qsn").string(), "--out", (dir / "cli").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const ImageF reference = readPfm((dir / "cli.pfm").string());
    // The image is in memory by now, so the folder goes before the comparisons that may end the
    // test.
    fs::remove_all(dir);
    ASSERT_EQ(reference.width, 32u);
    ASSERT_EQ(reference.height, 32u);
    ASSERT_EQ(final.size(), reference.pixels.size());
    size_t differing = 0;
    for (size_t p = 0; p < 32 * 32; ++p) {
        // The colours must be equal bit for bit, not just close. Each difference adds 1 to the
        // count, so a mismatch gives one failure with a number instead of up to 32 * 32 * 3 = 3072
        // of them.
        for (int c = 0; c < 3; ++c) differing += final[4 * p + c] != reference.pixels[4 * p + c];
        // The final image has weight 1 in its fourth channel, unlike the progressive frames, which
        // hold their sample count there.
        EXPECT_EQ(final[4 * p + 3], 1.0f);
    }
    EXPECT_EQ(differing, 0u);

    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

TEST(ServerRender, StopEndsTheRenderWithDoneStopped) {
    // Enough samples that the job is still running when the STOP arrives.
    const Scene scene = smallCornell(4096);
    LoadedSession session;
    ASSERT_TRUE(session.open(scene));
    TestClient& client = session.client;
    FrameJob frame;
    ASSERT_TRUE(testing::prepareRender(scene, LoadedSession::kSceneId, 0, 0, frame));
    ASSERT_TRUE(testing::sendRender(client, 2, frame));
    // The first frame proves that the render is under way, so the STOP hits a running job and not
    // a waiting one.
    ASSERT_TRUE(client.expect(ipc::kFram, 2, kReplyMs));
    // The request to stop is named in the payload; the header's own request id stays 0.
    const uint64_t stop = 2;
    ASSERT_TRUE(client.send(ipc::kStop, 0, &stop, sizeof stop));
    // Frames sent before the server saw the STOP may still be in the pipe and are skipped.
    std::optional<ipc::Message> message = afterFrames(client);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->header.type, ipc::kDone) << errorText(message);
    const auto done = ipc::readDoneReport(*message);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->stopped, 1u);
    EXPECT_EQ(done->endReason, ipc::kEndStopped);
    EXPECT_LT(done->samplesPerPixel, 4096u);
    // A stopped job still leaves a complete image in the slot that DONE names.
    EXPECT_EQ(frame.readSlot(done->slot, done->sequence).size(), 32u * 32 * 4);

    // The scene stays loaded: the next job runs to its end.
    FrameJob shorter;
    // Uses the same scene id without another LOAD; only the job's settings are different.
    ASSERT_TRUE(testing::prepareRender(smallCornell(32), LoadedSession::kSceneId, 0, 0, shorter));
    ASSERT_TRUE(testing::sendRender(client, 3, shorter));
    message = afterFrames(client);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->header.type, ipc::kDone) << errorText(message);
    EXPECT_EQ(message->header.requestId, 3u);
    EXPECT_EQ(ipc::readDoneReport(*message)->stopped, 0u);
    EXPECT_EQ(ipc::readDoneReport(*message)->samplesPerPixel, 32u);
}

TEST(ServerRender, JobsThatCannotRunOrSendNoFrames) {
    const Scene scene = smallCornell(64);
    LoadedSession session;
    ASSERT_TRUE(session.open(scene));
    TestClient& client = session.client;

    // No progressive frames: DONE only.
    FrameJob quiet;
    ASSERT_TRUE(testing::prepareRender(scene, LoadedSession::kSceneId, 0, ipc::kRenderNoProgressiveFrames, quiet));
    ASSERT_TRUE(testing::sendRender(client, 2, quiet));
    // Read with next and not with afterFrames, so a progressive frame would be caught here.
    const auto done = client.next(kReplyMs);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->header.type, ipc::kDone) << errorText(done);

    Scene noSettings = scene;
    noSettings.hasSettings = false;
    Scene larger = scene;
    larger.settings.width = 40;
    const struct {
        // A reference, so the scenes above have to outlive the table.
        const Scene& job;
        uint32_t width;
        uint32_t flags;
        uint64_t sceneId;
        uint32_t code;
        std::string text;
    } cases[] = {
        {noSettings, 32, 0, LoadedSession::kSceneId, ipc::kErrorRenderFailed,
         "render failed: the job stream has no SETT chunk"},
        {larger, 32, 0, LoadedSession::kSceneId, ipc::kErrorRenderFailed,
         "render failed: RNDR size 32x32 differs from the job SETT 40x32"},
        {larger, 32, ipc::kRenderInteractive, LoadedSession::kSceneId, ipc::kErrorRenderFailed,
         "render failed: RNDR size 32x32 differs from the job SETT 40x32"},
        {scene, 32, 0, 0x1234, ipc::kErrorNothingToUse, "RNDR for a scene that is not loaded (send LOAD first)"},
    };
    uint64_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FrameJob frame;
        // The section and the record are made from the valid scene first. The job stream is then
        // exchanged, so the record and the stream can disagree, which prepareRender alone would
        // never produce.
        ASSERT_TRUE(testing::prepareRender(scene, c.sceneId, 0, c.flags, frame));
        frame.jobStream = serializeScene(c.job, kJobStream);
        // The byte count follows the new stream, so the message is well formed and the answer is
        // about the job's content.
        frame.request.jobStreamBytes = static_cast<uint32_t>(frame.jobStream.size());
        frame.request.width = c.width;
        ASSERT_TRUE(testing::sendRender(client, ++id, frame));
        const auto message = client.expect(ipc::kEror, id, kReplyMs);
        ASSERT_TRUE(message);
        const ipc::ErrorMessage error = ipc::readErrorReply(*message);
        EXPECT_EQ(error.code, c.code);
        // A job that cannot run does not end the session: the next row uses it again, and the BYE
        // at the end is still obeyed.
        EXPECT_FALSE(error.fatal);
        EXPECT_EQ(error.text, c.text);
    }
    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

// ---- Hostile clients

// Cuts a section the test created to `bytes`, as a client that shrinks it behind the server's
// back would.
void shrinkSection(const std::string& name, uint64_t bytes) {
    // POSIX wants the leading slash, which the section names themselves do not have.
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
    // ASSERT leaves only this function; the calling test goes on and fails later.
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
}

// The server still answers: a second HELO gets its EROR 1.
void expectServing(TestClient& client) {
    // A second HELO is a cheap probe: it is refused with a known text, needs no scene, and leaves
    // the session as it was. sendHello uses request id 0, so the answer has it too.
    ASSERT_TRUE(client.sendHello());
    const auto message = client.expect(ipc::kEror, 0, kReplyMs);
    ASSERT_TRUE(message);
    EXPECT_EQ(ipc::readErrorReply(*message).text, "HELO sent twice");
}

TEST(ServerHostileClient, LoadsNamingNoSceneOfOursAreRefusedAtOnce) {
    TestClient client;
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.handshake());
    SceneUpload upload;
    ASSERT_TRUE(testing::prepareLoad(smallCornell(4), 9, upload));
    // The name of a good section, used as the target of the link and in the text about the wrong
    // size.
    const std::string real = upload.section.name();

    // What the test plants in /dev/shm goes, whatever the outcome.
    struct Planted {
        std::vector<std::string> names;
        // A destructor does the clean-up because a failed ASSERT returns from the test early.
        // Removing a name that was not created simply fails.
        ~Planted() {
            for (const std::string& name : names) ::remove(("/dev/shm/" + name).c_str());
        }
    } planted;
    // A FIFO no one writes: opening it to read would wait for ever.
    const std::string fifo = ipc::makeIpcName("scene");
    ASSERT_EQ(::mkfifo(("/dev/shm/" + fifo).c_str(), 0600), 0);
    // A link to a real section.
    const std::string link = ipc::makeIpcName("scene");
    ASSERT_EQ(::symlink(("/dev/shm/" + real).c_str(), ("/dev/shm/" + link).c_str()), 0);
    // A section of another user (only root can make one here).
    const std::string foreign = ipc::makeIpcName("scene");
    planted.names = {fifo, link, foreign};
    // Only root may give a file to another user, so the foreign section and its row are left out
    // otherwise.
    const bool root = ::geteuid() == 0;
    if (root) {
        // The file has exactly the announced size, so its owner is the only thing wrong. The
        // temporary stream is closed at the end of the statement, before the owner changes.
        std::ofstream("/dev/shm/" + foreign) << std::string(upload.request.sectionBytes, 'x');
        EXPECT_EQ(::chown(("/dev/shm/" + foreign).c_str(), 65534, 65534), 0);
    }

    // Copies the good request and exchanges only the section's name.
    const auto named = [&](const std::string& name) {
        ipc::LoadRequest request = upload.request;
        ipc::setSectionName(request.sectionName, name);
        return request;
    };
    ipc::LoadRequest tebibyte = upload.request;  // a 1 TiB section announced, a small one there
    // 1 << 40 is the 1099511627776 of the expected text. Only the section's size is raised, while
    // the stream's size still fits the real section.
    tebibyte.sectionBytes = 1ull << 40;
    ipc::LoadRequest beyondLimit = upload.request;  // a stream larger than any scene may be
    // 17 GiB are 18253611008 bytes. Both sizes are raised together so that they agree and the 16
    // GiB limit is what refuses the load.
    beyondLimit.sectionBytes = beyondLimit.streamBytes = 17ull << 30;
    struct Case {
        ipc::LoadRequest request;
        std::string text;
    };
    std::vector<Case> cases = {
        {named(fifo), "scene load failed: shared memory section " + fifo + " is not a regular file (a FIFO)"},
        {named(link), "scene load failed: shared memory section " + link + " is not a regular file (a symbolic link)"},
        {tebibyte, "scene load failed: shared memory section " + real +
                       " is smaller than the 1099511627776 bytes "
                       "announced"},
        {beyondLimit,
         "scene load failed: a LOAD stream of 18253611008 bytes is larger than the 16 GiB a scene may "
         "have"},
    };
    if (root)
        cases.push_back({named(foreign), "scene load failed: shared memory section " + foreign +
                                             " belongs to another user (uid 65534)"});
    uint64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(client.sendRecord(ipc::kLoad, ++id, c.request));
        // The FIFO row would run into this timeout if the server opened the name and waited for a
        // writer.
        const auto message = client.expect(ipc::kEror, id, kReplyMs);
        ASSERT_TRUE(message);
        const ipc::ErrorMessage error = ipc::readErrorReply(*message);
        EXPECT_EQ(error.code, ipc::kErrorLoadFailed);
        EXPECT_FALSE(error.fatal);
        EXPECT_EQ(error.text, c.text);
    }
    // After the refusals the session must still answer, which shows that no row left the server
    // stuck.
    expectServing(client);
    client.pipe.close();
    // The pipe is closed without a BYE, so the code is 6.
    EXPECT_EQ(client.server.waitExit(10000), 6);
}

TEST(ServerHostileClient, AFrameSectionCutDuringAJobFailsTheJobAndTheServerStays) {
    // The cut comes while the server cannot be writing the section: an offline job sends its
    // first frame at once and the next one only an hour later, and an interactive job of one
    // sample goes quiet once it has converged. The STOP that follows makes either job write
    // its last image, into a section that can no longer hold it.
    Scene scene = smallCornell(1 << 20);
    LoadedSession session;
    ASSERT_TRUE(session.open(scene));
    TestClient& client = session.client;
    Scene single = scene;
    // One sample is enough to finish the interactive job, which then has nothing more to draw.
    single.settings.samples = 1;
    // The full size for a 32x32 image, needed for the error text.
    const uint64_t whole = ipc::frameSectionBytes(32, 32);
    const struct {
        const Scene& job;
        uint32_t flags;
        // One row leaves nothing of the section and the others leave 4096 bytes, so the check must
        // compare sizes and not just look for an empty section.
        uint64_t cutTo;
        const char* prefix;
    } cases[] = {
        {scene, 0, 0, "render failed"},
        {scene, 0, 4096, "render failed"},
        {single, ipc::kRenderInteractive, 4096, "interactive render failed"},
    };
    uint64_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix + std::string(" ") + std::to_string(c.cutTo));
        FrameJob frame;
        // The interval is given in milliseconds: 3600000 is one hour.
        ASSERT_TRUE(testing::prepareRender(c.job, LoadedSession::kSceneId, 3600000, c.flags, frame));
        ASSERT_TRUE(testing::sendRender(client, ++id, frame));
        // Waiting for the first frame puts the cut after the server's first write.
        const auto first = client.expect(ipc::kFram, id, kReplyMs);
        ASSERT_TRUE(first);
        if (c.flags == ipc::kRenderInteractive) {
            // The first frame must already be the converged one; otherwise the server might still
            // be writing when the section is cut.
            ASSERT_EQ(ipc::readFrameNotice(*first)->converged, 1u);
        }
        shrinkSection(frame.section.name(), c.cutTo);
        // id is a 64-bit number and doubles as the payload naming the running request.
        ASSERT_TRUE(client.send(ipc::kStop, 0, &id, sizeof id));
        const auto message = afterFrames(client);
        ASSERT_TRUE(message) << client.lastError;
        ASSERT_EQ(message->header.type, ipc::kEror);
        EXPECT_EQ(message->header.requestId, id);
        const ipc::ErrorMessage error = ipc::readErrorReply(*message);
        EXPECT_EQ(error.code, ipc::kErrorRenderFailed);
        EXPECT_FALSE(error.fatal);
        // The text gives the size found and the size needed, so both the cut and the expected
        // section size are checked.
        EXPECT_EQ(error.text, std::string(c.prefix) + ": shared memory section " + frame.section.name() +
                                  " shrank to " + std::to_string(c.cutTo) + " of the " + std::to_string(whole) +
                                  " bytes it must hold");
        // Done after each row, so a server that breaks is noticed at the row that broke it.
        expectServing(client);
    }
    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

// ---- Test faults

TEST(ServerFaults, RefuseLoadRefusesEveryLoad) {
    LoadedSession session;
    ASSERT_TRUE(session.startLoading(smallCornell(4), {"--fault", "refuse_load"}));
    TestClient& client = session.client;
    // startLoading has already sent LOAD 1, so only the second request is sent here, with the same
    // upload.
    for (uint64_t id : {1, 2}) {
        if (id == 2) {
            ASSERT_TRUE(testing::sendLoad(client, id, session.upload));
        }
        const auto message = client.expect(ipc::kEror, id, kReplyMs);
        ASSERT_TRUE(message);
        EXPECT_EQ(ipc::readErrorReply(*message).code, ipc::kErrorLoadFailed);
        EXPECT_EQ(ipc::readErrorReply(*message).text, "test fault refuse_load: the scene is refused");
    }
    EXPECT_TRUE(has(client.server.out(), "[quorin] TEST FAULT INJECTION armed: refuse_load (one-shot)\n"));
    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

TEST(ServerFaults, PipeCloseLoadEndsTheServerWithoutAnAnswer) {
    LoadedSession session;
    ASSERT_TRUE(session.startLoading(smallCornell(4), {"--fault", "pipe_close_load"}));
    TestClient& client = session.client;
    // No message may come, neither LDED nor EROR.
    EXPECT_FALSE(client.next(kReplyMs));
    // The result must be a closed connection: a timeout would give none as well.
    EXPECT_EQ(client.lastReceive, ipc::kReceiveClosed) << client.lastError;
    // Code 8 belongs to this fault and differs from the 6 of a pipe closed by the client.
    EXPECT_EQ(client.server.waitExit(10000), 8);
}

// More device-local memory than the GPU has: the load fails, the server stays ready.
TEST(ServerFaults, OomFailsTheLoadAndTheServerStays) {
    LoadedSession session;
    // Uses startLoading because the first LOAD is meant to fail; open would report the missing
    // LDED.
    ASSERT_TRUE(session.startLoading(smallCornell(4), {"--fault", "oom"}));
    TestClient& client = session.client;
    const auto message = client.expect(ipc::kEror, 1, kReplyMs);
    ASSERT_TRUE(message);
    const ipc::ErrorMessage error = ipc::readErrorReply(*message);
    // The code is that of a failed load and not of a failed GPU, in keeping with the server
    // staying ready.
    EXPECT_EQ(error.code, ipc::kErrorLoadFailed);
    EXPECT_FALSE(error.fatal);
    // The advice and the Vulkan text that follow are not compared.
    EXPECT_EQ(error.text.rfind("scene load failed: out of GPU memory (VRAM) on Quorin Software RTX (llvmpipe); ", 0),
              0u)
        << error.text;
    bool announced = false;
    // The amount depends on the GPU's memory, so only the words around it are checked. The line
    // may stand anywhere in the log.
    for (const ipc::LogLine& line : client.logLines)
        announced |= line.text.rfind("test fault oom: allocating ", 0) == 0 && has(line.text, " GiB GPU");
    EXPECT_TRUE(announced);
    // Fired once: the same scene now loads.
    ASSERT_TRUE(testing::sendLoad(client, 2, session.upload));
    // The section was not changed by the failed attempt, so the second LOAD can use the same
    // upload.
    EXPECT_TRUE(client.expect(ipc::kLded, 2, kReplyMs));
    EXPECT_TRUE(client.send(ipc::kBye, 0, nullptr, 0));
    EXPECT_EQ(client.server.waitExit(10000), 0);
}

TEST(ServerFaults, BrokenLoadReplies) {
    const struct {
        const char* fault;
        int receive;  // what the client's wait for LDED ends with
    } cases[] = {{"garbage_reply", ipc::kReceiveError}, {"truncated_reply", ipc::kReceiveTimeout}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each fault spoils the connection for good, so each row gets a server of its own.
        LoadedSession session;
        ASSERT_TRUE(session.startLoading(smallCornell(4), {"--fault", c.fault}));
        TestClient& client = session.client;
        const uint64_t waitStart = os::tickMs();
        // Silence can only be shown by letting the time run out, so the truncated reply gets a
        // short wait of 5 s. The garbage reply is noticed when it arrives, and its long wait is
        // just a guard.
        EXPECT_FALSE(client.next(c.receive == ipc::kReceiveTimeout ? 5000 : kReplyMs));
        EXPECT_EQ(client.lastReceive, c.receive) << client.lastError;
        if (c.receive == ipc::kReceiveError) {
            // The comparison stops at the opening quote, since the type printed after it is part
            // of the garbage.
            EXPECT_EQ(client.lastError.rfind("protocol error: bad message header (type '", 0), 0u) << client.lastError;
        } else {
            // Half an LDED, then silence: no heartbeat once the load (well under 2.5 s) is over.
            for (const ReceivedBeat& beat : client.beats) EXPECT_LT(beat.arrivalMs, waitStart + 2500);
        }
        client.pipe.close();  // the client gives the connection up
        // The server itself is unharmed by the bad reply and ends as it does for any client that
        // closes the pipe.
        EXPECT_EQ(client.server.waitExit(10000), 6);
    }
}

TEST(ServerFaults, DeviceLostFailsTheRenderFatallyAndSkipsTheTeardown) {
    const Scene scene = smallCornell(16);
    LoadedSession session;
    // The fault leaves the load alone and fires in the render, so open still succeeds.
    ASSERT_TRUE(session.open(scene, {"--fault", "device_lost"}));
    TestClient& client = session.client;
    FrameJob frame;
    ASSERT_TRUE(testing::prepareRender(scene, LoadedSession::kSceneId, 0, 0, frame));
    ASSERT_TRUE(testing::sendRender(client, 2, frame));
    // The error must be the first answer; a frame before it would fail the test.
    const auto message = client.expect(ipc::kEror, 2, kReplyMs);
    ASSERT_TRUE(message);
    const ipc::ErrorMessage error = ipc::readErrorReply(*message);
    // Other failed jobs give kErrorRenderFailed and are not fatal. A lost device has the GPU code
    // and ends the server, since no later job could use that device.
    EXPECT_EQ(error.code, ipc::kErrorGpuFailure);
    EXPECT_TRUE(error.fatal);
    EXPECT_EQ(error.text,
              "render failed: the GPU device was lost on Quorin Software RTX (llvmpipe) (driver reset, TDR "
              "or hardware fault); the render server exits and the next render starts a new one "
              "(vkWaitForFences: VK_ERROR_DEVICE_LOST)");
    // The server exits without a BYE. Code 7 is the one for a device error, and the log line
    // confirms that the GPU objects were not taken down.
    EXPECT_EQ(client.server.waitExit(10000), 7);
    EXPECT_TRUE(has(client.server.out(), "[quorin] exit code 7 (GPU teardown skipped after a device error)\n"));
}

}  // namespace
}  // namespace quorin::server
