// The module's resources, registered under its handle while it is loaded: the string table and
// the dialog templates, each defined beside the code it belongs to.

#include "max/core/plugin_resources.h"
#include "max/objects/rollout_dialogs.h"
#include "max/render/renderer_rollout.h"

namespace quorin::max {

namespace {

// Built on the first call, which comes from the initialiser of g_resources while the module loads.
// The registration receives the address of this vector, so it must stay a static object and not
// become a returned copy.
const std::vector<StringResource>& stringTable() {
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

        {IDS_PARAMETERS, L"Parameters"},
        {IDS_BASE, L"Base"},
        {IDS_SPECULAR, L"Specular"},
        {IDS_TRANSMISSION, L"Transmission"},
        {IDS_COAT, L"Coat"},
        {IDS_EMISSION, L"Emission"},
        {IDS_GEOMETRY, L"Geometry"},
        {IDS_BASE_WEIGHT, L"Base Weight"},
        {IDS_BASE_COLOR, L"Base Color"},
        {IDS_BASE_METALNESS, L"Base Metalness"},
        {IDS_BASE_DIFFUSE_ROUGHNESS, L"Base Diffuse Roughness"},
        {IDS_SPECULAR_WEIGHT, L"Specular Weight"},
        {IDS_SPECULAR_COLOR, L"Specular Color"},
        {IDS_SPECULAR_ROUGHNESS, L"Specular Roughness"},
        {IDS_SPECULAR_IOR, L"Specular IOR"},
        {IDS_TRANSMISSION_WEIGHT, L"Transmission Weight"},
        {IDS_TRANSMISSION_COLOR, L"Transmission Color"},
        {IDS_TRANSMISSION_DEPTH, L"Transmission Depth"},
        {IDS_COAT_WEIGHT, L"Coat Weight"},
        {IDS_COAT_COLOR, L"Coat Color"},
        {IDS_COAT_ROUGHNESS, L"Coat Roughness"},
        {IDS_COAT_IOR, L"Coat IOR"},
        {IDS_COAT_DARKENING, L"Coat Darkening"},
        {IDS_EMISSION_LUMINANCE, L"Emission Luminance"},
        {IDS_EMISSION_COLOR, L"Emission Color"},
        {IDS_GEOMETRY_OPACITY, L"Geometry Opacity"},
        {IDS_GEOMETRY_THIN_WALLED, L"Geometry Thin Walled"},
        {IDS_GEOMETRY_NORMAL, L"Geometry Normal"},
        {IDS_GEOMETRY_COAT_NORMAL, L"Geometry Coat Normal"},

        {IDS_AREA_LIGHT_ROLLOUT, L"Quorin Area Light"},
        {IDS_DOME_LIGHT_ROLLOUT, L"Quorin Dome Light"},
        {IDS_CREATION_METHOD, L"Creation Method"},
        {IDS_ON, L"On"},
        {IDS_SHAPE, L"Shape"},
        {IDS_WIDTH, L"Width"},
        {IDS_LENGTH, L"Length"},
        {IDS_INTENSITY, L"Intensity"},
        {IDS_UNITS, L"Units"},
        {IDS_COLOR, L"Color"},
        {IDS_USE_KELVIN, L"Use Kelvin"},
        {IDS_KELVIN, L"Kelvin"},
        {IDS_TWO_SIDED, L"Two Sided"},
        {IDS_VISIBLE_TO_CAMERA, L"Visible to Camera"},
        {IDS_HDRI, L"HDRI"},
        {IDS_ROTATION, L"Rotation"},
    };
    return table;
}

// Like the string table, the list is handed over by address and completed before the constructor
// of g_resources runs. Statics are destroyed in reverse order, so g_resources goes first and the
// data is still there during its destructor.
const std::vector<DialogTemplate>& dialogs() {
    // The lambda runs once, and the static is initialised from its finished result, so no caller
    // meets a half-filled list.
    static const std::vector<DialogTemplate> all = [] {
        // A copy, because the other templates are appended to it; the list that
        // materialRolloutDialogs keeps or returns is not changed. These calls run during static
        // initialisation, so the functions behind them must not depend on namespace-scope objects
        // of other source files having been constructed.
        std::vector<DialogTemplate> list = materialRolloutDialogs();
        const std::vector<DialogTemplate>& lights = lightRolloutDialogs();
        list.insert(list.end(), lights.begin(), lights.end());
        // The renderer has a single template, so it is added directly. A new dialog has to be
        // added to this list, or to one of the two joined above, to be registered with the module.
        list.push_back(rendererRolloutDialog());
        return list;
    }();
    return all;
}

// Registered while the module is loaded.
const ModuleResources g_resources(pluginModuleHandle(), &stringTable(), &dialogs());

}  // namespace

}  // namespace quorin::max
