/*
 * Turns the raw float table of a BSDF test into row figures, verdicts and text lines, and parses
 * the options that shape the test. Each row is reduced on its own to its largest errors, two
 * averages and three sample points, from which the verdict follows; the line formatter only prints
 * what the row holds.
 */
#include "cli/bsdf_test_report.h"

#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "common/format.h"

namespace quorin {

namespace {

// Largest of the values seen; a NaN sticks, so it can never pass a tolerance test.
void raise(double& worst, double value) {
    // The negated comparison is true for a NaN value, which is then stored. Once worst is NaN,
    // each later comparison is also true and the inner test keeps it.
    if (!(value <= worst)) worst = std::isnan(worst) ? worst : value;
}

}  // namespace

const char* bsdfTestModeName(uint32_t mode) {
    switch (mode) {
    case 1: return "Lambert (albedo 1)";
    case 2: return "GGX conductor (F0 = 1, multi-scatter compensated)";
    case 3: return "50/50 metalness: conductor F0 = 1 + glossy-diffuse (white)";
    case 4: return "glossy-diffuse (white base, specular IOR 1.5)";
    case 5: return "coat (IOR 1.6, coat roughness = roughness) over glossy-diffuse";
    case 6: return "solid glass entering (IOR 1.5, white)";
    case 7: return "solid glass from inside (IOR 1 / 1.5, white)";
    case 8: return "thin-walled glass (IOR 1.5, white)";
    default: return "";
    }
}

std::vector<uint32_t> parseBsdfTestModes(const std::string& text) {
    std::vector<uint32_t> modes;
    if (text.empty()) return modes;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint64_t value = 0;
        // Reading stops once the value passes 8, so a long run of digits cannot overflow. "3x"
        // reads as 3, while an empty piece, as in "1,,2", stays 0 and is refused below.
        for (size_t i = 0; i < piece.size() && piece[i] >= '0' && piece[i] <= '9' && value <= 8; ++i)
            value = value * 10 + uint64_t(piece[i] - '0');
        if (value < 1 || value > 8) throwError("--modes: values 1..8");
        modes.push_back(uint32_t(value));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return modes;
}

// Two rows are the least for which the division by rows - 1 in evaluateBsdfTestRow is defined.
uint32_t bsdfTestRows(uint32_t requested) { return requested < 3 ? 2 : requested; }

BsdfTestRow evaluateBsdfTestRow(const std::vector<float>& table, uint32_t cells, uint32_t rows, uint32_t row) {
    if (cells == 0 || rows < 2 || row >= rows || table.size() < size_t(cells) * rows * 4)
        throwError(format("bsdf-test: row %u of a %u x %u table of %zu floats", row, cells, rows, table.size()));
    BsdfTestRow r;
    // Roughness runs evenly from 0 to 1: with 21 rows, row 4 is 4 / 20 = 0.2.
    r.roughness = float(row) / float(rows - 1);
    const float* base = table.data() + size_t(row) * cells * 4;
    for (uint32_t j = 0; j < cells; ++j) {
        const double x = base[4 * j], y = base[4 * j + 1], z = base[4 * j + 2], w = base[4 * j + 3];
        // The cosine at the cell's centre: with 64 cells, the first is 0.0078125 and the last
        // 0.9921875.
        const double mu = (double(j) + 0.5) / double(cells);
        // The divisor is at least 1, so the error is absolute for values up to 1 and relative
        // above.
        raise(r.relDiff, std::fabs(x - y) / std::max(y, 1.0));
        raise(r.pdfError, std::fabs(z - w));
        // Midpoint sum of 2 * E * mu over mu from 0 to 1. The weights add up to 1, so a constant
        // albedo comes back unchanged.
        r.avgSampled += x * 2.0 * mu / double(cells);
        r.avgUniform += y * 2.0 * mu / double(cells);
    }
    const auto at = [&](double fraction) {
        // With 64 cells the fractions 0.999, 0.51 and 0.1 pick cells 63, 32 and 6.
        const uint32_t j = std::min(uint32_t(std::floor(fraction * double(cells))), cells - 1);
        return double(base[4 * j]);
    };
    r.eHigh = at(0.999);
    r.eMid = at(0.51);
    r.eLow = at(0.1);
    // The limit lies just under 0.2 so that rounding in single precision cannot drop the row meant
    // to be at 0.2.
    r.checked = r.roughness >= 0.1999f;
    // A comparison with NaN is false, so a checked row holding one fails.
    r.passed = !r.checked || (r.relDiff <= kBsdfTestTolerance && r.pdfError <= kBsdfTestTolerance);
    return r;
}

std::string bsdfTestHeader(uint32_t cells) {
    return format(
        "  rough |  E(mu=%.2f)  E(mu=0.51)  E(mu=0.10) | E_avg sampled  E_avg uniform | max|Es-Eu|* max|int "
        "pdf - valid| %s\n",
        (double(cells) - 0.5) / double(cells), "");
}

std::string bsdfTestRowLine(const BsdfTestRow& r) {
    return format("  %5.2f |  %10.5f  %10.5f  %10.5f | %13.5f  %13.5f | %10.5f  %10.5f  %s\n", double(r.roughness),
                  r.eHigh, r.eMid, r.eLow, r.avgSampled, r.avgUniform, r.relDiff, r.pdfError,
                  !r.checked ? "(not checked)"
                  : r.passed ? "ok"
                             : "FAIL");
}

}  // namespace quorin
