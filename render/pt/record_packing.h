#pragma once

#include <cstdint>
#include <vector>

#include "render/shaders/pt_records.h"

namespace quorin {

// Normal matrix (inverse transpose of the upper 3x3 of a row-major 3x4 transform) as three
// rows with w = 0: the cofactor rows over the determinant, undivided when it is exactly 0.
void normalMatrixRows(const float transform[12], GpuFloat4 rows[3]);

// Shader feature bits a material needs, from its 60-word block (as stored, before colour
// conversion) and the parameters its uploaded texture entries drive.
uint32_t materialFeatureBits(const float words[60], const std::vector<uint32_t>& texturedParams);

// The material needs the any-hit opacity test: geometry_opacity < 1 or an opacity texture.
bool materialCutout(const float words[60], const std::vector<uint32_t>& texturedParams);

}  // namespace quorin
