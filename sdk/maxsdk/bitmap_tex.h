#pragma once

// The host's image-file map (Bitmap) and its Normal Bump map.

#include "sdk/maxsdk/asset_user.h"
#include "sdk/maxsdk/bitmap.h"
#include "sdk/maxsdk/mtl.h"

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
