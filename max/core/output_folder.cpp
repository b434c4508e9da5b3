/*
 * Chooses the folder for diagnostic files from the environment and builds file names inside it.
 * The first usable candidate wins, and an empty string means that none was found. The choice is
 * kept for the life of the process, while the scene's name is read again on each call, so base
 * paths follow a renamed scene but not a changed environment.
 */
#include "max/core/output_folder.h"

#include <cwchar>

#include "common/files.h"
#include "common/utf8.h"
#include "max/core/paths.h"
#include "platform/this_process.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

namespace {

constexpr wchar_t kSubfolder[] = L"/Quorin/out/max";
constexpr size_t kStemLimit = 80;

// A folder of nothing but slashes becomes empty, so the callers treat "/" as if it were unset.
std::wstring withoutTrailingSlashes(std::wstring folder) {
    while (!folder.empty() && folder.back() == L'/') folder.pop_back();
    return folder;
}

std::wstring homeFolder() {
    std::wstring home = getEnvW(L"HOME");
    return home.empty() ? toWide(os::userHomeFolder()) : home;
}

}  // namespace

std::wstring resolveOutputFolder() {
    const std::wstring chosen = withoutTrailingSlashes(getEnvW(L"QUORIN_OUT_DIR"));
    if (!chosen.empty()) return chosen;
    const std::wstring localAppData = getEnvW(L"LOCALAPPDATA");
    if (!localAppData.empty()) return localAppData + kSubfolder;
    // The state folder of the XDG base-directory rules: only an absolute path counts.
    const std::wstring state = withoutTrailingSlashes(getEnvW(L"XDG_STATE_HOME"));
    if (!state.empty() && state.front() == L'/') return state + kSubfolder;
    const std::wstring home = withoutTrailingSlashes(homeFolder());
    if (home.empty() || home.front() != L'/') return {};
    return home + L"/.local/state" + kSubfolder;
}

const std::wstring& outputFolder() {
    static const std::wstring folder = resolveOutputFolder();
    return folder;
}

bool createOutputFolder(const std::wstring& folder) {
    return !folder.empty() && createPrivateDirectories(toUtf8(folder));
}

std::wstring sceneFileStem() {
    std::wstring name;
    if (Interface* core = GetCOREInterface()) name = core->GetCurFileName();
    // Only the last extension goes: "shot.v2.max" becomes "shot.v2" and then "shot_v2", while
    // ".max" leaves nothing and ends as "untitled".
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    for (wchar_t& c : name) {
        const bool keep =
            (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
        if (!keep) c = L'_';
    }
    if (name.empty()) name = L"untitled";
    if (name.size() > kStemLimit) name.resize(kStemLimit);
    return name;
}

std::wstring sessionBasePath(int frame) {
    wchar_t number[16];
    // Four digits are a minimum: 7 gives "0007" and 12345 stays whole. Sixteen characters hold any
    // 32-bit value with its sign.
    std::swprintf(number, 16, L"%04d", frame);
    return outputFolder() + L"/" + sceneFileStem() + L"_f" + number;
}

}  // namespace quorin::max
