#pragma once

// The render command's settings: the scene's job settings overridden by the command line, and
// where the images go. Free of the GPU so the option rules can be tested on their own.

#include <cstddef>
#include <optional>
#include <string>

#include "common/image/image.h"
#include "common/scene/scene.h"
#include "render/pt/render_params.h"

namespace quorin {

struct Args;

// Fills the parameters from the scene's settings and the options (size, samples, depths, seed,
// clamp, noise, time limit, region, texture LOD and dome sampling modes). Throws with the
// option's message on a bad value.
PtRenderParams renderParamsFromArgs(const Args& args, const JobSettings& settings);

// The output base path without extension: --out, or the default folder + the scene file's
// stem; one ".pfm"/".png" ending (either case) is cut off. A base that names a folder (it
// ends in "/", "." or "..") is refused.
std::string renderOutputBase(const Args& args, const std::string& scenePath, const std::string& defaultFolder);

// The --stats-disk radius when the option is given, read with the other options before any work.
std::optional<float> diskStatsRadius(const Args& args);

// "render %ux%u, %u spp, ..." clamp text: "%.3g" when on, else "off".
std::string clampText(float indirectClamp);

// Statistics of the pixels inside a centred disk of radius R x half the smaller side, logged.
// A NaN or negative R selects no pixel.
struct DiskStats {
    size_t pixels = 0;
    double mean = 0, minimum = 1e30, maximum = -1e30, maxDeviationFromOne = 0;
};
DiskStats diskStats(const ImageF& image, double radius);
void logDiskStats(const ImageF& image, double radius);

}  // namespace quorin
