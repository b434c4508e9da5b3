// QuorinDevices: the render-device list and the user's default device for scripts.
#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/core/script_function.h"
#include "max/core/user_settings.h"
#include "max/devices/device_list_text.h"
#include "max/devices/gpu_list.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/function_publishing.h"

namespace quorin::max {

// A supported headless GPU with ray tracing and 24576 MiB ends in "|24576|0|1|1|-". When the
// server names no automatic choice, the first line is just "AUTO|".
std::string deviceListText(const GpuListResult& list) {
    if (!list.ok) return "ERROR|" + list.error;
    std::string text = "AUTO|" + list.autoUuid;
    const auto flag = [](bool value) { return value ? "1" : "0"; };
    for (const GpuEntry& gpu : list.gpus) {
        text += "\n" + gpu.uuid + "|" + gpu.name + "|" + std::to_string(gpu.memoryMiB) + "|" +
                flag(gpu.displayAttached) + "|" + flag(gpu.rayTracing) + "|" + flag(gpu.supported) + "|" +
                (gpu.reason.empty() ? "-" : gpu.reason);
    }
    return text;
}

namespace {

// These ids link the function table in the constructor to the switch in _dispatch_fn; both must be
// extended together, or the new function answers FPS_NO_SUCH_FUNCTION.
enum DevicesFunction : FunctionID {
    kList = 0,
    kRefresh = 1,
    kGetUserDefault = 2,
    kSetUserDefault = 3,
    kSettingsFile = 4,
};

// setUserDefault answers only true or false: why it failed goes to the host's log (where a
// script's user looks) and the trace log.
bool storeUserDefault(const std::string& spec) {
    std::string why;
    if (setUserDefaultDevice(spec, why)) return true;
    // Traced first, so the reason is kept even when the host offers no core interface or no log.
    recordTrace("ui: setUserDefault failed: " + why);
    Interface* core = GetCOREInterface();
    if (LogSys* log = core ? core->Log() : nullptr)
        log->LogEntry(SYSLOG_WARN, NO_DIALOG, L"Quorin", L"QuorinDevices.setUserDefault: %ls", toWide(why).c_str());
    return false;
}

// Publishes the device functions to scripts. The host looks a function up in the table handed to
// the base class and calls _dispatch_fn with its id; the value set there must match the result
// type declared in the table.
class QuorinDevicesFP final : public FPStaticInterface {
public:
    QuorinDevicesFP()
        : FPStaticInterface(Interface_ID(0x6f1c2a49, 0x3d8b9e17), L"QuorinDevices", 0, nullptr, FP_CORE,
                            {
                                scriptFunction(kList, L"list", TYPE_TSTR_BV),
                                scriptFunction(kRefresh, L"refresh", TYPE_TSTR_BV),
                                scriptFunction(kGetUserDefault, L"getUserDefault", TYPE_TSTR_BV),
                                scriptFunction(kSetUserDefault, L"setUserDefault", TYPE_BOOL,
                                               {{L"spec", TYPE_TSTR_BV}}),
                                scriptFunction(kSettingsFile, L"settingsFile", TYPE_TSTR_BV),
                            }) {}

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override {
        switch (fid) {
        // Answers from the cache once it is filled, while refresh below runs the server again and
        // holds the script up until it answers or the time limit ends.
        case kList: result = FPValue::String(toWide(deviceListText(gpuList(false)))); break;
        case kRefresh: result = FPValue::String(toWide(deviceListText(gpuList(true)))); break;
        case kGetUserDefault: result = FPValue::String(toWide(userDefaultDevice())); break;
        // Only the stored default changes: no renderer's render_device does.
        case kSetUserDefault: result = FPValue::Bool(storeUserDefault(toUtf8(p->Param(0).s))); break;
        case kSettingsFile: result = FPValue::String(settingsIniPath()); break;
        default: return FPS_NO_SUCH_FUNCTION;
        }
        // Says only that the function exists and was called: a default that could not be stored
        // comes back as false, and a failed query as an "ERROR|" line.
        return FPS_OK;
    }
};

// Its constructor runs when the module is loaded and publishes the interface, so nothing here
// needs to refer to the object.
QuorinDevicesFP g_quorinDevices;

}  // namespace

}  // namespace quorin::max
