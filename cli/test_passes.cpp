/*
 * Traces a render as a series of timed GPU submissions, copies GPU buffers back into float images
 * and writes those to files. Sampling is split so that a single submission stays short; each one
 * is waited for and timed before the next is recorded. The read-back and file steps are
 * independent of the tracing and take whatever buffer or image they are given. Failures are
 * reported by throwing.
 */
#include "cli/test_passes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/output_paths.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/output_file.h"
#include "render/image/image_writers.h"
#include "render/rt/rt_pass_plan.h"

namespace quorin {

double renderPassesWithinBudget(VkContext& context, RtScene& scene, const RtCamera& camera, uint32_t width,
                                uint32_t height, uint32_t mode, uint32_t spp, uint32_t seed, double& gpuMsTotal,
                                uint32_t sampleBase, bool logPasses, uint32_t& submissions) {
    // Added in 64 bits because the 32-bit sum could wrap: 4294967290 + 10 would come out as 4 and
    // pass the test.
    if (uint64_t{sampleBase} + spp > UINT32_MAX) {
        throwError(format("%u samples on top of %u already accumulated exceed the sample counter", spp, sampleBase));
    }
    const RtPassPlan plan = planRtPasses(width, height, spp);
    uint32_t done = 0;
    uint32_t count = 0;
    double maxMs = 0.0;
    double totalMs = 0.0;
    while (done < spp) {
        // The last pass takes the remainder: 10 samples at 4 per submission run as 4, 4 and 2,
        // with sample bases 0, 4 and 8 above sampleBase and a seed one higher each time.
        const uint32_t n = std::min(spp - done, plan.sppPerSubmission);
        VkCommandBuffer cmd = context.beginOneShot();
        context.beginTimestamp(cmd, 0);
        scene.recordTrace(cmd, RtScene::makePush(camera, width, height, mode, n, seed + count, sampleBase + done, 0.0f,
                                                 0.0f));
        context.endTimestamp(cmd, 0);
        context.submitAndWait(cmd);
        // Read after the wait, when the GPU has finished writing both timestamps.
        const double ms = readTimestampMs(context, 0);
        ++count;
        if (logPasses) {
            log("  pass %u/%u: %u spp at %ux%u, GPU timestamp %.3f ms (budget %.0f ms)", count, plan.submissions, n,
                width, height, ms, kRtPassTargetMs);
        }
        // Checked once the pass has ended, so it stops further passes rather than the slow one. On
        // this throw gpuMsTotal and submissions are not written.
        if (ms > kRtPassBackstopMs) {
            throwError(
                format("a pass took %.1f ms on the GPU (TDR backstop %.0f ms); the cost model "
                       "underestimates this scene",
                       ms, kRtPassBackstopMs));
        }
        done += n;
        maxMs = std::max(maxMs, ms);
        totalMs += ms;
    }
    gpuMsTotal = totalMs;
    submissions = count;
    return maxMs;
}

// A grey buffer holds one float per pixel, otherwise four. The image has four either way: grey is
// repeated into R, G and B with alpha 1, while colour is copied with its alpha unchanged.
ImageF readBufferToImage(VkContext& context, const GpuBuffer& buffer, uint64_t offset, uint32_t width, uint32_t height,
                         bool grey) {
    const uint64_t pixelBytes = grey ? 4 : 16;
    const uint64_t bytes = pixelBytes * width * height;
    // Testing the offset first keeps the subtraction from wrapping, and comparing with the space
    // left avoids an overflow in offset + bytes.
    if (bytes == 0 || offset > buffer.size || bytes > buffer.size - offset) {
        throwError(format("read-back of %ux%u pixels at byte %llu does not fit a %llu-byte buffer", width, height,
                          static_cast<unsigned long long>(offset), static_cast<unsigned long long>(buffer.size)));
    }
    GpuBuffer staging =
        context.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                 VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                             false);
    // Frees the staging buffer on every way out, including a throw from the copy or the image
    // allocation.
    struct StagingGuard {
        VkContext& context;
        GpuBuffer& buffer;
        ~StagingGuard() { context.destroyBuffer(buffer); }
    } guard{context, staging};

    VkCommandBuffer cmd = context.beginOneShot();
    // Makes earlier GPU writes to the buffer visible to the copy, which could otherwise read stale
    // data.
    memoryBarrier(context, cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferCopy region{offset, 0, bytes};
    vkCmdCopyBuffer(cmd, buffer.buffer, staging.buffer, 1, &region);
    context.submitAndWait(cmd);

    ImageF image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height * 4);
    const auto* src = static_cast<const float*>(staging.mapped);
    if (grey) {
        for (size_t i = 0; i < size_t{width} * height; ++i) {
            image.pixels[4 * i + 0] = src[i];
            image.pixels[4 * i + 1] = src[i];
            image.pixels[4 * i + 2] = src[i];
            image.pixels[4 * i + 3] = 1.0f;
        }
    } else {
        std::memcpy(image.pixels.data(), src, bytes);
    }
    return image;
}

// The PNG goes first, so it remains on disk if writing the PFM fails.
void writePngAndPfm(const std::string& folder, const std::string& name, const ImageF& image, bool alsoPfm) {
    const std::string png = outputFilePath(folder, name + ".png");
    if (!writePng(png, image, 1.0f)) throwError("cannot write " + png + ": " + systemErrorText(errno));
    if (alsoPfm) {
        const std::string pfm = outputFilePath(folder, name + ".pfm");
        if (!writePfm(pfm, image)) throwError("cannot write " + pfm + ": " + systemErrorText(errno));
    }
    log("wrote %s.png%s", outputFilePath(folder, name).c_str(), alsoPfm ? " + .pfm" : "");
}

}  // namespace quorin
