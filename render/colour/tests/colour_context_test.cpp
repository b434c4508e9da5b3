/*
 * Runs whole colour setups on small scenes and checks the resulting context together with the
 * exact warnings it logs. The first tests cover the built-in mode and the ways a config is given
 * up in favour of it. The later ones stay in OCIO mode and check weights, chromaticities,
 * temperatures, input colours and textures, each with its own fallback. Most build a scene with
 * the helpers below, capture the log, call setup and compare; the order matters, since a capture
 * has to exist before the setup whose lines it collects.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <OpenColorIO/OpenColorIO.h>

#include "common/format.h"
#include "render/colour/colour_context.h"
#include "render/colour/kelvin.h"
#include "render/colour/ocio_support.h"
#include "render/colour/tests/log_capture.h"
#include "render/colour/tests/test_configs.h"

namespace quorin {
namespace {

using testing::configFolder;
using testing::configPath;
using testing::LogCapture;

// The code and the space name are set independently, so a test can make them disagree and see
// which one wins. An empty name leaves the choice to the code or, with a config, to the file rules
// applied to `path`.
Texture texture(uint64_t id, const std::string& name, uint32_t code, const std::string& spaceName,
                const std::string& path = "") {
    Texture t;
    t.id = id;
    t.name = name;
    t.colourSpace = code;
    t.colourSpaceName = spaceName;
    t.path = path;
    return t;
}

// The built-in code keeps its default here. Tests that want another fallback space set
// `builtinSpace` on the returned scene.
Scene ocioScene(const std::string& config, const std::string& rendering, const std::string& input = "") {
    Scene scene;
    scene.colour.ocioConfig = config;
    scene.colour.renderingSpaceName = rendering;
    scene.colour.inputSpaceName = input;
    return scene;
}

// Scenes whose config paths are absolute need no scene folder.
ColourContext setup(const Scene& scene) { return setupColour(scene, ""); }

// The default tolerance of 0 demands equal floats, which suits weights copied from the built-in
// table. Weights derived from a config matrix need a small tolerance.
void expectWeights(const ColourContext& c, float r, float g, float b, float tolerance = 0) {
    EXPECT_NEAR(c.lumaWeights[0], r, tolerance);
    EXPECT_NEAR(c.lumaWeights[1], g, tolerance);
    EXPECT_NEAR(c.lumaWeights[2], b, tolerance);
}

void expectChromaticities(const Chromaticities& got, const Chromaticities& want, float tolerance) {
    EXPECT_NEAR(got.redX, want.redX, tolerance);
    EXPECT_NEAR(got.redY, want.redY, tolerance);
    EXPECT_NEAR(got.greenX, want.greenX, tolerance);
    EXPECT_NEAR(got.greenY, want.greenY, tolerance);
    EXPECT_NEAR(got.blueX, want.blueX, tolerance);
    EXPECT_NEAR(got.blueY, want.blueY, tolerance);
    EXPECT_NEAR(got.whiteX, want.whiteX, tolerance);
    EXPECT_NEAR(got.whiteY, want.whiteY, tolerance);
}

// The version is asked from the linked OCIO, so the expected line does not tie the tests to one
// release.
std::string ocioSummaryStart(const char* space, const char* weights) {
    return format("colour: OCIO %s, rendering space '%s', luminance weights %s", OCIO_NAMESPACE::GetVersion(), space,
                  weights);
}

// An untouched colour block is a normal scene and not a problem, so the log must stay empty as
// well.
TEST(ColourSetup, NoSettingsMeansBuiltinRec709) {
    LogCapture capture;
    Scene scene;
    scene.textures = {texture(1, "a", 1, "")};
    const ColourContext c = setup(scene);
    EXPECT_FALSE(c.usesOcio);
    EXPECT_EQ(c.renderingSpace, 0u);
    EXPECT_EQ(c.renderingName, "linear Rec.709 (built-in)");
    expectWeights(c, 0.2126f, 0.7152f, 0.0722f);
    expectChromaticities(c.chromaticities, builtinChromaticities(0), 0);
    EXPECT_EQ(colourSummary(c), "colour: built-in linear Rec.709 (built-in) (no OCIO config)");
    ASSERT_EQ(c.textures.size(), 1u);
    EXPECT_EQ(c.textures[0].description, "sRGB");
    EXPECT_TRUE(capture.lines().empty());

    // Without an input space the colour passes through unchanged, so exact equality is expected
    // and no tolerance.
    float rgb[3] = {0.1f, 0.2f, 0.3f};
    c.convertInputColour(rgb);
    EXPECT_EQ(rgb[0], 0.1f);
    EXPECT_EQ(rgb[2], 0.3f);

    // The member defaults of the context and the built-in path of setupColour state the same setup
    // in two places; these checks keep them in step.
    const ColourContext fresh;  // what a renderer holds before its first scene
    EXPECT_EQ(fresh.renderingName, c.renderingName);
    expectWeights(fresh, 0.2126f, 0.7152f, 0.0722f);
    expectChromaticities(fresh.chromaticities, c.chromaticities, 0);
}

TEST(ColourSetup, BuiltinAcescg) {
    Scene scene;
    scene.colour.builtinSpace = 1;
    // The first texture also carries a space name. Without a config it has no effect, and the code
    // alone picks the record.
    scene.textures = {texture(1, "s", 1, "ignored"), texture(2, "a", 3, ""), texture(3, "r", 0, "")};
    const ColourContext c = setup(scene);
    EXPECT_EQ(c.renderingSpace, 1u);
    EXPECT_EQ(colourSummary(c), "colour: built-in ACEScg (built-in) (no OCIO config)");
    expectWeights(c, 0.2722287f, 0.6740818f, 0.0536895f);
    expectChromaticities(c.chromaticities, builtinChromaticities(1), 0);
    ASSERT_EQ(c.textures.size(), 3u);
    EXPECT_TRUE(c.textures[0].srgbDecode);
    EXPECT_EQ(c.textures[0].matrixKind, 1u);
    EXPECT_EQ(c.textures[0].description, "sRGB (+ built-in primaries matrix)");
    EXPECT_EQ(c.textures[1].matrixKind, 0u);
    EXPECT_EQ(c.textures[1].description, "ACEScg");
    EXPECT_EQ(c.textures[2].description, "raw");

    float k[3], expected[3];
    c.kelvinToRendering(2700, k);
    kelvinToRgb(2700, 1, expected);
    // Without an XYZ matrix the context has to give exactly what kelvinToRgb gives for the same
    // code, so the floats are compared for equality.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k[i], expected[i]);
}

TEST(ColourSetup, ConfigWithoutRenderingSpaceWarns) {
    LogCapture capture;
    // The path does not exist, yet the single warning expected below concerns the missing
    // rendering space. A failed attempt to open the file would be reported differently.
    Scene scene = ocioScene("/nowhere/studio.ocio", "");
    scene.colour.builtinSpace = 1;
    scene.textures = {texture(7, "t", 1, "srgb_texture")};
    const ColourContext c = setup(scene);
    EXPECT_FALSE(c.usesOcio);
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0],
              "warning: COLR names the OCIO config '/nowhere/studio.ocio' but no rendering space: built-in ACEScg "
              "(built-in) is used");
    // The texture falls back with the rest: its name 'srgb_texture' is dropped and code 1 gives
    // the built-in record for ACEScg.
    EXPECT_EQ(c.textures[0].description, "sRGB (+ built-in primaries matrix)");
}

TEST(ColourSetup, UnusableConfigFallsBackToBuiltin) {
    const std::string missing = configFolder() + "/missing.ocio";
    struct Case {
        std::string config, space, reason;
    };
    // Two different causes: a readable config that lacks the requested space, and a name that
    // loadConfig refuses before touching a file. Both reasons are this program's own text, so the
    // full warning can be compared.
    const Case cases[] = {
        {configPath("studio.ocio"), "nope", "the config has no colour space 'nope'"},
        {"ocio://studio-config-v1.0.0_aces-v1.3_ocio-v2.1", "ACEScg",
         std::string("'ocio://studio-config-v1.0.0_aces-v1.3_ocio-v2.1' names a built-in OCIO configuration; built-in "
                     "configurations need OpenColorIO 2.2 or newer, this program uses ") +
             OCIO_NAMESPACE::GetVersion()},
    };
    for (const Case& k : cases) {
        // A new capture in each round makes the count of one warning apply to this setup alone.
        LogCapture capture;
        Scene scene = ocioScene(k.config, k.space);
        scene.textures = {texture(1, "t", 3, "ACEScg")};
        const ColourContext c = setup(scene);
        EXPECT_FALSE(c.usesOcio);
        EXPECT_EQ(colourSummary(c), "colour: built-in linear Rec.709 (built-in) (no OCIO config)");
        // Code 3 in Rec.709 needs kind 2, the built-in ACEScg to Rec.709 matrix. This shows that
        // the texture was filled from the built-in table and not left without a record when the
        // config failed.
        EXPECT_EQ(c.textures[0].matrixKind, 2u);
        ASSERT_EQ(capture.warnings().size(), 1u);
        EXPECT_EQ(capture.warnings()[0], format("warning: OCIO config '%s' / rendering space '%s' unusable (%s): "
                                                "built-in linear Rec.709 (built-in) is used",
                                                k.config.c_str(), k.space.c_str(), k.reason.c_str()));
    }

    // A missing or unreadable file: OCIO's own reason in the same line; failures are tried again.
    for (const std::string& path : {missing, missing, configPath("broken.ocio")}) {
        LogCapture capture;
        const ColourContext c = setup(ocioScene(path, "lin_rec709"));
        EXPECT_FALSE(c.usesOcio);
        ASSERT_EQ(capture.warnings().size(), 1u);
        const std::string line = capture.warnings()[0];
        // Only the start and the end of the line are fixed. The reason between them is OCIO's
        // wording and may change with its version. The missing path appears twice in the list
        // because the second attempt must fail and warn again, instead of meeting a remembered
        // result.
        EXPECT_EQ(line.rfind("warning: OCIO config '" + path + "' / rendering space 'lin_rec709' unusable (", 0), 0u)
            << line;
        EXPECT_NE(line.find("): built-in linear Rec.709 (built-in) is used"), std::string::npos) << line;
    }
}

TEST(ColourSetup, RelativeConfigPathStartsAtTheSceneFolder) {
    LogCapture capture;
    Scene scene = ocioScene("configs/studio.ocio", "lin_rec709");
    // The scene folder is the parent of the config folder, so the relative path leads back into
    // 'configs' whatever the working folder of the test run is.
    const ColourContext c = setupColour(scene, configFolder() + "/..");
    EXPECT_TRUE(c.usesOcio);
    EXPECT_TRUE(capture.warnings().empty());

    EXPECT_EQ(resolveConfigPath("configs/a.ocio", "/scenes"), "/scenes/configs/a.ocio");
    EXPECT_EQ(resolveConfigPath("/abs/a.ocio", "/scenes"), "/abs/a.ocio");
    EXPECT_EQ(resolveConfigPath("a.ocio", ""), "a.ocio");
    EXPECT_EQ(resolveConfigPath("ocio://default", "/scenes"), "ocio://default");
}

TEST(ColourSetup, OcioRec709RenderingSpace) {
    LogCapture capture;
    const ColourContext c = setup(ocioScene(configPath("studio.ocio"), "lin_rec709"));
    EXPECT_TRUE(c.usesOcio);
    EXPECT_EQ(c.renderingSpace, 0u);
    EXPECT_EQ(c.renderingName, "lin_rec709");
    EXPECT_TRUE(c.hasXyzMatrix);
    // These weights come from the config's matrix and have more digits than the built-in ones. The
    // built-in red weight 0.2126 is 3.9e-5 away from 0.2126390, far beyond the tolerance of 1e-6,
    // so a silent fallback would fail here.
    expectWeights(c, 0.2126390f, 0.7151687f, 0.0721923f, 1e-6f);
    expectChromaticities(c.chromaticities, builtinChromaticities(0), 1e-5f);
    EXPECT_EQ(colourSummary(c), ocioSummaryStart("lin_rec709", "(0.21264, 0.71517, 0.07219)"));
    EXPECT_TRUE(capture.warnings().empty());

    // Kelvin through the config's XYZ matrix agrees with the built-in Rec.709 computation.
    for (float kelvin : {1000.f, 2700.f, 6500.f}) {
        float viaOcio[3], builtin[3];
        c.kelvinToRendering(kelvin, viaOcio);
        kelvinToRgb(kelvin, 0, builtin);
        // The allowance grows with channels above 1, which low temperatures produce in red: a
        // channel of 4 may differ by 0.002, while one below 1 may differ by 0.0005.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaOcio[i], builtin[i], 5e-4f * std::max(1.0f, builtin[i])) << kelvin;
    }
}

TEST(ColourSetup, OcioAcescgRenderingSpaceByRole) {
    LogCapture capture;
    Scene scene = ocioScene(configPath("studio.ocio"), "scene_linear");
    EXPECT_EQ(setup(scene).renderingName, "lin_rec709");  // the role names its colour space

    scene.colour.renderingSpaceName = "ACEScg";
    // The fallback code now names the same space as the config does, so the weights below would
    // also match after a fallback. The empty warning list is what shows that the config's own
    // matrix was used.
    scene.colour.builtinSpace = 1;
    const ColourContext c = setup(scene);
    EXPECT_EQ(c.renderingName, "ACEScg");
    expectWeights(c, 0.2722287f, 0.6740818f, 0.0536895f, 1e-6f);
    expectChromaticities(c.chromaticities, builtinChromaticities(1), 1e-5f);
    EXPECT_TRUE(capture.warnings().empty());

    float k[3];
    c.kelvinToRendering(4000, k);
    // Luminance 1 is measured with the context's own weights, so this fails if the weights and the
    // temperature conversion ever come from different spaces.
    EXPECT_NEAR(c.lumaWeights[0] * k[0] + c.lumaWeights[1] * k[1] + c.lumaWeights[2] * k[2], 1.0f, 1e-5f);
}

// A failure at this stage is smaller than an unusable config. OCIO mode and the rendering space
// stay, and only the weights, temperatures and chromaticities are taken from the built-in space
// that the scene's code names.
TEST(ColourSetup, XyzStageFallsBackToBuiltinWeights) {
    struct Case {
        std::string config, space;
        uint32_t builtin;
        std::string warning;
    };
    // The first case falls back to ACEScg and the others to Rec.709, which proves that the scene's
    // code decides and not a fixed default. The XYZ space itself as rendering space ends in the
    // same warning as a logarithmic one.
    const Case cases[] = {
        {configPath("no_xyz_role.ocio"), "ACEScg", 1,
         "warning: OCIO: the config has no role 'cie_xyz_d65_interchange': luminance weights / kelvin / "
         "chromaticities of the built-in ACEScg are used"},
        {configPath("studio.ocio"), "cie_xyz_d65", 0,
         "warning: OCIO: the rendering space is not a linear transform of CIE-XYZ D65: luminance weights / kelvin / "
         "chromaticities of the built-in linear Rec.709 are used"},
        {configPath("studio.ocio"), "log_space", 0,
         "warning: OCIO: the rendering space is not a linear transform of CIE-XYZ D65: luminance weights / kelvin / "
         "chromaticities of the built-in linear Rec.709 are used"},
    };
    for (const Case& k : cases) {
        LogCapture capture;
        Scene scene = ocioScene(k.config, k.space);
        scene.colour.builtinSpace = k.builtin;
        const ColourContext c = setup(scene);
        EXPECT_TRUE(c.usesOcio);
        EXPECT_EQ(c.renderingName, k.space);
        EXPECT_FALSE(c.hasXyzMatrix);
        float w[3];
        // The expected weights are read from the table by the same code, so they must match
        // exactly.
        luminanceWeights(static_cast<int>(k.builtin), w);
        expectWeights(c, w[0], w[1], w[2]);
        expectChromaticities(c.chromaticities, builtinChromaticities(static_cast<int>(k.builtin)), 0);
        ASSERT_EQ(capture.warnings().size(), 1u) << k.space;
        EXPECT_EQ(capture.warnings()[0], k.warning);

        float got[3], expected[3];
        c.kelvinToRendering(3200, got);
        kelvinToRgb(3200, static_cast<int>(k.builtin), expected);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], expected[i]);
    }
}

// Each block is one outcome for input colours: the same space, a linear space held as a matrix, a
// curved space held as a processor, and an unknown space passed through with a warning.
TEST(ColourSetup, InputColours) {
    const std::string studio = configPath("studio.ocio");
    {
        LogCapture capture;  // equal except for letter case: nothing to convert, nothing to say
        const ColourContext c = setup(ocioScene(studio, "lin_rec709", "LIN_REC709"));
        EXPECT_FALSE(c.inputMatrix);
        EXPECT_FALSE(c.inputProcessor);
        EXPECT_TRUE(capture.warnings().empty());
        EXPECT_EQ(colourSummary(c), ocioSummaryStart("lin_rec709", "(0.21264, 0.71517, 0.07219)") +
                                        ", input colours 'LIN_REC709' (no conversion)");
    }
    {
        const ColourContext c = setup(ocioScene(studio, "lin_rec709", "ACEScg"));
        ASSERT_TRUE(c.inputMatrix);
        EXPECT_FALSE(c.inputProcessor);
        float rgb[3] = {1, 0, 0};
        c.convertInputColour(rgb);  // the ACEScg red primary seen in Rec.709
        // The config's matrix gives 1.7303 for red, while the built-in table has 1.7050515. The
        // gap of 0.025 is well over the tolerance, so using the built-in matrix here would be
        // noticed.
        EXPECT_NEAR(rgb[0], 1.7303f, 2e-3f);
        EXPECT_NEAR(rgb[1], -0.1316f, 2e-3f);
        EXPECT_NEAR(rgb[2], -0.0246f, 2e-3f);
        EXPECT_NE(colourSummary(c).find(", input colours 'ACEScg' (converted)"), std::string::npos);
    }
    {
        const ColourContext c = setup(ocioScene(studio, "lin_rec709", "srgb_texture"));
        EXPECT_FALSE(c.inputMatrix);
        // Textures in this space are reduced to a curve and a matrix, as the texture test shows,
        // but input colours keep the processor. Only a pure matrix is pulled out for them.
        ASSERT_TRUE(c.inputProcessor);
        float rgb[3] = {0.5f, 0.5f, 0.5f};
        c.convertInputColour(rgb);
        // The encoded grey 0.5 is about 0.2140 in linear light. The primaries are unchanged, so
        // the curve is the whole conversion.
        EXPECT_NEAR(rgb[0], 0.2140411f, 2e-4f);
    }
    {
        LogCapture capture;
        const ColourContext c = setup(ocioScene(studio, "lin_rec709", "nope"));
        EXPECT_FALSE(c.inputMatrix);
        EXPECT_FALSE(c.inputProcessor);
        ASSERT_EQ(capture.warnings().size(), 1u);
        EXPECT_EQ(capture.warnings()[0],
                  "warning: OCIO: input colours in 'nope' cannot be converted to 'lin_rec709' (no such colour space): "
                  "passed unconverted");
        // The summary has the same words for a failed conversion as for equal spaces, so the
        // warning is what tells the two apart.
        EXPECT_NE(colourSummary(c).find(", input colours 'nope' (no conversion)"), std::string::npos);
    }
}

TEST(ColourSetup, TexturesInOcioMode) {
    struct Case {
        Texture texture;
        std::string description;
        bool decode;
        uint32_t kind;
        bool processor;
    };
    // A given space name wins over the code: texture 1 has the sRGB code but is named 'ACEScg', so
    // it gets a matrix and no decoding. Without a name, code 0 means data even for
    // 'wood_srgb.png', while texture 7 has the same file name with code 1 and goes through the
    // file rules. A processor is kept only where neither a matrix nor the sRGB curve fits, as for
    // the log space.
    const Case cases[] = {
        {texture(1, "a", 1, "ACEScg"), "'ACEScg' (TEXR): 3x3 matrix in the shader", false, 3, false},
        {texture(2, "b", 1, "srgb_texture"), "'srgb_texture' (TEXR): sRGB curve + no matrix", true, 0, false},
        {texture(3, "c", 3, "lin_rec709"), "'lin_rec709' (TEXR): no conversion", false, 0, false},
        {texture(4, "d", 1, "raw"), "'raw' (TEXR): data, no conversion", false, 0, false},
        {texture(5, "e", 1, "log_space"), "'log_space' (TEXR): OCIO per texel on the CPU (RGBA32F)", false, 0, true},
        {texture(6, "f", 0, "", "wood_srgb.png"), "raw (data)", false, 0, false},
        {texture(7, "g", 1, "", "textures/wood_srgb.png"), "'srgb_texture' (file rules): sRGB curve + no matrix", true,
         0, false},
        {texture(8, "h", 2, "", "dirt_mask.png"), "'raw' (file rules): data, no conversion", false, 0, false},
        {texture(9, "i", 2, "", "scan.log"), "'log_space' (file rules): OCIO per texel on the CPU (RGBA32F)", false, 0,
         true},
    };
    Scene scene = ocioScene(configPath("studio.ocio"), "lin_rec709");
    // All cases go into one scene, so the index comparison below also checks that the records keep
    // the scene's texture order.
    for (const Case& k : cases) scene.textures.push_back(k.texture);
    LogCapture capture;
    const ColourContext c = setup(scene);
    EXPECT_TRUE(capture.warnings().empty());
    ASSERT_EQ(c.textures.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TextureColour& r = c.textures[i];
        EXPECT_EQ(r.description, cases[i].description) << i;
        EXPECT_EQ(r.srgbDecode, cases[i].decode) << i;
        EXPECT_EQ(r.matrixKind, cases[i].kind) << i;
        EXPECT_EQ(static_cast<bool>(r.processor), cases[i].processor) << i;
    }

    // The shader's matrix gives what OCIO gives.
    const OcioCpuProcessor reference = getCpuProcessor(loadConfig(configPath("studio.ocio")), "ACEScg", "lin_rec709");
    float texel[3] = {0.3f, 0.6f, 0.1f}, viaRecord[3];
    // The record has to be applied first, because applyRGB on the next line overwrites `texel` in
    // place.
    c.textures[0].apply(texel, viaRecord);
    reference->applyRGB(texel);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaRecord[i], texel[i], 1e-6f);
}

TEST(ColourSetup, UnusableTextureSpaceIsLeftUnconverted) {
    LogCapture capture;
    Scene scene = ocioScene(configPath("no_xyz_role.ocio"), "lin_rec709");
    // The second config has no file rules: the implicit default rule names the "default" role.
    scene.textures = {texture(41, "bricks", 1, "nope"), texture(42, "tiles", 1, "ACEScg"),
                      texture(43, "moss", 1, "", "moss_srgb.png")};
    const ColourContext c = setup(scene);
    const auto warnings = capture.warnings();
    // The warnings come in setup order: the rendering space is examined before the textures. This
    // config lacks the XYZ role, which accounts for the first one.
    ASSERT_EQ(warnings.size(), 2u);  // the XYZ role and the unknown space
    EXPECT_EQ(warnings[1],
              "warning: OCIO: texture 41 'bricks' colour space 'nope' (TEXR) unusable (no such colour space): its "
              "texels are used unconverted");
    EXPECT_EQ(c.textures[0].description, "unconverted (OCIO error)");
    EXPECT_EQ(c.textures[0].matrixKind, 0u);
    // The unknown space of one texture does not affect the next: 'tiles' still gets a matrix from
    // the config.
    EXPECT_EQ(c.textures[1].matrixKind, 3u);
    // Code 1 does not bring back the sRGB curve here. Once the file rules have named a space, that
    // space decides, and the 'default' role needs no conversion to the rendering space.
    EXPECT_EQ(c.textures[2].description, "'default' (file rules): no conversion");
}

TEST(ColourSetup, IdentityMatrixNeedsNoShaderWork) {
    LogCapture capture;
    Scene scene = ocioScene(configPath("studio.ocio"), "lin_rec709");
    scene.textures = {texture(1, "x", 1, "identity_copy")};
    const ColourContext c = setup(scene);
    EXPECT_EQ(c.textures[0].matrixKind, 0u);
    // The text says 'no matrix', whereas a texture already in the rendering space gets 'no
    // conversion'. The identity was found as a matrix and then dropped, so the shader has nothing
    // to multiply.
    EXPECT_EQ(c.textures[0].description, "'identity_copy' (TEXR): no matrix");
}

}  // namespace
}  // namespace quorin
