#pragma once

// lavapipe numbers a pipeline's shader groups per device and builds those numbers into the
// compiled code, so a ray-tracing pipeline created again, identical to one before, compiles from
// scratch (seconds), where an RTX driver finds it in its pipeline cache (milliseconds). The layer
// hands back the pipeline it already has instead: the same handle, counted once more. Vulkan lets
// non-dispatchable handles repeat, as long as destroying one of them leaves the others valid
// while the value has been created more often than destroyed. A pipeline the application has
// destroyed stays alive for a while, among the few most recently destroyed, for the next
// identical creation.

#include <vulkan/vulkan.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "standin/software_rtx/pipeline_records.h"

namespace quorin::software_rtx {

// A 128-bit digest of everything that decides a pipeline's compiled code on one device.
struct PipelineKey {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const PipelineKey&) const = default;
};

struct PipelineKeyHash {
    size_t operator()(const PipelineKey& key) const { return size_t(key.low ^ (key.high * 0x9E3779B97F4A7C15ull)); }
};

// The key of a pipeline creation: its shader code (the words, not the module handles), stages,
// entry points, specialization data, groups, flags, recursion depth, dynamic states, creation
// chain and the definition of its layout. False when the creation is not to be reused: a library
// or one linked from libraries, code carried in a stage's own chain, a stage chain, replayed group
// handles, or a chained structure the layer does not know.
bool reuseKeyOf(const VkRayTracingPipelineCreateInfoKHR& info, const PipelineSources& sources, PipelineKey& key);

// The ray-tracing pipelines of one device, by key, with the number of creations the application
// has not destroyed yet. Safe to call from any thread.
class ReusablePipelines {
public:
    // How many pipelines the application destroyed stay alive for reuse. A whole scene load
    // destroys the engine's pipelines of the scene before (up to three: its own feature set, the
    // general one and one being specialized) and creates the one its scene needs; eight keep two
    // scenes' worth, so going back and forth between two scenes compiles nothing, at about 20 MiB
    // of host memory each for the path tracer's pipeline.
    static constexpr size_t kKeptAfterDestroy = 8;

    // The pipeline of `key`, counted once more, when there is one (live or kept); otherwise null,
    // and the caller creates it and then calls publish() or abandon(). Waits while another
    // thread creates the same pipeline, and then takes that one.
    VkPipeline acquire(const PipelineKey& key);
    void publish(const PipelineKey& key, VkPipeline pipeline);
    void abandon(const PipelineKey& key);

    // The application destroys `pipeline`. False when the layer does not count it (the caller
    // destroys it for real). True when it does: the pipeline is kept if this was its last
    // creation, and `evicted` receives the kept pipeline that no longer fits (or null), which
    // the caller destroys for real.
    bool release(VkPipeline pipeline, VkPipeline& evicted);

    // Every kept pipeline, no longer counted, for the caller to destroy for real (the device's end).
    std::vector<VkPipeline> takeKept();

    uint64_t creations() const;  // pipelines created for real through acquire()/publish()
    uint64_t reuses() const;     // creations answered with a pipeline already there

private:
    struct Entry {
        PipelineKey key;
        uint32_t creations = 0;  // created and not yet destroyed by the application
    };
    mutable std::mutex mutex_;
    std::condition_variable published_;
    std::unordered_map<PipelineKey, VkPipeline, PipelineKeyHash> byKey_;
    std::unordered_map<VkPipeline, Entry> byHandle_;
    std::unordered_set<PipelineKey, PipelineKeyHash> creating_;
    std::deque<VkPipeline> kept_;  // destroyed by the application, oldest first
    uint64_t creations_ = 0;
    uint64_t reuses_ = 0;
};

}  // namespace quorin::software_rtx
