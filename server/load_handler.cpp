// LOAD: a whole scene from the client's scene section onto the GPU.

#include <chrono>
#include <thread>
#include <unordered_set>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/input_file.h"
#include "common/log.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/validate.h"
#include "ipc/record_readers.h"
#include "ipc/shared_memory.h"
#include "render/pt/texture_decode.h"
#include "server/command_line.h"
#include "server/delta_changes.h"
#include "server/failure_text.h"
#include "server/gpu_session.h"
#include "server/requests.h"
#include "server/server.h"

namespace quorin::server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;
// Added to the GPU's whole memory, so the request exceeds it on a card of any size: 8 GiB of
// memory gives an allocation of 9 GiB.
constexpr uint64_t kOomExtraBytes = 1ull << 30;
// How long the silent fault sleeps between two looks at isStopping, and so about how long it can
// delay a shutdown.
constexpr uint32_t kSilenceStepMs = 100;
// How much of the LDED payload still goes out after the complete header in the truncated reply.
constexpr size_t kTruncatedStatsBytes = 68;

// A matching fault is cleared as it is taken, so it fires for one request only. A name that does
// not match stays armed for the place that asks for it.
bool takeFault(Server& server, const char* name) {
    if (server.faultName_ != name) return false;
    server.faultName_.clear();
    return true;
}

// Allocates more device-local memory than the GPU has, as a scene too large for it would.
void runOomFault(Gpu& gpu) {
    VkContext& context = gpu.context();
    const uint64_t vram = context.gpu.vramBytes;
    log("test fault oom: allocating %.1f GiB of device-local memory on a %.1f GiB GPU",
        double(vram + kOomExtraBytes) / kGiB, double(vram) / kGiB);
    GpuBuffer buffer = context.createBuffer(vram + kOomExtraBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Reached only when createBuffer returned a buffer. It is destroyed before the throw, because
    // nothing else holds it once the exception leaves this function.
    context.destroyBuffer(buffer);
    throwError(
        "test fault oom: the over-VRAM allocation unexpectedly succeeded (simulated "
        "VK_ERROR_OUT_OF_DEVICE_MEMORY)");
}

// Fills in only what the tracer measured. Parse, texture, delta and total times are not set here,
// so a caller that assigns the result over its own record must save those times first and put them
// back afterwards.
ipc::LoadStats statsOf(const PathTracer& tracer, uint64_t sceneId) {
    const PtLoadStats& s = tracer.loadStats();
    ipc::LoadStats stats;
    stats.sceneId = sceneId;
    stats.uploadMs = s.uploadMs;
    stats.accelMs = s.accelWallMs;
    stats.pipelineMs = s.pipelineMs;
    stats.lutMs = s.lutMs;
    stats.meshCount = s.meshes;
    stats.instanceCount = s.instances;
    stats.triangleCount = s.triangles;
    stats.lightCount = s.lights;
    stats.textureCount = s.textureCount;
    // The sum of geometry, both levels of acceleration structures, tables and textures.
    stats.gpuBytes = s.geometryBytes + s.blasBytes + s.tlasBytes + s.tablesBytes + s.textureBytes;
    return stats;
}

// The two faults that answer LOAD with broken bytes instead of LDED.
void sendGarbage(Server& server, uint64_t id) {
    log("test fault garbage_reply: sending 64 garbage bytes instead of LDED %llu", (unsigned long long)id);
    uint8_t bytes[64];
    // The cast wraps modulo 256, which gives a fixed pattern: i = 0 yields -99 and so 157, i = 3
    // yields 12. Every run sends the same bytes.
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(37 * i - 99);
    std::string error;
    server.pipe_.sendRaw(bytes, sizeof bytes, error);
    // handleLoad leaves this path without calling active.restore() itself, so the job state is set
    // to idle here.
    server.jobState_.exchange(ipc::kJobIdle);
}

// Encodes a correct LDED but sends only its header and the first part of the payload, so the
// header announces more bytes than ever arrive. The calling thread then stays here until the
// server is stopping.
void sendHalfAndFallSilent(Server& server, uint64_t id, const ipc::LoadStats& stats) {
    log("test fault truncated_reply: half of LDED %llu, then silence", (unsigned long long)id);
    // Set before the partial message goes out, so that the silence after it covers the heartbeat
    // too.
    server.heartbeatSuppressed_.exchange(true);
    const std::vector<uint8_t> whole = ipc::encodeMessage(ipc::kLded, id, 0, &stats, ipc::kLoadStatsBytes, nullptr, 0);
    std::string error;
    server.pipe_.sendRaw(whole.data(), ipc::kMessageHeaderBytes + kTruncatedStatsBytes, error);
    while (!server.isStopping()) std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceStepMs));
}

// The scene bytes, copied out of the client's section, which is closed again at once (the
// client may reuse or drop it from here on). The section must be as large as the LOAD says,
// and the copy is read through its descriptor, so a section the client cuts meanwhile fails the
// load instead of the server. No stream larger than a scene file may be is taken.
std::vector<uint8_t> takeStream(const ipc::LoadMessage& load) {
    const uint64_t bytes = load.request.streamBytes;
    // Tested before the vector below is allocated, because the size comes from the client's
    // message.
    if (bytes > kMaxInputFileBytes)
        throwError(format("a LOAD stream of %llu bytes is larger than the %llu GiB a scene may have",
                          (unsigned long long)bytes, (unsigned long long)(kMaxInputFileBytes >> 30)));
    ipc::SharedMemory section;
    std::string error;
    if (!section.open(load.sectionName, load.request.sectionBytes, false, error)) throwError(error);
    std::vector<uint8_t> stream(bytes);
    if (!section.read(stream.data(), bytes, error)) throwError(error);
    section.close();
    // Copying a large stream can take a while, so its end counts as progress like the other load
    // stages.
    countPass();
    return stream;
}

// A delta: the changed and removed records go into the held scene, and only what they touch is
// updated on the GPU. A delta that fails to parse leaves the held scene as it was; one that
// fails later leaves no scene (the client must send the whole scene next).
bool applyDelta(Server& server, Gpu& gpu, uint64_t id, const ipc::LoadMessage& load, Clock::time_point taken,
                ActiveRequest& active) {
    // The stream is parsed twice: into an empty trial scene to prove it well formed, then into the
    // held scene to merge it. After that come validation, textures and the GPU update, in this
    // order, since each works on the result of the one before.
    try {
        const auto parseStart = Clock::now();
        const std::vector<uint8_t> stream = takeStream(load);
        {
            // The inner braces end the trial scene before the second parse, so its records do not
            // stay in memory beside the merged ones.
            Scene trial;  // a malformed delta fails here, before the held scene is touched
            parseScene(trial, stream.data(), stream.size(), "LOAD delta");
        }
        // Collected before the merge, because afterwards a mesh the delta added looks like one
        // that was there already. With meshes 1 and 2 held and a delta carrying 2 and 3, the set
        // shows that 2 is a change and 3 is new.
        std::unordered_set<uint64_t> heldMeshes;
        for (const Mesh& mesh : gpu.scene_.meshes) heldMeshes.insert(mesh.id);

        // A second, later clock: deltaParseMs covers the merge and its validation, while parseMs
        // also includes taking the stream and the trial parse.
        const auto deltaStart = Clock::now();
        std::vector<SceneChange> changes;
        parseScene(gpu.scene_, stream.data(), stream.size(), "LOAD delta", nullptr, &changes);
        const SceneUpdate update = summarizeChanges(changes, heldMeshes);
        try {
            // The merged scene is checked as a whole, since a delta can be well formed and still
            // not fit the records already held.
            validateScene(gpu.scene_);
        } catch (...) {
            // The merge cannot be undone, so the GPU objects and the scene are dropped together.
            // With loaded_ false the next delta is refused by the base check in handleLoad, which
            // asks for the whole scene.
            gpu.tracer().release();
            gpu.loaded_ = false;
            gpu.sceneId_ = 0;
            gpu.scene_ = Scene();
            throw;
        }
        ipc::LoadStats stats;
        stats.deltaParseMs = msSince(deltaStart);
        stats.parseMs = msSince(parseStart);
        if (update.textures) {
            const auto start = Clock::now();
            // Textures that cannot be loaded are counted and logged; they do not fail the delta.
            const uint64_t missing = decodeSceneTextures(gpu.scene_, load.baseFolder);
            stats.textureMs = msSince(start);
            if (missing > 0) log("  %zu texture(s) not loaded", size_t(missing));
        }
        countPass();

        SceneUpdateResult result;
        const auto applyStart = Clock::now();
        try {
            gpu.tracer().applySceneUpdate(result, gpu.scene_, update);
        } catch (...) {
            // After a failed update the GPU may no longer match the scene, so it stops counting as
            // loaded, and both deltas and renders are refused until a whole scene arrives.
            gpu.loaded_ = false;
            gpu.sceneId_ = 0;
            throw;
        }
        stats.deltaApplyMs = msSince(applyStart);
        // The assignment from statsOf below replaces the whole record, so the times measured so
        // far are set aside here and written back after it.
        const double parseMs = stats.parseMs, textureMs = stats.textureMs, deltaParseMs = stats.deltaParseMs,
                     applyMs = stats.deltaApplyMs;
        stats = statsOf(gpu.tracer(), load.request.sceneId);
        stats.parseMs = parseMs;
        stats.textureMs = textureMs;
        stats.deltaParseMs = deltaParseMs;
        stats.deltaApplyMs = applyMs;
        // The upload is what remains of the total once geometry and TLAS are taken off: 12 ms in
        // total with 7 and 2 leaves 3, and accelMs becomes 9. The maximum keeps a small timing
        // difference from giving a negative number.
        stats.uploadMs = std::max(0.0, result.totalMs - result.geometryMs - result.tlasMs);
        stats.accelMs = result.geometryMs + result.tlasMs;
        // Overwrites what statsOf copied from the tracer's load figures, so the reply to a delta
        // reports no pipeline or LUT time.
        stats.pipelineMs = 0;
        stats.lutMs = 0;
        stats.refittedMeshes = result.refits;
        stats.changeBits = deltaChangeBits(update, result);
        stats.totalMs = msSince(taken);
        log("LOAD %llu delta: %zu change(s), %.1f KiB; apply %.2f ms, %s; total %.2f ms", (unsigned long long)id,
            changes.size(), double(stream.size()) / 1024.0, deltaParseMs, result.summary.c_str(), stats.totalMs);
        logVram(gpu.context(), "after the delta");
        // The new id is taken over only now that scene and GPU agree. The next delta must name
        // this id as its base.
        gpu.loaded_ = true;
        gpu.sceneId_ = load.request.sceneId;
        // Given back before the reply, so that a client reacting to LDED at once does not meet a
        // server still marked as loading. The total is then measured again to include the logging
        // above.
        active.restore();
        stats.totalMs = msSince(taken);
        return server.sendMessage(ipc::kLded, id, &stats, ipc::kLoadStatsBytes);
    } catch (const std::exception& failure) {
        active.restore();
        // A device error ends the server after the error message; after other failures it goes on
        // and can take the next LOAD.
        if (isDeviceError(failure)) {
            gpu.loaded_ = false;
            gpu.sceneId_ = 0;
            server.sendError(id, ipc::kErrorGpuFailure, gpuFailureText("scene update failed", failure, gpu.name()),
                             true);
            server.requestExit(kExitDeviceLost);
        } else {
            server.sendError(id, ipc::kErrorLoadFailed, gpuFailureText("scene update failed", failure, gpu.name()),
                             false);
        }
        return false;
    }
}

}  // namespace

// Requests that can be refused from the message or the held state are answered first, before the
// server is marked as loading. A delta then goes to applyDelta, and a whole scene is loaded here.
// The result is true only when an LDED message was sent; refusals, failures, cancellation and the
// reply faults return false.
bool handleLoad(Server& server, Gpu& gpu, const ipc::Message& message) {
    const auto taken = Clock::now();
    const uint64_t id = message.header.requestId;
    const ipc::LoadMessage load = ipc::readLoadRequest(message);
    const ipc::LoadRequest& request = load.request;

    // Comes before the other checks, which rely on fields of the request record.
    if (!load.sizesValid) {
        server.sendError(id, ipc::kErrorBadMessage,
                         format("bad LOAD message: truncated or inconsistent sizes (payload %zu bytes, record %zu)",
                                message.payload.size(), sizeof(ipc::LoadRequest)),
                         false);
        return false;
    }
    if (request.mode != ipc::kLoadWholeScene && request.mode != ipc::kLoadDelta) {
        server.sendError(id, ipc::kErrorBadMessage, "LOAD mode " + std::to_string(request.mode) + " is not supported",
                         false);
        return false;
    }
    if (server.faultName_ == "refuse_load") {  // stays armed: every LOAD is refused
        // The scene held so far stops counting as loaded as well, so a following RNDR or delta is
        // refused too.
        gpu.loaded_ = false;
        server.sendError(id, ipc::kErrorLoadFailed, "test fault refuse_load: the scene is refused", false);
        return false;
    }
    if (request.mode == ipc::kLoadDelta) {
        // A delta fits only the exact scene it was made against. If the server holds scene 10 and
        // the delta names 0f, it is refused and scene 10 stays usable.
        if (!gpu.loaded_ || request.baseSceneId != gpu.sceneId_) {
            const std::string held =
                gpu.loaded_ ? format("%016llx", (unsigned long long)gpu.sceneId_) : std::string("none");
            server.sendError(id, ipc::kErrorBaseSceneMismatch,
                             format("LOAD delta for scene %016llx, but the server holds %s: send the whole scene",
                                    (unsigned long long)request.baseSceneId, held.c_str()),
                             false);
            return false;
        }
    }

    ActiveRequest active(server, ipc::kJobLoading, id);
    if (request.mode == ipc::kLoadDelta) return applyDelta(server, gpu, id, load, taken, active);
    // Cleared before the held scene is replaced, and set again only once the new one is on the
    // GPU. A failure at any stage between thus leaves no scene that a render could use.
    gpu.loaded_ = false;
    gpu.sceneId_ = 0;
    const auto cancellationPoint = [&] {
        // The catch block below recognises a cancellation by this exact text, so the two strings
        // must change together.
        if (server.isRequestStopped(id)) throwError("cancelled");
    };
    // The tracer's checkpoint: a stage ended, or its pipeline compile goes on (seconds on a slow
    // driver), which is progress for the client's stall limit too.
    const auto loadCheckpoint = [&] {
        countPass();
        cancellationPoint();
    };
    try {
        const auto parseStart = Clock::now();
        const std::vector<uint8_t> stream = takeStream(load);

        SceneFileInfo info;
        gpu.scene_ = parseSceneBytes(stream.data(), stream.size(), "LOAD stream", &info);
        countPass();
        if (takeFault(server, "pipe_close_load")) {
            log("test fault pipe_close_load: closing the connection in the middle of LOAD %llu and exiting",
                (unsigned long long)id);
            active.restore();
            server.jobState_.exchange(ipc::kJobIdle);
            // No LDED or error message is sent on this path: the client sees only that the
            // connection ends.
            server.requestExit(kExitPipeCloseFault);
            return false;
        }
        ipc::LoadStats stats;
        // The clock started before takeStream, so this time includes copying the stream out of the
        // section.
        stats.parseMs = msSince(parseStart);
        const Scene& scene = gpu.scene_;
        log("LOAD %llu: qsn v%u.%u stream, %.1f MiB, %u chunks (%u skipped); %zu meshes, %zu instances, %zu "
            "materials, %zu textures, %zu lights; %zu unique triangles; parse + validate %.1f ms",
            (unsigned long long)id, info.major, info.minor, double(info.byteSize) / kMiB, info.chunkCount,
            info.skippedCount, scene.meshes.size(), scene.instances.size(), scene.materials.size(),
            scene.textures.size(), scene.lights.size(), size_t(scene.triangleCount()), stats.parseMs);
        // A STOP is noticed only at such points between stages. One that arrives while the
        // textures are decoded takes effect after the decoding.
        cancellationPoint();

        double textureMs = 0;
        // A scene without textures skips this stage and reports 0 ms for it. Missing textures are
        // logged, and the load goes on.
        if (!scene.textures.empty()) {
            const auto start = Clock::now();
            const uint64_t missing = decodeSceneTextures(gpu.scene_, load.baseFolder);
            textureMs = msSince(start);
            log("  textures decoded in %.1f ms (%zu not loaded)", textureMs, size_t(missing));
            countPass();
            cancellationPoint();
        }
        // Placed after parsing and decoding but ahead of the tracer's load, so the failure takes
        // the same way through the catch block as one from the tracer.
        if (takeFault(server, "oom")) runOomFault(gpu);

        // The load's own stages and its pipeline compile (seconds on a slow driver) watch for a STOP.
        gpu.tracer().load(gpu.context(), gpu.scene_, false, load.baseFolder, loadCheckpoint);
        countPass();
        // The last point at which a STOP cancels the load; after it the scene is declared loaded.
        cancellationPoint();

        // Saved because statsOf returns a new record that replaces this one.
        const double parseMs = stats.parseMs;
        stats = statsOf(gpu.tracer(), request.sceneId);
        stats.parseMs = parseMs;
        stats.textureMs = textureMs;
        log("scene on GPU: upload %.1f ms, BLAS + TLAS %.1f ms, pipeline %.1f ms, LUTs %.1f ms; LOAD total %.1f ms; "
            "%.1f MiB on the GPU",
            stats.uploadMs, stats.accelMs, stats.pipelineMs, stats.lutMs, msSince(taken),
            double(stats.gpuBytes) / kMiB);
        logVram(gpu.context(), "after the LOAD");
        // Set before the two reply faults below, so the scene counts as held even though the
        // client gets no proper LDED.
        gpu.loaded_ = true;
        gpu.sceneId_ = request.sceneId;

        if (takeFault(server, "garbage_reply")) {
            sendGarbage(server, id);
            return false;
        }
        if (takeFault(server, "truncated_reply")) {
            stats.totalMs = msSince(taken);
            sendHalfAndFallSilent(server, id, stats);
            return false;
        }
        active.restore();
        stats.totalMs = msSince(taken);
        return server.sendMessage(ipc::kLded, id, &stats, ipc::kLoadStatsBytes);
    } catch (const std::exception& failure) {
        active.restore();
        // Tested first, since a cancellation is an ordinary exception apart from its text. None of
        // the three branches has to clear loaded_, which was done before the try block.
        if (std::string(failure.what()) == "cancelled") {
            gpu.tracer().release(false);  // a pipeline still compiling finishes on its own
            gpu.scene_ = Scene();
            log("LOAD %llu cancelled by STOP: no scene loaded", (unsigned long long)id);
            server.sendError(id, ipc::kErrorLoadCancelled, "scene load cancelled", false);
        } else if (isDeviceError(failure)) {
            gpu.scene_ = Scene();  // the GPU objects are left alone: the device is gone
            server.sendError(id, ipc::kErrorGpuFailure, gpuFailureText("scene load failed", failure, gpu.name()), true);
            server.requestExit(kExitDeviceLost);
        } else {
            gpu.tracer().release();
            gpu.scene_ = Scene();
            server.sendError(id, ipc::kErrorLoadFailed, gpuFailureText("scene load failed", failure, gpu.name()),
                             false);
        }
        return false;
    }
}

}  // namespace quorin::server
