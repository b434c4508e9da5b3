/*
 * Defines the renderer's parameter block as one table. Small helpers turn an id, a name, a default
 * and a range into a ParamDef, so a row shows just what differs from its neighbours. The block
 * ties those rows to the renderer's class descriptor, the rollout dialog and its dialog procedure.
 * The control ids in the rows have to match the ones in the dialog template, because they link a
 * parameter to its edit box, spinner or check box.
 */
#include "max/render/renderer_params.h"

#include "max/core/param_ui.h"
#include "max/core/plugin_resources.h"
#include "max/devices/device_rollout.h"
#include "max/render/quorin_renderer.h"

namespace quorin::max {

namespace {

ParamUi spinner(EditSpinnerType type, int edit, int spin, float scale) { return spinnerUi(type, edit, spin, scale); }
ParamUi single(ControlType2 control, int id) { return controlUi(control, id); }

// The braces fill ParamDef by position, so the order must follow its fields. The fallback goes in
// as an int and the range as two ints, matching TYPE_INT.
ParamDef intParam(ParamID id, const wchar_t* name, int fallback, int low, int high, ParamUi ui, int nameId) {
    return {id, name, TYPE_INT, 0, nameId, fallback, ParamRange{low, high}, std::move(ui)};
}
ParamDef floatParam(ParamID id, const wchar_t* name, float fallback, float low, float high, ParamUi ui, int nameId) {
    return {id, name, TYPE_FLOAT, 0, nameId, fallback, ParamRange{low, high}, std::move(ui)};
}
ParamDef textParam(ParamID id, const wchar_t* name, const wchar_t* fallback, ParamUi ui, int nameId) {
    // Text has no low or high bound, so the range stays empty.
    return {id, name, TYPE_STRING, 0, nameId, MSTR(fallback), std::nullopt, std::move(ui)};
}
ParamDef boolParam(ParamID id, const wchar_t* name, bool fallback, int checkBox, int nameId) {
    // The cast hands the default over as an int, 0 or 1, the form intParam also uses.
    return {id, name, TYPE_BOOL, 0, nameId, int(fallback), std::nullopt, single(TYPE_SINGLECHECKBOX, checkBox)};
}

}  // namespace

// P_AUTO_CONSTRUCT has the class descriptor create the block and hold it as reference 0, so
// refNumber must agree with the renderer's reference numbering. Zero is a legal value for
// indirect_clamp, noise_threshold and time_limit, where the dialog labels it as off; spp and
// max_depth start at 1.
ParamBlockDesc2 rendererParamBlockDesc(
    {
        .id = kRendererParamBlockId,
        .internalName = L"Parameters",
        .localNameId = 0,
        .classDesc = &QuorinRenderer::Descriptor::instance(),
        .flags = P_AUTO_CONSTRUCT | P_AUTO_UI,
        .refNumber = 0,
        .rollouts = {{.mapId = 0,
                      .dialogId = IDD_RENDERER_ROLLOUT,
                      .titleId = IDS_QUORIN,
                      .dialogProc = renderDevicesDlgProc()}},
    },
    {
        intParam(kParamSpp, L"spp", 4096, 1, 1048576, spinner(EDITTYPE_INT, IDC_SPP_EDIT, IDC_SPP_SPIN, 1.0f),
                 IDS_MAX_SAMPLES),
        intParam(kParamMaxDepth, L"max_depth", 16, 1, 1024,
                 spinner(EDITTYPE_INT, IDC_MAX_DEPTH_EDIT, IDC_MAX_DEPTH_SPIN, 1.0f), IDS_MAX_DEPTH),
        floatParam(kParamIndirectClamp, L"indirect_clamp", 10.0f, 0.0f, 1e9f,
                   spinner(EDITTYPE_FLOAT, IDC_INDIRECT_CLAMP_EDIT, IDC_INDIRECT_CLAMP_SPIN, 0.1f), IDS_INDIRECT_CLAMP),
        textParam(kParamCliPath, L"cli_path", L"", single(TYPE_EDITBOX, IDC_CLI_PATH), IDS_CLI_PATH),
        textParam(kParamCliExtraArgs, L"cli_extra_args", L"", single(TYPE_EDITBOX, IDC_CLI_EXTRA_ARGS),
                  IDS_CLI_EXTRA_ARGS),
        boolParam(kParamCaptureQsn, L"capture_qsn", false, IDC_CAPTURE_QSN, IDS_CAPTURE_QSN),
        textParam(kParamServerPath, L"server_path", L"", single(TYPE_EDITBOX, IDC_SERVER_PATH), IDS_SERVER),
        boolParam(kParamUseCli, L"use_cli", false, IDC_USE_CLI, IDS_USE_CLI),
        // The rollout's device drop-down list writes this one itself.
        textParam(kParamRenderDevice, L"render_device", L"auto", ParamUi{}, IDS_RENDER_DEVICE),
        floatParam(kParamNoiseThreshold, L"noise_threshold", 0.05f, 0.0f, 1.0f,
                   spinner(EDITTYPE_FLOAT, IDC_NOISE_THRESHOLD_EDIT, IDC_NOISE_THRESHOLD_SPIN, 0.001f),
                   IDS_NOISE_THRESHOLD),
        floatParam(kParamTimeLimit, L"time_limit", 0.0f, 0.0f, 1000000.0f,
                   spinner(EDITTYPE_FLOAT, IDC_TIME_LIMIT_EDIT, IDC_TIME_LIMIT_SPIN, 1.0f), IDS_TIME_LIMIT),
        boolParam(kParamUseVfb, L"use_vfb", true, IDC_USE_VFB, IDS_USE_VFB),
    });

}  // namespace quorin::max
