/*
 * Turns a feature mask into readable names and derives shader binding table sizes from handle size
 * and alignments.
 */
#include "render/pt/sbt_layout.h"

#include "render/pt/accel_records.h"

namespace quorin {

std::string featureNames(uint32_t features) {
    static const char* const kNames[] = {"textures", "specular", "transmission", "coat"};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (features & (1u << i)) {
            if (!out.empty()) out += ' ';
            out += kNames[i];
        }
    }
    return out.empty() ? "diffuse only" : out;
}

SbtLayout sbtLayout(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment) {
    SbtLayout l;
    l.stride = roundUpToMultiple(handleSize, handleAlignment);
    l.region = roundUpToMultiple(l.stride, baseAlignment);
    // The extra baseAlignment leaves room to align the start: 32, 32, 64 gives stride 32, region
    // 64 and 256 bytes.
    l.bufferBytes = 3 * l.region + baseAlignment;
    return l;
}

}  // namespace quorin
