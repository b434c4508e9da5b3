/*
 * Light nodes become entries in the scene's light list, plus one environment. A single walk
 * appends area lights as it meets them but merely remembers the first enabled dome, which is
 * translated after the walk, so the environment is settled in one place: from the dome or as
 * constant white. Output goes to the context's scene, while ids and node handles live in the
 * TranslationState, so passing the same state again lets a light keep its id. The settings entry
 * point builds its own context around that state and then runs the same walk.
 */
#include "max/translate/lights.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/objects/light_descs.h"
#include "max/objects/light_params.h"
#include "max/translate/textures.h"
#include "max/translate/translate_scene.h"
#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/units.h"

namespace quorin::max {

namespace {

// Used for the dome message alone; the environment itself keeps its rotation in radians.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Light temperatures the renderer takes, in kelvin.
constexpr float kMinKelvin = 1000.0f;
constexpr float kMaxKelvin = 40000.0f;

// A value of the light's block at t; `fallback` when there is no block or it gives none.
template <typename Value>
Value param(IParamBlock2* block, ParamID id, TimeValue t, Value fallback) {
    // The result of GetValue decides, not the content of value, so anything written by a failed
    // read is dropped. The validity interval is discarded: the value holds for t and must be read
    // again for another time.
    Value value = fallback;
    Interval valid = FOREVER;
    return block && block->GetValue(id, t, value, valid) ? value : fallback;
}

// A dome without a parameter block counts as switched off. The block needs its own test because
// param would answer a null block with the fallback 1, which means enabled.
bool domeEnabled(Object& dome, TimeValue t) {
    IParamBlock2* block = dome.GetParamBlock(0);
    return block && param(block, dome_param::enabled, t, 1) != 0;
}

// The name of a light's class in the host's class directory; "?" when it lists none.
std::wstring lightClassName(Object& light) {
    Interface* core = GetCOREInterface();
    ClassDesc* desc = core ? core->GetDllDir().ClassDir().FindClass(light.SuperClassID(), light.ClassID()) : nullptr;
    const MCHAR* name = desc ? desc->ClassName() : nullptr;
    // An empty class name is treated like a missing one, so the counts in the message have no
    // blank entry.
    return name && *name ? name : L"?";
}

// "3 x Photometric Light, 1 x Standard Omni" in the order of the names.
std::wstring classCounts(const std::map<std::wstring, uint64_t>& counts) {
    std::wstring list;
    for (const auto& [name, count] : counts) {
        if (!list.empty()) list += L", ";
        list += std::to_wstring(count) + L" x " + name;
    }
    return list;
}

// Gives a complete environment, which translateDomeLight also uses as its base before it overrides
// single fields. Setting domeTexture to 0 matters there, because a dome without an image returns
// with that value still in place.
void setConstantWhite(Environment& environment) {
    environment.type = kEnvConstant;
    environment.colour = {1.0f, 1.0f, 1.0f};
    environment.intensity = 1.0f;
    environment.domeTexture = 0;
    environment.rotation = 0.0f;
    environment.visibleToCamera = 1;
}

}  // namespace

// The result feeds the count of switched-off lights in translateLights, so false has to keep that
// one meaning.
bool translateAreaLight(TranslationContext& context, INode& node, Object& object) {
    const TimeValue t = context.time;
    IParamBlock2* block = object.GetParamBlock(0);
    // Past this test the block is known to exist, so the fallbacks below apply just when a single
    // value cannot be read.
    if (!block || param(block, area_param::enabled, t, 1) == 0) return false;
    const float width = param(block, area_param::width, t, 0.0f);
    const float length = param(block, area_param::length, t, 0.0f);
    Light light;
    // A shape value other than kAreaShapeDisk becomes a rectangle.
    light.type = param(block, area_param::shape, t, kAreaShapeRect) == kAreaShapeDisk ? kLightDisk : kLightRect;
    // With a unit of one centimetre (metresPerUnit 0.01) a width of 100 becomes 1 m through this
    // transform; scaling the size as well would give 0.01 m. Transform and size are both set
    // before hasEmittingArea is given the light.
    light.transform = toAffine3x4(node.GetObjTMAfterWSM(t), context.metresPerUnit);
    // The size stays in system units: the transform carries the metres factor.
    light.size = {width, length};
    // A zero width or length, or a node scaled to nothing: no area to emit from.
    if (!(width > 0.0f && length > 0.0f) || !hasEmittingArea(light)) {
        // The test is written as a negated "greater than zero", so a NaN size ends here as well as
        // a zero or negative one. No id has been taken yet.
        postMessageOnce(context.session, 2,
                        L"Quorin Area Light '" + std::wstring(node.GetName()) + L"' has a zero size and is skipped.");
        // True, because the light is enabled and has its own message; false would add it to the
        // switched-off count too.
        return true;
    }
    TranslationState& state = *context.state;
    // Keyed by the node's handle, not by the light object, so two nodes that share one object get
    // separate ids.
    light.id = stableId(state.lightIds, uint32_t(node.GetHandle()), state.nextLightId);
    light.name = toUtf8(node.GetName());
    // When the flags cannot be read, the light is one-sided and visible to the camera.
    light.flags = (param(block, area_param::two_sided, t, 0) ? uint32_t(kLightTwoSided) : 0u) |
                  (param(block, area_param::visible_to_camera, t, 1) ? uint32_t(kLightCameraVisible) : 0u);
    const Color colour = param(block, area_param::color, t, Color(1, 1, 1));
    light.colour = {colour.r, colour.g, colour.b};
    convertColour(*context.colourSpace, light.colour);
    light.intensity = param(block, area_param::intensity, t, 0.0f);
    // Clamped while still a signed int, so a negative stored value goes to the lower end instead
    // of wrapping to a huge unsigned number.
    light.units = uint32_t(std::clamp(param(block, area_param::units, t, int(kLightUnitsLumens)), int(kLightUnitsImage),
                                      int(kLightUnitsCandela)));
    // With use_kelvin off the temperature is 0, which lies outside the clamped range and so cannot
    // be mistaken for a real one. With it on, 500 becomes 1000 and 50000 becomes 40000.
    light.temperature = param(block, area_param::use_kelvin, t, 0)
                            ? std::clamp(param(block, area_param::kelvin, t, 6500.0f), kMinKelvin, kMaxKelvin)
                            : 0.0f;
    context.scene.lights.push_back(std::move(light));
    return true;
}

void translateDomeLight(TranslationContext& context, INode& node) {
    const TimeValue t = context.time;
    Object* object = node.EvalWorldState(t, TRUE).obj;
    IParamBlock2* block = object ? object->GetParamBlock(0) : nullptr;
    const float intensity = param(block, dome_param::intensity, t, 1.0f);
    const float hdriRotation = param(block, dome_param::hdri_rotation, t, 0.0f);
    const bool visible = param(block, dome_param::visible_to_camera, t, 1) != 0;
    std::wstring path;
    // A failed lookup clears whatever it wrote to path. An empty path is then the single sign of
    // "no image", whether the block, the file name or the file is missing.
    if (block && !block->GetAssetUser(dome_param::hdri_file, t).GetFullFilePath(path)) path.clear();

    // The node's turn about the vertical axis, from its x axis.
    const Point3 xAxis = node.GetObjTMAfterWSM(t).GetRow(0);
    // An x axis of (0, 1, 0) gives a quarter turn. When the axis points straight up or down, or is
    // scaled to nothing, it has no horizontal direction and the angle is taken as 0.
    const double nodeAngle =
        std::fabs(xAxis.x) + std::fabs(xAxis.y) > 1e-8 ? std::atan2(double(xAxis.y), double(xAxis.x)) : 0.0;

    Environment& environment = context.scene.environment;
    setConstantWhite(environment);
    environment.intensity = intensity;
    // Both angles are in radians and the sum is not wrapped to one turn: a node at 1.5708 with an
    // hdri_rotation of 0.7854 gives 2.3562, shown as 135 degrees in the message.
    environment.rotation = float(nodeAngle + double(hdriRotation));
    environment.visibleToCamera = visible ? 1 : 0;
    const std::wstring name = node.GetName();
    // The environment is already complete here: constant white with the dome's intensity, rotation
    // and camera visibility.
    if (path.empty()) {
        postMessageOnce(context.session, 2,
                        L"Quorin Dome Light '" + name +
                            L"' has no HDRI file (or it cannot be found): constant environment of its intensity.");
        return;
    }
    TranslationState& state = *context.state;
    Texture texture;
    // Dome images have their own id map but draw new ids from the same counter as material
    // textures, so the two kinds do not collide in the scene's texture list.
    texture.id = stableId(state.domeTextureIds, uint32_t(node.GetHandle()), state.nextTextureId);
    texture.name = toUtf8(name);
    texture.path = toUtf8(path);
    // The file extension alone picks the code here (2 linear, 1 sRGB); no host bitmap is consulted
    // as it is for material maps.
    texture.colourSpace = isLinearImageFile(path) ? 2 : 1;
    texture.colourSpaceName = toUtf8(ocioColourSpaceForFile(*context.colourSpace, path));
    environment.type = kEnvDome;
    environment.domeTexture = texture.id;
    context.scene.textures.push_back(std::move(texture));
    if (!state.quiet)
        postMessage(context.session, 1,
                    toWide(
                        formatString("dome '%s': rotation %.2f deg (hdri_rotation %.2f + node %.2f), intensity %.4g, ",
                                     toUtf8(name).c_str(), double(environment.rotation) * kDegreesPerRadian,
                                     double(hdriRotation) * kDegreesPerRadian, nodeAngle * kDegreesPerRadian,
                                     double(intensity))) +
                        path);
}

void translateLights(TranslationContext& context, const std::vector<INode*>& nodes) {
    TranslationState& state = *context.state;
    uint64_t switchedOff = 0;
    uint64_t ignored = 0;
    std::map<std::wstring, uint64_t> ignoredClasses;
    INode* dome = nullptr;
    for (INode* node : nodes) {
        if (!node) continue;
        // Noted before the checks below, so switched-off, ignored and objectless lights are listed
        // too. The list just grows here; translateSceneSettings clears it before a new walk.
        state.lightNodes.push_back(uint32_t(node->GetHandle()));
        Object* object = node->EvalWorldState(context.time, TRUE).obj;
        if (!object) continue;
        const Class_ID id = object->ClassID();
        if (id == kQuorinAreaLightClassId) {
            if (!translateAreaLight(context, *node, *object)) ++switchedOff;
        } else if (id == kQuorinDomeLightClassId) {
            // The enabled test comes first, so a switched-off dome neither takes the place nor
            // causes the warning. With domes off, on, on, the second is used and the third is
            // reported.
            if (!domeEnabled(*object, context.time)) ++switchedOff;
            else if (!dome) dome = node;
            else
                postMessageOnce(context.session, 2,
                                L"more than one Quorin Dome Light: only '" + std::wstring(dome->GetName()) +
                                    L"' is used.");
        } else {
            ++ignored;
            ++ignoredClasses[lightClassName(*object)];
        }
    }
    if (ignored > 0)
        postMessageOnce(context.session, 2,
                        std::to_wstring(ignored) + L" Max light(s) ignored (" + classCounts(ignoredClasses) +
                            L"): Quorin renders only Quorin Area Lights and the Quorin Dome Light (Photometric, "
                            L"Standard and other Max lights are not translated).");
    if (switchedOff > 0 && !state.quiet)
        postMessage(context.session, 1, std::to_wstring(switchedOff) + L" Quorin light(s) switched off.");
    Interface* core = GetCOREInterface();
    if (core && core->GetUseEnvironmentMap() && core->GetEnvironmentMap())
        postMessageOnce(context.session, 2,
                        L"the Max environment map is ignored: use a Quorin Dome Light for image-based lighting.");

    if (dome) translateDomeLight(context, *dome);
    else setConstantWhite(context.scene.environment);
    context.scene.hasEnvironment = true;
}

void translateSceneSettings(MaxSDK::RenderingAPI::IRenderSessionContext& session, TimeValue t, TranslationState& state,
                            Scene& target) {
    const double metres = GetSystemUnitScale(UNITS_METERS);
    // The unit goes into each light's transform, so zero, negative, NaN and infinite values are
    // refused before the state or the target is touched.
    if (!(metres > 0 && std::isfinite(metres))) return;
    const RenderingColourSpace colour = resolveRenderingColourSpace();
    TranslationContext context(session, t, metres, colour, target, state);
    // The walk only appends handles, so without this those of the previous walk would remain and
    // be doubled. The id maps are left alone, which lets known lights keep their ids.
    state.lightNodes.clear();
    Interval validity = FOREVER;
    translateLights(context, session.GetScene().GetLightNodes(t, validity));
}

}  // namespace quorin::max
