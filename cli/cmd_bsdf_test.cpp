// bsdf-test: the GPU material model against itself. For each test material a table of
// directional albedo over cos(theta_o) cells and roughness rows, estimated once by BSDF sampling
// and once by uniform sampling; the command passes when the two agree.

#include <cstdio>

#include "cli/args.h"
#include "cli/bsdf_test_report.h"
#include "cli/commands.h"
#include "cli/path_tracer_session.h"
#include "common/error.h"
#include "common/log.h"
#include "common/test_scenes/building_blocks.h"
#include "render/pt/path_tracer.h"

namespace quorin {

int cmdBsdfTest(const Args& args) {
    args.requireNoPositionals();
    const uint32_t cells = args.getUnsigned("cos-cells", 64);
    const uint32_t rows = bsdfTestRows(args.getUnsigned("rough-rows", 21));
    const uint32_t samples = args.getUnsigned("samples", 1048576);

    PathTracerSession session;
    VkContext& ctx = session.open(args);
    PathTracer& pt = *session.pt;
    pt.load(ctx, makeFurnaceLambert(), true);

    const std::vector<uint32_t> modes = parseBsdfTestModes(args.get("modes", "1,2,3,4,5,6,7,8"));
    bool allPassed = true;
    for (uint32_t mode : modes) {
        PtRenderStats stats;
        const ImageF table = pt.bsdfTest(mode, cells, rows, samples, &stats);
        log("BSDF test: %s, %u cos(theta_o) cells x %u roughness rows, %u samples per cell (GPU %.1f ms in %u "
            "passes)",
            bsdfTestModeName(mode), cells, rows, samples, stats.gpuMsTotal, stats.passes);
        std::fputs(bsdfTestHeader(cells).c_str(), stdout);
        for (uint32_t row = 0; row < rows; ++row) {
            const BsdfTestRow r = evaluateBsdfTestRow(table.pixels, cells, rows, row);
            allPassed = allPassed && r.passed;
            std::fputs(bsdfTestRowLine(r).c_str(), stdout);
        }
        std::fflush(stdout);
    }

    session.release();
    log("BSDF sampling vs evaluation consistency (roughness >= %.2f, tolerance %.3f; * relative where E > 1): %s",
        kBsdfTestCheckedRoughness, kBsdfTestTolerance, allPassed ? "PASS" : "FAIL");
    return allPassed ? 0 : 2;
}

}  // namespace quorin
