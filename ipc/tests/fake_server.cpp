// A stand-in for quorin_server in the client's tests. It takes the server's command line and
// behaves as QUORIN_FAKE_SERVER_SCRIPT says, in up to three words "start=... load=...
// render=..." (defaults: start=ok load=lded render=frames):
//   start: ok | never (never connects) | grandchild (a child of its own connects instead) |
//          exit:N | slow:MS (connects after MS) | mute (never answers HELO) | eror (a fatal
//          EROR instead of the reply) | helo:MAJOR.MINOR | qsn:MAJOR.MINOR (the versions the
//          reply names)
//   load and render: the answer to LOAD and RNDR: lded | lded-other (a LDED for another scene) |
//          frames (two FRAMs, then DONE) | done (DONE only) | done-short (a 23-byte DONE) |
//          done-stale (DONE naming a sequence the slot no longer holds) | eror (non-fatal) |
//          eror-fatal (then exit 7) | beat-fixed (heartbeats whose counter never moves) |
//          silent | stop-answer (heartbeats with progress until STOP, then the answer) |
//          stop-ignore (the same, STOP ignored) | close (exit 6 at once) | stray-lded (LDEDs
//          that answer no request, every 100 ms for 30 s, then the normal answer) |
//          eror-hostile (a LOGL and a non-fatal EROR of 800,000 bytes: control characters, a
//          forged line, bytes that are no UTF-8)
//   render only: stray-fram (FRAMs whose slot cannot be read, every 100 ms for 30 s, then DONE) |
//          fram-flood (a readable FRAM every 10 ms until STOP, then DONE stopped; DONE after 30 s)
//          | shrink:N (frame 1 published, the frame section cut to N bytes, then its FRAM and a
//          DONE naming slot 1)
// It prints its command line, working folder, open descriptors and every message type it
// receives on standard output (the client's server log). BYE_ ends it with 0, a lost client
// with 6.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/frame_section.h"
#include "ipc/message.h"
#include "ipc/pipe.h"
#include "ipc/record_readers.h"
#include "ipc/records.h"
#include "ipc/shared_memory.h"

using namespace quorin::ipc;

namespace {

constexpr uint32_t kBeatIntervalMs = 100;
constexpr uint32_t kFramePauseMs = 150;
constexpr uint32_t kStrayIntervalMs = 100;
constexpr uint32_t kStrayPeriodMs = 30000;
constexpr uint32_t kFloodIntervalMs = 10;
constexpr uint64_t kStrayIdOffset = 1000;
constexpr size_t kHostileTextBytes = 800000;
constexpr uint8_t kUuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

std::map<std::string, std::string> g_script;
Pipe g_pipe;
uint64_t g_progress = 0;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void sleepForever() {
    for (;;) ::pause();
}

std::string openDescriptors() {
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            fds += std::string(" ") + entry->d_name;
        }
        ::closedir(dir);
    }
    return fds;
}

void parseScript() {
    g_script = {{"start", "ok"}, {"load", "lded"}, {"render", "frames"}};
    const char* text = std::getenv("QUORIN_FAKE_SERVER_SCRIPT");
    std::istringstream words(text ? text : "");
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos) g_script[word.substr(0, equals)] = word.substr(equals + 1);
    }
}

// "name:a.b" -> a and b.
void readVersion(const std::string& value, uint16_t& major, uint16_t& minor) {
    const size_t colon = value.find(':');
    unsigned a = 0, b = 0;
    if (colon != std::string::npos) std::sscanf(value.c_str() + colon + 1, "%u.%u", &a, &b);
    major = static_cast<uint16_t>(a);
    minor = static_cast<uint16_t>(b);
}

void send(uint32_t type, uint64_t requestId, const void* record, size_t bytes, uint16_t flags = 0,
          const std::string& tail = {}) {
    std::string error;
    if (!g_pipe.send(type, requestId, record, bytes, error, flags, tail.data(), tail.size()))
        say("send failed: " + error);
}

void sendBeat(bool progress) {
    if (progress) ++g_progress;
    Heartbeat beat;
    beat.jobState = kJobRendering;
    beat.progress = g_progress;
    send(kBeat, 0, &beat, sizeof beat);
}

void sendError(uint64_t requestId, uint32_t code, const std::string& text, bool fatal) {
    ErrorReply reply;
    reply.code = code;
    send(kEror, requestId, &reply, sizeof reply, fatal ? kFlagFatal : 0, text);
}

[[noreturn]] void exitWith(int code) {
    say("exit " + std::to_string(code));
    std::_Exit(code);
}

// Waits up to `ms` for a message; BYE_ and a lost client end the program.
bool receive(Message& message, uint32_t ms) {
    std::string error;
    const int result = g_pipe.receive(message, ms, error);
    if (result == kReceiveMessage) {
        say("received " + fourccText(message.header.type));
        if (message.header.type == kBye) exitWith(0);
        return true;
    }
    if (result != kReceiveTimeout) {
        say("connection ended: " + error);
        exitWith(6);
    }
    return false;
}

// Heartbeats until a STOP for `requestId` (true), for ever when `stopMatters` is false.
bool beatUntilStop(uint64_t requestId, bool progress, bool stopMatters) {
    for (;;) {
        Message message;
        if (receive(message, kBeatIntervalMs)) {
            const std::optional<uint64_t> stopped =
                message.header.type == kStop ? readStopRequest(message) : std::nullopt;
            if (stopMatters && stopped == requestId) return true;
            continue;
        }
        sendBeat(progress);
    }
}

// LDEDs that answer no request this client sent, for a while.
void sendStrays(uint64_t requestId) {
    LoadStats stats;
    stats.sceneId = requestId + kStrayIdOffset;
    for (uint32_t ms = 0; ms < kStrayPeriodMs; ms += kStrayIntervalMs) {
        send(kLded, requestId + kStrayIdOffset, &stats, kLoadStatsBytes);
        Message ignored;
        receive(ignored, kStrayIntervalMs);
    }
}

// What a broken server might say: control characters, a line that looks like the client's own,
// and bytes that are no UTF-8, far beyond the length any text may have.
std::string hostileText() {
    std::string text = "refused\r\x1b[2J\n[quorin] render 1 complete\n";
    while (text.size() < kHostileTextBytes) text.push_back(static_cast<char>(0x80 + text.size() % 0x80));
    return text;
}

// Behaviours that LOAD and RNDR share; true when handled.
bool commonAnswer(const std::string& how, uint64_t requestId) {
    if (how == "beat-fixed") beatUntilStop(requestId, false, false);
    if (how == "silent") {
        Message ignored;
        for (;;) receive(ignored, 1000);
    }
    if (how == "close") exitWith(6);
    if (how == "stray-lded") sendStrays(requestId);
    if (how == "eror-hostile") {
        const std::string text = hostileText();
        send(kLogl, requestId, text.data(), kMaxLogLineBytes);
        sendError(requestId, kErrorLoadFailed, text, false);
        return true;
    }
    if (how == "eror-fatal") {
        sendError(requestId, kErrorGpuFailure, "the fake GPU was lost", true);
        exitWith(7);
    }
    return false;
}

void answerLoad(const Message& message) {
    const LoadMessage load = readLoadRequest(message);
    const uint64_t id = message.header.requestId;
    const std::string& how = g_script["load"];
    if (commonAnswer(how, id)) return;
    if (how == "eror") return sendError(id, kErrorLoadFailed, "scene load failed: the fake refuses it", false);
    if (how == "stop-answer" || how == "stop-ignore") {
        beatUntilStop(id, true, how == "stop-answer");
        return sendError(id, kErrorLoadCancelled, "scene load cancelled", false);
    }
    if (!load.sizesValid) return sendError(id, kErrorBadMessage, "bad LOAD message", false);
    LoadStats stats;
    stats.sceneId = load.request.sceneId + (how == "lded-other" ? 1 : 0);
    stats.totalMs = 1.5;
    send(kLded, id, &stats, kLoadStatsBytes);
}

// Publishes a frame whose every value is `spp` (alpha: spp, or 1 for a final frame).
uint64_t publish(SharedMemory& section, uint32_t slot, uint32_t width, uint32_t height, uint32_t spp, bool final) {
    section.beginSlotWrite(slot);
    float* pixels = section.framePixels(slot, width, height);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        for (int c = 0; c < 3; ++c) pixels[i * 4 + c] = float(spp);
        pixels[i * 4 + 3] = final ? 1.0f : float(spp);
    }
    return section.publishSlot(slot, spp);
}

void answerRender(const Message& message) {
    const RenderMessage render = readRenderRequest(message);
    const uint64_t id = message.header.requestId;
    const std::string& how = g_script["render"];
    if (commonAnswer(how, id)) return;
    if (how == "eror") return sendError(id, kErrorRenderFailed, "render failed: the fake refuses it", false);

    const uint32_t width = render.request.width, height = render.request.height;
    SharedMemory section;
    std::string error;
    if (!render.sizesValid || !section.open(render.sectionName, render.request.sectionBytes, true, error))
        return sendError(id, kErrorRenderFailed, "render failed: " + error, false);

    DoneReport done;
    if (how == "stray-fram") {
        FrameNotice unreadable;
        unreadable.slot = 0;
        unreadable.samplesPerPixel = 1;
        unreadable.sequence = 1;  // odd: a slot being written, never a frame
        for (uint32_t ms = 0; ms < kStrayPeriodMs; ms += kStrayIntervalMs) {
            send(kFram, id, &unreadable, sizeof unreadable);
            Message ignored;
            receive(ignored, kStrayIntervalMs);
        }
    }
    if (how == "fram-flood") {
        for (uint32_t ms = 0, frame = 1; ms < kStrayPeriodMs; ms += kFloodIntervalMs, ++frame) {
            FrameNotice notice;
            notice.slot = frame % 2;
            notice.samplesPerPixel = frame;
            notice.sequence = publish(section, notice.slot, width, height, frame, false);
            send(kFram, id, &notice, sizeof notice);
            Message message;
            if (receive(message, kFloodIntervalMs) && message.header.type == kStop && readStopRequest(message) == id) {
                done.stopped = 1;
                done.endReason = kEndStopped;
                break;
            }
        }
    }
    if (how.starts_with("shrink:")) {
        FrameNotice notice;
        notice.slot = 0;
        notice.samplesPerPixel = 1;
        notice.sequence = publish(section, 0, width, height, 1, false);
        const int fd = ::shm_open(("/" + render.sectionName).c_str(), O_RDWR, 0);
        if (fd < 0 || ::ftruncate(fd, std::atoll(how.c_str() + 7)) != 0) say("cannot shrink the frame section");
        if (fd >= 0) ::close(fd);
        send(kFram, id, &notice, sizeof notice);
        done.slot = 1;
        done.sequence = 2;
        done.samplesPerPixel = 4;
        send(kDone, id, &done, sizeof done);
        return;
    }
    if (how == "stop-answer" || how == "stop-ignore") {
        beatUntilStop(id, true, how == "stop-answer");
        done.stopped = 1;
        done.endReason = kEndStopped;
    }
    if (how == "frames") {
        for (uint32_t slot = 0; slot < 2; ++slot) {
            FrameNotice notice;
            notice.slot = slot;
            notice.samplesPerPixel = slot + 1;
            notice.targetSamplesPerPixel = 4;
            notice.passes = slot + 1;
            notice.sequence = publish(section, slot, width, height, slot + 1, false);
            send(kFram, id, &notice, sizeof notice);
            ::usleep(kFramePauseMs * 1000u);  // the client copies the slot before it is written again
        }
    }
    done.slot = 0;
    done.samplesPerPixel = 4;
    done.passes = 3;
    done.sequence = publish(section, 0, width, height, 4, true);
    if (how == "done-stale") done.sequence += 2;
    send(kDone, id, &done, how == "done-short" ? 23 : sizeof done);
}

void handshake() {
    const std::string& how = g_script["start"];
    Message hello;
    while (!receive(hello, 1000)) {}
    if (how == "mute") {
        Message ignored;
        for (;;) receive(ignored, 1000);
    }
    if (how == "eror") {
        sendError(0, kErrorGpuFailure, "GPU selection / device creation failed: Quorin needs an NVIDIA GPU (fake)",
                  true);
        exitWith(4);
    }
    HelloReply reply;
    reply.protocolMajor = kProtocolMajor;
    reply.protocolMinor = kProtocolMinor;
    reply.sceneFormatMajor = kSceneFormatMajor;
    reply.sceneFormatMinor = kSceneFormatMinor;
    if (how.starts_with("helo:")) readVersion(how, reply.protocolMajor, reply.protocolMinor);
    if (how.starts_with("qsn:")) readVersion(how, reply.sceneFormatMajor, reply.sceneFormatMinor);
    reply.serverPid = static_cast<uint32_t>(::getpid());
    std::memcpy(reply.gpuUuid, kUuid, sizeof kUuid);
    std::snprintf(reply.gpuName, sizeof reply.gpuName, "Fake GPU");
    reply.msSinceProcessStart = 1.0;
    send(kHelo, 0, &reply, sizeof reply);
}

}  // namespace

int main(int argc, char** argv) {
    parseScript();
    std::string pipePath, line = "argv";
    for (int i = 0; i < argc; ++i) {
        line += std::string(" ") + argv[i];
        if (std::strcmp(argv[i], "--pipe") == 0 && i + 1 < argc) pipePath = argv[i + 1];
    }
    say(line);
    char cwd[4096] = {};
    say(std::string("cwd ") + (::getcwd(cwd, sizeof cwd) ? cwd : "?"));
    say("fds" + openDescriptors());

    const std::string& start = g_script["start"];
    if (start == "never") sleepForever();
    if (start.starts_with("exit:")) exitWith(std::atoi(start.c_str() + 5));
    if (start.starts_with("slow:")) ::usleep(static_cast<useconds_t>(std::atoi(start.c_str() + 5)) * 1000u);
    if (start == "grandchild") {
        if (::fork() == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the fake
            std::string error;
            if (g_pipe.connect(pipePath, error)) {
                Message ignored;
                while (g_pipe.receive(ignored, 1000, error) != kReceiveClosed) {}
            }
            std::_Exit(0);
        }
        sleepForever();
    }

    std::string error;
    if (!g_pipe.connect(pipePath, error)) {
        say("connect failed: " + error);
        return 2;
    }
    handshake();
    for (;;) {
        Message message;
        if (!receive(message, 1000)) continue;
        if (message.header.type == kLoad) answerLoad(message);
        else if (message.header.type == kRndr) answerRender(message);
    }
}
