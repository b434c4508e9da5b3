#pragma once

// The GGX energy-compensation tables (four tables, kLutFloats floats, binding gLut): the copy
// built into the program, the comparison with a fresh GPU build, and the source file from which
// the built-in copy is generated. Free of Vulkan; the GPU build is PathTracer::buildLutsOnGpu.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/shaders/pt_records.h"

namespace quorin {

// Where each table starts, its rows of kLutCells values and the shader mode and seed that compute it.
struct GgxLutTable {
    uint32_t firstIndex;
    uint32_t rows;
    uint32_t mode;
    uint32_t seed;
};
inline constexpr GgxLutTable kGgxLutTables[4] = {
    {kLutTable0, kLutCells, kModeLutFirst, 777},                  // E_ss
    {kLutTable1, kLutCells* kLutSlices, kModeLutFirst + 1, 778},  // E_spec
    {kLutTable2, kLutCells* kLutSlices, kModeLutFirst + 2, 779},  // E_glass entering
    {kLutTable3, kLutCells* kLutSlices, kModeLutLast, 780},       // E_glass leaving
};
inline constexpr size_t kGgxLutFloats = kLutFloats;
// The tables follow each other without gaps and fill gLut.
static_assert(kLutTable0 + kLutCells * kGgxLutTables[0].rows == kLutTable1 &&
              kLutTable1 + kLutCells * kGgxLutTables[1].rows == kLutTable2 &&
              kLutTable2 + kLutCells * kGgxLutTables[2].rows == kLutTable3 &&
              kLutTable3 + kLutCells * kGgxLutTables[3].rows == kLutFloats);
inline constexpr uint32_t kGgxLutSamplesPerCell = 4096;

// The built-in tables, made on first use from the stored bit patterns.
const std::vector<float>& builtinGgxLut();

struct LutComparison {
    double maxDiff = 0.0;
    size_t maxIndex = 0;    // first index with the largest difference
    double meanDiff = 0.0;  // summed difference / kGgxLutFloats
    size_t nonFinite = 0;   // GPU values that are infinite or NaN
    float builtinAtMax = 0.0f;
    float gpuAtMax = 0.0f;
};

// Element-by-element comparison in double precision. Both vectors must have kGgxLutFloats values.
LutComparison compareLuts(const std::vector<float>& builtin, const std::vector<float>& gpu);
// No non-finite GPU value and the largest difference within the limit.
bool lutsMatch(const LutComparison& comparison, double maxDiff);
// "lut-check: embedded vs GPU build: ..." (without the log prefix).
std::string lutCheckLine(const LutComparison& comparison, double maxDiff);

// The table source text: two comment lines, then "0x%08x," per float, eight to a line.
std::string formatLutSource(const std::vector<float>& values, const std::string& gpuName);
// Reads the values back from such a text; throws when it holds no or malformed values.
std::vector<float> parseLutSource(const std::string& text, const std::string& name);
// Writes the source text to path (through a temporary file, so a failed write leaves any
// existing file as it was); throws "cannot write <path>" when the file cannot be written.
void writeLutSource(const std::string& path, const std::vector<float>& values, const std::string& gpuName);

}  // namespace quorin
