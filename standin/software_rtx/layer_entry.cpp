// The loader-facing half of the software RTX layer: interface negotiation, the instance and
// device chains, and the property queries that present lavapipe as an RTX-class device.

#include "standin/software_rtx/layer_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

// The loader looks the entry point up by its plain name, so it needs C linkage and must stay
// visible even when the library hides its symbols by default.
#define LAYER_EXPORT extern "C" __attribute__((visibility("default")))

namespace quorin::software_rtx {

namespace {

// Guards the three maps below, but not the data their entries point to. The entries are held by
// unique_ptr, so a pointer handed out stays valid while other instances or devices come and go,
// until its own entry is erased.
std::mutex g_registryMutex;
std::unordered_map<void*, std::unique_ptr<InstanceData>> g_instances;
std::unordered_map<void*, std::unique_ptr<DeviceData>> g_devices;
std::unordered_map<VkPhysicalDevice, bool> g_lavapipe;  // real identity, asked once per device

// The map is keyed by dispatchKey and not by the handle itself, which lets a VkPhysicalDevice find
// its instance's entry and a VkQueue its device's. The result is null for an unknown handle. The
// lock ends with the lookup, so the caller relies on the application not destroying the object
// while it is in use.
template <typename T>
T* findIn(std::unordered_map<void*, std::unique_ptr<T>>& map, const void* handle) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = map.find(dispatchKey(handle));
    return it == map.end() ? nullptr : it->second.get();
}

// Asks the next function in the chain and not this layer's own hook, whose answer is already
// rewritten for lavapipe. The lock is released during that call; two threads may therefore both
// ask, and then store the same answer.
bool physIsLavapipe(InstanceData& inst, VkPhysicalDevice phys) {
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        auto it = g_lavapipe.find(phys);
        if (it != g_lavapipe.end()) return it->second;
    }
    VkPhysicalDeviceProperties real{};
    inst.GetPhysicalDeviceProperties(phys, &real);
    bool result = isLavapipe(real);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_lavapipe[phys] = result;
    return result;
}

// Walks a pNext chain until both the type and the function match. The type alone is not enough:
// the loader's link and its data callback come as structures of one sType, told apart by function.
// That field is read only once sType has matched, since other structures have something else
// there. The const is cast away because the callers advance the link in place. Null means there is
// no such structure.
template <typename Info, typename Function>
Info* findChainInfo(const void* pNext, VkStructureType type, Function function) {
    auto* info = static_cast<Info*>(const_cast<void*>(pNext));
    while (info && !(info->sType == type && info->function == function))
        info = static_cast<Info*>(const_cast<void*>(info->pNext));
    return info;
}

// ---- instance ----

// Whether the validation layer runs below this one: the application enables it after the layers
// of the environment, and it would see (and fault) the empty trace that compiles a pipeline.
bool validationBelow(const VkInstanceCreateInfo& info) {
    const char* kValidation = "VK_LAYER_KHRONOS_validation";
    for (uint32_t i = 0; i < info.enabledLayerCount; ++i)
        if (std::strcmp(info.ppEnabledLayerNames[i], kValidation) == 0) return true;
    for (const char* variable : {"VK_INSTANCE_LAYERS", "VK_LOADER_LAYERS_ENABLE"}) {
        // The variable can hold a list of layers, so the name is searched for within the value.
        const char* value = std::getenv(variable);
        if (value && std::strstr(value, kValidation)) return true;
    }
    return false;
}

// Creates the instance through the next layer, then collects the next functions for it. The next
// vkGetInstanceProcAddr has to be read from the link before the link is advanced, because the same
// structure then serves the layer below. A failed creation returns before anything is registered.
VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* pCreateInfo,
                                              const VkAllocationCallbacks* pAllocator, VkInstance* pInstance) {
    auto* link =
        findChainInfo<VkLayerInstanceCreateInfo>(pCreateInfo->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO,
                                                 VK_LAYER_LINK_INFO);
    if (!link || !link->u.pLayerInfo) return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr nextGipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    auto nextCreate = reinterpret_cast<PFN_vkCreateInstance>(nextGipa(VK_NULL_HANDLE, "vkCreateInstance"));
    if (!nextCreate) return VK_ERROR_INITIALIZATION_FAILED;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;  // the next layer finds its own link
    VkResult result = nextCreate(pCreateInfo, pAllocator, pInstance);
    if (result != VK_SUCCESS) return result;

    auto data = std::make_unique<InstanceData>();
    data->instance = *pInstance;
    data->nextGetInstanceProcAddr = nextGipa;
    data->validationBelow = validationBelow(*pCreateInfo);
// One token gives both the member and the Vulkan name: GET(DestroyInstance) fills
// data->DestroyInstance from "vkDestroyInstance".
#define GET(name) data->name = reinterpret_cast<PFN_vk##name>(nextGipa(*pInstance, "vk" #name))
    GET(DestroyInstance);
    GET(GetPhysicalDeviceProperties);
    GET(GetPhysicalDeviceProperties2);
    GET(GetPhysicalDeviceMemoryProperties);
    GET(GetPhysicalDeviceQueueFamilyProperties);
#undef GET
    // Which of the two names exists depends on the Vulkan version and the enabled extensions, so
    // either pointer may be null and the callers fall back from one to the other.
    data->GetPhysicalDeviceProperties2KHR =
        reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(nextGipa(*pInstance, "vkGetPhysicalDeviceProperties2KHR"));
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_instances[dispatchKey(*pInstance)] = std::move(data);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks* pAllocator) {
    if (!instance) return;
    InstanceData* inst = findInstance(instance);
    if (!inst) return;
    inst->DestroyInstance(instance, pAllocator);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_instances.erase(dispatchKey(instance));
    // This drops the answers for other living instances as well; their devices are simply asked
    // again at the next query.
    g_lavapipe.clear();  // physical device handles die with their instance
}

// The driver fills in the properties first, and only lavapipe's are then rewritten, so another
// device in the same machine is reported as it is.
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice phys, VkPhysicalDeviceProperties* props) {
    InstanceData* inst = findInstance(phys);
    inst->GetPhysicalDeviceProperties(phys, props);
    if (physIsLavapipe(*inst, phys)) presentAsStandIn(*props);
}

// Only the core properties are rewritten. The structures the application chained behind them keep
// the driver's answers.
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2(VkPhysicalDevice phys, VkPhysicalDeviceProperties2* props) {
    InstanceData* inst = findInstance(phys);
    auto next =
        inst->GetPhysicalDeviceProperties2 ? inst->GetPhysicalDeviceProperties2 : inst->GetPhysicalDeviceProperties2KHR;
    next(phys, props);
    if (physIsLavapipe(*inst, phys)) presentAsStandIn(props->properties);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2KHR(VkPhysicalDevice phys, VkPhysicalDeviceProperties2* props) {
    InstanceData* inst = findInstance(phys);
    auto next = inst->GetPhysicalDeviceProperties2KHR ? inst->GetPhysicalDeviceProperties2KHR
                                                      : inst->GetPhysicalDeviceProperties2;
    next(phys, props);
    if (physIsLavapipe(*inst, phys)) presentAsStandIn(props->properties);
}

// ---- device ----

bool enablesBufferDeviceAddress(const VkDeviceCreateInfo& info) {
    // The feature can be enabled through the Vulkan 1.2 structure or through its own. A structure
    // that is present with the feature off does not end the search.
    for (auto* s = static_cast<const VkBaseInStructure*>(info.pNext); s; s = s->pNext) {
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES &&
            reinterpret_cast<const VkPhysicalDeviceVulkan12Features*>(s)->bufferDeviceAddress)
            return true;
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES &&
            reinterpret_cast<const VkPhysicalDeviceBufferDeviceAddressFeatures*>(s)->bufferDeviceAddress)
            return true;
    }
    return false;
}

// With private data every object needs a handle of its own, so no pipeline is handed out twice.
bool enablesPrivateData(const VkDeviceCreateInfo& info) {
    for (auto* s = static_cast<const VkBaseInStructure*>(info.pNext); s; s = s->pNext) {
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES &&
            reinterpret_cast<const VkPhysicalDeviceVulkan13Features*>(s)->privateData)
            return true;
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRIVATE_DATA_FEATURES &&
            reinterpret_cast<const VkPhysicalDevicePrivateDataFeatures*>(s)->privateData)
            return true;
    }
    return false;
}

// Picks the first family in which the application itself created queues that can compute, as
// tracing rays requires. Queues created with flags are passed over, because vkGetDeviceQueue can
// only fetch those created without. If the application asks for a transfer-only family 1 and then
// for a compute family 0, the result is 0. UINT32_MAX means that no family fits.
uint32_t computeQueueFamily(InstanceData& inst, VkPhysicalDevice phys, const VkDeviceCreateInfo& info) {
    uint32_t count = 0;
    // The first call only yields the count, which sizes the array for the second.
    inst.GetPhysicalDeviceQueueFamilyProperties(phys, &count, nullptr);
    std::unique_ptr<VkQueueFamilyProperties[]> families(new VkQueueFamilyProperties[count]);
    inst.GetPhysicalDeviceQueueFamilyProperties(phys, &count, families.get());
    for (uint32_t i = 0; i < info.queueCreateInfoCount; ++i) {
        const VkDeviceQueueCreateInfo& q = info.pQueueCreateInfos[i];
        if (q.flags == 0 && q.queueCount > 0 && q.queueFamilyIndex < count &&
            (families[q.queueFamilyIndex].queueFlags & VK_QUEUE_COMPUTE_BIT))
            return q.queueFamilyIndex;
    }
    return UINT32_MAX;
}

void fillStandInDispatch(DeviceData& d, InstanceData& inst, const VkDeviceCreateInfo& info) {
    VkDevice dev = d.device;
    auto gdpa = d.nextGetDeviceProcAddr;
#define GET(name) d.name = reinterpret_cast<PFN_vk##name>(gdpa(dev, "vk" #name))
    GET(WaitForFences);
    GET(WaitSemaphores);
    GET(QueueSubmit);
    GET(QueueSubmit2);
    GET(QueueWaitIdle);
    GET(QueueBindSparse);
    GET(DeviceWaitIdle);
    GET(CreateRayTracingPipelinesKHR);
    GET(DestroyPipeline);
    GET(GetDeviceQueue);
    GET(GetRayTracingShaderGroupHandlesKHR);
    GET(CreateBuffer);
    GET(DestroyBuffer);
    GET(GetBufferMemoryRequirements);
    GET(AllocateMemory);
    GET(FreeMemory);
    GET(BindBufferMemory);
    GET(MapMemory);
    GET(GetBufferDeviceAddress);
    GET(CreateCommandPool);
    GET(DestroyCommandPool);
    GET(AllocateCommandBuffers);
    GET(BeginCommandBuffer);
    GET(EndCommandBuffer);
    GET(CmdBindPipeline);
    GET(CmdTraceRaysKHR);
    GET(CreateFence);
    GET(DestroyFence);
    GET(CreateShaderModule);
    GET(DestroyShaderModule);
    GET(CreateDescriptorSetLayout);
    GET(DestroyDescriptorSetLayout);
    GET(CreatePipelineLayout);
    GET(DestroyPipelineLayout);
#undef GET
    // Both names of a function share one signature, so each hook can fall back on the other name's
    // pointer.
    d.WaitSemaphoresKHR = reinterpret_cast<PFN_vkWaitSemaphores>(gdpa(dev, "vkWaitSemaphoresKHR"));
    d.QueueSubmit2KHR = reinterpret_cast<PFN_vkQueueSubmit2>(gdpa(dev, "vkQueueSubmit2KHR"));
    // This function is not hooked, so a single pointer is enough, whichever name the device knows.
    if (!d.GetBufferDeviceAddress)
        d.GetBufferDeviceAddress =
            reinterpret_cast<PFN_vkGetBufferDeviceAddress>(gdpa(dev, "vkGetBufferDeviceAddressKHR"));

    d.bufferDeviceAddress = enablesBufferDeviceAddress(info);
    // DestroyPipeline is part of the condition because the layer itself has to destroy the
    // pipelines it keeps for reuse.
    d.reusePipelines = !d.validationBelow && !enablesPrivateData(info) && d.DestroyPipeline;
    d.queueFamily = computeQueueFamily(inst, d.phys, info);
    inst.GetPhysicalDeviceMemoryProperties(d.phys, &d.memoryProperties);
    // Chained behind the ray-tracing properties, so that one query fills both. If neither query
    // function exists, the UUID stays zero.
    VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    d.rtProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
    d.rtProperties.pNext = &id;
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &d.rtProperties, {}};
    auto getProps2 =
        inst.GetPhysicalDeviceProperties2 ? inst.GetPhysicalDeviceProperties2 : inst.GetPhysicalDeviceProperties2KHR;
    if (getProps2) getProps2(d.phys, &props);
    // The ID structure is a local variable, and the ray-tracing properties outlive this function;
    // the pointer to it must not stay behind.
    d.rtProperties.pNext = nullptr;

    // What a device of the layer's own needs to compile pipelines as this one does.
    d.recipe.capture(info, d.queueFamily);
    // The UUID identifies the same physical device even from another instance, where its handle
    // would differ. It is valid only after the property query above.
    std::memcpy(d.recipe.uuid, id.deviceUUID, VK_UUID_SIZE);
    if (!d.validationBelow)
        d.driverGetInstanceProcAddr =
            driverEntryOf(reinterpret_cast<PFN_vkVoidFunction>(d.CreateRayTracingPipelinesKHR));
}

// Like CreateInstance, this reads the next functions from the link, advances it and only then
// calls down. Every device is registered, but only one on lavapipe gets the full set of function
// pointers. The others need just their destroy function and the next vkGetDeviceProcAddr, since no
// other hook is handed out for them.
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice phys, const VkDeviceCreateInfo* pCreateInfo,
                                            const VkAllocationCallbacks* pAllocator, VkDevice* pDevice) {
    InstanceData* inst = findInstance(phys);
    auto* link = findChainInfo<VkLayerDeviceCreateInfo>(pCreateInfo->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO,
                                                        VK_LAYER_LINK_INFO);
    // The loader's callback gives a dispatchable object made by a layer the dispatch pointer that
    // the loader would otherwise set. It may be absent, and setLoaderData is then null.
    auto* loaderData =
        findChainInfo<VkLayerDeviceCreateInfo>(pCreateInfo->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO,
                                               VK_LOADER_DATA_CALLBACK);
    if (!inst || !link || !link->u.pLayerInfo) return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr nextGipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    PFN_vkGetDeviceProcAddr nextGdpa = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    auto nextCreate = reinterpret_cast<PFN_vkCreateDevice>(nextGipa(inst->instance, "vkCreateDevice"));
    if (!nextCreate) return VK_ERROR_INITIALIZATION_FAILED;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    VkResult result = nextCreate(phys, pCreateInfo, pAllocator, pDevice);
    if (result != VK_SUCCESS) return result;

    auto data = std::make_unique<DeviceData>();
    data->device = *pDevice;
    data->phys = phys;
    data->nextGetDeviceProcAddr = nextGdpa;
    data->setLoaderData = loaderData ? loaderData->u.pfnSetDeviceLoaderData : nullptr;
    data->DestroyDevice = reinterpret_cast<PFN_vkDestroyDevice>(nextGdpa(*pDevice, "vkDestroyDevice"));
    // The verdict is fixed here for the life of the device and decides which functions
    // LayerGetDeviceProcAddr returns.
    data->standIn = physIsLavapipe(*inst, phys);
    data->validationBelow = inst->validationBelow;
    if (data->standIn) fillStandInDispatch(*data, *inst, *pCreateInfo);
    // The entry goes into the map only when it is completely filled in, so a thread that finds it
    // never sees half of it.
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_devices[dispatchKey(*pDevice)] = std::move(data);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* pAllocator) {
    if (!device) return;
    DeviceData* d = findDevice(device);
    if (!d) return;
    if (d->standIn) {
        // The application has already destroyed these pipelines, but the layer held on to them for
        // reuse. They have to go before their device does. The allocator is null because only
        // pipelines made without one are ever kept.
        for (VkPipeline kept : d->reusable.takeKept()) d->DestroyPipeline(device, kept, nullptr);
        // The summary is printed only if at least one creation was answered with an existing
        // pipeline.
        if (const uint64_t reuses = d->reusable.reuses())
            std::fprintf(stderr,
                         "software RTX layer: %llu ray-tracing pipeline creation(s) took an identical pipeline "
                         "compiled before on the device instead of compiling anew (%llu compiled)\n",
                         static_cast<unsigned long long>(reuses),
                         static_cast<unsigned long long>(d->reusable.creations()));
    }
    d->DestroyDevice(device, pAllocator);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_devices.erase(dispatchKey(device));
}

// ---- waits and queue operations (time scale and one queue lock) ----

VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 waitAll,
                                             uint64_t timeout) {
    DeviceData* d = findDevice(device);
    return d->WaitForFences(device, count, fences, waitAll, scaleTimeout(timeout));
}

VKAPI_ATTR VkResult VKAPI_CALL WaitSemaphores(VkDevice device, const VkSemaphoreWaitInfo* info, uint64_t timeout) {
    DeviceData* d = findDevice(device);
    auto next = d->WaitSemaphores ? d->WaitSemaphores : d->WaitSemaphoresKHR;
    return next(device, info, scaleTimeout(timeout));
}

VKAPI_ATTR VkResult VKAPI_CALL WaitSemaphoresKHR(VkDevice device, const VkSemaphoreWaitInfo* info, uint64_t timeout) {
    DeviceData* d = findDevice(device);
    auto next = d->WaitSemaphoresKHR ? d->WaitSemaphoresKHR : d->WaitSemaphores;
    return next(device, info, scaleTimeout(timeout));
}

// One mutex serves all queues of the device. Vulkan requires that calls on a queue do not overlap,
// and an application can see to that only for its own calls, so anything the layer submits itself
// has to take this mutex too.
VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
    DeviceData* d = findDevice(queue);
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return d->QueueSubmit(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit2(VkQueue queue, uint32_t count, const VkSubmitInfo2* submits,
                                            VkFence fence) {
    DeviceData* d = findDevice(queue);
    auto next = d->QueueSubmit2 ? d->QueueSubmit2 : d->QueueSubmit2KHR;
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return next(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit2KHR(VkQueue queue, uint32_t count, const VkSubmitInfo2* submits,
                                               VkFence fence) {
    DeviceData* d = findDevice(queue);
    auto next = d->QueueSubmit2KHR ? d->QueueSubmit2KHR : d->QueueSubmit2;
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return next(queue, count, submits, fence);
}

// The lock is held for the whole wait, so submissions from other threads to any queue of the
// device wait as well.
VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue queue) {
    DeviceData* d = findDevice(queue);
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return d->QueueWaitIdle(queue);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueBindSparse(VkQueue queue, uint32_t count, const VkBindSparseInfo* info,
                                               VkFence fence) {
    DeviceData* d = findDevice(queue);
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return d->QueueBindSparse(queue, count, info, fence);
}

// Vulkan counts this call as a use of every queue of the device; the shared mutex covers them all
// with one lock.
VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice device) {
    DeviceData* d = findDevice(device);
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return d->DeviceWaitIdle(device);
}

// Fills a creation's feedback for a pipeline handed back without a compile.
void reportReused(const VkRayTracingPipelineCreateInfoKHR& info, uint64_t nanoseconds) {
    // The chain is const, but the feedback structure points to memory the application wants
    // written. Both outputs are handled separately: the overall feedback may be null and the stage
    // count may be zero. The cleared stage entries lack the valid bit, which tells the application
    // to ignore them.
    for (auto* s = static_cast<const VkBaseInStructure*>(info.pNext); s; s = s->pNext) {
        if (s->sType != VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO) continue;
        auto* feedback = reinterpret_cast<const VkPipelineCreationFeedbackCreateInfo*>(s);
        if (feedback->pPipelineCreationFeedback)
            *feedback->pPipelineCreationFeedback = {VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT, nanoseconds};
        for (uint32_t i = 0; i < feedback->pipelineStageCreationFeedbackCount; ++i)
            feedback->pPipelineStageCreationFeedbacks[i] = {};  // nothing was done per stage
    }
}

// One pipeline: the one already there when an identical one was created before on the device
// (as an RTX driver's pipeline cache answers), else a new one, compiled on the creating thread.
VkResult createRayTracingPipeline(DeviceData& d, VkDevice device, VkPipelineCache cache,
                                  const VkRayTracingPipelineCreateInfoKHR& info,
                                  const VkAllocationCallbacks* pAllocator, VkPipeline* pipeline) {
    // First tries to form a key from the recorded sources of the pipeline. If that fails, the
    // pipeline is created as usual and never enters the reuse store; the reason in why is dropped,
    // as this is no error. With a key, acquire either returns an existing pipeline or leaves this
    // call to compile one.
    PipelineKey key;
    bool reusable = false;
    // A pipeline made with the application's allocator is destroyed with it; those stay its own.
    if (d.reusePipelines && !pAllocator) {
        PipelineSources sources;
        std::string why;
        reusable = d.records.sourcesOf(info, sources, why) && reuseKeyOf(info, sources, key);
    }
    if (reusable) {
        // Taken before acquire, so the time reported to the application includes whatever that
        // call takes.
        const auto start = std::chrono::steady_clock::now();
        if (const VkPipeline existing = d.reusable.acquire(key)) {
            reportReused(info, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()));
            *pipeline = existing;
            return VK_SUCCESS;
        }
    }
    const VkResult result =
        d.CreateRayTracingPipelinesKHR(device, VK_NULL_HANDLE, cache, 1, &info, pAllocator, pipeline);
    // Codes such as VK_PIPELINE_COMPILE_REQUIRED are not errors by their sign, yet they deliver no
    // pipeline, so only VK_SUCCESS with a real handle counts.
    const bool created = result == VK_SUCCESS && *pipeline != VK_NULL_HANDLE;
    // The warm-up comes before publish, so that another creation given this pipeline receives one
    // that has already been through it.
    if (created) warmUpPipeline(d, *pipeline, info);
    // After acquire returned nothing, exactly one of publish and abandon must follow, on failure
    // too, to settle the key.
    if (reusable) {
        if (created) d.reusable.publish(key, *pipeline);
        else d.reusable.abandon(key);
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateRayTracingPipelinesKHR(VkDevice device, VkDeferredOperationKHR deferred,
                                                            VkPipelineCache cache, uint32_t count,
                                                            const VkRayTracingPipelineCreateInfoKHR* infos,
                                                            const VkAllocationCallbacks* pAllocator,
                                                            VkPipeline* pipelines) {
    DeviceData* d = findDevice(device);
    // A deferred creation finishes later on the application's threads; it is left uncompiled.
    if (deferred != VK_NULL_HANDLE)
        return d->CreateRayTracingPipelinesKHR(device, deferred, cache, count, infos, pAllocator, pipelines);
    // One at a time, as lavapipe creates them too.
    VkResult result = VK_SUCCESS;
    // Declared outside the loop because the fill after it continues from where the loop stopped.
    uint32_t i = 0;
    while (i < count) {
        // A copy, since the application's structure is const and the base pipeline may have to be
        // rewritten.
        VkRayTracingPipelineCreateInfoKHR info = infos[i];
        // A base named by its place in the batch is named by its handle instead.
        if ((info.flags & VK_PIPELINE_CREATE_DERIVATIVE_BIT) && info.basePipelineIndex >= 0 &&
            uint32_t(info.basePipelineIndex) < i) {
            // Each pipeline goes down as a batch of its own, where an index into the application's
            // batch would mean nothing. If infos[2] names index 0 as its base, it gets the handle
            // in pipelines[0] instead. The index becomes -1 because Vulkan allows only one of the
            // two to be given.
            info.basePipelineHandle = pipelines[info.basePipelineIndex];
            info.basePipelineIndex = -1;
        }
        // The index moves on within this call, so from here i - 1 is the current pipeline and i
        // the number handled.
        const VkResult one = createRayTracingPipeline(*d, device, cache, info, pAllocator, &pipelines[i++]);
        if (one == VK_SUCCESS) continue;
        pipelines[i - 1] = VK_NULL_HANDLE;
        // A failure does not stop the batch unless the flag below asks for it. The last code other
        // than VK_SUCCESS is the one returned.
        result = one;
        if (info.flags & VK_PIPELINE_CREATE_EARLY_RETURN_ON_FAILURE_BIT) break;
    }
    // After an early return the rest must read as null: if the second of four fails with the flag
    // set, i is 2 and entries 2 and 3 are cleared here.
    for (; i < count; ++i) pipelines[i] = VK_NULL_HANDLE;
    return result;
}

// A pipeline the layer handed out more than once lives until its last creation is destroyed,
// and then a while longer among the recently destroyed, for the next identical creation.
VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice device, VkPipeline pipeline,
                                           const VkAllocationCallbacks* pAllocator) {
    DeviceData* d = findDevice(device);
    if (pipeline == VK_NULL_HANDLE) return;
    VkPipeline evicted = VK_NULL_HANDLE;
    // False means the store does not know this pipeline, so it is destroyed at once with the
    // application's allocator. Otherwise the store decides how long it lives and may push out an
    // older one to be destroyed in its place.
    if (!d->reusable.release(pipeline, evicted)) {
        d->DestroyPipeline(device, pipeline, pAllocator);
        return;
    }
    // Pipelines in the store were created without an allocator, so they are destroyed without one,
    // whatever this call was given.
    if (evicted != VK_NULL_HANDLE) d->DestroyPipeline(device, evicted, nullptr);
}

// ---- what a pipeline is made of, kept to make it again on the layer's own device ----

VKAPI_ATTR VkResult VKAPI_CALL CreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                                  const VkAllocationCallbacks* pAllocator, VkShaderModule* module) {
    DeviceData* d = findDevice(device);
    VkResult result = d->CreateShaderModule(device, info, pAllocator, module);
    // A pipeline's create info names its modules only by handle, so their contents are recorded
    // here for createRayTracingPipeline to compare later. A failed creation has no handle to
    // record.
    if (result == VK_SUCCESS) d->records.addModule(*module, *info);
    return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyShaderModule(VkDevice device, VkShaderModule module,
                                               const VkAllocationCallbacks* pAllocator) {
    DeviceData* d = findDevice(device);
    // The record goes before the module does. Once the driver has destroyed it, another thread
    // could be given the same handle value for a new module, and a late removal would delete that
    // one's record.
    if (module != VK_NULL_HANDLE) d->records.removeModule(module);
    d->DestroyShaderModule(device, module, pAllocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorSetLayout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                                         const VkAllocationCallbacks* pAllocator,
                                                         VkDescriptorSetLayout* layout) {
    DeviceData* d = findDevice(device);
    VkResult result = d->CreateDescriptorSetLayout(device, info, pAllocator, layout);
    if (result == VK_SUCCESS) d->records.addSetLayout(*layout, *info);
    return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout layout,
                                                      const VkAllocationCallbacks* pAllocator) {
    DeviceData* d = findDevice(device);
    // Removed first for the same reason as a shader module: the handle value can be reused as soon
    // as the driver has freed it.
    if (layout != VK_NULL_HANDLE) d->records.removeSetLayout(layout);
    d->DestroyDescriptorSetLayout(device, layout, pAllocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                    const VkAllocationCallbacks* pAllocator, VkPipelineLayout* layout) {
    DeviceData* d = findDevice(device);
    VkResult result = d->CreatePipelineLayout(device, info, pAllocator, layout);
    if (result == VK_SUCCESS) d->records.addPipelineLayout(*layout, *info);
    return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipelineLayout(VkDevice device, VkPipelineLayout layout,
                                                 const VkAllocationCallbacks* pAllocator) {
    DeviceData* d = findDevice(device);
    // As with the other records, this has to happen before the driver can give the handle value
    // out again.
    if (layout != VK_NULL_HANDLE) d->records.removePipelineLayout(layout);
    d->DestroyPipelineLayout(device, layout, pAllocator);
}

// ---- memory ----

// An RTX driver refuses an allocation larger than the heap it is asked from; lavapipe's heaps
// are host memory, which it would try to commit.
VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                              const VkAllocationCallbacks* pAllocator, VkDeviceMemory* memory) {
    DeviceData* d = findDevice(device);
    // Checked against the memory properties read when the device was created; a refused request
    // never reaches the driver.
    if (info && exceedsHeap(d->memoryProperties, info->memoryTypeIndex, info->allocationSize))
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return d->AllocateMemory(device, info, pAllocator, memory);
}

// ---- lookup ----

struct Hook {
    const char* name;
    PFN_vkVoidFunction function;
};

// The wrapper must carry the Vulkan name without its prefix: HOOK(QueueSubmit) pairs
// "vkQueueSubmit" with the function QueueSubmit above.
#define HOOK(name) \
    { "vk" #name, reinterpret_cast<PFN_vkVoidFunction>(name) }
const Hook kDeviceHooks[] = {
    HOOK(WaitForFences),
    HOOK(WaitSemaphores),
    HOOK(WaitSemaphoresKHR),
    HOOK(QueueSubmit),
    HOOK(QueueSubmit2),
    HOOK(QueueSubmit2KHR),
    HOOK(QueueWaitIdle),
    HOOK(QueueBindSparse),
    HOOK(DeviceWaitIdle),
    HOOK(CreateRayTracingPipelinesKHR),
    HOOK(DestroyPipeline),
    HOOK(AllocateMemory),
    HOOK(CreateShaderModule),
    HOOK(DestroyShaderModule),
    HOOK(CreateDescriptorSetLayout),
    HOOK(DestroyDescriptorSetLayout),
    HOOK(CreatePipelineLayout),
    HOOK(DestroyPipelineLayout),
};
#undef HOOK

// A linear search is enough, as it runs when a function is looked up and not each time it is
// called.
PFN_vkVoidFunction findHook(const char* name) {
    for (const Hook& h : kDeviceHooks)
        if (std::strcmp(h.name, name) == 0) return h.function;
    return nullptr;
}

}  // namespace

// These two stand outside the anonymous namespace, which gives them external linkage, while the
// maps they search stay private to this file.
InstanceData* findInstance(const void* dispatchable) { return findIn(g_instances, dispatchable); }
DeviceData* findDevice(const void* dispatchable) { return findIn(g_devices, dispatchable); }

}  // namespace quorin::software_rtx

using namespace quorin::software_rtx;

// Declared ahead because the instance lookup returns it before its definition.
static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL LayerGetDeviceProcAddr(VkDevice device, const char* name);

// The order of the checks matters. The first two names must work without an instance, since none
// exists before vkCreateInstance; the others need one.
static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL LayerGetInstanceProcAddr(VkInstance instance, const char* name) {
#define RETURN_IF(text, fn) \
    if (std::strcmp(name, text) == 0) return reinterpret_cast<PFN_vkVoidFunction>(fn)
    RETURN_IF("vkGetInstanceProcAddr", LayerGetInstanceProcAddr);
    RETURN_IF("vkCreateInstance", CreateInstance);
    if (!instance) return nullptr;
    RETURN_IF("vkDestroyInstance", DestroyInstance);
    RETURN_IF("vkCreateDevice", CreateDevice);
    RETURN_IF("vkGetDeviceProcAddr", LayerGetDeviceProcAddr);
    InstanceData* inst = findInstance(instance);
    if (!inst) return nullptr;
    // Asked before the property hooks are offered, so a function that the chain below does not
    // provide is still reported as missing and not hidden behind a hook that has nothing to call.
    PFN_vkVoidFunction next = inst->nextGetInstanceProcAddr(instance, name);
    if (!next) return nullptr;
    RETURN_IF("vkGetPhysicalDeviceProperties", GetPhysicalDeviceProperties);
    RETURN_IF("vkGetPhysicalDeviceProperties2", GetPhysicalDeviceProperties2);
    RETURN_IF("vkGetPhysicalDeviceProperties2KHR", GetPhysicalDeviceProperties2KHR);
    RETURN_IF("vkDestroyDevice", DestroyDevice);
#undef RETURN_IF
    // Device-level calls reach this layer through the device chain (vkGetDeviceProcAddr).
    return next;
}

// Answers its own name even without a device, and returns null for a device that was never
// registered. vkDestroyDevice is hooked for every registered device, because its entry has to
// leave the map.
static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL LayerGetDeviceProcAddr(VkDevice device, const char* name) {
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(LayerGetDeviceProcAddr);
    DeviceData* d = device ? findDevice(device) : nullptr;
    if (!d) return nullptr;
    if (std::strcmp(name, "vkDestroyDevice") == 0) return reinterpret_cast<PFN_vkVoidFunction>(DestroyDevice);
    PFN_vkVoidFunction next = d->nextGetDeviceProcAddr(device, name);
    // A hook replaces only a function that the chain provides, so an extension that was not
    // enabled still reads as null. Devices other than lavapipe get the next function directly and
    // bypass the layer on those calls.
    if (!next || !d->standIn) return next;
    PFN_vkVoidFunction hook = findHook(name);
    return hook ? hook : next;
}

// Agrees with the loader on interface version 2, the first one with this negotiation. A loader
// that offers a higher version gets 2 written back and both sides keep to that; one that offers
// less is refused.
LAYER_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* v) {
    if (!v || v->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT) return VK_ERROR_INITIALIZATION_FAILED;
    if (v->loaderLayerInterfaceVersion < 2) return VK_ERROR_INITIALIZATION_FAILED;
    v->loaderLayerInterfaceVersion = 2;
    v->pfnGetInstanceProcAddr = LayerGetInstanceProcAddr;
    v->pfnGetDeviceProcAddr = LayerGetDeviceProcAddr;
    // Null tells the loader that the layer has no physical-device functions of its own to resolve
    // by this route.
    v->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}
