/*
 * Builds the colour context for a scene, either from built-in tables or from an OCIO config, and
 * converts input colours and Kelvin temperatures with it. setupColour fills in built-in values
 * first, then opens the config and runs the XYZ, input and texture stages in that order. A config
 * that cannot be used means built-in mode for everything; a later stage that fails logs a warning
 * and falls back for its own part only. Running out of memory is the exception: it is rethrown
 * from each stage.
 */
#include "render/colour/colour_context.h"

#include <cmath>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "render/colour/kelvin.h"
#include "render/colour/ocio_support.h"

namespace quorin {

namespace OCIO = OCIO_NAMESPACE;

namespace {

constexpr const char* kXyzRole = "cie_xyz_d65_interchange";

// Chromaticity from XYZ: x and y are the shares of X and Y in the sum. Black has a sum of 0 and
// gives (0, 0) instead of a division by zero.
void xyOf(float X, float Y, float Z, float& x, float& y) {
    const float sum = X + Y + Z;
    x = sum != 0 ? X / sum : 0.0f;
    y = sum != 0 ? Y / sum : 0.0f;
}

// The config stage: the config and its rendering colour space, or a warning and built-in mode.
OcioConfig openRenderingConfig(const std::string& path, const std::string& renderingSpace, const ColourContext& context,
                               std::string& spaceName) {
    try {
        OcioConfig config = loadConfig(path);
        const OCIO::ConstColorSpaceRcPtr space = config->getColorSpace(renderingSpace.c_str());
        if (!space) throwError("the config has no colour space '" + renderingSpace + "'");
        // A config can also find a space by role or alias, so the space's own name is kept for
        // later lookups and messages.
        spaceName = space->getName();
        return config;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        log("warning: OCIO config '%s' / rendering space '%s' unusable (%s): built-in %s is used", path.c_str(),
            renderingSpace.c_str(), e.what(), context.renderingName.c_str());
        // A null config tells setupColour to stay in built-in mode; context has not been changed.
        return nullptr;
    }
}

// The XYZ stage: luminance weights, chromaticities and the Kelvin matrix from the config.
void deriveFromXyz(const OcioConfig& config, ColourContext& context) {
    try {
        if (!config->hasRole(kXyzRole)) throwError(std::string("the config has no role '") + kXyzRole + "'");
        const OcioCpuProcessor toXyz = getCpuProcessor(config, context.renderingName, kXyzRole);
        const OcioCpuProcessor fromXyz = getCpuProcessor(config, kXyzRole, context.renderingName);
        Matrix3 t{}, f{};
        // Both directions must be plain matrices. A curve in either would make fixed luminance
        // weights and a single XYZ matrix meaningless.
        if (!toXyz || !fromXyz || matrixFromProcessor(*toXyz, t) != kFitMatrix ||
            matrixFromProcessor(*fromXyz, f) != kFitMatrix)
            throwError("the rendering space is not a linear transform of CIE-XYZ D65");

        // Context is written only after every check has passed, so a failure leaves the built-in
        // values whole. The middle row of t gives Y, hence the luminance of unit red, green and
        // blue.
        context.lumaWeights = {t[3], t[4], t[5]};
        context.xyzToRendering = f;
        context.hasXyzMatrix = true;
        Chromaticities& c = context.chromaticities;
        // Column i of t is the XYZ of a pure primary. A red column of (0.4124, 0.2126, 0.0193)
        // sums to 0.6443 and gives x = 0.64, y = 0.33.
        xyOf(t[0], t[3], t[6], c.redX, c.redY);
        xyOf(t[1], t[4], t[7], c.greenX, c.greenY);
        xyOf(t[2], t[5], t[8], c.blueX, c.blueY);
        // White is RGB (1, 1, 1), so its XYZ is the sum of each row.
        xyOf(t[0] + t[1] + t[2], t[3] + t[4] + t[5], t[6] + t[7] + t[8], c.whiteX, c.whiteY);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        log("warning: OCIO: %s: luminance weights / kelvin / chromaticities of the built-in %s are used", e.what(),
            builtinRenderingShortName(static_cast<int>(context.renderingSpace)));
    }
}

// The input stage: how the scene's input colours reach the rendering space.
void setUpInputColours(const OcioConfig& config, ColourContext& context) {
    const std::string& inputName = context.inputName;
    // Returning with neither matrix nor processor set means input colours pass unchanged. Case is
    // ignored in comparing the names.
    if (inputName.empty() || toLower(inputName) == toLower(context.renderingName)) return;
    try {
        if (!config->getColorSpace(inputName.c_str())) throwError("no such colour space");
        const OcioCpuProcessor cpu = getCpuProcessor(config, inputName, context.renderingName);
        if (!cpu) return;
        Matrix3 m{};
        // Only a pure matrix is stored as one; a transform with a curve, even one that fits sRGB
        // plus matrix, keeps the full processor.
        if (matrixFromProcessor(*cpu, m) == kFitMatrix) context.inputMatrix = m;
        else context.inputProcessor = cpu;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        context.inputMatrix.reset();
        context.inputProcessor.reset();
        log("warning: OCIO: input colours in '%s' cannot be converted to '%s' (%s): passed unconverted",
            inputName.c_str(), context.renderingName.c_str(), e.what());
    }
}

// The tolerance is absolute per element: 1.0000005 on the diagonal still counts as identity. The
// negated comparison makes a NaN element fail the test.
bool isIdentity(const Matrix3& m) {
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(m[i] - kIdentityMatrix[i]) <= 1e-6f)) return false;
    return true;
}

// The texture stage for one texture.
void setUpTexture(const OcioConfig& config, const ColourContext& context, const Texture& texture,
                  TextureColour& record) {
    // Declared outside the try block so that the warning can tell which name was tried and where
    // it came from.
    std::string name = texture.colourSpaceName;
    std::string source = "TEXR";
    try {
        if (name.empty()) {
            // Without a name, code 0 marks data and skips the config. Any other code lets the
            // config's file rules choose a space from the path.
            if (texture.colourSpace == 0) {
                record.description = "raw (data)";
                return;
            }
            const char* ruled = config->getColorSpaceFromFilepath(texture.path.c_str());
            name = ruled ? ruled : "";
            source = "file rules";
        }
        const std::string label = "'" + name + "' (" + source + "): ";
        const OCIO::ConstColorSpaceRcPtr space = config->getColorSpace(name.c_str());
        if (!space) throwError("no such colour space");
        // Data such as normals must keep its values, so it leaves before a processor is built.
        if (space->isData()) {
            record.description = label + "data, no conversion";
            return;
        }
        const OCIO::ConstProcessorRcPtr processor = config->getProcessor(name.c_str(), context.renderingName.c_str());
        if (processor->isNoOp()) {
            record.description = label + "no conversion";
            return;
        }
        const OcioCpuProcessor cpu = processor->getDefaultCPUProcessor();
        Matrix3 m{};
        const int fit = matrixFromProcessor(*cpu, m);
        // No matrix form fits, so the processor itself is kept and the texels are converted on the
        // CPU.
        if (fit == kFitNone) {
            record.processor = cpu;
            record.description = label + "OCIO per texel on the CPU (RGBA32F)";
            return;
        }
        // The curve is decoded before the matrix is applied, because the matrix expects linear
        // values. An identity matrix is not recorded, so an sRGB texture may need the curve alone.
        record.srgbDecode = fit == kFitSrgbThenMatrix;
        if (!isIdentity(m)) {
            record.matrixKind = kMatrixCustom;
            record.matrix = m;
        }
        record.description = label + (record.srgbDecode ? "sRGB curve + " : "") +
                             (record.matrixKind == kMatrixCustom ? "3x3 matrix in the shader" : "no matrix");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        log("warning: OCIO: texture %llu '%s' colour space '%s' (%s) unusable (%s): its texels are used unconverted",
            static_cast<unsigned long long>(texture.id), texture.name.c_str(), name.c_str(), source.c_str(), e.what());
        // Discards whatever was recorded before the failure, so that no half-filled conversion is
        // applied.
        record = TextureColour{};
        record.description = "unconverted (OCIO error)";
    }
}

}  // namespace

void ColourContext::convertInputColour(float rgb[3]) const {
    // setUpInputColours sets at most one of the two; with neither, rgb stays as it is. applyMatrix
    // allows the same array for input and output.
    if (inputMatrix) applyMatrix(*inputMatrix, rgb, rgb);
    else if (inputProcessor) inputProcessor->applyRGB(rgb);
}

void ColourContext::kelvinToRendering(float kelvin, float out[3]) const {
    // Without a matrix from the config, the built-in conversion for the rendering space code is
    // used.
    if (!hasXyzMatrix) {
        kelvinToRgb(kelvin, static_cast<int>(renderingSpace), out);
        return;
    }
    float xyz[3], rgb[3];
    kelvinToXyz(kelvin, xyz);
    applyMatrix(xyzToRendering, xyz, rgb);
    // A temperature outside the rendering gamut gives negative components. They are clamped before
    // the luminance is taken, so that the scaling below accounts for the clamp.
    for (float& c : rgb) c = std::max(c, 0.0f);
    const float luminance = lumaWeights[0] * rgb[0] + lumaWeights[1] * rgb[1] + lumaWeights[2] * rgb[2];
    // Scales to luminance 1, leaving only the tint. With weights (0.2, 0.7, 0.1), rgb (2, 1, 0.5)
    // has luminance 1.15 and becomes about (1.74, 0.87, 0.43). A luminance that is not positive
    // gives white.
    for (int i = 0; i < 3; ++i) out[i] = luminance > 0 ? rgb[i] / luminance : 1.0f;
}

std::string resolveConfigPath(const std::string& path, const std::string& baseFolder) {
    if (path.empty() || baseFolder.empty() || path.rfind("ocio://", 0) == 0) return path;
    const std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    // For example, "cfg/a.ocio" with base "/scenes/x" becomes "/scenes/x/cfg/a.ocio".
    return (std::filesystem::path(baseFolder) / p).string();
}

void fillBuiltinTextureColours(ColourContext& context, const std::vector<Texture>& textures) {
    context.textures.resize(textures.size());
    for (size_t i = 0; i < textures.size(); ++i)
        context.textures[i] = builtinTextureColour(textures[i].colourSpace, context.renderingSpace);
}

ColourContext setupColour(const Scene& scene, const std::string& sceneFolder) {
    const ColourSettings& settings = scene.colour;
    const std::vector<Texture>& textures = scene.textures;
    ColourContext context;
    // Any code other than ACEScg becomes linear Rec.709, so later code meets only these two
    // values.
    context.renderingSpace = settings.builtinSpace == kRenderingAcescg ? kRenderingAcescg : kRenderingRec709;
    const int space = static_cast<int>(context.renderingSpace);
    // These built-in values come first because the OCIO stages overwrite them only on success.
    luminanceWeights(space, context.lumaWeights.data());
    context.chromaticities = builtinChromaticities(space);
    context.renderingName = builtinRenderingName(space);
    // Entry i belongs to scene texture i; the texture stage writes by index and relies on this
    // size.
    context.textures.resize(textures.size());

    if (settings.ocioConfig.empty()) {
        fillBuiltinTextureColours(context, textures);
        return context;
    }
    const std::string path = resolveConfigPath(settings.ocioConfig, sceneFolder);
    if (settings.renderingSpaceName.empty()) {
        log("warning: COLR names the OCIO config '%s' but no rendering space: built-in %s is used", path.c_str(),
            context.renderingName.c_str());
        fillBuiltinTextureColours(context, textures);
        return context;
    }

    std::string spaceName;
    const OcioConfig config = openRenderingConfig(path, settings.renderingSpaceName, context, spaceName);
    if (!config) {
        fillBuiltinTextureColours(context, textures);
        return context;
    }

    context.usesOcio = true;
    // Must be set before the stages below, which build their processors towards this name. Until
    // here it held the built-in name, which the fallback warnings print.
    context.renderingName = spaceName;
    deriveFromXyz(config, context);
    context.inputName = settings.inputSpaceName;
    setUpInputColours(config, context);
    for (size_t i = 0; i < textures.size(); ++i) setUpTexture(config, context, textures[i], context.textures[i]);
    return context;
}

std::string colourSummary(const ColourContext& context) {
    if (!context.usesOcio) return "colour: built-in " + context.renderingName + " (no OCIO config)";
    std::string line =
        format("colour: OCIO %s, rendering space '%s', luminance weights (%.5f, %.5f, %.5f)", OCIO::GetVersion(),
               context.renderingName.c_str(), context.lumaWeights[0], context.lumaWeights[1], context.lumaWeights[2]);
    if (!context.inputName.empty()) {
        // "No conversion" covers both an input space equal to the rendering space and one that
        // failed to convert; the latter has its own warning.
        const bool converted = context.inputMatrix || context.inputProcessor;
        line += ", input colours '" + context.inputName + "'" + (converted ? " (converted)" : " (no conversion)");
    }
    return line;
}

}  // namespace quorin
