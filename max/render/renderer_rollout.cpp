// The renderer's Render Setup rollout (dialog 109): the render-device controls at the top,
// then the parameters of the renderer's block.
#include "max/render/renderer_rollout.h"
#include "max/core/plugin_resources.h"

namespace quorin::max {

namespace {

// Spans x 6 to 84, just short of the controls at 86. Callers pass a y one unit below the top of
// the edit box, such as 75 against 74, which centres the 8-unit text on the 10-unit box. The id is
// -1 because the text never changes.
DialogControl label(const MCHAR* text, int y) { return {-1, L"STATIC", text, SS_RIGHT, 6, y, 78, 8}; }
// The height of 16 leaves room for wrapped text, so the next row must start at least 16 lower: the
// note at 109 ends at 125, before the label at 130.
DialogControl note(const MCHAR* text, int y) { return {-1, L"STATIC", text, SS_LEFT, 6, y, 207, 16}; }
// A width of 34 ends at x 120, leaving one unit before the spinner at 121; the path boxes use 126
// and end at 212.
DialogControl edit(int id, int x, int y, int width) { return {id, L"CustEdit", L"", 0, x, y, width, 10}; }
DialogControl spinner(int id, int y) { return {id, L"SpinnerControl", L"", 0, 121, y, 7, 10}; }
DialogControl checkBox(int id, const MCHAR* text, int y) {
    return {id, L"BUTTON", text, BS_AUTOCHECKBOX, 86, y, 100, 10};
}

}  // namespace

// The template is built on the first call and the same object is returned afterwards, so the
// reference stays valid between calls. Positions are absolute: inserting a row means shifting each
// later y and raising the height of 303, which now clears the last edit box, ending at 298.
const DialogTemplate& rendererRolloutDialog() {
    static const DialogTemplate dialog = {
        IDD_RENDERER_ROLLOUT,
        217,
        303,
        8,
        L"MS Sans Serif",
        0x50000040,
        {
            {IDC_DEVICE_STATUS, L"STATIC", L"", SS_LEFT, 6, 5, 207, 16},
            label(L"Render Device", 26),
            {IDC_DEVICE_COMBO, L"COMBOBOX", L"", CBS_DROPDOWNLIST, 86, 24, 126, 80},
            {IDC_DEVICE_INFO, L"STATIC", L"", SS_LEFT, 6, 39, 207, 16},
            {IDC_SAVE_USER_DEFAULT, L"BUTTON", L"Save as User Default", BS_PUSHBUTTON, 4, 59, 102, 12},
            {IDC_REFRESH_DEVICES, L"BUTTON", L"Refresh List", BS_PUSHBUTTON, 110, 59, 102, 12},
            label(L"Noise Threshold", 75),
            edit(IDC_NOISE_THRESHOLD_EDIT, 86, 74, 34),
            spinner(IDC_NOISE_THRESHOLD_SPIN, 74),
            note(L"Smaller = cleaner and slower (0 = off). The IPR and the final stop at it.", 88),
            note(L"Advanced: safety caps", 109),
            label(L"Max Samples", 130),
            edit(IDC_SPP_EDIT, 86, 129, 34),
            spinner(IDC_SPP_SPIN, 129),
            label(L"Time Limit (s, 0 = off)", 143),
            edit(IDC_TIME_LIMIT_EDIT, 86, 142, 34),
            spinner(IDC_TIME_LIMIT_SPIN, 142),
            label(L"Max Depth", 156),
            edit(IDC_MAX_DEPTH_EDIT, 86, 155, 34),
            spinner(IDC_MAX_DEPTH_SPIN, 155),
            label(L"Indirect Clamp (0 = off)", 169),
            edit(IDC_INDIRECT_CLAMP_EDIT, 86, 168, 34),
            spinner(IDC_INDIRECT_CLAMP_SPIN, 168),
            checkBox(IDC_USE_VFB, L"Show final renders in the Quorin VFB", 181),
            checkBox(IDC_CAPTURE_QSN, L"Capture .qsn (bug reports)", 194),
            note(L"Advanced: quorin_server path (empty = automatic)", 208),
            label(L"Server", 229),
            edit(IDC_SERVER_PATH, 86, 228, 126),
            checkBox(IDC_USE_CLI, L"Debug: quorincli round trip (no server)", 241),
            note(L"Debug fallback: quorincli path (empty = automatic)", 255),
            label(L"quorincli", 276),
            edit(IDC_CLI_PATH, 86, 275, 126),
            label(L"Extra Args", 289),
            edit(IDC_CLI_EXTRA_ARGS, 86, 288, 126),
        }};
    return dialog;
}

}  // namespace quorin::max
