/*
 * Creates folder chains from UTF-8 paths and reports failure as false. Success means that the full
 * path is a directory at the end.
 */
#include "common/files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"

namespace quorin {

namespace {

std::filesystem::path toPath(const std::string& utf8Path) {
    // char8_t makes the path read the bytes as UTF-8.
    return std::filesystem::path(reinterpret_cast<const char8_t*>(utf8Path.c_str()));
}

bool isDirectory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error) && !error;
}

}  // namespace

bool createDirectories(const std::string& utf8Path) {
    const std::filesystem::path path = toPath(utf8Path);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return false;
    return isDirectory(path);
}

bool createPrivateDirectories(const std::string& utf8Path) {
    if (utf8Path.empty()) return false;
    const std::filesystem::path path = toPath(utf8Path).lexically_normal();
    std::filesystem::path partial;
    for (const std::filesystem::path& part : path) {
        partial /= part;
        // Existing folders are skipped and keep their permissions.
        if (part.empty() || part == "/" || isDirectory(partial)) continue;
        const int error = os::createPrivateFolder(partial.string());
        // EEXIST is tolerated because another process may have created the folder since the check.
        if (error != 0 && error != EEXIST) return false;
    }
    return isDirectory(path);
}

}  // namespace quorin
