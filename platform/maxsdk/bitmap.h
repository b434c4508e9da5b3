#pragma once

// Bitmaps as the host describes them: the information about an image file (its name).

#include "platform/maxsdk/max_types.h"

class BitmapInfo {
public:
    // The image's file name; empty when it has none.
    const MCHAR* Name() const { return name_.c_str(); }
    void SetName(const MCHAR* name) { name_ = name ? name : L""; }

private:
    MSTR name_;
};
