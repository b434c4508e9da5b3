/*
 * Lists the names of the set feature bits in bit order, separated by spaces; bits above the lowest
 * four are ignored.
 */
#include "render/pt/feature_names.h"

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

}  // namespace quorin
