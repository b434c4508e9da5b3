#pragma once

// What the layer keeps of the objects a ray-tracing pipeline is made of (shader code, descriptor
// set layouts, pipeline layouts) and of the device's creation, so that it can make the same
// pipeline again on a device of its own.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorin::software_rtx {

// Owned copies of structures of a pNext chain, linked in their order; head() is the chain.
class StructChain {
public:
    StructChain() = default;
    StructChain(const StructChain&) = delete;
    StructChain& operator=(const StructChain&) = delete;

    // Appends a copy of `bytes` bytes of `source` (a structure starting with sType and pNext).
    void append(const void* source, size_t bytes);
    const void* head() const { return structs_.empty() ? nullptr : structs_.front().data(); }
    // The copied bytes with the links left out, for fingerprints.
    void appendContents(std::string& out) const;

private:
    std::vector<std::vector<uint8_t>> structs_;
};

// Copies the feature structures of a device's creation chain that the layer knows; others (the
// loader's own, or ones this layer does not know) are left out.
void copyFeatureChain(const void* pNext, StructChain& out);
// Copies a pipeline creation chain without its creation feedback (which writes back to the
// application); false when it holds a structure the layer does not know.
bool copyPipelineChain(const void* pNext, StructChain& out);

struct SetLayoutRecord {
    VkDescriptorSetLayoutCreateFlags flags = 0;
    std::vector<VkDescriptorSetLayoutBinding> bindings;  // without immutable samplers
    std::vector<VkDescriptorBindingFlags> bindingFlags;  // empty when the layout gave none
};

struct PipelineLayoutRecord {
    VkPipelineLayoutCreateFlags flags = 0;
    std::vector<std::shared_ptr<const SetLayoutRecord>> sets;
    std::vector<VkPushConstantRange> pushRanges;
};

// What one pipeline creation refers to, copied out of the records.
struct PipelineSources {
    // Per stage: its module's SPIR-V, or null when the stage carries its code in its own chain.
    std::vector<std::shared_ptr<const std::vector<uint32_t>>> stageCode;
    std::shared_ptr<const PipelineLayoutRecord> layout;
};

// How the application created its device: what a device of the layer's own must match so that
// the driver compiles a pipeline the same way on it.
struct DeviceRecipe {
    std::vector<std::string> extensions;
    StructChain features;
    bool hasCoreFeatures = false;
    VkPhysicalDeviceFeatures coreFeatures{};
    uint32_t queueFamily = UINT32_MAX;
    uint8_t uuid[VK_UUID_SIZE]{};

    void capture(const VkDeviceCreateInfo& info, uint32_t family);
    void appendFingerprint(std::string& out) const;
};

class PipelineRecords {
public:
    void addModule(VkShaderModule module, const VkShaderModuleCreateInfo& info);
    void removeModule(VkShaderModule module);
    // A layout with immutable samplers or an unknown extension is kept as not reproducible.
    void addSetLayout(VkDescriptorSetLayout layout, const VkDescriptorSetLayoutCreateInfo& info);
    void removeSetLayout(VkDescriptorSetLayout layout);
    void addPipelineLayout(VkPipelineLayout layout, const VkPipelineLayoutCreateInfo& info);
    void removePipelineLayout(VkPipelineLayout layout);

    // The code and layout of a pipeline creation; false (with the reason) when one of them was not
    // recorded or cannot be made again.
    bool sourcesOf(const VkRayTracingPipelineCreateInfoKHR& info, PipelineSources& out, std::string& why) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<VkShaderModule, std::shared_ptr<const std::vector<uint32_t>>> modules_;
    std::unordered_map<VkDescriptorSetLayout, std::shared_ptr<const SetLayoutRecord>>
        setLayouts_;  // null: not reproducible
    std::unordered_map<VkPipelineLayout, std::shared_ptr<const PipelineLayoutRecord>> pipelineLayouts_;
};

// A fingerprint of everything that decides the compiled code of a pipeline on a device made by
// `recipe`, its group handles included: equal fingerprints compile to the same code.
uint64_t pipelineFingerprint(const DeviceRecipe& recipe, const VkRayTracingPipelineCreateInfoKHR& info,
                             const PipelineSources& sources, const std::vector<uint8_t>& handles);

}  // namespace quorin::software_rtx
