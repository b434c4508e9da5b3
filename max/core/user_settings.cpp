/*
 * Keeps the user's own choices in an INI file: the default render device and the programs trusted
 * for renderer parameters. The path is worked out anew on each access, and without one the
 * functions fall back to "auto", empty text or false. Device specs are checked and normalised when
 * stored and again when read, so a hand-edited value that is no device spec reads as "auto".
 */
#include "max/core/user_settings.h"

#include "common/private_profile.h"
#include "common/utf8.h"
#include "max/core/device_spec.h"
#include "max/core/paths.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

namespace {
constexpr char kSection[] = "RenderDevices";
constexpr char kKey[] = "default";
constexpr char kTrustedSection[] = "TrustedPrograms";
// The settings folder's number in the host's path configuration.
constexpr int kSettingsFolder = 9;
// The value is read into a buffer of this many characters, its end included.
constexpr size_t kValueBuffer = 128;
}  // namespace

std::wstring settingsIniPath() {
    const std::wstring configured = getEnvW(L"QUORIN_SETTINGS_INI");
    if (!configured.empty()) return configured;
    IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr();
    const MCHAR* folder = paths ? paths->GetDir(kSettingsFolder) : nullptr;
    // An empty folder counts as unknown: back() below needs at least one character.
    if (!folder || !*folder) return {};
    std::wstring path = folder;
    if (path.back() != L'/') path += L'/';
    return path + L"Quorin.ini";
}

std::string userDefaultDevice() {
    const std::wstring path = settingsIniPath();
    if (path.empty()) return "auto";
    std::wstring value = toWide(getPrivateProfileString(toUtf8(path), kSection, kKey, "auto"));
    // Leaves room for the end mark, so at most 127 characters remain. A longer value is cut rather
    // than refused, and the check below judges what is left.
    if (value.size() >= kValueBuffer) value.resize(kValueBuffer - 1);
    const std::string spec = normalizeDeviceSpec(toUtf8(value));
    return isDeviceSpec(spec) ? spec : "auto";
}

bool setUserDefaultDevice(const std::string& spec) {
    std::string ignored;
    return setUserDefaultDevice(spec, ignored);
}

bool setUserDefaultDevice(const std::string& spec, std::string& error) {
    // Tested before the path, so a bad spec is reported as such even when no settings file is
    // known.
    if (!isDeviceSpec(spec)) {
        error = "'" + spec + "' is not a render device ('auto' or GPU- and a UUID)";
        return false;
    }
    const std::wstring path = settingsIniPath();
    if (path.empty()) {
        error = "no user settings file is known (QUORIN_SETTINGS_INI is not set and 3ds Max names no settings folder)";
        return false;
    }
    return writePrivateProfileString(toUtf8(path), kSection, kKey, normalizeDeviceSpec(spec), error);
}

std::wstring trustedProgram(const char* parameter) {
    const std::wstring path = settingsIniPath();
    if (path.empty()) return {};
    return toWide(getPrivateProfileString(toUtf8(path), kTrustedSection, parameter, ""));
}

}  // namespace quorin::max
