/*
 * Turns a job stream into a checked scene and that scene's settings into the parameters the path
 * tracer runs with. The stream is parsed and validated first, and only then are its settings
 * copied. The region and the log text are worked out from those parameters, so they show the
 * adjusted values and not the raw ones. Nothing is kept between calls.
 */
#include "server/job_settings.h"

#include <algorithm>

#include "common/error.h"
#include "common/format.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/validate.h"

namespace quorin::server {

Scene parseJobStream(const uint8_t* data, size_t size, const std::string& name, const char* context) {
    Scene job;
    parseScene(job, data, size, name);
    // Tested before the size check below, which reads its width and height from the settings.
    if (!job.hasSettings) throwError("the job stream has no SETT chunk");
    validateScene(job);
    checkResolution(job.settings.width, job.settings.height, context);
    return job;
}

PtRenderParams renderParamsFromJob(const JobSettings& settings) {
    PtRenderParams params;
    params.width = settings.width;
    params.height = settings.height;
    // A job that asks for 0 samples still renders 1; a request for 64 stays 64.
    params.spp = std::max<uint32_t>(1, settings.samples);
    params.maxDepth = settings.maxDepth;
    params.rrDepth = settings.rrDepth;
    params.seed = settings.seed;
    params.indirectClamp = settings.indirectClamp;
    params.lodMode = 0;
    params.domeSampling = 0;
    params.noiseThreshold = settings.noiseThreshold;
    // Seconds become milliseconds: 2.5 turns into 2500, and describeJob divides by 1000 again for
    // its text.
    params.timeLimitMs = double(settings.timeLimit) * 1000.0;
    params.noiseScale = settings.noiseScale;
    params.regionX0 = settings.regionX0;
    params.regionY0 = settings.regionY0;
    params.regionX1 = settings.regionX1;
    params.regionY1 = settings.regionY1;
    params.passBudgetMs = 0;
    params.noiseLog = false;
    return params;
}

RenderRegion renderRegion(const PtRenderParams& params) { return resolveRegion(params); }

std::string describeJob(const PtRenderParams& params) {
    std::string text = format("up to %u spp", params.spp);
    if (params.noiseThreshold > 0) text += format(", noise threshold %.4g", double(params.noiseThreshold));
    if (params.timeLimitMs > 0) text += format(", time limit %.1f s", params.timeLimitMs / 1000.0);
    const RenderRegion region = renderRegion(params);
    // In a 1920x1080 frame the region 0,0 1920x1080 adds nothing to the text, while 100,50 640x360
    // does.
    if (!(region.x == 0 && region.y == 0 && region.w == params.width && region.h == params.height))
        text += format(", region %u,%u %ux%u", region.x, region.y, region.w, region.h);
    return text;
}

}  // namespace quorin::server
