#pragma once

#include <cstdint>
#include <string>

namespace quorin {

// "textures specular transmission coat" for the set bits, or "diffuse only".
std::string featureNames(uint32_t features);

}  // namespace quorin
