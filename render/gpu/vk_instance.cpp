// The Vulkan instance, with the validation layer and its message counter on request.

#include "render/gpu/vk_context.h"
#include "render/gpu/vk_result.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <set>

namespace quorin {

namespace {

// One validation-enabled instance at a time; the counter is never reset.
VkDebugUtilsMessengerEXT g_messenger = VK_NULL_HANDLE;
int g_validationMessages = 0;

// Called by the validation layer, possibly in the middle of another Vulkan call. createInstance
// subscribes to warnings and errors only, so a message without the error bit is logged as a
// warning.
VKAPI_ATTR VkBool32 VKAPI_CALL validationCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                  VkDebugUtilsMessageTypeFlagsEXT,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    ++g_validationMessages;
    const char* text = data && data->pMessage ? data->pMessage : "";
    log("VALIDATION %s: %s", (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) ? "ERROR" : "WARNING", text);
    // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would ask the
    // layer to abort it.
    return VK_FALSE;
}

}  // namespace

// The count runs across instances, so to judge one stretch of work, take the difference between
// two readings.
int validationMessageCount() { return g_validationMessages; }

VkInstance createInstance(const std::vector<std::string>& extensions, bool validation) {
    uint32_t n = 0;
    QUORIN_VK_CHECK(vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr));
    std::vector<VkExtensionProperties> available(n);
    QUORIN_VK_CHECK(vkEnumerateInstanceExtensionProperties(nullptr, &n, available.data()));
    available.resize(n);

    // The set merges duplicates, for example when the caller already lists the debug-utils
    // extension that validation adds. Its strings back the pointers in names, so it has to live
    // until the logging below is done.
    std::set<std::string> wanted(extensions.begin(), extensions.end());
    if (validation) wanted.insert(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    std::vector<const char*> names;
    for (const std::string& e : wanted) {
        bool found = std::any_of(available.begin(), available.end(),
                                 [&](const VkExtensionProperties& p) { return e == p.extensionName; });
        if (!found) throwError("required Vulkan instance extension missing: " + e);
        names.push_back(e.c_str());
    }

    // Used only with validation on. If the layer is not installed, vkCreateInstance fails and the
    // check throws.
    const char* layer = "VK_LAYER_KHRONOS_validation";
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "quorincli";
    app.applicationVersion = 1;
    app.pEngineName = "Quorin";
    app.engineVersion = 1;
    // createDevice chains the Vulkan 1.2 and 1.3 feature and property structures, which need an
    // instance that asks for this API version.
    app.apiVersion = VK_API_VERSION_1_3;

    VkDebugUtilsMessengerCreateInfoEXT dci{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    dci.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    dci.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    dci.pfnUserCallback = validationCallback;

    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = static_cast<uint32_t>(names.size());
    ci.ppEnabledExtensionNames = names.data();
    if (validation) {
        ci.enabledLayerCount = 1;
        ci.ppEnabledLayerNames = &layer;
        // The messenger created below can exist only while the instance does. Chaining the same
        // settings here also covers messages raised inside vkCreateInstance and vkDestroyInstance
        // themselves.
        ci.pNext = &dci;
    }
    VkInstance inst = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreateInstance(&ci, nullptr, &inst));
    for (const char* e : names) log("instance extension enabled: %s", e);

    if (validation) {
        // Extension functions are looked up at run time through the instance. If the lookup gives
        // null, g_messenger stays null and destroyInstance skips its messenger step.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(inst, "vkCreateDebugUtilsMessengerEXT"));
        if (create) create(inst, &dci, nullptr, &g_messenger);
        log("Vulkan validation layer enabled (VK_LAYER_KHRONOS_validation), messages go to this log");
    }
    return inst;
}

// Call this after destroyDevice, because a device must not outlive its instance. The messenger is
// a child of the instance and goes first. A null instance is ignored.
void destroyInstance(VkInstance instance) {
    if (!instance) return;
    if (g_messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, g_messenger, nullptr);
        g_messenger = VK_NULL_HANDLE;
        // This total is logged before vkDestroyInstance, so a message raised by that call still
        // raises the counter but is not in this line.
        log("Vulkan validation: %d warning/error message(s) in total", g_validationMessages);
    }
    vkDestroyInstance(instance, nullptr);
}

}  // namespace quorin
