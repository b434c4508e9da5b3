#pragma once

// The payload records of the protocol, each declared once for both ends. Records are packed as
// they lie in memory (every field at its natural alignment, no padding) and sent as they are; a
// writer starts from a value-initialised record, so every byte it does not set is zero.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "common/scene/qsn_format.h"
#include "common/stop_reason.h"

namespace quorin::ipc {

inline constexpr uint16_t kProtocolMajor = 1;
inline constexpr uint16_t kProtocolMinor = 4;
inline constexpr uint16_t kSceneFormatMajor = qsn::kMajor;
inline constexpr uint16_t kSceneFormatMinor = qsn::kMinor;
// The oldest server protocol minor that takes interactive work (interactive RNDR, UPDT).
inline constexpr uint16_t kInteractiveProtocolMinor = 3;

// Section names travel in fields of this many characters, NUL-terminated.
inline constexpr size_t kSectionNameBytes = 96;

// HELO from the client.
struct HelloRequest {
    uint16_t protocolMajor = 0;
    uint16_t protocolMinor = 0;
    uint16_t sceneFormatMajor = 0;
    uint16_t sceneFormatMinor = 0;
    uint32_t clientPid = 0;
    uint32_t reserved = 0;
};

// HELO from the server, once its GPU is open.
struct HelloReply {
    uint16_t protocolMajor = 0;
    uint16_t protocolMinor = 0;
    uint16_t sceneFormatMajor = 0;
    uint16_t sceneFormatMinor = 0;
    uint32_t serverPid = 0;
    uint32_t gpuIndex = 0;  // in the server's GPU enumeration
    uint8_t gpuUuid[16] = {};
    uint64_t gpuLuid = 0;  // the 8 bytes as the device reports them
    uint64_t deviceLocalBytes = 0;
    char gpuName[128] = {};  // NUL-terminated
    double msSinceProcessStart = 0;
    double vulkanInitMs = 0;  // initialising Vulkan and choosing the GPU
    double deviceCreateMs = 0;
    uint32_t displayAttached = 0;  // 1 when the GPU drives a display
    uint32_t reserved = 0;
};

enum LoadMode : uint32_t { kLoadWholeScene = 0, kLoadDelta = 1 };

// LOAD: a scene or delta waits in a scene section; the tail is the base folder (UTF-8).
struct LoadRequest {
    uint32_t mode = 0;  // LoadMode
    uint32_t tailBytes = 0;
    uint64_t sceneId = 0;       // the id the scene has once loaded
    uint64_t sectionBytes = 0;  // size of the scene section
    uint64_t streamBytes = 0;   // .qsn bytes at the start of the section
    char sectionName[kSectionNameBytes] = {};
    uint64_t baseSceneId = 0;  // a delta: the scene it applies to; 0 for a whole scene
};
// The part of the record every LOAD carries; the base scene id may be missing.
inline constexpr size_t kLoadRequestMinBytes = 128;
// Streams shorter than a .qsn file header are refused.
inline constexpr uint64_t kMinStreamBytes = 64;

// Change bits of a delta (LoadStats::changeBits).
enum LoadChange : uint32_t {
    kChangeGeometryRebuilt = 0x1,
    kChangeMeshRefitted = 0x2,
    kChangeTexturesUploaded = 0x4,
    kChangeMaterials = 0x8,
    kChangeInstances = 0x10,
    kChangeLights = 0x20,
    kChangeEnvironment = 0x40,
    kChangeTlasRebuilt = 0x80,
    kChangePipeline = 0x100,
};

// LDED: the LOAD's outcome. The first kLoadStatsBytes travel; the client adds two fields of its own.
struct LoadStats {
    uint64_t sceneId = 0;
    double parseMs = 0;  // opening the section to the end of parsing and validation
    double textureMs = 0;
    double uploadMs = 0;
    double accelMs = 0;  // BLAS and TLAS
    double pipelineMs = 0;
    double lutMs = 0;
    double totalMs = 0;  // taking up the LOAD to the LDED
    uint64_t meshCount = 0;
    uint64_t instanceCount = 0;
    uint64_t triangleCount = 0;  // unique triangles
    uint64_t lightCount = 0;
    uint64_t textureCount = 0;
    uint64_t gpuBytes = 0;
    double deltaParseMs = 0;
    double deltaApplyMs = 0;
    uint32_t refittedMeshes = 0;
    uint32_t changeBits = 0;  // LoadChange
    // Filled by the client, never sent.
    double clientMs = 0;   // start of the load to the accepted LDED
    double sectionMs = 0;  // creating the scene section and copying the scene into it
};
inline constexpr size_t kLoadStatsBytes = 136;

enum RenderFlags : uint32_t { kRenderNoProgressiveFrames = 1, kRenderInteractive = 2 };

// RNDR: start a job; the job stream is the last jobStreamBytes of the payload.
struct RenderRequest {
    uint64_t sceneId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameIntervalMs = 0;  // least time between two progressive frames
    uint32_t flags = 0;            // RenderFlags
    uint64_t sectionBytes = 0;     // size of the frame section
    uint32_t jobStreamBytes = 0;
    uint32_t reserved = 0;
    char sectionName[kSectionNameBytes] = {};
};

// UPDT: new settings (and maybe a new size) for the running interactive job.
struct UpdateRequest {
    uint64_t jobId = 0;  // request id of the RNDR that started the job
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t sectionBytes = 0;  // 0: the size stays and the job keeps its section
    uint32_t jobStreamBytes = 0;
    uint32_t reserved = 0;
    char sectionName[kSectionNameBytes] = {};  // all zero when the job keeps its section
};

// STOP: end the LOAD or job with this request id.
struct StopRequest {
    uint64_t requestId = 0;
};

// The protocol's end reasons carry the engine's stop reasons by value.
enum EndReason : uint32_t {
    kEndNone = kStopNone,
    kEndMaxSamples = kStopSamples,
    kEndNoiseThreshold = kStopNoise,
    kEndTimeLimit = kStopTime,
    kEndStopped = kStopUser,
};
// The end reason for an engine stop reason or a received value: anything past kEndStopped reads
// as stopped.
inline EndReason endReasonOf(uint32_t reason) { return EndReason(std::min<uint32_t>(reason, kEndStopped)); }
// The name the logs give a reason: "Max samples", "noise threshold", "time limit", "stopped"
// ("none" for 0 and anything unknown).
const char* endReasonName(uint32_t reason);

// FRAM: a progressive frame was published in a slot.
struct FrameNotice {
    uint32_t slot = 0;
    uint32_t samplesPerPixel = 0;
    uint32_t targetSamplesPerPixel = 0;
    uint32_t passes = 0;
    uint64_t sequence = 0;  // the slot's (even) sequence after publishing
    double msSinceJobStart = 0;
    uint64_t reflectsRequestId = 0;  // interactive: newest request the frame shows
    uint32_t converged = 0;
    uint32_t reserved = 0;
    double msSinceRestart = 0;  // interactive: since the last change restarted accumulation
    float noiseEstimate = 0;    // -1 = none
    uint32_t endReason = 0;     // EndReason once converged
};
// A shorter FRAM names no slot and sequence and is ignored.
inline constexpr size_t kFrameNoticeMinBytes = 16;

// DONE: a job ended; its last image is in a slot.
struct DoneReport {
    uint32_t stopped = 0;
    uint32_t slot = 0;
    uint64_t sequence = 0;
    uint32_t samplesPerPixel = 0;
    uint32_t passes = 0;
    double gpuMs = 0;
    double longestPassGpuMs = 0;
    double wallMs = 0;
    double firstPassMs = 0;
    double firstFrameMs = 0;
    double doneMs = 0;
    uint64_t droppedSamples = 0;  // non-finite path samples
    double noiseEstimate = 0;     // -1 = none
    uint32_t endReason = 0;       // EndReason
    uint32_t noiseEstimates = 0;
    double noiseGpuMs = 0;
};
// A shorter DONE is a protocol error (it must carry at least the slot and its sequence).
inline constexpr size_t kDoneReportMinBytes = 24;

enum ErrorCode : uint32_t {
    kErrorBadMessage = 1,
    kErrorVersionMismatch = 2,  // fatal
    kErrorGpuFailure = 3,       // fatal
    kErrorLoadFailed = 4,
    kErrorRenderFailed = 5,
    kErrorNothingToUse = 6,  // no scene loaded, or no interactive job for an UPDT
    kErrorBaseSceneMismatch = 7,
    kErrorLoadCancelled = 8,
};

// EROR: a request failed; the message text (UTF-8) follows.
struct ErrorReply {
    uint32_t code = 0;  // ErrorCode
    uint32_t reserved = 0;
};
inline constexpr size_t kMaxErrorTextBytes = 64000;

enum JobState : uint32_t { kJobIdle = 0, kJobLoading = 1, kJobRendering = 2 };

// BEAT: the server is alive and, when the counter moves, making progress.
struct Heartbeat {
    double msSinceSessionStart = 0;
    uint32_t jobState = 0;  // JobState
    uint32_t reserved = 0;
    uint64_t progress = 0;
};

// LOGL carries one log line, at most this long.
inline constexpr size_t kMaxLogLineBytes = 16000;

// How many bytes of a record travel: the whole record, except for the client's LoadStats.
template <class Record>
inline constexpr size_t kWireBytes = sizeof(Record);
template <>
inline constexpr size_t kWireBytes<LoadStats> = kLoadStatsBytes;

// Writes a section name into a record field the way every writer does: at most 95 characters,
// NUL-terminated, zero-padded.
void setSectionName(char (&field)[kSectionNameBytes], const std::string& name);
// Reads a section name field, its last byte taken as NUL whatever it holds.
std::string sectionNameOf(const char (&field)[kSectionNameBytes]);

// ---- Layout checks: the offsets and sizes both ends were built against.

template <class Record>
inline constexpr bool kIsWireRecord = std::is_standard_layout_v<Record>&& std::is_trivially_copyable_v<Record>;

static_assert(kIsWireRecord<HelloRequest> && sizeof(HelloRequest) == 16);
static_assert(offsetof(HelloRequest, protocolMinor) == 2 && offsetof(HelloRequest, sceneFormatMajor) == 4 &&
              offsetof(HelloRequest, sceneFormatMinor) == 6 && offsetof(HelloRequest, clientPid) == 8 &&
              offsetof(HelloRequest, reserved) == 12);

static_assert(kIsWireRecord<HelloReply> && sizeof(HelloReply) == 208);
static_assert(offsetof(HelloReply, serverPid) == 8 && offsetof(HelloReply, gpuIndex) == 12 &&
              offsetof(HelloReply, gpuUuid) == 16 && offsetof(HelloReply, gpuLuid) == 32 &&
              offsetof(HelloReply, deviceLocalBytes) == 40 && offsetof(HelloReply, gpuName) == 48 &&
              offsetof(HelloReply, msSinceProcessStart) == 176 && offsetof(HelloReply, vulkanInitMs) == 184 &&
              offsetof(HelloReply, deviceCreateMs) == 192 && offsetof(HelloReply, displayAttached) == 200 &&
              offsetof(HelloReply, reserved) == 204);

static_assert(kIsWireRecord<LoadRequest> && sizeof(LoadRequest) == 136);
static_assert(offsetof(LoadRequest, tailBytes) == 4 && offsetof(LoadRequest, sceneId) == 8 &&
              offsetof(LoadRequest, sectionBytes) == 16 && offsetof(LoadRequest, streamBytes) == 24 &&
              offsetof(LoadRequest, sectionName) == 32 && offsetof(LoadRequest, baseSceneId) == 128 &&
              kLoadRequestMinBytes == offsetof(LoadRequest, baseSceneId));

static_assert(kIsWireRecord<LoadStats> && sizeof(LoadStats) == kLoadStatsBytes + 16);
static_assert(offsetof(LoadStats, parseMs) == 8 && offsetof(LoadStats, textureMs) == 16 &&
              offsetof(LoadStats, uploadMs) == 24 && offsetof(LoadStats, accelMs) == 32 &&
              offsetof(LoadStats, pipelineMs) == 40 && offsetof(LoadStats, lutMs) == 48 &&
              offsetof(LoadStats, totalMs) == 56 && offsetof(LoadStats, meshCount) == 64 &&
              offsetof(LoadStats, instanceCount) == 72 && offsetof(LoadStats, triangleCount) == 80 &&
              offsetof(LoadStats, lightCount) == 88 && offsetof(LoadStats, textureCount) == 96 &&
              offsetof(LoadStats, gpuBytes) == 104 && offsetof(LoadStats, deltaParseMs) == 112 &&
              offsetof(LoadStats, deltaApplyMs) == 120 && offsetof(LoadStats, refittedMeshes) == 128 &&
              offsetof(LoadStats, changeBits) == 132 && offsetof(LoadStats, clientMs) == kLoadStatsBytes);

static_assert(kIsWireRecord<RenderRequest> && sizeof(RenderRequest) == 136);
static_assert(offsetof(RenderRequest, width) == 8 && offsetof(RenderRequest, height) == 12 &&
              offsetof(RenderRequest, frameIntervalMs) == 16 && offsetof(RenderRequest, flags) == 20 &&
              offsetof(RenderRequest, sectionBytes) == 24 && offsetof(RenderRequest, jobStreamBytes) == 32 &&
              offsetof(RenderRequest, reserved) == 36 && offsetof(RenderRequest, sectionName) == 40);

static_assert(kIsWireRecord<UpdateRequest> && sizeof(UpdateRequest) == 128);
static_assert(offsetof(UpdateRequest, width) == 8 && offsetof(UpdateRequest, height) == 12 &&
              offsetof(UpdateRequest, sectionBytes) == 16 && offsetof(UpdateRequest, jobStreamBytes) == 24 &&
              offsetof(UpdateRequest, reserved) == 28 && offsetof(UpdateRequest, sectionName) == 32);

static_assert(kIsWireRecord<StopRequest> && sizeof(StopRequest) == 8);

static_assert(kIsWireRecord<FrameNotice> && sizeof(FrameNotice) == 64);
static_assert(offsetof(FrameNotice, samplesPerPixel) == 4 && offsetof(FrameNotice, targetSamplesPerPixel) == 8 &&
              offsetof(FrameNotice, passes) == 12 && offsetof(FrameNotice, sequence) == 16 &&
              offsetof(FrameNotice, msSinceJobStart) == 24 && offsetof(FrameNotice, reflectsRequestId) == 32 &&
              offsetof(FrameNotice, converged) == 40 && offsetof(FrameNotice, reserved) == 44 &&
              offsetof(FrameNotice, msSinceRestart) == 48 && offsetof(FrameNotice, noiseEstimate) == 56 &&
              offsetof(FrameNotice, endReason) == 60 && kFrameNoticeMinBytes == offsetof(FrameNotice, sequence));

static_assert(kIsWireRecord<DoneReport> && sizeof(DoneReport) == 104);
static_assert(offsetof(DoneReport, slot) == 4 && offsetof(DoneReport, sequence) == 8 &&
              offsetof(DoneReport, samplesPerPixel) == 16 && offsetof(DoneReport, passes) == 20 &&
              offsetof(DoneReport, gpuMs) == 24 && offsetof(DoneReport, longestPassGpuMs) == 32 &&
              offsetof(DoneReport, wallMs) == 40 && offsetof(DoneReport, firstPassMs) == 48 &&
              offsetof(DoneReport, firstFrameMs) == 56 && offsetof(DoneReport, doneMs) == 64 &&
              offsetof(DoneReport, droppedSamples) == 72 && offsetof(DoneReport, noiseEstimate) == 80 &&
              offsetof(DoneReport, endReason) == 88 && offsetof(DoneReport, noiseEstimates) == 92 &&
              offsetof(DoneReport, noiseGpuMs) == 96);

static_assert(kIsWireRecord<ErrorReply> && sizeof(ErrorReply) == 8);

static_assert(kIsWireRecord<Heartbeat> && sizeof(Heartbeat) == 24);
static_assert(offsetof(Heartbeat, jobState) == 8 && offsetof(Heartbeat, reserved) == 12 &&
              offsetof(Heartbeat, progress) == 16);

}  // namespace quorin::ipc
