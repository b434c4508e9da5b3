#pragma once

// A render job as RNDR describes it: the job stream it carries and the renderer's parameters
// made from its settings.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/scene/scene.h"
#include "render/pt/pass_plan.h"
#include "render/pt/render_params.h"

namespace quorin::server {

// Parses a job stream (camera, settings, output list) into a new scene; `name` begins the
// parser's messages and `context` the resolution check's. Throws when the stream is malformed,
// has no SETT chunk, fails validation or asks for a size outside 1..32768.
Scene parseJobStream(const uint8_t* data, size_t size, const std::string& name, const char* context);

// The renderer's parameters of a job: its settings, at least 1 spp, cone texture filtering and
// importance-sampled dome, no pass budget, no noise log and no per-pass callback yet.
PtRenderParams renderParamsFromJob(const JobSettings& settings);

// The job's region when it is a non-empty window inside the frame, else the whole frame.
RenderRegion renderRegion(const PtRenderParams& params);

// "up to N spp[, noise threshold T][, time limit S s][, region x,y WxH]".
std::string describeJob(const PtRenderParams& params);

}  // namespace quorin::server
