#pragma once

#include <cstdint>

#include "common/test_scenes/building_blocks.h"

namespace quorin {

// Procedural textures, generated in memory so the scenes need no input file.
Texture makeHeightNormalTexture(uint64_t id);        // "nm_height_normal", 1024 x 1024 RGBA32F
Texture makeCheckerTexture(uint64_t id);             // "m2_checker.ppm", 64 x 64 sRGB
Texture makeCutoutMaskTexture(uint64_t id);          // "m2_cutout_mask", 128 x 128 raw
Texture makeNoiseTexture(uint64_t id);               // "m2_noise_4096", 4096 x 4096 raw
Texture makeMemTexture(uint64_t id, uint32_t side);  // "m2_mem_srgb", side x side sRGB

// mode 0: normal-mapped flat plane, 1: the displaced grid it imitates, 2: flat plane alone.
Scene makeNormalMapScene(int mode);
Scene makeTexturedScene();
// Image width; the height is 9/16 of it.
Scene makeMipScene(uint32_t width);
// One side x side texture; sides above 32768 are refused before anything is allocated.
Scene makeMemScene(uint32_t side);

}  // namespace quorin
