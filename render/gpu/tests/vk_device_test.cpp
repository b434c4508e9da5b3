// The device layer on the software RTX stand-in: device creation, buffers, images, the one-shot
// submit, timestamps, the memory-budget check and the lost-device fault.

#include "render/gpu/tests/gpu_test_support.h"

#include "common/error.h"
#include "common/test_fault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace quorin {
namespace {

using testing::LogCapture;
using testing::StandInDevice;

// Drives the device layer from creation through buffers, images, submits and timestamps to its
// failures. Tests of creation and of device loss open a StandInDevice of their own, while the
// resource tests share one device through the fixture and therefore destroy what they create. Work
// follows one path: record a one-shot command buffer, pass it to submitAndWait, then read mapped
// memory or a timestamp pair. Refusals are checked by their message, and refused device creations
// also by a context whose device is still null.
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

TEST(VkDevice, CreatesTheDeviceOnTheStandInAndLogsIt) {
    StandInDevice s;
    const GpuInfo& gpu = s.gpu();
    EXPECT_EQ(gpu.name, "Quorin Software RTX (llvmpipe)");
    // The capture has to be in place before open(), or the lines logged during creation would be
    // missed.
    LogCapture log;
    VkContext& ctx = s.open();

    // count() compares whole lines, so this pins the exact text, down to the double spaces between
    // the fields.
    EXPECT_EQ(log.count("device created: Quorin Software RTX (llvmpipe)  uuid=" + gpu.nvidiaSmiUuid() +
                        "  luid=(invalid)  pci=(unknown)  display_attached=no"),
              1u);
    // open() asks for VK_EXT_memory_budget alone; createDevice adds the three ray-tracing
    // extensions itself.
    for (const char* e : {"VK_EXT_memory_budget", "VK_KHR_acceleration_structure", "VK_KHR_deferred_host_operations",
                          "VK_KHR_ray_tracing_pipeline"})
        EXPECT_EQ(log.count(std::string("device extension enabled: ") + e), 1u) << e;
    EXPECT_NE(ctx.device, VK_NULL_HANDLE);
    EXPECT_NE(ctx.queue, VK_NULL_HANDLE);
    EXPECT_NE(ctx.pool, VK_NULL_HANDLE);
    EXPECT_NE(ctx.queryPool, VK_NULL_HANDLE);
    EXPECT_NE(ctx.pipelineCache, VK_NULL_HANDLE);
    EXPECT_EQ(ctx.instance, s.instance);
    EXPECT_EQ(ctx.gpu.name, gpu.name);
    EXPECT_EQ(ctx.properties.vendorID, kNvidiaVendorId);
    EXPECT_GT(ctx.rtPipelineProperties.shaderGroupHandleSize, 0u);
    EXPECT_GT(ctx.timestampPeriod, 0.0);
    EXPECT_NE(ctx.vkCreateRayTracingPipelinesKHR, nullptr);
    EXPECT_NE(ctx.vkCmdTraceRaysKHR, nullptr);
    EXPECT_NE(ctx.vkCmdBuildAccelerationStructuresKHR, nullptr);
    // The Win32 memory extension is not enabled on this device, so its entry point stays null.
    EXPECT_EQ(ctx.vkGetMemoryWin32HandleKHR, nullptr);

    destroyDevice(ctx);
    // Teardown has to put the handle back to null, so that a repeated call, like the one on a
    // context that was never opened, finds nothing to destroy.
    EXPECT_EQ(ctx.device, VK_NULL_HANDLE);
    destroyDevice(ctx);  // a second call does nothing
    VkContext empty;
    destroyDevice(empty);
}

TEST(VkDevice, ExtraExtensionsAreCheckedAndEnabledOnce) {
    StandInDevice s;
    // A separate context takes the failed attempt, which leaves the one in s untouched for the
    // second half.
    VkContext missing;
    try {
        createDevice(missing, s.instance, s.gpu(), {"VK_KHR_no_such_extension"});
        FAIL() << "created a device with a missing extension";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "device extension missing on Quorin Software RTX (llvmpipe): VK_KHR_no_such_extension");
    }
    EXPECT_EQ(missing.device, VK_NULL_HANDLE);

    LogCapture log;
    // The engine enables this extension anyway, as the test above shows, so naming it again makes
    // a duplicate. One log line means that the two requests were merged.
    createDevice(*s.ctx, s.instance, s.gpu(), {"VK_KHR_ray_tracing_pipeline"});
    EXPECT_EQ(log.count("device extension enabled: VK_KHR_ray_tracing_pipeline"), 1u);
}

TEST(VkDevice, AnUnsupportedGpuIsRefusedBeforeAnyDeviceExists) {
    StandInDevice s;
    // Works on a copy whose only change is the reason text. The GPU itself is usable, so the
    // refusal rests on that text being non-empty.
    GpuInfo refused = s.gpu();
    refused.reasons = "driver 527.41 is older than 528.33";
    try {
        createDevice(*s.ctx, s.instance, refused, {});
        FAIL() << "created a device on an unsupported GPU";
    } catch (const Error& e) {
        // Builds the expected text from a list holding just this GPU, so the test follows the
        // wording of requirementsMessage.
        EXPECT_STREQ(e.what(), requirementsMessage(GpuList{{refused}}).c_str());
    }
    EXPECT_EQ(s.ctx->device, VK_NULL_HANDLE);
}

// Buffers, images, copies and timestamps on the shared device.
class VkDeviceResources : public testing::GpuTest {};

TEST_F(VkDeviceResources, BuffersAreMappedAddressedAndZeroedOnDestroy) {
    GpuBuffer host = ctx.createBuffer(1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHost);
    EXPECT_NE(host.buffer, VK_NULL_HANDLE);
    EXPECT_NE(host.mapped, nullptr);
    EXPECT_EQ(host.size, 1000u);
    // Vulkan may require more memory for a buffer than its size, so the allocation can be larger
    // than the 1000 bytes asked for.
    EXPECT_GE(host.allocSize, 1000u);
    // No device-address usage was requested, so there is no address; the next buffer requests it
    // and gets one.
    EXPECT_EQ(host.address, 0u);
    EXPECT_FALSE(host.exportable);

    GpuBuffer addressed =
        ctx.createBuffer(4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                         VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    EXPECT_NE(addressed.address, 0u);

    ctx.destroyBuffer(host);
    ctx.destroyBuffer(addressed);
    EXPECT_EQ(host.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(host.memory, VK_NULL_HANDLE);
    EXPECT_EQ(host.mapped, nullptr);
    EXPECT_EQ(host.size, 0u);
    ctx.destroyBuffer(host);  // a zeroed record is safe
}

TEST_F(VkDeviceResources, BuffersOutsideTheDeviceLimitsAreRefusedBeforeCreation) {
    struct Case {
        uint64_t size;
        bool exportable;
        const char* message;
    };
    // One byte above the largest allocation. The size is taken from the context because it differs
    // between devices.
    const uint64_t tooBig = ctx.maxMemoryAllocationSize + 1;
    ASSERT_LT(ctx.maxMemoryAllocationSize, ctx.maxBufferSize);  // so the allocation limit is what refuses
    const Case cases[] = {
        {0, false, "cannot create a GPU buffer of 0 bytes"},
        {tooBig, false, "exceeds the largest single allocation of Quorin Software RTX (llvmpipe)"},
        {64, true, "buffer was not created exportable (or VK_KHR_external_memory_win32 missing)"},
    };
    // The cases cover an empty buffer, one that is too large, and one of a valid size that asks
    // for export on a device without the Win32 extension.
    for (const Case& c : cases) {
        try {
            GpuBuffer b = ctx.createBuffer(c.size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 0, c.exportable);
            ctx.destroyBuffer(b);
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "created a buffer of " << c.size << " bytes";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    GpuBuffer plain = ctx.createBuffer(64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHost);
    // Exportability is fixed when a buffer is created, so asking for a handle afterwards has to
    // throw.
    EXPECT_THROW(exportBufferHandle(ctx, plain), Error);
    ctx.destroyBuffer(plain);

    // The limit itself is still accepted; the first refused size is one byte above it.
    EXPECT_NO_THROW(ctx.checkStorageBufferRange(ctx.properties.limits.maxStorageBufferRange, "vertices"));
    try {
        // The limit is a 32-bit value. Without the cast, adding 1 to the largest such value would
        // wrap to 0 and test an empty range.
        ctx.checkStorageBufferRange(uint64_t(ctx.properties.limits.maxStorageBufferRange) + 1, "vertices");
        ADD_FAILURE() << "accepted a storage buffer beyond the range";
    } catch (const Error& e) {
        // The message has to start with the caller's label, which tells the user which buffer is
        // too large.
        EXPECT_EQ(std::string(e.what()).rfind("vertices: ", 0), 0u) << e.what();
    }
}

TEST_F(VkDeviceResources, ImagesHaveAViewAndAreRefusedBeyondTheLargestSide) {
    GpuImage img = ctx.createImage(64, 32, VK_FORMAT_R32G32B32A32_SFLOAT,
                                   VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    EXPECT_NE(img.image, VK_NULL_HANDLE);
    EXPECT_NE(img.memory, VK_NULL_HANDLE);
    EXPECT_NE(img.view, VK_NULL_HANDLE);
    EXPECT_EQ(img.width, 64u);
    EXPECT_EQ(img.height, 32u);
    EXPECT_EQ(img.format, VK_FORMAT_R32G32B32A32_SFLOAT);
    destroyImage(ctx, img);
    EXPECT_EQ(img.image, VK_NULL_HANDLE);
    EXPECT_EQ(img.width, 0u);
    // The record was zeroed by the first call, so destroying it again must do nothing.
    destroyImage(ctx, img);

    const uint32_t side = ctx.properties.limits.maxImageDimension2D;
    // Each side exceeds the limit on its own, so a check of just one of them would be noticed; a
    // zero width has to be refused as well.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{side + 1, 8}, {8, side + 1}, {0, 8}}) {
        try {
            GpuImage bad = ctx.createImage(w, h, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT);
            destroyImage(ctx, bad);
            ADD_FAILURE() << "created a " << w << "x" << h << " image";
        } catch (const Error& e) {
            // The message must give the requested size, for instance 0x8 in the last case.
            EXPECT_NE(std::string(e.what()).find(std::to_string(w) + "x" + std::to_string(h)), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(VkDeviceResources, CopiesThroughAnImageWithOneShotSubmits) {
    const uint32_t w = 16, h = 8;
    // 16 x 8 texels of 4 bytes make 512 bytes.
    const uint64_t bytes = uint64_t(w) * h * 4;
    // Host-coherent memory needs no flush after the writes below and no invalidate before the
    // final comparison.
    GpuBuffer src = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHost);
    GpuBuffer dst = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHost);
    GpuImage img = ctx.createImage(w, h, VK_FORMAT_R8G8B8A8_UINT,
                                   VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    auto* in = static_cast<uint8_t*>(src.mapped);
    // The values wrap modulo 256: bytes 0, 1 and 2 are 3, 10 and 17, and byte 37 is 262 - 256 = 6.
    // Neighbouring bytes and rows differ, so a copy displaced by one of either shows up.
    for (uint64_t i = 0; i < bytes; ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
    // Clears the target so that a copy that did not run cannot pass the comparison.
    std::memset(dst.mapped, 0, bytes);

    // Records a layout change between transfer commands. The barrier makes earlier transfer writes
    // visible to later transfer reads and writes, which suits both the upload and the download.
    auto transition = [&](VkCommandBuffer cmd, VkImageLayout from, VkImageLayout to) {
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
        b.oldLayout = from;
        b.newLayout = to;
        // No ownership transfer takes place, so both queue families are marked as ignored.
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = img.image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &b);
    };
    // The zeroed row length and image height mean tightly packed rows, here 16 x 4 = 64 bytes
    // each, which matches the buffer size computed above.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {w, h, 1};

    VkCommandBuffer up = ctx.beginOneShot();
    // Starting from UNDEFINED allows the old contents to be dropped, which is fine because the
    // upload covers the whole image.
    transition(up, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(up, src.buffer, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    double upMs = ctx.submitAndWait(up);
    EXPECT_GE(upMs, 0.0);

    VkCommandBuffer down = ctx.beginOneShot();
    // The old layout must be the one the upload left behind; UNDEFINED here would allow the
    // uploaded texels to be discarded.
    transition(down, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vkCmdCopyImageToBuffer(down, img.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.buffer, 1, &region);
    // Waiting for the fence does not by itself make the copied bytes visible to the CPU; this
    // barrier to the host stage does.
    memoryBarrier(ctx, down, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                  VK_ACCESS_HOST_READ_BIT);
    ctx.submitAndWait(down);

    EXPECT_EQ(std::memcmp(src.mapped, dst.mapped, bytes), 0);
    destroyImage(ctx, img);
    ctx.destroyBuffer(src);
    ctx.destroyBuffer(dst);
}

TEST_F(VkDeviceResources, TimestampPairsMeasureTheirOwnSpan) {
    const uint64_t bytes = 64ull << 20;
    GpuBuffer a = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    GpuBuffer b = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

    VkCommandBuffer cmd = ctx.beginOneShot();
    ctx.beginTimestamp(cmd, 0);  // pair 0: nothing in between
    ctx.endTimestamp(cmd, 0);
    ctx.beginTimestamp(cmd, 7);  // pair 7: a fill and a copy
    vkCmdFillBuffer(cmd, a.buffer, 0, VK_WHOLE_SIZE, 0x01020304);
    // The copy must not read the buffer before the fill has finished writing it.
    memoryBarrier(ctx, cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferCopy copy{0, 0, bytes};
    vkCmdCopyBuffer(cmd, a.buffer, b.buffer, 1, &copy);
    ctx.endTimestamp(cmd, 7);
    ctx.submitAndWait(cmd);

    double empty = readTimestampMs(ctx, 0);
    double work = readTimestampMs(ctx, 7);
    // Zero is allowed, since both stamps of the empty pair may fall on the same tick.
    EXPECT_GE(empty, 0.0);
    EXPECT_TRUE(std::isfinite(work));
    EXPECT_GT(work, empty);
    // A coarse bound that catches a wrong unit: a single millisecond left in nanoseconds would
    // already read 1000000.
    EXPECT_LT(work, 1000.0);
    // Pair 7 was just used and is valid, so 8 is the first index out of range and has to throw.
    EXPECT_THROW(readTimestampMs(ctx, 8), Error);
    ctx.destroyBuffer(a);
    ctx.destroyBuffer(b);
}

TEST_F(VkDeviceResources, MemoryBudgetPassesSmallNeedsAndNamesTheShortfall) {
    // Even a need of zero has to leave the reserve free, so this passes only if the device has
    // that much available.
    EXPECT_NO_THROW(ctx.checkMemoryBudget(0, "scene"));
    EXPECT_NO_THROW(ctx.checkMemoryBudget(16ull << 20, "scene"));
    try {
        // 2^50 bytes divided by 2^20 are 2^30 = 1073741824 MiB, the figure expected in the
        // message.
        ctx.checkMemoryBudget(1ull << 50, "scene");
        FAIL() << "a petabyte fitted";
    } catch (const Error& e) {
        std::string m = e.what();
        // The available amount varies with the machine, so the text before it and the text after
        // it are checked separately.
        EXPECT_EQ(m.rfind("scene need 1073741824.0 MiB of GPU memory (+ 256 MiB reserve) but only ", 0), 0u) << m;
        EXPECT_NE(m.find(" MiB are available on Quorin Software RTX (llvmpipe); reduce texture sizes / scene size or "
                         "free GPU memory"),
                  std::string::npos)
            << m;
    }
    EXPECT_THROW(ctx.checkMemoryBudget(UINT64_MAX, "scene"), Error);  // no wrap-around
}

TEST(VkDevice, TheDeviceLostFaultRaisesDeviceErrorOnce) {
    StandInDevice s;
    VkContext& ctx = s.open();
    // The armed fault waits for the next submitAndWait, which reports a lost device although the
    // real one keeps working.
    armTestFault("device_lost");
    try {
        ctx.submitAndWait(ctx.beginOneShot());
        FAIL() << "the armed fault did not fire";
    } catch (const DeviceError& e) {
        EXPECT_STREQ(e.what(), "vkWaitForFences: VK_ERROR_DEVICE_LOST");
    }
    // The same context has to accept work again, which shows that the fault fired for one
    // submission and not for each later one.
    EXPECT_NO_THROW(ctx.submitAndWait(ctx.beginOneShot()));
    // False means that no armed fault is left over that could fire in a later test.
    EXPECT_FALSE(consumeTestFault("device_lost"));
}

}  // namespace
}  // namespace quorin
