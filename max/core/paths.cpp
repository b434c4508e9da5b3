/*
 * Answers environment, path and module questions in wide strings, converting to and from UTF-8
 * around the system calls. Failures show in the return value: an empty string, false or the path
 * unchanged. An unknown module path stays empty through dlrFolder too.
 */
#include "max/core/paths.h"

#include <cstdlib>
#include <filesystem>

#include "common/utf8.h"
#include "platform/file_status.h"
#include "platform/loaded_module.h"

namespace quorin::max {

namespace {
constexpr size_t kEnvironmentLimit = 2048;
constexpr size_t kPathLimit = 1040;
}  // namespace

std::wstring getEnvW(const wchar_t* name) {
    const char* value = std::getenv(toUtf8(name).c_str());
    if (!value) return {};
    const std::wstring wide = toWide(value);
    // An overlong value is dropped whole rather than cut, since a shortened path could name
    // another place.
    return wide.size() < kEnvironmentLimit ? wide : std::wstring();
}

std::wstring fullPath(const std::wstring& path) {
    if (path.empty()) return path;
    std::filesystem::path p(toUtf8(path));
    if (p.is_relative()) {
        std::error_code error;
        const std::filesystem::path cwd = std::filesystem::current_path(error);
        if (error) return path;
        p = cwd / p;
    }
    // Works on the text alone: "/a/link/../b" becomes "/a/b" even where link is a symbolic link
    // that leads elsewhere.
    std::wstring full = toWide(p.lexically_normal().string());
    return full.size() < kPathLimit ? full : path;
}

std::wstring parentDirectory(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return L".";
    return slash == 0 ? L"/" : path.substr(0, slash);
}

bool isExistingFile(const std::wstring& path) {
    os::FileStatus status;
    return !path.empty() && os::statusOf(toUtf8(path), status) == 0 && !status.isFolder();
}

bool isExecutableFile(const std::wstring& path) {
    os::FileStatus status;
    const std::string file = toUtf8(path);
    return !path.empty() && os::statusOf(file, status) == 0 && status.isRegular() &&
           os::mayAccess(file, os::FileAccess::Execute);
}

std::wstring dlrPath() {
    // The address of this very function identifies the module that holds it, rather than the
    // host's executable.
    const std::wstring wide = toWide(os::moduleFile(reinterpret_cast<const void*>(&dlrPath)));
    return wide.size() < kPathLimit ? wide : std::wstring();
}

std::wstring dlrFolder() {
    const std::wstring path = dlrPath();
    // Without this test, parentDirectory would turn an unknown path into ".".
    return path.empty() ? path : parentDirectory(path);
}

}  // namespace quorin::max
