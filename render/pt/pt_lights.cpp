// Area lights, the light-selection alias table, the environment and the dome sampling table.
#include <chrono>
#include <cmath>

#include "common/elapsed.h"
#include "common/format.h"
#include "common/log.h"
#include "render/pt/alias_table.h"
#include "render/pt/dome_table.h"
#include "render/pt/light_records.h"
#include "render/pt/path_tracer.h"
#include "render/pt/texture_mips.h"

namespace quorin {
namespace {

// Weighted sum in double precision. The weights must belong to the colour space of rgb, which is
// why callers convert colours before they come here.
double luminance(const std::array<float, 3>& w, const float rgb[3]) {
    return double(w[0]) * rgb[0] + double(w[1]) * rgb[1] + double(w[2]) * rgb[2];
}

}  // namespace

// Rebuilds the light records and the selection table on each call, but the dome's own sampling
// table only when rebuildDome is set, as that visits the texture's pixels. With it unset, the
// table, the mean luminance and domeSampling_ from the last build stay in force. sceneBounds_ and
// domeTexture_ are read here and must be current before the call.
void PathTracer::uploadLights(const Scene& scene, bool rebuildDome) {
    checkLightCount(scene.lights.size());
    // These three lists run parallel to the records: entry i of each describes light i of the
    // scene.
    lightQuads_.clear();
    lightQuadMasks_.clear();
    lightQuadDisk_.clear();
    std::vector<double> weights;
    envRadiance_ = {0, 0, 0};
    const ColourContext& colour = *colour_;
    const double nitsPerUnit = scene.colour.nitsPerUnit;

    std::vector<LightGpu> records;
    records.reserve(scene.lights.size());
    for (const Light& light : scene.lights) {
        LightShape s = makeLightShape(light.transform.data(), light.size[0], light.size[1], light.type, light.flags,
                                      light.lightGroup);
        const double scale = lightRadianceScale(light.units, light.intensity, s.area, s.sides, nitsPerUnit);
        float tint[3] = {1, 1, 1};
        // A temperature of zero or less means no tint, and the white default stays.
        if (light.temperature > 0) colour.kelvinToRendering(light.temperature, tint);
        float c[3] = {light.colour[0], light.colour[1], light.colour[2]};
        colour.convertInputColour(c);
        float radiance[3];
        // Validation refuses a light without area; whatever reaches here never emits infinity.
        if (!emittedRadiance(s.area, scale, c, tint, radiance))
            log("warning: light %llu '%s': no emitting area or a radiance beyond the float range (area %.4g m^2, "
                "radiance scale %.4g): it emits nothing",
                (unsigned long long)light.id, light.name.c_str(), s.area, scale);
        s.record.radianceSel = {radiance[0], radiance[1], radiance[2], 0.0f};
        records.push_back(s.record);
        std::array<float, 12> quad;
        std::copy(std::begin(s.quad), std::end(s.quad), quad.begin());
        lightQuads_.push_back(quad);
        lightQuadMasks_.push_back(s.mask);
        lightQuadDisk_.push_back(s.disk);
        // A light that emits nothing still gets a weight, so that table entry i always means
        // record i.
        weights.push_back(lightPowerWeight(luminance(colour.lumaWeights, radiance), s.area, s.sides));
        if (logDetails_) {
            const std::string kelvin =
                light.temperature > 0 ? format(", %.0f K", double(light.temperature)) : std::string();
            log("light %llu '%s': %s %.3g x %.3g m (area %.4g m^2), %s%s, radiance (%.4g, %.4g, "
                "%.4g)%s",
                (unsigned long long)light.id, light.name.c_str(), s.disk ? "disk" : "rect", double(s.euLength),
                double(s.evLength), s.area, s.sides == 2 ? "two-sided" : "one-sided",
                (light.flags & kLightCameraVisible) ? ", visible to camera" : ", invisible to camera",
                double(radiance[0]), double(radiance[1]), double(radiance[2]), kelvin.c_str());
        }
    }
    // Counted before the environment is added. If the environment has an entry in the selection
    // table, that entry follows the last area light, at index rectLights_.
    rectLights_ = uint32_t(records.size());
    const Environment& env = scene.environment;
    envFlags_ = env.visibleToCamera;
    envRot_ = {std::cos(env.rotation), std::sin(env.rotation)};
    // For a dome this is a factor on the texture; for a constant environment it is the radiance
    // itself. Any other type keeps the zeros set above and gets no table entry.
    if (env.type == kEnvConstant || env.type == kEnvDome) {
        float c[3] = {env.colour[0], env.colour[1], env.colour[2]};
        colour.convertInputColour(c);
        envRadiance_ = {c[0] * env.intensity, c[1] * env.intensity, c[2] * env.intensity};
    }

    if (rebuildDome) {
        // Reset before looking for a dome, so that a scene whose dome was removed does not go on
        // sampling the old table.
        envAlias_.clear();
        domeMeanLuminance_ = 0;
        domeSampling_ = false;
        domeTableW_ = domeTableH_ = 0;
        domeTexIndex_ = 0;
        if (domeTexture_ != -1) {
            const auto start = std::chrono::steady_clock::now();
            const Texture& tex = scene.textures[size_t(domeTexture_)];
            // A texture without an entry in the colour context falls back to a default
            // TextureColour.
            const TextureColour& tc =
                size_t(domeTexture_) < colour.textures.size() ? colour.textures[size_t(domeTexture_)] : TextureColour{};
            // Cells are weighted by luminance after conversion to the rendering colours, the same
            // measure as used for the area lights. The texel index is computed in 64 bits, since
            // width times height can exceed 32.
            DomeTable table = buildDomeTable(tex.width, tex.height, [&](uint32_t x, uint32_t y) {
                float texel[3], converted[3];
                domeTexel(tex, uint64_t(y) * tex.width + x, texel);
                tc.apply(texel, converted);
                return luminance(colour.lumaWeights, converted);
            });
            envAlias_ = std::move(table.alias);
            domeMeanLuminance_ = table.meanLuminance;
            domeTableW_ = table.size.width;
            domeTableH_ = table.size.height;
            loadStats_.domeBuildMs = msSince(start);
            domeTexIndex_ = int32_t(domeTexture_);
            loadStats_.domeTableW = domeTableW_;
            loadStats_.domeTableH = domeTableH_;
            // An empty table means the dome has nothing to sample; further down its radiance is
            // then set to zero.
            domeSampling_ = !envAlias_.empty();
            log("dome: texture %zu %ux%u, sampling table %ux%u cells (%.1f MiB), mean luminance "
                "%.4g, built in %.1f ms",
                size_t(domeTexture_), tex.width, tex.height, domeTableW_, domeTableH_,
                double(envAlias_.size() * sizeof(AliasGpu)) / 1048576.0, domeMeanLuminance_, loadStats_.domeBuildMs);
        }
        destroyBuffer(envAliasBuf_);
        envAliasBuf_ = createBufferWithData(envAlias_.data(), envAlias_.size() * sizeof(AliasGpu),
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    } else if (domeTexture_ != -1) {
        // The table is kept, but the same texture may now sit at another index in the scene's
        // list.
        domeTexIndex_ = int32_t(domeTexture_);
    }

    // Mean radiance of the environment as a luminance: a dome takes its factor times the texture's
    // mean, a constant environment its own value. With a factor of 2 and a mean of 0.5 the result
    // is 1.
    double envPower = 0;
    const float envRgb[3] = {envRadiance_[0], envRadiance_[1], envRadiance_[2]};
    if (domeSampling_) {
        envPower = luminance(colour.lumaWeights, envRgb) * domeMeanLuminance_;
    } else if (domeTexture_ == -1) {
        envPower = luminance(colour.lumaWeights, envRgb);
    } else {
        envRadiance_ = {0, 0, 0};  // a black dome gives no light
    }
    bool envEntry = false;
    if (envPower > 0) {
        const Aabb& b = sceneBounds_;
        const double dx = double(b.max[0]) - b.min[0], dy = double(b.max[1]) - b.min[1],
                     dz = double(b.max[2]) - b.min[2];
        // Radius of the sphere around the scene's bounding box, half its diagonal: a box of 6 x 8
        // x 0 gives 5.
        const double R = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
        // The factor is 4 pi squared: radiance over the full sphere of directions, 4 pi, times the
        // sphere's cross-section, pi R squared. A radius of 5 and a mean of 1 give about 987. The
        // floor keeps the entry selectable when the scene has no extent and R is 0.
        weights.push_back(std::max(39.47841980153157 * R * R * envPower, 1e-12));
        envEntry = true;
    }
    lightEntries_ = uint32_t(weights.size());
    envSelectProb_ = 0;
    std::vector<AliasGpu> alias;
    if (!weights.empty()) {
        alias = buildAliasTable(weights);
        double sum = 0;
        for (double w : weights) sum += w;
        // Stores with each light the chance that the table picks it. Weights 3 and 1 with an
        // environment of 4 give 0.375 and 0.125, and envSelectProb_ becomes 0.5.
        for (size_t i = 0; i < records.size(); ++i) PT_LIGHT_SELECT_PROB(records[i]) = float(weights[i] / sum);
        if (envEntry) envSelectProb_ = float(weights.back() / sum);
    }
    // Both buffers get new handles, so the descriptor set names dead ones until writeDescriptors
    // runs again.
    destroyBuffer(lights_);
    destroyBuffer(alias_);
    lights_ =
        createBufferWithData(records.data(), records.size() * sizeof(LightGpu), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    alias_ = createBufferWithData(alias.data(), alias.size() * sizeof(AliasGpu), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
}

}  // namespace quorin
