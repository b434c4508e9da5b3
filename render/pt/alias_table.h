#pragma once

#include <vector>

#include "render/shaders/pt_records.h"

namespace quorin {

// Walker's alias method in Vose's form: one slot per weight, constant-time sampling on the GPU.
// Each slot also carries its own probability (weight / sum) as f32 bits in `pdf`.
std::vector<AliasGpu> buildAliasTable(const std::vector<double>& weights);

}  // namespace quorin
