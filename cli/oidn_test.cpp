/*
 * Measures how much OpenImageDenoise improves a noisy path-traced image when it works on the
 * renderer's own GPU memory. A high-sample reference is rendered first and read back, then the
 * noisy image is rendered into the same regions and denoised into a region of its own. The sync
 * option decides whether the host waits between render and denoise or a timeline semaphore links
 * them on the GPU. Both ways end with the work finished, after which the images are read back,
 * written out and compared with the reference.
 */
#include "cli/oidn_test.h"

#include <chrono>

#include "cli/oidn_bridge.h"
#include "cli/test_passes.h"
#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "render/gpu/vk_result.h"
#include "render/image/metrics.h"
#include "render/rt/rt_scene.h"

#ifdef _WIN32
#include <vulkan/vulkan_win32.h>
#include <windows.h>
#endif

namespace quorin {
namespace {

// Reference and noisy render share this camera; the per-pixel comparison makes sense only if both
// show the same view.
const RtCamera kOidnCamera{{0.0f, 1.6f, 5.5f}, {0.0f, 0.75f, 0.0f}, 40.0f};

// Accepts null, as in fence mode, where no semaphore handle is ever exported.
void closeOsHandle(void* handle) {
#ifdef _WIN32
    if (handle) CloseHandle(static_cast<HANDLE>(handle));
#else
    (void)handle;
#endif
}

// What the command owns besides the context, released in the order the teardown asks for:
// the denoiser, the OS handles and the semaphore, the buffers, the test renderer.
struct OidnResources {
    // Held by reference: the context must outlive this struct, whose destructor still uses the
    // device.
    VkContext& d;
    RtScene scene;
    GpuBuffer shared{}, depth{};
    void* memoryHandle = nullptr;
    void* semaphoreHandle = nullptr;
    VkSemaphore timeline = VK_NULL_HANDLE;
    OidnBridge bridge;
    ~OidnResources() {
        if (d.device) vkDeviceWaitIdle(d.device);  // nothing may still use what goes below
        // The denoiser goes before the buffers and the semaphore because it holds imports of them.
        // The bridge's own destructor runs after this body and then finds only null handles.
        releaseOidn(bridge);
        closeOsHandle(memoryHandle);
        closeOsHandle(semaphoreHandle);
        if (timeline) vkDestroySemaphore(d.device, timeline, nullptr);
        d.destroyBuffer(shared);
        d.destroyBuffer(depth);
        scene.destroy();
    }
};

void recordNoisyRender(VkContext& d, RtScene& scene, VkCommandBuffer cmd, const OidnOptions& o) {
    // Timestamp pair 0 brackets the trace; readTimestampMs(d, 0) later turns it into the GPU time.
    d.beginTimestamp(cmd, 0);
    scene.recordTrace(cmd, RtScene::makePush(kOidnCamera, o.width, o.height, kRtModePathTrace, o.spp, 42, 0, 0, 0));
    d.endTimestamp(cmd, 0);
}

}  // namespace

// Returns 0 whenever it reaches the end, whatever the image errors are; failures leave as
// exceptions. The options must already have passed readOidnOptions.
int runOidnTest(VkContext& d, const std::string& folder, const OidnOptions& o) {
    // Created before anything else, so what the later steps store in it is released even when one
    // of them throws.
    OidnResources r{d};
    r.scene.create(d);

    // The shared buffer holds four equal regions: colour, albedo, normal and denoised output. At
    // 500x500 an image needs 4000000 bytes, which rounds up to 62 x 65536 = 4063232, so the
    // regions start at 0, 4063232, 8126464 and 12189696.
    const uint64_t region = oidnRegionBytes(o.width, o.height);
    const uint64_t pixels = uint64_t{o.width} * o.height;
    r.shared = d.createBuffer(4 * region,
                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, true);
    // Depth gets a private buffer of 4 bytes per pixel, because the filter takes no depth and it
    // need not be shared.
    r.depth =
        d.createBuffer(pixels * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    log("exportable Vulkan buffer: %llu bytes (allocation %llu, dedicated, OPAQUE_WIN32)",
        static_cast<unsigned long long>(r.shared.size), static_cast<unsigned long long>(r.shared.allocSize));
    // The renderer is given the first three regions only; the fourth is left for the filter's
    // output. Offsets use the rounded region size, while the ranges cover just the pixels.
    r.scene.setOutputs({r.shared.buffer, 0, pixels * 16}, {r.shared.buffer, region, pixels * 16},
                       {r.shared.buffer, 2 * region, pixels * 16}, {r.depth.buffer, 0, pixels * 4});

    // Reference.
    double refTotalMs = 0.0;
    uint32_t refSubmissions = 0;
    const double refMaxMs = renderPassesWithinBudget(d, r.scene, kOidnCamera, o.width, o.height, kRtModePathTrace,
                                                     o.refSpp, 7000, refTotalMs, 0, false, refSubmissions);
    log("reference: %u spp, %ux%u, GPU total %.1f ms, max per submission %.2f ms", o.refSpp, o.width, o.height,
        refTotalMs, refMaxMs);
    // Must be copied out now: the noisy render writes to the same region and replaces the
    // reference.
    const ImageF reference = readBufferToImage(d, r.shared, 0, o.width, o.height, false);
    writePngAndPfm(folder, "oidn_reference", reference, true);

    // Denoiser on the same GPU, over the same memory.
    createOidnDevice(r.bridge, d.gpu.uuid, d.gpu.luid, d.gpu.luidValid);
    // Kept in r, not in a local, so that the teardown closes it after the denoiser has been
    // released.
    r.memoryHandle = exportBufferHandle(d, r.shared);
    // Passes the size of the allocation, which can be larger than the buffer, because the handle
    // stands for the whole memory block.
    importSharedBuffer(r.bridge, r.memoryHandle, r.shared.allocSize, true);
    // The first three offsets must equal those given to setOutputs, or the filter would read the
    // wrong images. 16 is the byte size of a pixel in each region.
    newDenoiseFilter(r.bridge, o.width, o.height, 0, region, 2 * region, 3 * region, 16);

    double gpuMs = 0.0;
    double wallMs = 0.0;
    const char* description = nullptr;
    if (o.sync == "fence") {
        VkCommandBuffer cmd = d.beginOneShot();
        recordNoisyRender(d, r.scene, cmd, o);
        // Returns once the GPU has finished, so the blocking filter below finds complete inputs.
        const double renderWallMs = d.submitAndWait(cmd);
        gpuMs = readTimestampMs(d, 0);
        const auto start = std::chrono::steady_clock::now();
        executeFilter(r.bridge);
        // Adds the two measured spans, which leaves the timestamp readback between them out of the
        // total.
        wallMs = renderWallMs + msSince(start);
        description =
            "sync = fence: vkWaitForFences after the render, oidnExecuteFilter (blocking) before the Vulkan readback";
    } else {
        if (!d.gpu.hasExternalSemaphoreWin32) throwError("VK_KHR_external_semaphore_win32 missing");
#ifdef _WIN32
        VkSemaphoreTypeCreateInfo typeInfo{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
        typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
        // Starts below both values used later: 1 means rendered, 2 means denoised. Timeline values
        // may only grow.
        typeInfo.initialValue = 0;
        VkExportSemaphoreCreateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
        exportInfo.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
        typeInfo.pNext = &exportInfo;
        VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        // The create info chains to the type info, which chains to the export info; without the
        // last link the semaphore could not be exported.
        sci.pNext = &typeInfo;
        VkSemaphore timeline = VK_NULL_HANDLE;
        QUORIN_VK_CHECK(vkCreateSemaphore(d.device, &sci, nullptr, &timeline));
        // Stored at once, so that a failure in the export or import below still destroys it.
        r.timeline = timeline;

        VkSemaphoreGetWin32HandleInfoKHR gi{VK_STRUCTURE_TYPE_SEMAPHORE_GET_WIN32_HANDLE_INFO_KHR};
        gi.semaphore = timeline;
        gi.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
        HANDLE semHandle = nullptr;
        const auto getHandle = reinterpret_cast<PFN_vkGetSemaphoreWin32HandleKHR>(d.vkGetSemaphoreWin32HandleKHR);
        QUORIN_VK_CHECK(getHandle(d.device, &gi, &semHandle));
        r.semaphoreHandle = semHandle;
        importTimelineSemaphore(r.bridge, semHandle);

        VkCommandBuffer cmd = d.beginOneShot();
        recordNoisyRender(d, r.scene, cmd, o);
        // Ended and submitted by hand because submitAndWait would make the host wait for the
        // render, which this mode is meant to avoid.
        QUORIN_VK_CHECK(vkEndCommandBuffer(cmd));
        VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        VkFence done = VK_NULL_HANDLE;
        QUORIN_VK_CHECK(vkCreateFence(d.device, &fci, nullptr, &done));
        struct FenceGuard {
            VkDevice device;
            VkFence fence;
            ~FenceGuard() { vkDestroyFence(device, fence, nullptr); }
        } fenceGuard{d.device, done};

        const uint64_t signalValue = 1;
        // A timeline signal needs its value in this chained struct, with one value for each
        // semaphore in si.
        VkTimelineSemaphoreSubmitInfo timelineInfo{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
        timelineInfo.signalSemaphoreValueCount = 1;
        timelineInfo.pSignalSemaphoreValues = &signalValue;
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.pNext = &timelineInfo;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cmd;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &timeline;
        // Started before the submission, so the time covers render, handover and denoise as one
        // span.
        const auto start = std::chrono::steady_clock::now();
        QUORIN_VK_CHECK(vkQueueSubmit(d.queue, 1, &si, done));
        // Queued while the render may still be running. Waiting for 1 holds the filter back until
        // the inputs are written, and 2 is signalled after it.
        executeFilterAsync(r.bridge, 1, 2);

        const uint64_t waitValue = 2;
        VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
        wi.semaphoreCount = 1;
        wi.pSemaphores = &timeline;
        wi.pValues = &waitValue;
        QUORIN_VK_CHECK(vkWaitSemaphores(d.device, &wi, 10ull * 1000 * 1000 * 1000));
        wallMs = msSince(start);
        // The semaphore reports the denoiser's progress, while the fence covers the submission
        // itself. Only after it may the command buffer be freed.
        QUORIN_VK_CHECK(vkWaitForFences(d.device, 1, &done, VK_TRUE, 10ull * 1000 * 1000 * 1000));
        gpuMs = readTimestampMs(d, 0);
        freeCommandBuffer(d, cmd);
        description =
            "sync = timeline semaphore: Vulkan signals 1 after the render; OIDN waits 1 on its CUDA stream, "
            "filters, signals 2; host vkWaitSemaphores(2) before the readback (no host wait between render "
            "and denoise)";
#endif
    }
    log("%s", description);
    log("noisy render: %u spp, GPU %.3f ms; render + denoise wall %.1f ms (%s)", o.spp, gpuMs, wallMs, o.sync.c_str());

    // Both modes have finished by now, so the four regions are stable and can be read in any
    // order.
    const ImageF noisy = readBufferToImage(d, r.shared, 0, o.width, o.height, false);
    const ImageF albedo = readBufferToImage(d, r.shared, region, o.width, o.height, false);
    ImageF normal = readBufferToImage(d, r.shared, 2 * region, o.width, o.height, false);
    const ImageF denoised = readBufferToImage(d, r.shared, 3 * region, o.width, o.height, false);
    // Maps components from -1..1 to 0..1 for the image files: -1 becomes 0, 0 becomes 0.5 and 1
    // stays 1. Only this host copy changes; the filter has already used the raw normals.
    for (float& v : normal.pixels) v = 0.5f * v + 0.5f;
    writePngAndPfm(folder, "oidn_noisy", noisy, true);
    writePngAndPfm(folder, "oidn_denoised", denoised, true);
    writePngAndPfm(folder, "oidn_albedo", albedo, false);
    writePngAndPfm(folder, "oidn_normal", normal, false);

    const ImageMetrics noisyError = compareImages(noisy, reference, 16.0f);
    const ImageMetrics denoisedError = compareImages(denoised, reference, 16.0f);
    const ImageStats stats = imageStats(denoised);
    log("denoised stats: mean luminance %.4f, non-finite %zu, non-zero %zu/%zu", stats.meanLum,
        static_cast<size_t>(stats.nonFinite), static_cast<size_t>(stats.nonBlack), static_cast<size_t>(stats.pixels));
    // The last figure is noisy MSE divided by denoised MSE, so 0.02 against 0.002 prints 10.0x. A
    // denoised MSE of exactly 0 prints 0.0x instead of dividing by zero.
    log("error vs %u-spp reference:  noisy MSE %.6f (relMSE %.5f, PSNR %.2f dB)  ->  denoised MSE %.6f (relMSE %.5f, "
        "PSNR %.2f dB)  = %.1fx lower MSE",
        o.refSpp, noisyError.mse, noisyError.relMse, noisyError.psnr, denoisedError.mse, denoisedError.relMse,
        denoisedError.psnr, denoisedError.mse != 0.0 ? noisyError.mse / denoisedError.mse : 0.0);
    return 0;
}

}  // namespace quorin
