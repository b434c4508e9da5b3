// The bsdf-test command's mode list, row figures, verdicts and printed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/bsdf_test_report.h"
#include "common/error.h"

namespace quorin {
namespace {

// Returns the message of the Error, or a marker text when the list was accepted, so a missing
// error appears as a mismatch.
std::string errorOf(const std::string& modes) {
    try {
        parseBsdfTestModes(modes);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Items keep their order and repeats, and each is read by its leading digits: "7x" is 7 and "03"
// is 3. A wholly empty text gives an empty list, but an empty item between or after commas is an
// error.
TEST(BsdfTestModes, ListsRepeatsAndLeadingDigits) {
    EXPECT_EQ(parseBsdfTestModes("1,2,3,4,5,6,7,8"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(parseBsdfTestModes("2,2"), (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(parseBsdfTestModes("7x,03"), (std::vector<uint32_t>{7, 3}));
    EXPECT_TRUE(parseBsdfTestModes("").empty());
    for (const char* bad : {"0", "9", "1,,2", "x", "2,", "12", "99999999999999999999", "-1"})
        EXPECT_EQ(errorOf(bad), "--modes: values 1..8") << bad;
    EXPECT_STREQ(bsdfTestModeName(7), "solid glass from inside (IOR 1 / 1.5, white)");
}

// Two is the floor because the roughness values tested below fit row / (rows - 1), which a single
// row would leave undefined.
TEST(BsdfTestModes, RowsBelowThreeBecomeTwo) {
    EXPECT_EQ(bsdfTestRows(0), 2u);
    EXPECT_EQ(bsdfTestRows(1), 2u);
    EXPECT_EQ(bsdfTestRows(2), 2u);
    EXPECT_EQ(bsdfTestRows(3), 3u);
    EXPECT_EQ(bsdfTestRows(21), 21u);
}

// A cells x rows table whose every cell is (x, y, z, w).
std::vector<float> table(uint32_t cells, uint32_t rows, float x, float y, float z, float w) {
    std::vector<float> t;
    for (uint32_t i = 0; i < cells * rows; ++i) t.insert(t.end(), {x, y, z, w});
    return t;
}

// The four floats of a cell are the sampled energy, the uniform estimate, the integral of the pdf
// and the valid fraction it should equal. Row 0 has roughness 0 and is reported but not checked,
// so it passes whatever the difference.
TEST(BsdfTestRows, AgreementDifferenceAndTheCheckedRows) {
    std::vector<float> t = table(4, 2, 1.0f, 1.0f, 0.9f, 0.9f);
    BsdfTestRow smooth = evaluateBsdfTestRow(t, 4, 2, 0);
    EXPECT_EQ(smooth.roughness, 0.0f);
    EXPECT_FALSE(smooth.checked);
    EXPECT_TRUE(smooth.passed);
    EXPECT_NE(bsdfTestRowLine(smooth).find("(not checked)"), std::string::npos);

    BsdfTestRow rough = evaluateBsdfTestRow(t, 4, 2, 1);
    EXPECT_EQ(rough.roughness, 1.0f);
    EXPECT_TRUE(rough.checked);
    EXPECT_TRUE(rough.passed);
    // With four cells the midpoints 0.125, 0.375, 0.625 and 0.875 sum to 2, and 2 x 2 / 4 = 1.
    EXPECT_NEAR(rough.avgSampled, 1.0, 1e-12);  // sum of 2 mu / cells over the midpoints is 1
    EXPECT_EQ(
        bsdfTestRowLine(rough),
        "   1.00 |     1.00000     1.00000     1.00000 |       1.00000        1.00000 |    0.00000     0.00000  ok\n");

    // Cell 2 of row 1: sampled 1.5 against uniform 2 (relative to 2), pdf 0.01 off.
    float* c = &t[(4 + 2) * 4];
    // Cells are stored row by row, so row 1, cell 2 of a four-cell table starts at float (4 + 2) x
    // 4 = 24. The relative difference becomes |1.5 - 2| / 2 = 0.25.
    c[0] = 1.5f;
    c[1] = 2.0f;
    c[2] = 0.91f;
    rough = evaluateBsdfTestRow(t, 4, 2, 1);
    EXPECT_NEAR(rough.relDiff, 0.25, 1e-7);
    EXPECT_NEAR(rough.pdfError, 0.01, 1e-6);
    EXPECT_FALSE(rough.passed);
    EXPECT_NE(bsdfTestRowLine(rough).find("  FAIL\n"), std::string::npos);
    EXPECT_EQ(rough.eMid, 1.5);  // cell floor(0.51 x 4) = 2

    // A tolerance-sized difference still passes; below 1 the difference is absolute.
    t = table(4, 3, 0.5f, 0.495f, 1.0f, 1.0f);
    // The difference is 0.005. Dividing it by the uniform value 0.495 would give about 0.01 and
    // fail the row.
    EXPECT_TRUE(evaluateBsdfTestRow(t, 4, 3, 1).passed);
    EXPECT_NEAR(evaluateBsdfTestRow(t, 4, 3, 1).roughness, 0.5, 1e-7);
}

// Comparisons with NaN are false, so a verdict that looked for values above the tolerance, or a
// maximum that skipped NaN, would let this row pass.
TEST(BsdfTestRows, NanNeverPasses) {
    std::vector<float> t = table(3, 2, 1.0f, 1.0f, 1.0f, 1.0f);
    t[(3 + 1) * 4] = std::numeric_limits<float>::quiet_NaN();
    const BsdfTestRow r = evaluateBsdfTestRow(t, 3, 2, 1);
    EXPECT_FALSE(r.passed);
    // Row 2 lies past a two-row table, and four floats are too few for 3 x 2 cells; both must
    // throw before any read.
    EXPECT_THROW(evaluateBsdfTestRow(t, 3, 2, 2), Error);
    EXPECT_THROW(evaluateBsdfTestRow(std::vector<float>(4), 3, 2, 0), Error);
}

// A single cell has its midpoint at 0.50, which the first column shows, while the other two keep
// their nominal 0.51 and 0.10. All three read cell 0. With 64 cells the last midpoint is 63.5 /
// 64, printed as 0.99.
TEST(BsdfTestRows, OneCellShowsItInEveryColumn) {
    EXPECT_EQ(bsdfTestHeader(1),
              "  rough |  E(mu=0.50)  E(mu=0.51)  E(mu=0.10) | E_avg sampled  E_avg uniform | max|Es-Eu|* max|int "
              "pdf - valid| \n");
    std::vector<float> t = {0.25f, 0.25f, 1, 1, 0.75f, 0.75f, 1, 1};
    const BsdfTestRow r = evaluateBsdfTestRow(t, 1, 2, 1);
    EXPECT_EQ(r.eHigh, 0.75);
    EXPECT_EQ(r.eMid, 0.75);
    EXPECT_EQ(r.eLow, 0.75);
    EXPECT_NE(bsdfTestHeader(64).find("E(mu=0.99)"), std::string::npos);
}

}  // namespace
}  // namespace quorin
