/*
 * Makes an application's ray-tracing pipeline a second time on a separate instance and device of
 * the same driver, and traces it there once so that it gets compiled. driverEntryOf() finds the
 * driver's own entry point, open() builds the device from the recipe and learns where its group
 * numbering starts, and compile() brings the numbering level, rebuilds layout, modules and
 * pipeline, compares the group handles and runs the empty trace. open() must have succeeded before
 * compile() is called. A step that fails describes itself in `error` and returns false, and the
 * destructors release what was made up to then.
 */
#include "standin/software_rtx/private_device.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quorin::software_rtx {

namespace {

#include "group_counter.rgen.spv.h"

constexpr const char* kPipelineLibrary = "VK_KHR_pipeline_library";
// lavapipe numbers every shader group a device creates, one after another, and builds those
// numbers into the pipeline's compiled code; a group handle starts with its number. The copy on
// this device must get the same numbers, so the numbering is first brought to the same point.
constexpr uint32_t kMaxSkippedGroups = 1u << 22;

// The result appears as its number, for example "vkCreateDevice returned -3".
std::string resultText(const char* what, VkResult result) {
    return std::string(what) + " returned " + std::to_string(result);
}

// Everything one compile makes on the private device, destroyed in reverse on every path.
struct CompileObjects {
    // Passed in rather than taken from PrivateDevice, because numberGroups() also works on the
    // short-lived probe device.
    VkDevice device;
    PFN_vkDestroyShaderModule DestroyShaderModule;
    PFN_vkDestroyDescriptorSetLayout DestroyDescriptorSetLayout;
    PFN_vkDestroyPipelineLayout DestroyPipelineLayout;
    PFN_vkDestroyPipeline DestroyPipeline;
    std::vector<VkShaderModule> modules;
    std::vector<VkDescriptorSetLayout> setLayouts;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // Handles still null are skipped, so an early return at any step releases just what exists.
    // The pipeline goes first, then the layout, then the set layouts and modules they were made
    // from.
    ~CompileObjects() {
        if (pipeline) DestroyPipeline(device, pipeline, nullptr);
        if (layout) DestroyPipelineLayout(device, layout, nullptr);
        for (VkDescriptorSetLayout s : setLayouts) DestroyDescriptorSetLayout(device, s, nullptr);
        for (VkShaderModule m : modules) DestroyShaderModule(device, m, nullptr);
    }
};

}  // namespace

// Any function inside the driver will do as the argument: dladdr() names the library that contains
// it, and the ICD entry point is then looked up in that library. Returns null when any of these
// steps fails.
PFN_vkGetInstanceProcAddr driverEntryOf(PFN_vkVoidFunction driverFunction) {
    Dl_info info{};
    if (!driverFunction || !dladdr(reinterpret_cast<void*>(driverFunction), &info) || !info.dli_fname) return nullptr;
    // The library is loaded already; this only takes another reference, kept for the process.
    void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // RTLD_NOLOAD makes dlopen() return null instead of loading a second copy when the path does
    // not match a library already in the process.
    if (!library) return nullptr;
    void* entry = dlsym(library, "vk_icdGetInstanceProcAddr");
    if (!entry) {
        dlclose(library);
        return nullptr;
    }
    // The reference is not given back on this path, so the returned pointer stays valid for the
    // rest of the process.
    return reinterpret_cast<PFN_vkGetInstanceProcAddr>(entry);
}

// The handles go into members as soon as they exist, so after a failure at any point the
// destructor can clean up a half-opened device.
bool PrivateDevice::open(PFN_vkGetInstanceProcAddr driver, const DeviceRecipe& recipe, std::string& error) {
    gipa_ = driver;
    // vkCreateInstance is one of the few functions that can be looked up without an instance; the
    // others below need instance_.
    auto createInstance = reinterpret_cast<PFN_vkCreateInstance>(gipa_(VK_NULL_HANDLE, "vkCreateInstance"));
    if (!createInstance) {
        error = "the driver has no vkCreateInstance";
        return false;
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "software RTX layer";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    VkResult r = createInstance(&ici, nullptr, &instance_);
    if (r != VK_SUCCESS) {
        // Cleared because the output of a failed creation is not a handle the destructor may
        // destroy. The same is done for device_ below.
        instance_ = VK_NULL_HANDLE;
        error = resultText("vkCreateInstance", r);
        return false;
    }
// Declares a local function pointer of the same name, so INSTANCE_FN(CreateDevice) looks up
// "vkCreateDevice" and stores it in CreateDevice.
#define INSTANCE_FN(name) auto name = reinterpret_cast<PFN_vk##name>(gipa_(instance_, "vk" #name))
    INSTANCE_FN(EnumeratePhysicalDevices);
    INSTANCE_FN(GetPhysicalDeviceProperties2);
    INSTANCE_FN(GetPhysicalDeviceMemoryProperties);
    INSTANCE_FN(CreateDevice);
    INSTANCE_FN(GetDeviceProcAddr);
#undef INSTANCE_FN
    // A member, unlike the locals above, because the destructor needs it after open() has
    // returned.
    DestroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(gipa_(instance_, "vkDestroyInstance"));
    if (!EnumeratePhysicalDevices || !GetPhysicalDeviceProperties2 || !GetPhysicalDeviceMemoryProperties ||
        !CreateDevice || !GetDeviceProcAddr || !DestroyInstance) {
        error = "the driver lacks an instance function";
        return false;
    }

    uint32_t count = 0;
    // The first call only asks for the count; the second fills the array of that size.
    EnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    EnumeratePhysicalDevices(instance_, &count, physicals.data());
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    for (VkPhysicalDevice candidate : physicals) {
        VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
        VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &id};
        GetPhysicalDeviceProperties2(candidate, &props);
        // Physical device handles belong to one instance, so the application's handle means
        // nothing here. The device UUID identifies the same GPU in both instances.
        if (std::memcmp(id.deviceUUID, recipe.uuid, VK_UUID_SIZE) == 0) phys = candidate;
    }
    if (phys == VK_NULL_HANDLE) {
        error = "the driver's own instance does not list the application's GPU";
        return false;
    }
    rt_ = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    // Chaining rt_ makes this query fill in the handle size and alignments that numberGroups() and
    // traceEmpty() use later.
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &rt_};
    GetPhysicalDeviceProperties2(phys, &props);
    rt_.pNext = nullptr;
    GetPhysicalDeviceMemoryProperties(phys, &memory_);

    // The pipeline library extension lets skipGroupNumbers number groups without compiling them.
    std::vector<const char*> extensions;
    bool hasLibrary = false;
    for (const std::string& e : recipe.extensions) {
        // These pointers refer to strings inside the recipe, which therefore has to stay alive
        // until the device is created.
        extensions.push_back(e.c_str());
        hasLibrary = hasLibrary || e == kPipelineLibrary;
    }
    if (!hasLibrary) extensions.push_back(kPipelineLibrary);
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = recipe.queueFamily;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, recipe.features.head()};
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    dci.ppEnabledExtensionNames = extensions.data();
    // Vulkan forbids pEnabledFeatures when the chain already holds a VkPhysicalDeviceFeatures2, so
    // the pointer is set only when the recipe has core features of its own.
    dci.pEnabledFeatures = recipe.hasCoreFeatures ? &recipe.coreFeatures : nullptr;
    r = CreateDevice(phys, &dci, nullptr, &device_);
    if (r != VK_SUCCESS) {
        device_ = VK_NULL_HANDLE;
        error = resultText("vkCreateDevice", r);
        return false;
    }
    family_ = recipe.queueFamily;

    // Has to come before startNumbering(), which creates and destroys objects through the
    // functions loaded here.
    if (!loadDeviceCalls(GetDeviceProcAddr, error)) return false;
    calls_.GetDeviceQueue(device_, family_, 0, &queue_);
    if (queue_ == VK_NULL_HANDLE) {
        error = "the driver's device has no queue";
        return false;
    }
    // Takes the same creation info, so that the probe device is set up like device_.
    return startNumbering(CreateDevice, phys, dci, error);
}

bool PrivateDevice::loadDeviceCalls(PFN_vkGetDeviceProcAddr gdpa, std::string& error) {
    bool complete = true;
// `owner` is empty for PrivateDevice's own members and "calls_." for the table handed to
// traceEmpty(). DEVICE_FN(calls_., CreateFence) stores "vkCreateFence" in calls_.CreateFence. A
// missing function clears `complete` but does not stop the loading of the rest.
#define DEVICE_FN(owner, name)                                              \
    owner name = reinterpret_cast<PFN_vk##name>(gdpa(device_, "vk" #name)); \
    complete = complete && owner name != nullptr
    DEVICE_FN(, DestroyDevice);
    DEVICE_FN(, DeviceWaitIdle);
    DEVICE_FN(, CreateShaderModule);
    DEVICE_FN(, DestroyShaderModule);
    DEVICE_FN(, CreateDescriptorSetLayout);
    DEVICE_FN(, DestroyDescriptorSetLayout);
    DEVICE_FN(, CreatePipelineLayout);
    DEVICE_FN(, DestroyPipelineLayout);
    DEVICE_FN(, CreateRayTracingPipelinesKHR);
    DEVICE_FN(, DestroyPipeline);
    DEVICE_FN(calls_., QueueSubmit);
    DEVICE_FN(calls_., WaitForFences);
    DEVICE_FN(calls_., GetDeviceQueue);
    DEVICE_FN(calls_., GetRayTracingShaderGroupHandlesKHR);
    DEVICE_FN(calls_., CreateBuffer);
    DEVICE_FN(calls_., DestroyBuffer);
    DEVICE_FN(calls_., GetBufferMemoryRequirements);
    DEVICE_FN(calls_., AllocateMemory);
    DEVICE_FN(calls_., FreeMemory);
    DEVICE_FN(calls_., BindBufferMemory);
    DEVICE_FN(calls_., MapMemory);
    DEVICE_FN(calls_., GetBufferDeviceAddress);
    DEVICE_FN(calls_., CreateCommandPool);
    DEVICE_FN(calls_., DestroyCommandPool);
    DEVICE_FN(calls_., AllocateCommandBuffers);
    DEVICE_FN(calls_., BeginCommandBuffer);
    DEVICE_FN(calls_., EndCommandBuffer);
    DEVICE_FN(calls_., CmdBindPipeline);
    DEVICE_FN(calls_., CmdTraceRaysKHR);
    DEVICE_FN(calls_., CreateFence);
    DEVICE_FN(calls_., DestroyFence);
#undef DEVICE_FN
    if (!DestroyDevice) {
        error = "the driver has no vkDestroyDevice";
        return false;
    }
    if (!complete) {
        error = "the driver's device lacks a function the compile needs";
        return false;
    }
    return true;
}

// Where a new device's numbering starts, learnt once per process on a device made only for
// that (numbering a group uses the number up).
bool PrivateDevice::startNumbering(PFN_vkCreateDevice CreateDevice, VkPhysicalDevice phys,
                                   const VkDeviceCreateInfo& dci, std::string& error) {
    // Shared by every PrivateDevice in the process. Zero stands for "not learnt yet", so it cannot
    // also record a numbering that starts at 0.
    static std::atomic<uint32_t> freshFirstNumber{0};
    if (freshFirstNumber.load() == 0) {
        VkDevice probe = VK_NULL_HANDLE;
        const VkResult r = CreateDevice(phys, &dci, nullptr, &probe);
        if (r != VK_SUCCESS) {
            error = resultText("vkCreateDevice", r);
            return false;
        }
        uint32_t number = 0;
        // With a single group, the last number that numberGroups() reports is also the first one
        // the device gave out.
        const bool numbered = numberGroups(probe, 1, &number, error);
        // The probe goes before the result is looked at, so a failed numbering does not leave it
        // behind.
        DestroyDevice(probe, nullptr);
        if (!numbered) return false;
        freshFirstNumber.store(number);
    }
    // No group has been made on device_ itself yet, so its next number is the first one of a new
    // device. If the probe's group got 1, nextNumber_ starts at 1.
    nextNumber_ = freshFirstNumber.load();
    return true;
}

// Copes with an open() that stopped halfway, when handles or functions may still be null. The
// device goes before the instance it was created from, and only once its queue is idle.
PrivateDevice::~PrivateDevice() {
    if (device_ != VK_NULL_HANDLE) {
        if (DeviceWaitIdle) DeviceWaitIdle(device_);
        DestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE && DestroyInstance) DestroyInstance(instance_, nullptr);
}

// Uses up `count` group numbers on `device` and reports the last one. It does so with one library
// pipeline whose groups all refer to the same small ray-generation shader. `count` must be at
// least 1, since the handle of group count - 1 is read at the end. The objects are destroyed on
// return, but the numbers stay used.
bool PrivateDevice::numberGroups(VkDevice device, uint32_t count, uint32_t* lastNumber, std::string& error) {
    CompileObjects o{device, DestroyShaderModule, DestroyDescriptorSetLayout, DestroyPipelineLayout, DestroyPipeline};
    VkShaderModuleCreateInfo mci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    mci.codeSize = sizeof kGroupCounterWords;
    mci.pCode = kGroupCounterWords;
    VkShaderModule module = VK_NULL_HANDLE;
    VkResult r = CreateShaderModule(device, &mci, nullptr, &module);
    if (r != VK_SUCCESS) {
        error = resultText("vkCreateShaderModule", r);
        return false;
    }
    o.modules.push_back(module);
    VkPipelineLayoutCreateInfo lci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    r = CreatePipelineLayout(device, &lci, nullptr, &o.layout);
    if (r != VK_SUCCESS) {
        // Reset so that the destructor of `o` does not destroy a handle from a failed call.
        o.layout = VK_NULL_HANDLE;
        error = resultText("vkCreatePipelineLayout", r);
        return false;
    }
    VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stage.stage = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    stage.module = module;
    stage.pName = "main";
    VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
    group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
    group.generalShader = 0;
    // A general group uses only generalShader; Vulkan wants the other three marked as unused, and
    // zero would mean stage 0.
    group.closestHitShader = group.anyHitShader = group.intersectionShader = VK_SHADER_UNUSED_KHR;
    const std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups(count, group);
    VkRayTracingPipelineInterfaceCreateInfoKHR interface {
        VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_INTERFACE_CREATE_INFO_KHR
    };
    VkRayTracingPipelineCreateInfoKHR ci{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    ci.flags = VK_PIPELINE_CREATE_LIBRARY_BIT_KHR;  // a library is numbered but not compiled
    ci.stageCount = 1;
    ci.pStages = &stage;
    ci.groupCount = count;
    ci.pGroups = groups.data();
    ci.maxPipelineRayRecursionDepth = 1;
    // Vulkan requires an interface description for a pipeline created as a library, even though
    // this one is never linked.
    ci.pLibraryInterface = &interface;
    ci.layout = o.layout;
    ci.basePipelineIndex = -1;
    r = CreateRayTracingPipelinesKHR(device, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &ci, nullptr, &o.pipeline);
    if (r != VK_SUCCESS) {
        o.pipeline = VK_NULL_HANDLE;
        error = resultText("vkCreateRayTracingPipelinesKHR (library)", r);
        return false;
    }
    std::vector<uint8_t> last(rt_.shaderGroupHandleSize);
    r = calls_.GetRayTracingShaderGroupHandlesKHR(device, o.pipeline, count - 1, 1, last.size(), last.data());
    if (r != VK_SUCCESS) {
        error = resultText("vkGetRayTracingShaderGroupHandlesKHR (library)", r);
        return false;
    }
    // The first four bytes of a handle are the group's number; the rest is not needed here.
    std::memcpy(lastNumber, last.data(), sizeof *lastNumber);
    return true;
}

// Makes the next group on device_ get the number `next`. With nextNumber_ at 1 and `next` at 6,
// five groups are made, they take 1 to 5, and nextNumber_ becomes 6.
bool PrivateDevice::continueNumberingAt(uint32_t next, std::string& error) {
    // Numbers only go up, so a lower one cannot be reached. The test also keeps the unsigned
    // subtraction below from wrapping round.
    if (next < nextNumber_) {
        error = "the application's groups are numbered below a new device's";
        return false;
    }
    // Each skipped number costs a group in the library pipeline. A gap of exactly 4194304 is still
    // accepted.
    if (next - nextNumber_ > kMaxSkippedGroups) {
        error = "the application has numbered too many groups to follow";
        return false;
    }
    // numberGroups() cannot be asked for zero groups, so a numbering that is already level ends
    // here.
    if (next == nextNumber_) return true;
    uint32_t last = 0;
    if (!numberGroups(device_, next - nextNumber_, &last, error)) return false;
    // Taken from the number the driver really gave, not from `next`. Should the two differ, the
    // handle comparison in compile() notices.
    nextNumber_ = last + 1;
    return true;
}

// `handles` holds the group handles of the application's pipeline, one after another in group
// order. nextNumber_ is not moved past the groups created here, which suits a caller that opens a
// new PrivateDevice for each compile, as compileOnOwnDevice() does.
bool PrivateDevice::compile(const VkRayTracingPipelineCreateInfoKHR& info, uint32_t rayGenGroup,
                            const PipelineSources& sources, const std::vector<uint8_t>& handles, std::string& error) {
    uint32_t firstNumber = 0;
    // The first group's number is where this device has to continue. Later groups need no lookup,
    // as they normally follow one by one.
    if (handles.size() >= sizeof firstNumber) std::memcpy(&firstNumber, handles.data(), sizeof firstNumber);
    // Has to happen before the pipeline is created, because its groups take their numbers at that
    // moment.
    if (!continueNumberingAt(firstNumber, error)) return false;

    CompileObjects o{device_, DestroyShaderModule, DestroyDescriptorSetLayout, DestroyPipelineLayout, DestroyPipeline};

    std::vector<VkDescriptorSetLayout> sets;
    // The order is kept, because a set layout's position in the pipeline layout is the set number
    // the shaders use.
    for (const auto& set : sources.layout->sets) {
        VkDescriptorSetLayoutBindingFlagsCreateInfo flags{
            VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
        flags.bindingCount = static_cast<uint32_t>(set->bindingFlags.size());
        flags.pBindingFlags = set->bindingFlags.data();
        VkDescriptorSetLayoutCreateInfo sci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        // `flags` is chained only when the layout has binding flags, and lives in this loop body
        // until the create call has read it.
        sci.pNext = set->bindingFlags.empty() ? nullptr : &flags;
        sci.flags = set->flags;
        sci.bindingCount = static_cast<uint32_t>(set->bindings.size());
        sci.pBindings = set->bindings.data();
        VkDescriptorSetLayout made = VK_NULL_HANDLE;
        VkResult r = CreateDescriptorSetLayout(device_, &sci, nullptr, &made);
        if (r != VK_SUCCESS) {
            error = resultText("vkCreateDescriptorSetLayout", r);
            return false;
        }
        // Stored at once, so that a failure in a later set still releases this one.
        o.setLayouts.push_back(made);
    }
    VkPipelineLayoutCreateInfo lci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    lci.flags = sources.layout->flags;
    lci.setLayoutCount = static_cast<uint32_t>(o.setLayouts.size());
    lci.pSetLayouts = o.setLayouts.data();
    lci.pushConstantRangeCount = static_cast<uint32_t>(sources.layout->pushRanges.size());
    lci.pPushConstantRanges = sources.layout->pushRanges.data();
    VkResult r = CreatePipelineLayout(device_, &lci, nullptr, &o.layout);
    if (r != VK_SUCCESS) {
        o.layout = VK_NULL_HANDLE;
        error = resultText("vkCreatePipelineLayout", r);
        return false;
    }

    // A copy, because the application's module handles belong to its own device and are replaced
    // below. Entry points, stage flags and specialization data stay as they were.
    std::vector<VkPipelineShaderStageCreateInfo> stages(info.pStages, info.pStages + info.stageCount);
    // Keyed by the address of the code, not its contents: stages that share one code vector share
    // one module, so a module with several entry points is created once.
    std::unordered_map<const std::vector<uint32_t>*, VkShaderModule> made;
    for (uint32_t i = 0; i < info.stageCount; ++i) {
        const std::vector<uint32_t>* code = sources.stageCode[i].get();
        if (!code) continue;  // the stage's chain carries its code
        auto found = made.find(code);
        if (found == made.end()) {
            VkShaderModuleCreateInfo mci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
            mci.codeSize = code->size() * sizeof(uint32_t);
            mci.pCode = code->data();
            VkShaderModule module = VK_NULL_HANDLE;
            r = CreateShaderModule(device_, &mci, nullptr, &module);
            if (r != VK_SUCCESS) {
                error = resultText("vkCreateShaderModule", r);
                return false;
            }
            o.modules.push_back(module);
            found = made.emplace(code, module).first;
        }
        stages[i].module = found->second;
    }

    StructChain chain;
    // `chain` is declared here and not in a smaller scope because ci.pNext points into it until
    // the pipeline has been created.
    if (!copyPipelineChain(info.pNext, chain)) {
        error = "the pipeline's creation chain holds a structure the layer does not know";
        return false;
    }
    VkRayTracingPipelineCreateInfoKHR ci = info;
    ci.pNext = chain.head();
    // A base pipeline would belong to the application's device, so the derivative flag goes
    // together with the base handle and index below. The other flag would let the driver refuse
    // the creation because it needs a compile, which is the very thing wanted here.
    ci.flags &= ~VkPipelineCreateFlags(VK_PIPELINE_CREATE_DERIVATIVE_BIT |
                                       VK_PIPELINE_CREATE_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT);
    ci.pStages = stages.data();
    ci.layout = o.layout;
    ci.basePipelineHandle = VK_NULL_HANDLE;
    ci.basePipelineIndex = -1;
    r = CreateRayTracingPipelinesKHR(device_, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &ci, nullptr, &o.pipeline);
    if (r != VK_SUCCESS) {
        o.pipeline = VK_NULL_HANDLE;
        error = resultText("vkCreateRayTracingPipelinesKHR", r);
        return false;
    }

    // Equal handles, or the driver would compile other code than the application's pipeline runs.
    std::vector<uint8_t> own(handles.size());
    r = calls_.GetRayTracingShaderGroupHandlesKHR(device_, o.pipeline, 0, info.groupCount, own.size(), own.data());
    if (r != VK_SUCCESS) {
        error = resultText("vkGetRayTracingShaderGroupHandlesKHR", r);
        return false;
    }
    // Every group is compared, not just the first. If another thread's creation came in between,
    // the application's groups may have 6, 7 and 9 where this device gave 6, 7 and 8; the numbers
    // are part of the code, so tracing this copy would compile something the application never
    // looks up.
    if (own != handles) {
        error = "its shader groups are numbered differently here (groups of two pipelines created at once)";
        return false;
    }

    // The device comes straight from the driver and nothing else here submits to its queue, so the
    // loader fields and the queue lock are left as TraceTarget sets them.
    TraceTarget target;
    target.device = device_;
    target.queue = queue_;
    target.queueFamily = family_;
    target.rt = &rt_;
    target.memory = &memory_;
    // traceEmpty() waits for its fence before it reports success, so by then the compile is done
    // and `o` can destroy the pipeline.
    if (!traceEmpty(calls_, target, o.pipeline, rayGenGroup)) {
        error = "the empty trace failed";
        return false;
    }
    return true;
}

}  // namespace quorin::software_rtx
