#pragma once

// The bsdf-test command's judgement of a BSDF test table, free of the GPU: the mode list, the
// per-row figures and verdicts, and the printed lines.

#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

inline constexpr double kBsdfTestTolerance = 0.005;
inline constexpr double kBsdfTestCheckedRoughness = 0.2;  // rows from about here on are checked

// The test material of a mode 1..8 ("" for others).
const char* bsdfTestModeName(uint32_t mode);

// "--modes": pieces between commas, each read from its leading decimal digits; every value must
// be 1..8 ("--modes: values 1..8"). An empty text selects no mode.
std::vector<uint32_t> parseBsdfTestModes(const std::string& text);

// "--rough-rows": values below 3 become 2.
uint32_t bsdfTestRows(uint32_t requested);

struct BsdfTestRow {
    float roughness = 0.0f;
    double eHigh = 0.0, eMid = 0.0, eLow = 0.0;  // sampled albedo near mu = 1, 0.51 and 0.1
    double avgSampled = 0.0, avgUniform = 0.0;   // cosine-weighted hemispherical averages
    double relDiff = 0.0;                        // largest |sampled - uniform| / max(uniform, 1)
    double pdfError = 0.0;                       // largest |pdf integral - success fraction|
    bool checked = false;
    bool passed = true;  // also true for a row that is not checked; false on any NaN
};

// Row `row` of a cells x rows table of RGBA cells (x sampled, y uniform, z pdf integral,
// w success fraction).
BsdfTestRow evaluateBsdfTestRow(const std::vector<float>& table, uint32_t cells, uint32_t rows, uint32_t row);

std::string bsdfTestHeader(uint32_t cells);
std::string bsdfTestRowLine(const BsdfTestRow& row);

}  // namespace quorin
