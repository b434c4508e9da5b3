// RNDR: an offline render of the held scene, pass by pass, with progressive frames published
// into alternating slots of the client's frame section and the final image in the next one.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/stop_reason.h"
#include "common/test_fault.h"
#include "ipc/frame_section.h"
#include "ipc/record_readers.h"
#include "ipc/shared_memory.h"
#include "server/command_line.h"
#include "server/failure_text.h"
#include "server/gpu_session.h"
#include "server/job_settings.h"
#include "server/requests.h"
#include "server/server.h"

namespace quorin::server {

namespace {

using Clock = std::chrono::steady_clock;

// What one offline job keeps between its passes.
struct OfflineJob {
    uint64_t id = 0;
    Clock::time_point start;
    uint32_t width = 0, height = 0;
    uint32_t targetSpp = 0;
    // Least time between two progressive frames; with 0 every pass but the last publishes one.
    uint32_t frameIntervalMs = 0;
    bool progressive = true;
    uint32_t lastSlot = 1;  // so the first frame goes into slot 0
    // Far enough in the past that the interval counts as over while no frame has been sent.
    double lastFrameMs = -1e30;
    double firstPassMs = 0;
    double firstFrameMs = 0;
    bool frameSent = false;
};

// After every pass: counts progress, stops on STOP, and publishes a progressive frame when due.
bool onPass(Server& server, PathTracer& tracer, ipc::SharedMemory& section, OfflineJob& job, uint32_t spp,
            uint32_t pass) {
    countPass();
    // Measured from the start of the job, so it includes reading the job stream and opening the
    // section.
    if (pass == 1) job.firstPassMs = msSince(job.start);
    // A STOP for the job, or the end of the session (no reply could reach the client).
    if (server.isRequestStopped(job.id) || server.isStopping()) return false;
    if (!job.progressive || spp >= job.targetSpp) return true;  // the last pass goes out with DONE
    const double t = msSince(job.start);
    // The first pass is shown at once, later ones only when the interval has passed. With 200 ms
    // and a frame at 50, a pass at 180 is skipped (130 ms) and one at 260 is published (210 ms).
    if (pass != 1 && t - job.lastFrameMs < job.frameIntervalMs) return true;

    // Flips between 0 and 1, so the frame announced last stays untouched while the client may
    // still be reading it.
    const uint32_t slot = job.lastSlot ^ 1u;
    // The order matters: open the slot, write the pixels, publish, and only then send the notice.
    // A client that hears of a slot thus finds the finished frame in it.
    section.beginSlotWrite(slot);
    tracer.readAccumInto(section.framePixels(slot, job.width, job.height), job.width, job.height);
    ipc::FrameNotice notice;
    notice.sequence = section.publishSlot(slot, spp);
    job.lastSlot = slot;
    notice.slot = slot;
    notice.samplesPerPixel = spp;
    notice.targetSamplesPerPixel = job.targetSpp;
    notice.passes = pass;
    notice.msSinceJobStart = msSince(job.start);
    // This callback is given no noise figure, so the notice carries -1; the measured value goes
    // out with DONE.
    notice.noiseEstimate = -1.0f;
    // If the client cannot be told about the frame, the render ends as it does on a STOP.
    if (!server.sendMessage(ipc::kFram, job.id, &notice, sizeof notice)) return false;
    if (!job.frameSent) job.firstFrameMs = msSince(job.start);
    job.frameSent = true;
    // Uses the time taken before the pixels were read back, so the interval runs from one frame's
    // start to the next and copying does not lengthen it.
    job.lastFrameMs = t;
    return true;
}

// The job stream of a RNDR, whose settings must name the request's size, which the GPU must hold.
Scene readJobScene(Gpu& gpu, const ipc::RenderMessage& message) {
    const ipc::RenderRequest& request = message.request;
    Scene jobScene = parseJobStream(message.jobStream.data(), message.jobStream.size(), "RNDR job stream", "RNDR");
    const JobSettings& settings = jobScene.settings;
    // The frame section is checked against the request's size while the render uses the size in
    // the settings. If they differed, the pixels would not fit the slot layout.
    if (settings.width != request.width || settings.height != request.height)
        throwError(format("RNDR size %ux%u differs from the job SETT %ux%u", request.width, request.height,
                          settings.width, settings.height));
    checkRenderSize(gpu.context(), request.width, request.height);
    return jobScene;
}

// The client's frame section of a RNDR, large enough for its frames and with a matching header.
ipc::SharedMemory openFrameSection(const ipc::RenderMessage& message) {
    const ipc::RenderRequest& request = message.request;
    // Compared before opening: the size the client states must hold the frames of this resolution.
    // The open call is then given that same stated size.
    if (request.sectionBytes < ipc::frameSectionBytes(request.width, request.height))
        throwError("the frame section is too small for the render");
    ipc::SharedMemory section;
    std::string error;
    if (!section.open(message.sectionName, request.sectionBytes, true, error)) throwError(error);
    if (!section.checkFrameHeader(request.width, request.height, error)) throwError(error);
    return section;
}

// Prepares everything that can be refused before the first pass, renders, and publishes the final
// image before it reports DONE. Failures leave as exceptions, which handleRender turns into an
// error message.
void renderOffline(Server& server, Gpu& gpu, const ipc::RenderMessage& message, OfflineJob& job,
                   ActiveRequest& active) {
    const Scene jobScene = readJobScene(gpu, message);
    const JobSettings& settings = jobScene.settings;
    ipc::SharedMemory section = openFrameSection(message);

    PathTracer& tracer = gpu.tracer();
    // A job stream without a camera renders with the default one.
    tracer.setCamera(jobScene.hasCamera ? jobScene.camera : Camera{});
    PtRenderParams params = renderParamsFromJob(settings);
    // The temporary strings from describeJob and format live until the log call ends, so the
    // pointers taken from them stay valid for it.
    log("RNDR %llu: %ux%u, %s, max depth %u, RR from %u, seed %u, indirect clamp %s; %zu AOV(s) requested (beauty "
        "only in phase 0)",
        (unsigned long long)job.id, params.width, params.height, describeJob(params).c_str(), params.maxDepth,
        params.rrDepth, params.seed,
        params.indirectClamp > 0 ? format("%.3g", double(params.indirectClamp)).c_str() : "off", settings.aovs.size());

    job.width = params.width;
    job.height = params.height;
    // Taken from the parameters, where at least 1 sample is ensured. A job asking for 0 has a
    // target of 1, so its first pass is also its last and sends no progressive frame.
    job.targetSpp = params.spp;
    // Captures locals by reference, which holds because render returns while the section and the
    // job are still alive.
    params.onPass = [&](uint32_t spp, uint32_t pass) { return onPass(server, tracer, section, job, spp, pass); };
    PtRenderStats stats;
    const ImageF image = tracer.render(params, &stats, false);

    // The slot the last progressive frame did not use, so that frame stays readable during the
    // copy. If none was sent, lastSlot is still 1 and the image goes into slot 0.
    const uint32_t slot = job.lastSlot ^ 1u;
    section.beginSlotWrite(slot);
    // The length comes from the image and the slot's layout from the job's size, so both must
    // describe the same frame.
    std::memcpy(section.framePixels(slot, job.width, job.height), image.pixels.data(),
                image.pixels.size() * sizeof(float));
    // Publishes the samples really done, which are fewer than the target when the render ended
    // early.
    const uint64_t sequence = section.publishSlot(slot, stats.sppDone);

    // Only a stop by the user counts as stopped. Other early ends are reported as done, with the
    // cause in endReason.
    const bool stopped = stats.stopReason == kStopUser;
    const ipc::EndReason reason = ipc::endReasonOf(stats.stopReason);
    log("RNDR %llu %s: %u spp in %u pass(es), GPU %.1f ms (max pass %.2f ms), first pass %.1f ms after RNDR, total "
        "%.1f ms; end: %s, noise %.4g (%u estimates, %.2f ms GPU)",
        (unsigned long long)job.id, stopped ? "stopped" : "done", stats.sppDone, stats.passes, stats.gpuMsTotal,
        stats.gpuMsMax, job.firstPassMs, msSince(job.start), kStopReasonLogNames[reason], stats.noiseMetric,
        stats.noiseEstimates, stats.noiseGpuMs);
    logVram(gpu.context(), "at the end of the render");

    // Done before DONE goes out, so a client that sends its next request at once finds this one
    // finished.
    active.restore();
    ipc::DoneReport done;
    done.stopped = stopped ? 1 : 0;
    done.slot = slot;
    done.sequence = sequence;
    done.samplesPerPixel = stats.sppDone;
    done.passes = stats.passes;
    done.gpuMs = stats.gpuMsTotal;
    done.longestPassGpuMs = stats.gpuMsMax;
    done.wallMs = stats.wallMs;
    done.firstPassMs = job.firstPassMs;
    done.firstFrameMs = job.firstFrameMs;
    done.droppedSamples = stats.droppedSamples;
    done.noiseEstimate = stats.noiseMetric;
    done.endReason = reason;
    done.noiseEstimates = stats.noiseEstimates;
    done.noiseGpuMs = stats.noiseGpuMs;
    done.doneMs = msSince(job.start);
    server.sendMessage(ipc::kDone, job.id, &done, sizeof done);
}

// The checks of an interactive RNDR, then the job; a failure before the job starts is EROR 5.
void startInteractive(Server& server, Gpu& gpu, uint64_t id, const ipc::RenderMessage& render) {
    const ipc::RenderRequest& request = render.request;
    // Declared outside the try block so that both outlive it and can be moved into runInteractive,
    // which runs beyond the reach of this catch.
    Scene jobScene;
    ipc::SharedMemory section;
    try {
        jobScene = readJobScene(gpu, render);
        section = openFrameSection(render);
    } catch (const std::exception& failure) {
        // No ActiveRequest exists on this path, so the job state and the current request id are
        // reset by hand before the error is sent.
        server.jobState_.exchange(ipc::kJobIdle);
        server.currentRequestId_.exchange(0);
        server.sendError(id, ipc::kErrorRenderFailed, gpuFailureText("render failed", failure, gpu.name()), false);
        return;
    }
    runInteractive(server, gpu, id, request, std::move(jobScene), std::move(section));
}

}  // namespace

void handleRender(Server& server, Gpu& gpu, const ipc::Message& message) {
    const uint64_t id = message.header.requestId;
    const ipc::RenderMessage render = ipc::readRenderRequest(message);
    if (!render.sizesValid) {
        server.sendError(id, ipc::kErrorBadMessage, "bad RNDR message (sizes)", false);
        return;
    }
    // The id must match as well: a client that believes another scene is held gets an error
    // instead of an image of the wrong one.
    if (!gpu.loaded_ || render.request.sceneId != gpu.sceneId_) {
        server.sendError(id, ipc::kErrorNothingToUse, "RNDR for a scene that is not loaded (send LOAD first)", false);
        return;
    }
    // Branches off before the ActiveRequest below, which serves offline jobs only.
    if (render.request.flags & ipc::kRenderInteractive) {
        startInteractive(server, gpu, id, render);
        return;
    }

    ActiveRequest active(server, ipc::kJobRendering, id);
    if (server.faultName_ == "device_lost") {
        // The fault moves from the server's name to the armed test fault, so a later RNDR does not
        // arm it again.
        server.faultName_.clear();
        log("test fault device_lost: the first GPU wait of RNDR %llu will report VK_ERROR_DEVICE_LOST",
            (unsigned long long)id);
        armTestFault("device_lost");
    }
    OfflineJob job;
    job.id = id;
    // The zero point of the job's times; the message checks above are not included.
    job.start = Clock::now();
    job.frameIntervalMs = render.request.frameIntervalMs;
    // The flag switches frames off, so a request without it gets them.
    job.progressive = (render.request.flags & ipc::kRenderNoProgressiveFrames) == 0;
    try {
        renderOffline(server, gpu, render, job, active);
    } catch (const std::exception& failure) {
        consumeTestFault("device_lost");  // a render that failed before its first GPU wait leaves it unfired
        active.restore();
        // A lost device ends the server after the error message. After other failures it goes on,
        // and the scene still counts as loaded for the next RNDR.
        if (isDeviceError(failure)) {
            server.sendError(id, ipc::kErrorGpuFailure, gpuFailureText("render failed", failure, gpu.name()), true);
            server.requestExit(kExitDeviceLost);
        } else {
            server.sendError(id, ipc::kErrorRenderFailed, gpuFailureText("render failed", failure, gpu.name()), false);
        }
    }
}

}  // namespace quorin::server
