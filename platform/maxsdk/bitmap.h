#pragma once

// Bitmaps as the host describes them: what it knows of an image file (its name and colour
// space) and a loaded image.

#include "platform/maxsdk/max_types.h"

class BitmapInfo {
public:
    // The image's file name; empty when it has none.
    const MCHAR* Name() const { return name_.c_str(); }
    void SetName(const MCHAR* name) { name_ = name ? name : L""; }
    // The image's colour space as the host names it; empty when it names none.
    const MCHAR* ColorSpace() const { return colorSpace_.c_str(); }
    void SetColorSpace(const MCHAR* name) { colorSpace_ = name ? name : L""; }

private:
    MSTR name_;
    MSTR colorSpace_;
};

class Bitmap {
public:
    virtual ~Bitmap();
    virtual const BitmapInfo& GetBitmapInfo() const = 0;
    // The image's own gamma; 0 or less when it has none.
    virtual float Gamma() const = 0;
};
