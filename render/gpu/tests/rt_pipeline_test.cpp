// A ray-tracing pipeline on the stand-in: the layer compiles it inside its creation (as an RTX
// driver does), on the creating thread, so the first trace runs at tracing speed and the queue
// serves other work meanwhile; the trace computes the right values; creation on a background
// thread while the queue is busy is safe; under the validation layer nothing is reported; a pipeline
// created again identical to one before is the one already compiled, as an RTX driver's pipeline
// cache answers it. Each pipeline carries a salt of its own, so that it is new to the shader cache
// however warm the cache is.

#include "render/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quorin {
namespace {
#include "warmup_probe.rgen.spv.h"

using testing::StandInDevice;
using testing::standInTimeScale;

constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

uint32_t expectedValue(uint32_t i, uint32_t salt) {
    uint32_t h = i ^ salt;
    for (int k = 0; k < 1024; ++k) h = (h ^ (h >> 7)) * 1664525u + 1013904223u + uint32_t(k);
    return h;
}

// A salt no earlier run used.
uint32_t newSalt() {
    static std::atomic<uint32_t> count{0};
    const uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return uint32_t(now ^ (now >> 32)) * 2654435761u + uint32_t(::getpid()) * 40503u + count++;
}

// One pipeline with the probe's ray-generation shader; `createMs` is the wall time of its creation.
// Its module and layout are its own, made for it and destroyed with it.
struct ProbePipeline {
    VkContext& ctx;
    uint32_t salt;
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    double createMs = 0;

    explicit ProbePipeline(VkContext& c, uint32_t s = newSalt()) : ctx(c), salt(s) {
        VkShaderModuleCreateInfo smci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, sizeof(warmupProbeWords),
                                      warmupProbeWords};
        EXPECT_EQ(vkCreateShaderModule(ctx.device, &smci, nullptr, &module), VK_SUCCESS);
        VkPushConstantRange range{VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, sizeof(uint64_t)};
        VkPipelineLayoutCreateInfo plci{
            VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0, 0, nullptr, 1, &range};
        EXPECT_EQ(vkCreatePipelineLayout(ctx.device, &plci, nullptr, &layout), VK_SUCCESS);

        VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stage.stage = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
        stage.module = module;
        stage.pName = "main";
        const VkSpecializationMapEntry entry{0, 0, sizeof salt};
        const VkSpecializationInfo spec{1, &entry, sizeof salt, &salt};
        stage.pSpecializationInfo = &spec;
        VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        group.generalShader = 0;
        group.closestHitShader = group.anyHitShader = group.intersectionShader = VK_SHADER_UNUSED_KHR;
        VkRayTracingPipelineCreateInfoKHR rpci{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
        rpci.stageCount = 1;
        rpci.pStages = &stage;
        rpci.groupCount = 1;
        rpci.pGroups = &group;
        rpci.maxPipelineRayRecursionDepth = 1;
        rpci.layout = layout;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ctx.vkCreateRayTracingPipelinesKHR(ctx.device, VK_NULL_HANDLE, ctx.pipelineCache, 1, &rpci, nullptr,
                                                     &pipeline),
                  VK_SUCCESS);
        createMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    ~ProbePipeline() {
        vkDestroyPipeline(ctx.device, pipeline, nullptr);
        vkDestroyPipelineLayout(ctx.device, layout, nullptr);
        vkDestroyShaderModule(ctx.device, module, nullptr);
    }

    // The shader-group handle: lavapipe numbers the groups a device creates one after another, so
    // two creations that compiled each their own pipeline never share it.
    std::vector<uint8_t> groupHandle() const {
        std::vector<uint8_t> handle(ctx.rtPipelineProperties.shaderGroupHandleSize);
        EXPECT_EQ(ctx.vkGetRayTracingShaderGroupHandlesKHR(ctx.device, pipeline, 0, 1, handle.size(), handle.data()),
                  VK_SUCCESS);
        return handle;
    }

    // Traces 64 x 4 into a buffer, checks every value and returns the trace's real milliseconds.
    double traceAndCheck() {
        const auto& rt = ctx.rtPipelineProperties;
        const uint32_t stride = (rt.shaderGroupHandleSize + rt.shaderGroupHandleAlignment - 1) /
                                rt.shaderGroupHandleAlignment * rt.shaderGroupHandleAlignment;
        GpuBuffer sbt =
            ctx.createBuffer(stride + rt.shaderGroupBaseAlignment,
                             VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                             kHost);
        const uint64_t rayGenAddress =
            (sbt.address + rt.shaderGroupBaseAlignment - 1) / rt.shaderGroupBaseAlignment * rt.shaderGroupBaseAlignment;
        EXPECT_EQ(ctx.vkGetRayTracingShaderGroupHandlesKHR(ctx.device, pipeline, 0, 1, rt.shaderGroupHandleSize,
                                                           static_cast<uint8_t*>(sbt.mapped) +
                                                               (rayGenAddress - sbt.address)),
                  VK_SUCCESS);

        const uint32_t width = 64, height = 4;
        GpuBuffer values =
            ctx.createBuffer(width * height * sizeof(uint32_t),
                             VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, kHost);
        std::memset(values.mapped, 0, values.size);

        VkCommandBuffer cmd = ctx.beginOneShot();
        ctx.beginTimestamp(cmd, 2);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pipeline);
        vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, sizeof(uint64_t), &values.address);
        VkStridedDeviceAddressRegionKHR rayGen{rayGenAddress, stride, stride};
        VkStridedDeviceAddressRegionKHR empty{};
        ctx.vkCmdTraceRaysKHR(cmd, &rayGen, &empty, &empty, &empty, width, height, 1);
        ctx.endTimestamp(cmd, 2);
        memoryBarrier(ctx, cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_WRITE_BIT,
                      VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
        ctx.submitAndWait(cmd);
        const double traceRealMs = readTimestampMs(ctx, 2) * standInTimeScale();

        const auto* out = static_cast<const uint32_t*>(values.mapped);
        for (uint32_t i = 0; i < width * height; ++i) EXPECT_EQ(out[i], expectedValue(i, salt)) << "launch " << i;
        ctx.destroyBuffer(values);
        ctx.destroyBuffer(sbt);
        return traceRealMs;
    }
};

TEST(RtPipeline, CompilesAtCreationSoTheFirstTraceOnlyTraces) {
    StandInDevice s;
    ProbePipeline probe(s.open());
    const double firstTraceMs = probe.traceAndCheck();
    EXPECT_LT(firstTraceMs, probe.createMs)
        << "creation " << probe.createMs << " ms, first trace " << firstTraceMs << " ms";
}

// While a pipeline compiles on one thread, work submitted on another is served at once: no
// submission waits for the compile, as none does on an RTX driver.
TEST(RtPipeline, TheQueueServesOtherWorkWhileAPipelineCompiles) {
    // Without Mesa's shader cache the layer compiles in the queue, and says so (render tests).
    if (const char* off = std::getenv("MESA_SHADER_CACHE_DISABLE");
        off && *off && std::string(off) != "0" && std::string(off) != "false")
        GTEST_SKIP() << "MESA_SHADER_CACHE_DISABLE=" << off;
    StandInDevice s;
    VkContext& ctx = s.open();
    GpuBuffer a = ctx.createBuffer(1 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    std::atomic<bool> created{false};
    std::unique_ptr<ProbePipeline> probe;
    std::thread compile([&] {
        probe = std::make_unique<ProbePipeline>(ctx);
        created = true;
    });
    double longestMs = 0;
    int submissions = 0;
    while (!created) {
        VkCommandBuffer cmd = ctx.beginOneShot();
        vkCmdFillBuffer(cmd, a.buffer, 0, VK_WHOLE_SIZE, static_cast<uint32_t>(submissions++));
        const auto start = std::chrono::steady_clock::now();
        ctx.submitAndWait(cmd);
        longestMs =
            std::max(longestMs,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    compile.join();
    ASSERT_NE(probe->pipeline, VK_NULL_HANDLE);
    std::printf("pipeline creation %.1f ms; %d submissions meanwhile, the longest %.1f ms\n", probe->createMs,
                submissions, longestMs);
    EXPECT_LT(longestMs, probe->createMs / 2) << "a submission waited for the compile";
    probe->traceAndCheck();
    probe.reset();
    ctx.destroyBuffer(a);
}

TEST(RtPipeline, CreationOnABackgroundThreadWhileTheQueueIsBusy) {
    StandInDevice s;
    VkContext& ctx = s.open();
    GpuBuffer a = ctx.createBuffer(16 << 20, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    std::atomic<bool> created{false};
    std::unique_ptr<ProbePipeline> probe;
    std::thread compile([&] {
        probe = std::make_unique<ProbePipeline>(ctx);
        created = true;
    });
    int submissions = 0;
    while (!created || submissions < 3) {
        VkCommandBuffer cmd = ctx.beginOneShot();
        vkCmdFillBuffer(cmd, a.buffer, 0, VK_WHOLE_SIZE, static_cast<uint32_t>(submissions));
        ctx.submitAndWait(cmd);
        ++submissions;
    }
    compile.join();
    ASSERT_NE(probe->pipeline, VK_NULL_HANDLE);
    probe->traceAndCheck();
    probe.reset();
    ctx.destroyBuffer(a);
}

// A pipeline created again with the same code, specialization and layout definition, through
// modules and a layout of its own, is the pipeline compiled before: while that one lives, and after
// the application destroyed it (with its module and layout) too. It traces right through the
// new layout. Another specialization is a pipeline of its own.
TEST(RtPipeline, AnIdenticalPipelineCreatedAgainIsTheOneCompiledBefore) {
    StandInDevice s;
    VkContext& ctx = s.open();
    auto first = std::make_unique<ProbePipeline>(ctx);
    const uint32_t salt = first->salt;
    const std::vector<uint8_t> handle = first->groupHandle();
    {
        ProbePipeline again(ctx, salt);
        EXPECT_EQ(again.pipeline, first->pipeline);
        EXPECT_EQ(again.groupHandle(), handle);
        std::printf("creation %.1f ms, again while it lives %.1f ms\n", first->createMs, again.createMs);
    }
    first->traceAndCheck();  // destroying one of two creations leaves the other valid
    first.reset();

    ProbePipeline afterDestroy(ctx, salt);
    EXPECT_EQ(afterDestroy.groupHandle(), handle);
    afterDestroy.traceAndCheck();
    std::printf("again after its destruction %.1f ms\n", afterDestroy.createMs);

    ProbePipeline other(ctx, salt + 1);
    EXPECT_NE(other.pipeline, afterDestroy.pipeline);
    EXPECT_NE(other.groupHandle(), handle);
    other.traceAndCheck();
}

// The layer keeps the last eight pipelines the application destroyed; an older one is gone and
// compiles anew when it is created again.
TEST(RtPipeline, OnlyTheLastEightDestroyedPipelinesAreKept) {
    constexpr uint32_t kKept = 8;  // the layer's ReusablePipelines::kKeptAfterDestroy
    StandInDevice s;
    VkContext& ctx = s.open();
    std::vector<uint32_t> salts;
    std::vector<std::vector<uint8_t>> handles;
    for (uint32_t i = 0; i <= kKept; ++i) {
        ProbePipeline probe(ctx);
        salts.push_back(probe.salt);
        handles.push_back(probe.groupHandle());
    }
    ProbePipeline oldestKept(ctx, salts[1]);
    EXPECT_EQ(oldestKept.groupHandle(), handles[1]);
    ProbePipeline evicted(ctx, salts[0]);
    EXPECT_NE(evicted.groupHandle(), handles[0]);
    evicted.traceAndCheck();
}

// Pipelines are created on background threads too: two threads creating the same pipeline at once
// get one pipeline, compiled once.
TEST(RtPipeline, TwoThreadsCreatingTheSamePipelineGetOne) {
    StandInDevice s;
    VkContext& ctx = s.open();
    const uint32_t salt = newSalt();
    std::unique_ptr<ProbePipeline> a, b;
    std::thread other([&] { b = std::make_unique<ProbePipeline>(ctx, salt); });
    a = std::make_unique<ProbePipeline>(ctx, salt);
    other.join();
    EXPECT_EQ(a->pipeline, b->pipeline);
    EXPECT_EQ(a->groupHandle(), b->groupHandle());
    a.reset();
    b->traceAndCheck();
}

TEST(RtPipeline, UnderTheValidationLayerNothingIsReportedAndNoPipelineIsReused) {
    VkInstance instance = createInstance({}, true);
    const int messagesBefore = validationMessageCount();  // the loader's own notes come at creation
    {
        GpuList gpus = enumerateGpus(instance);
        VkContext ctx;
        createDevice(ctx, instance, gpus.selectGpu("auto"), {});
        ProbePipeline probe(ctx);
        probe.traceAndCheck();
        // The validation layer tracks every creation: the layer hands out no pipeline twice.
        ProbePipeline again(ctx, probe.salt);
        EXPECT_NE(again.groupHandle(), probe.groupHandle());
    }
    EXPECT_EQ(validationMessageCount(), messagesBefore);
    destroyInstance(instance);
}

}  // namespace
}  // namespace quorin
