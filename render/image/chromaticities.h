#pragma once

namespace quorin {

// CIE 1931 xy of a space's primaries and white point, in OpenEXR order
// (red x, red y, green x, green y, blue x, blue y, white x, white y).
struct Chromaticities {
    float redX = 0, redY = 0;
    float greenX = 0, greenY = 0;
    float blueX = 0, blueY = 0;
    float whiteX = 0, whiteY = 0;
};

}  // namespace quorin
