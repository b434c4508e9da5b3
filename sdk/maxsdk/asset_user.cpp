/*
 * Resolves a stored name, taking a relative one from the current directory, and accepts only an
 * existing regular file; on failure `path` keeps its old value.
 */
#include "sdk/maxsdk/asset_user.h"

#include <filesystem>

namespace MaxSDK::AssetManagement {

bool AssetUser::GetFullFilePath(MSTR& path) const {
    if (fileName_.empty()) return false;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(fileName_), error);
    if (error || !std::filesystem::is_regular_file(full, error)) return false;
    path = full.wstring();
    return true;
}

}  // namespace MaxSDK::AssetManagement
