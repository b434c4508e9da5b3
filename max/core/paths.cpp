#include "max/core/paths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "common/utf8.h"

namespace quorin::max {

namespace {
constexpr size_t kEnvironmentLimit = 2048;
constexpr size_t kPathLimit = 1040;
}  // namespace

std::wstring getEnvW(const wchar_t* name) {
    const char* value = std::getenv(toUtf8(name).c_str());
    if (!value) return {};
    const std::wstring wide = toWide(value);
    return wide.size() < kEnvironmentLimit ? wide : std::wstring();
}

std::wstring fullPath(const std::wstring& path) {
    if (path.empty()) return path;
    std::filesystem::path p(toUtf8(path));
    if (p.is_relative()) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return path;
        p = std::filesystem::path(cwd) / p;
    }
    std::wstring full = toWide(p.lexically_normal().string());
    return full.size() < kPathLimit ? full : path;
}

std::wstring parentDirectory(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return L".";
    return slash == 0 ? L"/" : path.substr(0, slash);
}

bool isExistingFile(const std::wstring& path) {
    struct stat info {};
    return !path.empty() && ::stat(toUtf8(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool isExecutableFile(const std::wstring& path) {
    struct stat info {};
    const std::string file = toUtf8(path);
    return !path.empty() && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::wstring dlrPath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&dlrPath), &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::string path = info.dli_fname;
    if (path.front() != '/') {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return {};
        path = resolved;
    }
    const std::wstring wide = toWide(path);
    return wide.size() < kPathLimit ? wide : std::wstring();
}

std::wstring dlrFolder() {
    const std::wstring path = dlrPath();
    return path.empty() ? path : parentDirectory(path);
}

}  // namespace quorin::max
