#pragma once

#include <string>

namespace quorin::max {

// The user settings file Quorin.ini: QUORIN_SETTINGS_INI when set, else "Quorin.ini" in the
// host's path-configuration folder 9; empty when neither is known.
std::wstring settingsIniPath();

// The stored default render device (section "RenderDevices", key "default"), normalised;
// "auto" when there is none or it is not a device spec.
std::string userDefaultDevice();
// Stores a device spec, normalised, as the default. False for a text that is no device spec,
// an unknown settings path, or a file that cannot be written (its folder is never created).
bool setUserDefaultDevice(const std::string& spec);
// The same, with the reason for a false result in `error` (a whole sentence for the user).
bool setUserDefaultDevice(const std::string& spec, std::string& error);

// The program the user's settings file trusts for a renderer parameter ("server_path" or
// "cli_path"): the key of that name in section "TrustedPrograms"; empty when there is none.
std::wstring trustedProgram(const char* parameter);

}  // namespace quorin::max
