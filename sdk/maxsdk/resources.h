#pragma once

// Module resources: the string table and the dialog templates a module carries. A module
// registers them under its handle for as long as it is loaded; the host and the module's
// own code look them up by handle and id.

#include <vector>

#include "sdk/maxsdk/max_types.h"

struct StringResource {
    int id = 0;
    const MCHAR* text = L"";
};

// One control of a dialog template, in dialog units. Window classes: L"STATIC",
// L"BUTTON", L"COMBOBOX" and the host's custom controls L"CustEdit", L"SpinnerControl",
// L"ColorSwatch" and L"CustButton" (custom_controls.h).
struct DialogControl {
    int id = -1;
    const MCHAR* windowClass = L"STATIC";
    const MCHAR* text = L"";
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

struct DialogTemplate {
    int id = 0;
    int width = 0, height = 0;
    int fontSize = 8;
    const MCHAR* font = L"MS Sans Serif";
    DWORD style = 0;
    std::vector<DialogControl> controls;
};

// Control styles the templates use.
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD WS_GROUP = 0x00020000;  // the first control of a group of radio buttons
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;

// Registers a module's resources for the life of the object.
class ModuleResources {
public:
    ModuleResources(HINSTANCE module, const std::vector<StringResource>* strings,
                    const std::vector<DialogTemplate>* dialogs);
    ~ModuleResources();
    ModuleResources(const ModuleResources&) = delete;
    ModuleResources& operator=(const ModuleResources&) = delete;

private:
    HINSTANCE module_;
};

// Null when the module or the id is unknown.
const MCHAR* LoadStringResource(HINSTANCE module, int id);
const DialogTemplate* FindDialogTemplate(HINSTANCE module, int id);
