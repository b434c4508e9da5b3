/*
 * Compares a test image with a reference, first with metrics computed in this process and then
 * with an external FLIP tool. Both images are read and checked for equal size before pixels are
 * compared, then written as EXR files for the tool, whose printed text supplies the mean FLIP
 * value. That mean is only reported unless a limit was given; with one, exceeding it makes the
 * command return 2. Input, write and tool failures leave through throwError instead.
 */
#include <cerrno>
#include <cstdio>

#include "cli/args.h"
#include "cli/block_error.h"
#include "cli/commands.h"
#include "cli/flip_runner.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/output_file.h"
#include "render/image/image_readers.h"
#include "render/image/image_writers.h"
#include "render/image/metrics.h"

namespace quorin {

namespace {

// FLIP needs seconds even for large images; far beyond that it is hung.
constexpr unsigned kFlipTimeLimitMs = 10 * 60 * 1000;

// "out/a.b.pfm" gives "a.b". A name whose only dot comes first, such as ".pfm", is kept whole so
// the result does not become empty.
std::string stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name;
}

// The written files' base name must stay inside the output folder.
void checkName(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
        throwError("--name '" + name + "' must be a plain file name (no path separator, no \"..\")");
}

void logBlockError(const ImageF& test, const ImageF& ref) {
    const BlockError e = computeBlockError(test, ref);
    if (e.blocks.empty()) return;
    log("M5B block error vs reference (noise metric units, key %.4f): mean %.5f p50 %.5f p90 %.5f p99 %.5f", e.key,
        e.mean, e.p50, e.p90, e.p99);
}

}  // namespace

int cmdDiff(const Args& args) {
    if (args.positionals.size() != 2)
        throwError(
            "usage: quorincli diff <test.pfm> <reference.pfm> [--out DIR] [--name NAME] [--flip <flip>] "
            "[--max-flip X]");
    const std::string& testPath = args.positionals[0];
    const std::string& refPath = args.positionals[1];
    // Presence is asked separately from the value, so "--max-flip 0" still requests a verdict
    // although 0 is also the fallback.
    const bool verdict = args.has("max-flip");
    const float maxFlip = args.getFloat("max-flip", 0.0f);
    const std::string name = args.get("name", stem(testPath) + "_vs_" + stem(refPath));
    // The default name goes through the check too, so an input called "a..b.pfm" needs an explicit
    // --name.
    checkName(name);

    const ImageF test = readPfm(testPath);
    const ImageF ref = readPfm(refPath);
    // This must precede the block error, which indexes both images with the reference's width and
    // height.
    if (test.width != ref.width || test.height != ref.height)
        throwError(format("size mismatch: %ux%u vs %ux%u", test.width, test.height, ref.width, ref.height));

    const ImageStats testStats = imageStats(test);
    const ImageStats refStats = imageStats(ref);
    // A reference with zero mean luminance reports a ratio of 0 instead of dividing by zero.
    const double ratio = refStats.meanLum > 0 ? testStats.meanLum / refStats.meanLum : 0;
    log("test %s (mean luminance %.6f) vs reference %s (mean luminance %.6f, ratio %.5f)", testPath.c_str(),
        testStats.meanLum, refPath.c_str(), refStats.meanLum, ratio);
    const ImageMetrics metrics = compareImages(test, ref, 1e30f);
    if (!metrics.comparable)
        throwError(
            format("%s: the reference has %llu pixels with a NaN or infinite value; the images are not comparable",
                   refPath.c_str(), static_cast<unsigned long long>(refStats.nonFinite)));
    log("MSE %.6e, relMSE %.6e (per channel (a-b)^2 / (b^2 + 0.01)), PSNR %.2f dB", metrics.mse, metrics.relMse,
        metrics.psnr);
    logBlockError(test, ref);

    const std::string folder = outputDir(args, std::string(m1OutputDir) + "/diff");
    const std::string testExr = outputFilePath(folder, name + "_test.exr");
    const std::string refExr = outputFilePath(folder, name + "_ref.exr");
    // The second file is not attempted when the first fails, so its write cannot replace the errno
    // of the first.
    if (!writeExr(testExr, test, nullptr, "") || !writeExr(refExr, ref, nullptr, ""))
        throwError("cannot write the EXR inputs for FLIP in " + folder + ": " + systemErrorText(errno));

    const std::string exe = args.get("flip", flipExecutable);
    unsigned long exitCode = 0;
    const std::string output =
        runFlipTool({exe, "-r", refExr, "-t", testExr, "-d", folder, "-b", name + "_flip", "-v", "2"}, exitCode,
                    kFlipTimeLimitMs);
    const double mean = parseFlipMean(output);
    // A negative mean counts as a failure even with exit code 0. The tool's whole output is
    // printed first, because the error itself carries only the exit code and the program path.
    if (exitCode != 0 || mean < 0) {
        std::fflush(stdout);
        std::fwrite(output.data(), 1, output.size(), stdout);
        std::fflush(stdout);
        throwError(format("FLIP tool failed (exit code %lu): %s", exitCode, exe.c_str()));
    }
    log("mean FLIP (HDR-FLIP, ACES tone mapper, default 67 PPD) = %.6f; error map: %s/%s_flip*.png", mean,
        folder.c_str(), name.c_str());

    if (!verdict) return 0;
    // The limit is inclusive, and a NaN mean fails. The float limit is widened, so 0.05 compares
    // as about 0.0500000007.
    const bool pass = mean <= double(maxFlip);
    log("FLIP %s: %.6f %s %.4f", pass ? "PASS" : "FAIL", mean, pass ? "<=" : ">", double(maxFlip));
    return pass ? 0 : 2;
}

}  // namespace quorin
