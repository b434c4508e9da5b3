#pragma once

// The plug-in module's resources: the ids of its strings, dialogs and dialog controls, and the
// module handle they are registered under.

#include <vector>

#include "platform/maxsdk/resources.h"

namespace quorin::max {

// The module the plug-in's code was loaded with.
HINSTANCE pluginModuleHandle();
// A string of the module's string table; an empty text for an unknown id.
const MCHAR* pluginString(int id);

enum StringId : int {
    IDS_QUORIN = 2052,
    IDS_RENDER_DEVICE = 2053,
    IDS_NOISE_THRESHOLD = 2054,
    IDS_MAX_SAMPLES = 2055,
    IDS_TIME_LIMIT = 2056,
    IDS_MAX_DEPTH = 2057,
    IDS_INDIRECT_CLAMP = 2058,
    IDS_USE_VFB = 2059,
    IDS_CAPTURE_QSN = 2060,
    IDS_SERVER = 2061,
    IDS_USE_CLI = 2062,
    IDS_CLI_PATH = 2063,
    IDS_CLI_EXTRA_ARGS = 2064,
};

enum DialogId : int {
    IDD_RENDERER_ROLLOUT = 109,
};

// Controls of the renderer's rollout.
enum ControlId : int {
    IDC_DEVICE_STATUS = 1073,
    IDC_DEVICE_COMBO = 1074,
    IDC_DEVICE_INFO = 1075,
    IDC_SAVE_USER_DEFAULT = 1076,
    IDC_REFRESH_DEVICES = 1077,
    IDC_NOISE_THRESHOLD_EDIT = 1078,
    IDC_NOISE_THRESHOLD_SPIN = 1079,
    IDC_SPP_EDIT = 1080,
    IDC_SPP_SPIN = 1081,
    IDC_TIME_LIMIT_EDIT = 1082,
    IDC_TIME_LIMIT_SPIN = 1083,
    IDC_MAX_DEPTH_EDIT = 1084,
    IDC_MAX_DEPTH_SPIN = 1085,
    IDC_INDIRECT_CLAMP_EDIT = 1086,
    IDC_INDIRECT_CLAMP_SPIN = 1087,
    IDC_USE_VFB = 1088,
    IDC_CAPTURE_QSN = 1089,
    IDC_SERVER_PATH = 1090,
    IDC_USE_CLI = 1091,
    IDC_CLI_PATH = 1092,
    IDC_CLI_EXTRA_ARGS = 1093,
};

// The dialog templates, one function a dialog, beside the code they belong to.
const DialogTemplate& rendererRolloutDialog();

}  // namespace quorin::max
