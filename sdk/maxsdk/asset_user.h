#pragma once

// The asset references that name the files objects read (images of maps, file-name parameters).

#include "sdk/maxsdk/max_types.h"

namespace MaxSDK::AssetManagement {

// A file an object refers to, as its scene stores the name.
class AssetUser {
public:
    AssetUser() = default;
    explicit AssetUser(MSTR fileName) : fileName_(std::move(fileName)) {}
    const MSTR& GetFileName() const { return fileName_; }
    // The full path of the file where the host finds it; false when it finds none.
    bool GetFullFilePath(MSTR& path) const;

private:
    MSTR fileName_;
};

}  // namespace MaxSDK::AssetManagement
