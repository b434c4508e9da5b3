#include "common/files.h"

#include <filesystem>
#include <system_error>

namespace quorin {

bool createDirectories(const std::string& utf8Path) {
    const std::filesystem::path path(reinterpret_cast<const char8_t*>(utf8Path.c_str()));
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return false;
    return std::filesystem::is_directory(path, error) && !error;
}

}  // namespace quorin
