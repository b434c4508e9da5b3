/*
 * Turns a ray-tracing pipeline creation into a 128-bit key and hands back the pipeline already
 * held under that key, if there is one. reuseKeyOf() writes the creation's contents through
 * KeyWriter and hashes the bytes. acquire() either returns a pipeline, counted once more, or
 * reserves the key; a reservation has to end in publish() or abandon(), because other threads
 * asking for the same key sleep until then. release() counts down and queues a pipeline whose
 * count reaches zero, where acquire() can still pick it up. One mutex guards the tables, and a
 * pipeline is in kept_ exactly while its count is zero.
 */
#include "standin/software_rtx/pipeline_reuse.h"

#include <algorithm>
#include <cstring>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quorin::software_rtx {

namespace {

// Appends values with their sizes, so that no two different creations give the same bytes.
class KeyWriter {
public:
    template <typename T>
    void value(const T& v) {
        // The object's raw bytes go into the key, so T must have no padding and no pointers, or
        // equal creations could get different keys.
        bytes(&v, sizeof v);
    }
    void bytes(const void* data, size_t count) {
        const uint64_t size = count;
        // The size in front keeps neighbouring fields apart: "ab" then "c" is written with sizes 2
        // and 1, "a" then "bc" with 1 and 2, though the characters alone would be the same.
        out_.append(reinterpret_cast<const char*>(&size), sizeof size);
        if (count) out_.append(static_cast<const char*>(data), count);
    }
    // A null string is written like an empty one, as a size of 0 and no bytes.
    void text(const char* s) { bytes(s, s ? std::strlen(s) : 0); }
    const std::string& raw() const { return out_; }

private:
    std::string out_;
};

}  // namespace

bool reuseKeyOf(const VkRayTracingPipelineCreateInfoKHR& info, const PipelineSources& sources, PipelineKey& key) {
    if (info.flags & VK_PIPELINE_CREATE_LIBRARY_BIT_KHR) return false;
    if (info.pLibraryInfo && info.pLibraryInfo->libraryCount > 0) return false;
    // stageCode is indexed by stage below, so it needs one entry for each stage.
    if (sources.stageCode.size() != info.stageCount || !sources.layout) return false;

    KeyWriter w;
    // Flags that only say how to create (a base to derive from, what to do on failure) change
    // nothing in the pipeline.
    w.value(info.flags &
            ~VkPipelineCreateFlags(VK_PIPELINE_CREATE_DERIVATIVE_BIT | VK_PIPELINE_CREATE_ALLOW_DERIVATIVES_BIT |
                                   VK_PIPELINE_CREATE_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT |
                                   VK_PIPELINE_CREATE_EARLY_RETURN_ON_FAILURE_BIT));
    w.value(info.maxPipelineRayRecursionDepth);
    StructChain chain;
    if (!copyPipelineChain(info.pNext, chain)) return false;
    std::string chained;
    chain.appendContents(chained);
    w.bytes(chained.data(), chained.size());
    w.value(info.stageCount);
    for (uint32_t i = 0; i < info.stageCount; ++i) {
        const VkPipelineShaderStageCreateInfo& stage = info.pStages[i];
        if (stage.pNext || !sources.stageCode[i]) return false;
        w.value(stage.flags);
        w.value(stage.stage);
        w.text(stage.pName);
        w.bytes(sources.stageCode[i]->data(), sources.stageCode[i]->size() * sizeof(uint32_t));
        const VkSpecializationInfo* spec = stage.pSpecializationInfo;
        // Presence is written as its own field, so that no specialization at all differs from one
        // with zero entries and no data.
        w.value(spec != nullptr);
        if (spec) {
            w.bytes(spec->pMapEntries, spec->mapEntryCount * sizeof(VkSpecializationMapEntry));
            w.bytes(spec->pData, spec->dataSize);
        }
    }
    w.value(info.groupCount);
    for (uint32_t g = 0; g < info.groupCount; ++g) {
        const VkRayTracingShaderGroupCreateInfoKHR& group = info.pGroups[g];
        if (group.pNext || group.pShaderGroupCaptureReplayHandle) return false;
        w.value(group.type);
        w.value(group.generalShader);
        w.value(group.closestHitShader);
        w.value(group.anyHitShader);
        w.value(group.intersectionShader);
    }
    const VkPipelineDynamicStateCreateInfo* dynamic = info.pDynamicState;
    w.value(dynamic != nullptr);
    if (dynamic) w.bytes(dynamic->pDynamicStates, dynamic->dynamicStateCount * sizeof(VkDynamicState));

    const PipelineLayoutRecord& layout = *sources.layout;
    w.value(layout.flags);
    w.bytes(layout.pushRanges.data(), layout.pushRanges.size() * sizeof(VkPushConstantRange));
    w.value(uint64_t(layout.sets.size()));
    for (const auto& set : layout.sets) {
        w.value(set->flags);
        w.bytes(set->bindings.data(), set->bindings.size() * sizeof(VkDescriptorSetLayoutBinding));
        w.bytes(set->bindingFlags.data(), set->bindingFlags.size() * sizeof(VkDescriptorBindingFlags));
    }

    // Only the digest is kept, not the bytes behind it, so two creations with equal digests count
    // as the same pipeline.
    const XXH128_hash_t digest = XXH3_128bits(w.raw().data(), w.raw().size());
    key.low = digest.low64;
    key.high = digest.high64;
    return true;
}

VkPipeline ReusablePipelines::acquire(const PipelineKey& key) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait ends after abandon() as well as after publish(). After abandon() the lookup below
    // finds nothing, and this thread reserves the key and becomes the creator itself.
    published_.wait(lock, [&] { return !creating_.count(key); });
    auto found = byKey_.find(key);
    if (found == byKey_.end()) {
        creating_.insert(key);
        return VK_NULL_HANDLE;
    }
    const VkPipeline pipeline = found->second;
    Entry& entry = byHandle_.at(pipeline);
    // A count of zero means the pipeline sits in kept_. It has to leave that queue here, or a
    // later release() could evict it while the application uses it.
    if (entry.creations++ == 0) kept_.erase(std::find(kept_.begin(), kept_.end(), pipeline));
    ++reuses_;
    return pipeline;
}

void ReusablePipelines::publish(const PipelineKey& key, VkPipeline pipeline) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        creating_.erase(key);
        byKey_[key] = pipeline;
        // The count starts at 1 for the creation that the publishing caller is answering.
        byHandle_[pipeline] = Entry{key, 1};
        ++creations_;
    }
    // All waiters share one condition variable whatever their key, so each must wake and test its
    // own.
    published_.notify_all();
}

void ReusablePipelines::abandon(const PipelineKey& key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        creating_.erase(key);
    }
    published_.notify_all();
}

bool ReusablePipelines::release(VkPipeline pipeline, VkPipeline& evicted) {
    evicted = VK_NULL_HANDLE;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byHandle_.find(pipeline);
    if (found == byHandle_.end()) return false;
    Entry& entry = found->second;
    if (entry.creations == 0) return true;  // destroyed more often than created: nothing left to do
    if (--entry.creations > 0) return true;
    kept_.push_back(pipeline);
    if (kept_.size() > kKeptAfterDestroy) {
        // With eight already kept, the ninth pushes out the one destroyed longest ago, never the
        // one just added at the back.
        evicted = kept_.front();
        kept_.pop_front();
        // The key is stored in the handle's entry, so byKey_ has to be cleared before that entry
        // goes.
        byKey_.erase(byHandle_.at(evicted).key);
        byHandle_.erase(evicted);
    }
    return true;
}

std::vector<VkPipeline> ReusablePipelines::takeKept() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<VkPipeline> kept(kept_.begin(), kept_.end());
    for (VkPipeline pipeline : kept_) {
        byKey_.erase(byHandle_.at(pipeline).key);
        byHandle_.erase(pipeline);
    }
    kept_.clear();
    return kept;
}

uint64_t ReusablePipelines::creations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return creations_;
}

uint64_t ReusablePipelines::reuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reuses_;
}

}  // namespace quorin::software_rtx
