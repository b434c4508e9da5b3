/*
 * Merges the scene's job settings with the command line into one set of render parameters, derives
 * the base name of the output files and measures a centred disk of an image. Options win over job
 * settings, and a bad value throws before the parameters are returned. The frame size is settled
 * first because the region is checked against it. The statistics stand apart: one function gathers
 * them, another logs them.
 */
#include "cli/render_options.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/args.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/scene/validate.h"

namespace quorin {

namespace {

// The length test comes first because the subtraction would wrap for a text shorter than the
// ending.
bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// "%u,%u,%u,%u" as the C scanner reads it: leading blanks and a sign are tolerated, and
// anything after the fourth number is ignored.
bool scanRegion(const std::string& text, uint32_t out[4]) {
    unsigned v[4];
    if (std::sscanf(text.c_str(), "%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
    for (int i = 0; i < 4; ++i) out[i] = v[i];
    return true;
}

}  // namespace

PtRenderParams renderParamsFromArgs(const Args& args, const JobSettings& job) {
    PtRenderParams p;
    p.width = job.width;
    p.height = job.height;
    if (args.has("res")) parseSize(args.get("res", ""), p.width, p.height);
    checkResolution(p.width, p.height, "render");

    p.spp = args.getUnsigned("spp", job.samples);
    // Refused here, before any device is set up for a render that would do nothing.
    if (p.spp == 0) throwError("render: zero spp");
    p.maxDepth = args.getUnsigned("max-depth", job.maxDepth);
    p.rrDepth = args.getUnsigned("rr-depth", job.rrDepth);
    p.seed = args.getUnsigned("seed", job.seed);
    p.indirectClamp = args.getFloat("clamp", job.indirectClamp);
    p.noiseThreshold = args.getFloat("noise", job.noiseThreshold);
    // Seconds become milliseconds in double: 2.5 gives 2500.
    p.timeLimitMs = double(args.getFloat("time-limit", job.timeLimit)) * 1000.0;
    p.noiseScale = args.getFloat("noise-scale", job.noiseScale);
    p.noiseLog = args.has("noise-log");

    // The job's region belongs to the job's frame size, so --res alone drops it and leaves the
    // defaults of PtRenderParams. When --region is given too, the values copied here are
    // overwritten below.
    if (!(args.has("res") && !args.has("region"))) {
        p.regionX0 = job.regionX0;
        p.regionY0 = job.regionY0;
        p.regionX1 = job.regionX1;
        p.regionY1 = job.regionY1;
    }
    if (args.has("region")) {
        uint32_t r[4];
        // The strict comparisons refuse an empty region: on a 64x64 frame 0,0,64,64 is the whole
        // frame, while 10,10,10,20 has no width and throws.
        if (!scanRegion(args.get("region", ""), r) ||
            !(r[0] < r[2] && r[1] < r[3] && r[2] <= p.width && r[3] <= p.height))
            throwError("--region must be x0,y0,x1,y1 inside the frame (x1 / y1 exclusive)");
        p.regionX0 = r[0];
        p.regionY0 = r[1];
        p.regionX1 = r[2];
        p.regionY1 = r[3];
    }

    const std::string lod = args.get("lod", "cones");
    if (lod == "cones") p.lodMode = kLodCones;
    else if (lod == "mip0") p.lodMode = kLodMip0;
    else if (lod == "blur") p.lodMode = kLodBlur;
    else throwError("--lod must be cones, mip0 or blur");

    const std::string env = args.get("env-sampling", "importance");
    if (env == "importance") p.domeSampling = kDomeSamplingImportance;
    else if (env == "uniform") p.domeSampling = kDomeSamplingUniform;
    else if (env == "cosine") p.domeSampling = kDomeSamplingCosine;
    else throwError("--env-sampling must be importance, uniform or cosine");
    return p;
}

std::string renderOutputBase(const Args& args, const std::string& scenePath, const std::string& defaultFolder) {
    std::string base;
    if (args.has("out")) {
        base = args.get("out", "");
    } else {
        base = (std::filesystem::path(defaultFolder) / std::filesystem::u8path(scenePath).stem()).string();
    }
    // The length test keeps a base that is nothing but ".png". A path such as "out/.png" is cut to
    // "out/" and then refused below as a folder.
    for (const char* ending : {".pfm", ".png", ".PFM", ".PNG"})
        if (base.size() > 4 && endsWith(base, ending)) base.resize(base.size() - 4);
    // The base names files: one that names a folder would give hidden files "<folder>/.pfm".
    const std::string name = std::filesystem::path(base).filename().string();
    if (!base.empty() && (name.empty() || name == "." || name == ".."))
        throwError("--out " + args.get("out", "") + ": names a folder; give the output files' base name (e.g. " +
                   (endsWith(base, "/") ? base : base + "/") + "image)");
    return base;
}

// An absent option gives no value rather than 0, since 0 is itself a radius that can be asked for.
std::optional<float> diskStatsRadius(const Args& args) {
    if (!args.has("stats-disk")) return std::nullopt;
    return args.getFloat("stats-disk", 0);
}

std::string clampText(float indirectClamp) {
    return indirectClamp > 0 ? format("%.3g", double(indirectClamp)) : std::string("off");
}

// The disk is measured in pixels: radius 0.5 on a 200x100 image gives r = 25 around (100, 50). A
// pixel counts when its centre, at +0.5, lies inside or on the circle. Alpha is left out.
DiskStats diskStats(const ImageF& image, double radius) {
    DiskStats s;
    const double r = radius * std::min(image.width, image.height) / 2.0;
    const double cx = image.width / 2.0, cy = image.height / 2.0;
    double sum = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            // Written so that a NaN or negative radius selects no pixel.
            if (!(r >= 0 && dx * dx + dy * dy <= r * r)) continue;
            ++s.pixels;
            const float* px = &image.pixels[(size_t(y) * image.width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const double v = px[c];
                sum += v;
                // A NaN channel makes the mean NaN but leaves these three as they were, because
                // std::min and std::max keep their first argument when the comparison is false.
                s.minimum = std::min(s.minimum, v);
                s.maximum = std::max(s.maximum, v);
                s.maxDeviationFromOne = std::max(s.maxDeviationFromOne, std::fabs(v - 1.0));
            }
        }
    }
    // With no pixel selected the mean is 0, and the minimum and maximum keep their starting 1e30
    // and -1e30.
    s.mean = s.pixels ? sum / (3.0 * double(s.pixels)) : 0.0;
    return s;
}

void logDiskStats(const ImageF& image, double radius) {
    const DiskStats s = diskStats(image, radius);
    log("disk stats (radius %.2f of the half image): %zu pixels, mean %.6f, min %.6f, max %.6f (over R, G, B), "
        "max |v - 1| = %.6f",
        radius, s.pixels, s.mean, s.minimum, s.maximum, s.maxDeviationFromOne);
}

}  // namespace quorin
