#pragma once

// The host's image-file map (Bitmap) and its Normal Bump map, and the asset references that
// name the files maps read.

#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/mtl.h"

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

inline constexpr Class_ID BMTEX_CLASS_ID{0x240, 0};
inline constexpr Class_ID GNORMAL_CLASS_ID{0x243e22c6, 0x63f6a014};

class BitmapTex : public Texmap {
public:
    Class_ID ClassID() override { return BMTEX_CLASS_ID; }
    virtual const MaxSDK::AssetManagement::AssetUser& GetMap() = 0;
    // The file name as the map stores it; empty when it has none.
    virtual const MCHAR* GetMapName() = 0;
    // The loaded image at t; null until the map has loaded it (LoadMapFiles).
    virtual Bitmap* GetBitmap(TimeValue t) = 0;
};
