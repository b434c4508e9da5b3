/*
 * Keeps copies of the Vulkan objects and creation parameters a ray-tracing pipeline is built from,
 * and hashes them into a fingerprint. Shader modules, set layouts and pipeline layouts are
 * recorded by handle as they are created; sourcesOf later gathers the ones a pipeline creation
 * names, and pipelineFingerprint serialises them together with the device recipe and the group
 * handles. The three maps share one mutex, and their records are immutable and reference counted,
 * so gathered sources outlive the removal of a handle. Set layouts have to be recorded before the
 * pipeline layouts that use them, and sourcesOf has to succeed before its result is fingerprinted.
 */
#include "standin/software_rtx/pipeline_records.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace quorin::software_rtx {

namespace {

// A structure in a pNext chain carries its type but not its length, so copying one needs the size
// from a table like those below. Each size must belong to the type beside it, since that many
// bytes are read from the application's memory.
struct KnownStruct {
    VkStructureType type;
    size_t bytes;
};

// The feature structures a device creation may chain that decide how lavapipe compiles shaders.
constexpr KnownStruct kFeatureStructs[] = {
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, sizeof(VkPhysicalDeviceFeatures2)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, sizeof(VkPhysicalDeviceVulkan11Features)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, sizeof(VkPhysicalDeviceVulkan12Features)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, sizeof(VkPhysicalDeviceVulkan13Features)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR,
     sizeof(VkPhysicalDeviceAccelerationStructureFeaturesKHR)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR,
     sizeof(VkPhysicalDeviceRayTracingPipelineFeaturesKHR)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR, sizeof(VkPhysicalDeviceRayQueryFeaturesKHR)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES,
     sizeof(VkPhysicalDeviceBufferDeviceAddressFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES,
     sizeof(VkPhysicalDeviceDescriptorIndexingFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES, sizeof(VkPhysicalDeviceSynchronization2Features)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES, sizeof(VkPhysicalDeviceTimelineSemaphoreFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_QUERY_RESET_FEATURES, sizeof(VkPhysicalDeviceHostQueryResetFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES, sizeof(VkPhysicalDeviceScalarBlockLayoutFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_8BIT_STORAGE_FEATURES, sizeof(VkPhysicalDevice8BitStorageFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES, sizeof(VkPhysicalDevice16BitStorageFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES, sizeof(VkPhysicalDeviceShaderFloat16Int8Features)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_MEMORY_MODEL_FEATURES, sizeof(VkPhysicalDeviceVulkanMemoryModelFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VARIABLE_POINTERS_FEATURES, sizeof(VkPhysicalDeviceVariablePointersFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES,
     sizeof(VkPhysicalDeviceShaderDrawParametersFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES, sizeof(VkPhysicalDeviceMaintenance4Features)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT, sizeof(VkPhysicalDeviceRobustness2FeaturesEXT)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_ROBUSTNESS_FEATURES_EXT,
     sizeof(VkPhysicalDevicePipelineRobustnessFeaturesEXT)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_INTEGER_DOT_PRODUCT_FEATURES,
     sizeof(VkPhysicalDeviceShaderIntegerDotProductFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_FEATURES,
     sizeof(VkPhysicalDeviceSubgroupSizeControlFeatures)},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_ROBUSTNESS_FEATURES, sizeof(VkPhysicalDeviceImageRobustnessFeatures)},
};

// Adding a type here lets copyPipelineChain accept it. The copy is shallow, so a structure with
// pointers of its own would keep pointing into the application's memory.
constexpr KnownStruct kPipelineStructs[] = {
    {VK_STRUCTURE_TYPE_PIPELINE_ROBUSTNESS_CREATE_INFO_EXT, sizeof(VkPipelineRobustnessCreateInfoEXT)},
};

// Returns a pointer into the static table, or null for an unlisted type; the two chain copiers
// treat that null differently.
template <size_t N>
const KnownStruct* findKnown(const KnownStruct (&table)[N], VkStructureType type) {
    for (const KnownStruct& k : table)
        if (k.type == type) return &k;
    return nullptr;
}

void appendBytes(std::string& out, const void* data, size_t bytes) {
    out.append(static_cast<const char*>(data), bytes);
}

// Appends the raw object bytes, so T should have no padding, whose contents could differ between
// equal values.
template <typename T>
void appendValue(std::string& out, const T& value) {
    appendBytes(out, &value, sizeof value);
}

// The closing zero keeps neighbouring texts apart: "ab", "c" and "a", "bc" would otherwise give
// the same bytes. A null text counts the same as an empty one.
void appendText(std::string& out, const char* text) {
    if (text) out.append(text);
    out.push_back('\0');
}

}  // namespace

// `bytes` must cover at least the sType and pNext header, because the link is written into the
// copy.
void StructChain::append(const void* source, size_t bytes) {
    const auto* begin = static_cast<const uint8_t*>(source);
    structs_.emplace_back(begin, begin + bytes);
    auto* added = reinterpret_cast<VkBaseOutStructure*>(structs_.back().data());
    // The copied link still points into the application's chain, so it is cut. The loop then links
    // neighbours: with three copies it sets 0 to 1 and 1 to 2, and the last keeps this null.
    added->pNext = nullptr;
    // The vectors' buffers stay where they are when the outer vector grows: relink all.
    for (size_t i = 0; i + 1 < structs_.size(); ++i)
        reinterpret_cast<VkBaseOutStructure*>(structs_[i].data())->pNext =
            reinterpret_cast<VkBaseOutStructure*>(structs_[i + 1].data());
}

// The pNext address would differ between two equal chains, so the type is appended by itself and
// then what follows the header. On a 64-bit build the header is 16 bytes, so a 24-byte structure
// adds 4 bytes of type and 8 of contents.
void StructChain::appendContents(std::string& out) const {
    for (const std::vector<uint8_t>& s : structs_) {
        appendValue(out, reinterpret_cast<const VkBaseInStructure*>(s.data())->sType);
        const size_t header = sizeof(VkBaseInStructure);
        if (s.size() > header) appendBytes(out, s.data() + header, s.size() - header);
    }
}

void copyFeatureChain(const void* pNext, StructChain& out) {
    for (auto* s = static_cast<const VkBaseInStructure*>(pNext); s; s = s->pNext)
        if (const KnownStruct* known = findKnown(kFeatureStructs, s->sType)) out.append(s, known->bytes);
}

// Unlike copyFeatureChain, which skips an unknown structure, this gives up at the first one. `out`
// then still holds the structures copied before it.
bool copyPipelineChain(const void* pNext, StructChain& out) {
    for (auto* s = static_cast<const VkBaseInStructure*>(pNext); s; s = s->pNext) {
        // This test has to come before the table lookup: creation feedback is not in the table and
        // would make the whole copy fail.
        if (s->sType == VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO) continue;
        const KnownStruct* known = findKnown(kPipelineStructs, s->sType);
        if (!known) return false;
        out.append(s, known->bytes);
    }
    return true;
}

// Names and structures are copied, so the recipe does not depend on `info` after the call.
// Extensions and features are appended to what is there, so it expects a fresh recipe. The uuid is
// not set here.
void DeviceRecipe::capture(const VkDeviceCreateInfo& info, uint32_t family) {
    for (uint32_t i = 0; i < info.enabledExtensionCount; ++i) extensions.emplace_back(info.ppEnabledExtensionNames[i]);
    copyFeatureChain(info.pNext, features);
    hasCoreFeatures = info.pEnabledFeatures != nullptr;
    if (hasCoreFeatures) coreFeatures = *info.pEnabledFeatures;
    queueFamily = family;
}

// Extension names go in as listed, so the same set in another order gives another fingerprint.
void DeviceRecipe::appendFingerprint(std::string& out) const {
    for (const std::string& e : extensions) appendText(out, e.c_str());
    features.appendContents(out);
    appendValue(out, hasCoreFeatures);
    if (hasCoreFeatures) appendValue(out, coreFeatures);
}

void PipelineRecords::addModule(VkShaderModule module, const VkShaderModuleCreateInfo& info) {
    // codeSize counts bytes while pCode points to 32-bit words: 20 bytes make 5 words. The copy is
    // made before taking the lock, which then covers just the map update.
    auto code = std::make_shared<const std::vector<uint32_t>>(info.pCode, info.pCode + info.codeSize / 4);
    std::lock_guard<std::mutex> lock(mutex_);
    modules_[module] = std::move(code);
}

// Drops the map's reference; a PipelineSources filled earlier keeps the code alive.
void PipelineRecords::removeModule(VkShaderModule module) {
    std::lock_guard<std::mutex> lock(mutex_);
    modules_.erase(module);
}

void PipelineRecords::addSetLayout(VkDescriptorSetLayout layout, const VkDescriptorSetLayoutCreateInfo& info) {
    auto record = std::make_shared<SetLayoutRecord>();
    record->flags = info.flags;
    bool reproducible = true;
    for (auto* s = static_cast<const VkBaseInStructure*>(info.pNext); s; s = s->pNext) {
        if (s->sType != VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO) {
            reproducible = false;
            continue;
        }
        auto* flags = reinterpret_cast<const VkDescriptorSetLayoutBindingFlagsCreateInfo*>(s);
        record->bindingFlags.assign(flags->pBindingFlags, flags->pBindingFlags + flags->bindingCount);
    }
    for (uint32_t i = 0; i < info.bindingCount; ++i) {
        VkDescriptorSetLayoutBinding binding = info.pBindings[i];
        if (binding.pImmutableSamplers) reproducible = false;
        // The record must not keep a pointer to the application's sampler array. Clearing it also
        // keeps an address out of the fingerprint, which takes the bindings as raw bytes.
        binding.pImmutableSamplers = nullptr;
        record->bindings.push_back(binding);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The null entry replaces whatever an earlier layout with the same handle value left, and
    // addPipelineLayout treats it like a missing one.
    setLayouts_[layout] = reproducible ? std::move(record) : nullptr;
}

void PipelineRecords::removeSetLayout(VkDescriptorSetLayout layout) {
    std::lock_guard<std::mutex> lock(mutex_);
    setLayouts_.erase(layout);
}

void PipelineRecords::addPipelineLayout(VkPipelineLayout layout, const VkPipelineLayoutCreateInfo& info) {
    auto record = std::make_shared<PipelineLayoutRecord>();
    record->flags = info.flags;
    record->pushRanges.assign(info.pPushConstantRanges, info.pPushConstantRanges + info.pushConstantRangeCount);
    std::lock_guard<std::mutex> lock(mutex_);
    // A set layout may be destroyed once the pipeline layout exists: the record keeps its copy.
    bool reproducible = info.pNext == nullptr;
    // One set layout that is missing or null makes the whole pipeline layout not reproducible, and
    // the loop stops there.
    for (uint32_t i = 0; i < info.setLayoutCount && reproducible; ++i) {
        auto set = setLayouts_.find(info.pSetLayouts[i]);
        if (set == setLayouts_.end() || !set->second) reproducible = false;
        else record->sets.push_back(set->second);
    }
    pipelineLayouts_[layout] = reproducible ? std::move(record) : nullptr;
}

void PipelineRecords::removePipelineLayout(VkPipelineLayout layout) {
    std::lock_guard<std::mutex> lock(mutex_);
    pipelineLayouts_.erase(layout);
}

// Both lookups happen under one lock, and shared pointers are handed out instead of copies of the
// code. On failure `out` may be partly filled, so use it only after true.
bool PipelineRecords::sourcesOf(const VkRayTracingPipelineCreateInfoKHR& info, PipelineSources& out,
                                std::string& why) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto layout = pipelineLayouts_.find(info.layout);
    if (layout == pipelineLayouts_.end() || !layout->second) {
        why = "its pipeline layout cannot be made again (unrecorded, immutable samplers or an unknown extension)";
        return false;
    }
    out.layout = layout->second;
    out.stageCode.clear();
    for (uint32_t i = 0; i < info.stageCount; ++i) {
        const VkPipelineShaderStageCreateInfo& stage = info.pStages[i];
        if (stage.module == VK_NULL_HANDLE) {
            // The null entry keeps stageCode in step with pStages: stages with module A, no
            // module, module B give {A, null, B}. pipelineFingerprint indexes both arrays with the
            // same i.
            out.stageCode.push_back(nullptr);  // the code travels in the stage's own chain
            continue;
        }
        auto module = modules_.find(stage.module);
        if (module == modules_.end()) {
            why = "a shader module of it was not recorded";
            return false;
        }
        out.stageCode.push_back(module->second);
    }
    return true;
}

// `sources` must come from a successful sourcesOf call for the same `info`: the layout is
// dereferenced and stageCode is indexed up to stageCount without checks.
uint64_t pipelineFingerprint(const DeviceRecipe& recipe, const VkRayTracingPipelineCreateInfoKHR& info,
                             const PipelineSources& sources, const std::vector<uint8_t>& handles) {
    std::string key;
    recipe.appendFingerprint(key);
    appendBytes(key, handles.data(), handles.size());
    appendValue(key, info.flags);
    appendValue(key, info.maxPipelineRayRecursionDepth);
    for (uint32_t i = 0; i < info.stageCount; ++i) {
        const VkPipelineShaderStageCreateInfo& stage = info.pStages[i];
        appendValue(key, stage.stage);
        appendValue(key, stage.flags);
        appendText(key, stage.pName);
        if (sources.stageCode[i]) {
            appendBytes(key, sources.stageCode[i]->data(), sources.stageCode[i]->size() * 4);
        } else {
            // Code in the stage's chain: every creation counts as new.
            appendValue(key, &stage);
        }
        if (const VkSpecializationInfo* spec = stage.pSpecializationInfo) {
            appendBytes(key, spec->pMapEntries, spec->mapEntryCount * sizeof(VkSpecializationMapEntry));
            appendBytes(key, spec->pData, spec->dataSize);
        }
        key.push_back(';');
    }
    // The fields are taken one by one, which leaves the structure's pointers out of the key. The
    // shader numbers are indices into pStages, so they have meaning together with the stage order
    // above.
    for (uint32_t g = 0; g < info.groupCount; ++g) {
        const VkRayTracingShaderGroupCreateInfoKHR& group = info.pGroups[g];
        appendValue(key, group.type);
        appendValue(key, group.generalShader);
        appendValue(key, group.closestHitShader);
        appendValue(key, group.anyHitShader);
        appendValue(key, group.intersectionShader);
    }
    if (info.pDynamicState)
        appendBytes(key, info.pDynamicState->pDynamicStates,
                    info.pDynamicState->dynamicStateCount * sizeof(VkDynamicState));
    // The layout enters by its contents, not its handle, so two layouts created alike yield the
    // same bytes.
    const PipelineLayoutRecord& layout = *sources.layout;
    appendValue(key, layout.flags);
    appendBytes(key, layout.pushRanges.data(), layout.pushRanges.size() * sizeof(VkPushConstantRange));
    for (const auto& set : layout.sets) {
        appendValue(key, set->flags);
        appendBytes(key, set->bindings.data(), set->bindings.size() * sizeof(VkDescriptorSetLayoutBinding));
        appendBytes(key, set->bindingFlags.data(), set->bindingFlags.size() * sizeof(VkDescriptorBindingFlags));
        key.push_back('|');
    }
    // The view carries the key's length, so zero bytes inside the binary data do not cut the hash
    // short.
    return std::hash<std::string_view>{}(key);
}

}  // namespace quorin::software_rtx
