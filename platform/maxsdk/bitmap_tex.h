#pragma once

// The host's image-file map (Bitmap) and its Normal Bump map.

#include "platform/maxsdk/asset_user.h"
#include "platform/maxsdk/mtl.h"

// What the host knows of a loaded image.
class BitmapInfo {
public:
    BitmapInfo() = default;
    explicit BitmapInfo(MSTR colorSpace) : colorSpace_(std::move(colorSpace)) {}
    // The image's colour space as the host names it; empty when it names none.
    const MCHAR* ColorSpace() const { return colorSpace_.c_str(); }

private:
    MSTR colorSpace_;
};

class Bitmap {
public:
    virtual ~Bitmap();
    virtual const BitmapInfo& GetBitmapInfo() const = 0;
    // The image's own gamma; 0 or less when it has none.
    virtual float Gamma() const = 0;
};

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
