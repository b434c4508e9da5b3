/*
 * Registers the module's string table and dialog templates while the module loads and answers
 * string lookups against them. Registration and lookup use the same handle, which comes from
 * asking the dynamic linker which loaded image contains this code.
 */
#include "max/plugin_resources.h"

#include <dlfcn.h>

namespace quorin::max {

namespace {

const std::vector<StringResource>& stringTable() {
    // A function-local static is built on first use, so the table is ready when the registration
    // below asks for it during static initialisation, and its address stays good afterwards.
    static const std::vector<StringResource> table = {
        {IDS_QUORIN, L"Quorin"},
        {IDS_RENDER_DEVICE, L"Render Device"},
        {IDS_NOISE_THRESHOLD, L"Noise Threshold"},
        {IDS_MAX_SAMPLES, L"Max Samples"},
        {IDS_TIME_LIMIT, L"Time Limit (s, 0 = off)"},
        {IDS_MAX_DEPTH, L"Max Depth"},
        {IDS_INDIRECT_CLAMP, L"Indirect Clamp (0 = off)"},
        {IDS_USE_VFB, L"Show final renders in the Quorin VFB"},
        {IDS_CAPTURE_QSN, L"Capture .qsn (bug reports)"},
        {IDS_SERVER, L"Server"},
        {IDS_USE_CLI, L"Debug: quorincli round trip (no server)"},
        {IDS_CLI_PATH, L"quorincli"},
        {IDS_CLI_EXTRA_ARGS, L"Extra Args"},
    };
    return table;
}

const std::vector<DialogTemplate>& dialogs() {
    static const std::vector<DialogTemplate> all = {rendererRolloutDialog()};
    return all;
}

// Registered while the module is loaded.
const ModuleResources g_resources(pluginModuleHandle(), &stringTable(), &dialogs());

}  // namespace

HINSTANCE pluginModuleHandle() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&pluginModuleHandle), &info)) return nullptr;
    return info.dli_fbase;
}

const MCHAR* pluginString(int id) {
    const MCHAR* text = LoadStringResource(pluginModuleHandle(), id);
    return text ? text : L"";
}

}  // namespace quorin::max
