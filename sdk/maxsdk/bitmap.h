#pragma once

// Bitmaps as the host describes them: what it knows of an image file (its name and colour
// space) and a loaded image.

#include "sdk/maxsdk/max_types.h"

// A pixel of the host's float bitmaps.
struct BMM_Color_fl {
    float r = 0, g = 0, b = 0, a = 0;
};

// Pixel types and flags of a bitmap the host makes.
inline constexpr int BMM_FLOAT_RGBA_32 = 17;
inline constexpr DWORD MAP_HAS_ALPHA = 2;

class BitmapInfo {
public:
    // The image's file name; empty when it has none.
    const MCHAR* Name() const { return name_.c_str(); }
    void SetName(const MCHAR* name) { name_ = name ? name : L""; }
    // The image's colour space as the host names it; empty when it names none.
    const MCHAR* ColorSpace() const { return colorSpace_.c_str(); }
    void SetColorSpace(const MCHAR* name) { colorSpace_ = name ? name : L""; }

    int Type() const { return type_; }
    void SetType(int type) { type_ = type; }
    DWORD Flags() const { return flags_; }
    void SetFlags(DWORD flags) { flags_ = flags; }
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }

private:
    MSTR name_;
    MSTR colorSpace_;
    int type_ = 0;
    DWORD flags_ = 0;
    int width_ = 0;
    int height_ = 0;
};

class Bitmap {
public:
    virtual ~Bitmap();
    virtual const BitmapInfo& GetBitmapInfo() const = 0;
    // The image's own gamma; 0 or less when it has none.
    virtual float Gamma() const = 0;
    // `count` float pixels of row y from column x; zero when they are not in the image.
    virtual int GetPixels(int x, int y, int count, BMM_Color_fl* pixels) const;
    // Ends a bitmap the host's bitmap manager made.
    virtual void DeleteThis() { delete this; }
};

// The host's maker of bitmaps.
class BitmapManager {
public:
    virtual ~BitmapManager();
    // A new bitmap of the type, flags and size the information gives; null when it cannot.
    virtual Bitmap* Create(BitmapInfo* info) = 0;
};

// The host's bitmap manager; null before the host is up (hosts set it through host_setup.h).
BitmapManager* TheManager();
