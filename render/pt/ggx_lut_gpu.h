#pragma once

// The GGX energy tables computed on the GPU by the ray generator's table modes.

#include <cstdint>
#include <vector>

namespace quorin {

class PathTracer;

// What the table runs share: the renderer, the running GPU-ms sum and the output tables.
struct LutBuildContext {
    PathTracer& tracer;
    double& gpuMs;
    std::vector<float>& out;
};

// Computes table `table` (rows of kLutCells texels) into out[firstIndex ...].
void runLutTable(LutBuildContext& context, uint32_t table, uint32_t rows, uint32_t firstIndex);

// Computes all four tables: table 0 with gLut all zero, then tables 1 to 3 with table 0 in
// gLut (table 1 reads it). Leaves gLut holding table 0 and zeros; the caller restores it.
void computeLutsOnGpu(PathTracer& tracer, std::vector<float>& out, double* gpuMs = nullptr);

}  // namespace quorin
