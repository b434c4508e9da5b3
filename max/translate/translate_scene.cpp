/*
 * Turns the host's scene at one time into the scene model, in metres, and reports what was built.
 * translateScene empties the Scene, fills frame, camera and job settings through translateCamera,
 * adds the default material, and then runs the geometry and light steps over one shared
 * TranslationContext. Record ids come from the TranslationState, which outlives the Scene when the
 * caller passes one in. The steps depend on their order: the unit scale goes into the matrices,
 * the default material comes before the geometry, and validation needs the finished scene.
 */
#include "max/translate/translate_scene.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "common/scene/material_block.h"
#include "common/scene/validate.h"
#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/translate/colour_space.h"
#include "max/translate/geometry.h"
#include "max/translate/lights.h"
#include "max/translate/materials.h"
#include "max/translate/translation_context.h"
#include "sdk/maxsdk/units.h"

namespace quorin::max {

namespace {

using MaxSDK::RenderingAPI::ICameraContainer;
using MaxSDK::RenderingAPI::IRenderSessionContext;

// 180 / pi, used just for the log line: a field of view of 0.7854 rad is printed as 45.000 deg.
constexpr double kDegreesPerRadian = 57.29577951308232;

// The host's statistics take ints.
int clampedInt(uint64_t value) { return value > uint64_t(INT_MAX) ? INT_MAX : int(value); }

// The region's edges are inclusive, hence the + 1: left 0 and right 1919 make a width of 1920.
// Taking min and abs lets top and bottom, or left and right, come in either order.
bool isWholeFrame(const Box2& region, int width, int height) {
    return std::min(region.left, region.right) == 0 && std::min(region.top, region.bottom) == 0 &&
           std::abs(region.right - region.left) + 1 == width && std::abs(region.bottom - region.top) + 1 == height;
}

}  // namespace

// The comparison with 0 also turns away NaN, and isfinite turns away infinity. On failure `metres`
// still holds the rejected value, so callers must stop at false.
bool systemUnitScaleMetres(double& metres, std::wstring& error) {
    metres = GetSystemUnitScale(UNITS_METERS);
    if (metres > 0 && std::isfinite(metres)) return true;
    error = L"invalid system unit scale";
    return false;
}

Transform3x4 toAffine3x4(const Matrix3& m, double metres) {
    Transform3x4 out{};
    for (int i = 0; i < 3; ++i) {
        for (int row = 0; row < 4; ++row) {
            const Point3& r = m.GetRow(row);
            const float value = i == 0 ? r.x : i == 1 ? r.y : r.z;
            out[size_t(4 * i + row)] = float(double(value) * metres);
        }
    }
    return out;
}

// Works alone or as the first part of translateScene, and sets its fields in place without
// clearing the scene. A false return can leave some of them written: with an invalid resolution
// hasCamera is already true while hasSettings has not been set here.
bool translateCamera(IRenderSessionContext& context, TimeValue t, const RendererSettings& settings, Scene& scene,
                     std::wstring& error) {
    double metres = 0;
    if (!systemUnitScaleMetres(metres, error)) return false;
    const int ticksPerFrame = GetTicksPerFrame();
    // Whole frames, rounded toward zero: at 160 ticks per frame, t = 1650 gives frame 10. The test
    // keeps a zero tick count from dividing.
    scene.frame = ticksPerFrame > 0 ? uint32_t(t / ticksPerFrame) : 0;
    scene.time = double(t) / TIME_TICKSPERSEC;

    const ICameraContainer& camera = context.GetCamera();
    // The host's getters want an interval to narrow to the time their answer holds for; nothing
    // here reads it afterwards.
    Interval validity = FOREVER;
    if (camera.GetProjectionType(t, validity) == ICameraContainer::ProjectionType::Orthographic) {
        error =
            L"orthographic views are not supported (Quorin renders perspective cameras and perspective viewports "
            L"only)";
        return false;
    }
    scene.camera.transform = toAffine3x4(camera.GetCameraTransform(t, validity), metres);
    scene.camera.fov = camera.GetPerspectiveFOVRadians(t, validity);
    scene.camera.fovIsVertical = 0;
    scene.camera.pixelAspect = camera.GetPixelAspectRatio();
    scene.hasCamera = true;

    const IPoint2 resolution = camera.GetResolution();
    if (resolution.x <= 0 || resolution.y <= 0) {
        error = L"invalid output resolution";
        return false;
    }
    JobSettings& job = scene.settings;
    job.width = uint32_t(resolution.x);
    job.height = uint32_t(resolution.y);
    // Sample count and depth are signed settings going into unsigned fields, so zero and negative
    // values become 1 before the cast could wrap them.
    job.samples = settings.spp > 0 ? uint32_t(settings.spp) : 1;
    job.maxDepth = settings.max_depth > 0 ? uint32_t(settings.max_depth) : 1;
    // Seeding with the frame number varies the seed along an animation, while rendering the same
    // frame again uses the same seed.
    job.seed = scene.frame;
    job.indirectClamp = settings.indirect_clamp > 0 ? settings.indirect_clamp : 0.0f;
    // Infinity would pass the > 0 test, so this setting and the time limit are also checked for
    // being finite; NaN, infinite and negative values become 0.
    job.noiseThreshold =
        std::isfinite(settings.noise_threshold) && settings.noise_threshold > 0 ? settings.noise_threshold : 0.0f;
    job.timeLimit = std::isfinite(settings.time_limit) && settings.time_limit > 0 ? settings.time_limit : 0.0f;
    // A region is taken whole or not at all, never clipped. At a width of 1920, x from 100 to 1920
    // passes and 100 to 1921 is dropped; an empty one such as 0 to 0 is dropped too. The job then
    // keeps the region values JobSettings starts with.
    if (settings.region_x1 > settings.region_x0 && settings.region_y1 > settings.region_y0 &&
        settings.region_x1 <= job.width && settings.region_y1 <= job.height) {
        job.regionX0 = settings.region_x0;
        job.regionY0 = settings.region_y0;
        job.regionX1 = settings.region_x1;
        job.regionY1 = settings.region_y1;
    }
    scene.hasSettings = true;
    return true;
}

bool translateScene(IRenderSessionContext& context, TimeValue t, const RendererSettings& settings, Scene& scene,
                    std::wstring& error, TranslationState* state) {
    TranslationState fresh;
    TranslationState& s = state ? *state : fresh;
    s.sceneEmpty = false;
    // Anything from an earlier translation goes here; the ids in the state stay, so the same node
    // or material can get its former id back.
    scene = Scene();

    double metres = 0;
    if (!systemUnitScaleMetres(metres, error)) return false;
    // The matrices from toAffine3x4 already carry the unit scale, so the scene itself counts in
    // metres; the host's factor here would scale twice.
    scene.metresPerUnit = 1.0;
    if (!translateCamera(context, t, settings, scene, error)) return false;

    const RenderingColourSpace colour = resolveRenderingColourSpace();
    describeOcioSettings(context, colour, scene, s.quiet);

    // Id 1 is reserved for this material: TranslationState hands out material ids from 2 upward.
    Material grey = makeDefaultMaterial();
    grey.id = 1;
    scene.materials.push_back(std::move(grey));

    // The context keeps pointers to `colour` and `s` and a reference to `scene`, so all three must
    // outlive it.
    TranslationContext translation(context, t, metres, colour, scene, s);
    Interval validity = FOREVER;
    const std::vector<INode*> geometry = context.GetScene().GetGeometricNodes(t, validity);
    const View view = context.GetCamera().GetView(t, validity);
    const GeometryCounts counts = translateGeometry(translation, geometry, view, context.GetNodeInstancingManager());
    // Tests the instances, not the host's node list, since nodes may be present and still yield
    // nothing to render. This exit comes before the light step, so s.lightNodes still holds the
    // previous translation's list.
    if (scene.instances.empty()) {
        s.sceneEmpty = true;
        error = L"the scene has no renderable geometry";
        return false;
    }
    reportMaterialSummary(translation);

    s.lightNodes.clear();
    translateLights(translation, context.GetScene().GetLightNodes(t, validity));

    const ICameraContainer& camera = context.GetCamera();
    const IPoint2 resolution = camera.GetResolution();
    const Point2 offset = camera.GetImagePlaneOffset(t, validity);
    // Offsets up to 0.001 count as none, which keeps rounding noise from raising the message.
    // Neither this message nor the next one stops the translation.
    if (std::fabs(offset.x) > 0.001f || std::fabs(offset.y) > 0.001f)
        postMessageOnce(context, 2,
                        L"image plane offset (lens shift / region blow-up) is not supported yet and is ignored.");
    if (!isWholeFrame(camera.GetRegion(), resolution.x, resolution.y))
        postMessageOnce(context, 1, L"region rendering: the full frame is rendered; Max keeps the region only.");

    context.GetRenderingProcess().SetSceneStats(clampedInt(scene.lights.size()), 0, 0,
                                                clampedInt(scene.instances.size()),
                                                clampedInt(counts.instancedTriangles));
    if (!s.quiet) {
        INode* cameraNode = camera.GetCameraNode();
        const std::string cameraName = cameraNode ? toUtf8(cameraNode->GetName()) : "(viewport)";
        // Live mode keeps its mesh cache across translations while scene.meshes starts empty in
        // each, so there the count comes from the mesh ids in use.
        const size_t uniqueMeshes = s.live ? s.meshesInUse.size() : scene.meshes.size();
        postMessage(context, 1,
                    toWide(formatString(
                        "translated %zu geometry node(s) -> %zu instance(s) of %zu unique mesh(es) (%zu unique / %zu "
                        "instanced triangles; %zu empty skipped); %zu material(s) (1 grey default), %zu texture(s), "
                        "%zu area light(s), environment %s; %.6g m per system unit; camera '%s', horizontal FOV %.3f "
                        "deg, %dx%d, pixel aspect %.4g.",
                        geometry.size(), scene.instances.size(), uniqueMeshes, size_t(counts.uniqueTriangles),
                        size_t(counts.instancedTriangles), counts.emptySkipped, scene.materials.size(),
                        scene.textures.size(), scene.lights.size(),
                        scene.environment.type == kEnvDome ? "dome" : "constant white", metres, cameraName.c_str(),
                        double(scene.camera.fov) * kDegreesPerRadian, resolution.x, resolution.y,
                        double(scene.camera.pixelAspect))));
    }
    // Throws on an invalid scene, after the statistics and the log line have gone out, so those
    // may describe a scene that is then rejected.
    if (!s.live) validateScene(scene);
    return true;
}

}  // namespace quorin::max
