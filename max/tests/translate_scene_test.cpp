// The translation's driver: units, camera, job settings, colour space, messages and failures.
#include <cmath>
#include <limits>

#include "common/error.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/tests/translation_fixture.h"
#include "max/translate/colour_space.h"

namespace quorin::max::testing {
namespace {

using ::testing::ElementsAre;

// Runs scene scripts on the fake host, translates the result and checks the job that comes out:
// transforms, camera, settings, environment, colour space, log lines and error texts. A test
// describes the host's scene with scene(), then calls translate(), which clears the log and the
// error and fills the fixture's `result`. Scripts add to the host's state, so a test that loops
// over cases has to undo what the last case left behind. Expected values are worked out by hand in
// tables next to the loop that checks them. The colour tests at the end also call the colour space
// resolver and converters directly.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(TranslationTest, SystemUnitsBecomeMetresInEveryTransform) {
    struct Case {
        const char* units;
        double metres;
    };
    const Case cases[] = {
        {"centimeters", 0.01}, {"inches", 0.0254}, {"meters", 1.0}, {"feet 2", 0.6096}, {"kilometers", 1000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        // Without this the box of the previous case would stay in the host and the check for
        // exactly one instance would fail from the second case on.
        host.releaseObjects();
        // The units statement follows kStage so that it replaces the "units meters" in there.
        // "feet 2" means two feet per unit: 2 * 0.3048 = 0.6096 m.
        scene(std::string(kStage) + "units " + c.units + "\nmesh box box\nnode b box position=100,0,0\n");
        ASSERT_TRUE(translate()) << toUtf8(error);
        EXPECT_EQ(result.metresPerUnit, 1.0);
        const float m = float(c.metres);
        // Three rows of four, with the translation in elements 3, 7 and 11. For inches the
        // diagonal is 0.0254 and the x translation 100 * 0.0254 = 2.54; the zeros show that no
        // rotation creeps in.
        const Transform3x4 expected = {m, 0, 0, float(100 * c.metres), 0, m, 0, 0, 0, 0, m, 0};
        ASSERT_EQ(result.instances.size(), 1u);
        for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(result.instances[0].transforms.at(0)[i], expected[i]) << i;
        // The camera carries the factor too: its position is 10 units in front.
        EXPECT_FLOAT_EQ(result.camera.transform[7], float(-10 * c.metres));
        // The camera's axes are scaled as well, not just its position, so the x axis has length m
        // rather than 1.
        EXPECT_FLOAT_EQ(result.camera.transform[0], m);
    }
}

// A factor of zero, below zero, NaN or infinity is refused, with one error text for all four. The
// geometry and the view are valid, so the unit is the sole reason to fail.
TEST_F(TranslationTest, AnInvalidSystemUnitFailsTheTranslation) {
    for (const char* units : {"meters 0", "meters -1", "meters nan", "meters inf"}) {
        host.releaseObjects();
        scene(std::string(kStage) + "mesh box box\nnode b box\nunits " + units + "\n");
        EXPECT_FALSE(translate()) << units;
        EXPECT_EQ(error, L"invalid system unit scale") << units;
    }
}

// A second has 4800 ticks here. The frame is the tick count times the rate over 4800, and the seed
// equals the frame, so each frame gets its own noise and the same frame repeats it.
TEST_F(TranslationTest, FrameNumberTimeAndSeedComeFromTheTicks) {
    struct Case {
        int fps;
        TimeValue t;
        uint32_t frame;
        double seconds;
    };
    // The third row pins the rounding: 4799 * 30 / 4800 is 29.99, which gives frame 29 and not 30.
    // The time in seconds is not snapped to the frame, so it stays 4799 / 4800.
    const Case cases[] = {{30, 4800, 30, 1.0}, {24, 4800, 24, 1.0}, {30, 4799, 29, 4799.0 / 4800}, {25, 0, 0, 0.0}};
    scene(std::string(kStage) + "mesh box box\nnode b box\n");
    for (const Case& c : cases) {
        // Changes the frame rate alone; the stage and the box made before the loop stay in the
        // host for every case.
        scene("frame_rate " + std::to_string(c.fps) + "\n");
        ASSERT_TRUE(translate(c.t));
        EXPECT_EQ(result.frame, c.frame) << c.t;
        EXPECT_EQ(result.settings.seed, c.frame) << c.t;
        EXPECT_DOUBLE_EQ(result.time, c.seconds) << c.t;
    }
}

// Values out of range are replaced, not refused: the translation still succeeds. Samples and depth
// have a floor of 1, while the three floats fall back to 0 when they are negative or not finite.
TEST_F(TranslationTest, RendererSettingsAreKeptInRange) {
    struct Case {
        int spp, maxDepth;
        float clamp, noise, timeLimit;
        uint32_t wantSpp, wantDepth;
        float wantClamp, wantNoise, wantTime;
    };
    // The first row passes through unchanged, the second holds values below the range and an
    // infinite noise threshold, and the third covers NaN and an infinite time limit. The exact
    // comparisons below also catch a NaN that slips through, because NaN equals nothing.
    const Case cases[] = {
        {256, 8, 2.5f, 0.01f, 30.0f, 256, 8, 2.5f, 0.01f, 30.0f},
        {0, -5, -2.0f, kInf, -1.0f, 1, 1, 0.0f, 0.0f, 0.0f},
        {1, 1, kNaN, kNaN, kInf, 1, 1, 0.0f, 0.0f, 0.0f},
    };
    scene(std::string(kStage) + "mesh box box\nnode b box\n");
    for (const Case& c : cases) {
        // All five settings are assigned in each round, so no row depends on the one before it.
        settings.spp = c.spp;
        settings.max_depth = c.maxDepth;
        settings.indirect_clamp = c.clamp;
        settings.noise_threshold = c.noise;
        settings.time_limit = c.timeLimit;
        ASSERT_TRUE(translate()) << toUtf8(error);
        const JobSettings& job = result.settings;
        EXPECT_EQ(job.samples, c.wantSpp);
        EXPECT_EQ(job.maxDepth, c.wantDepth);
        EXPECT_EQ(job.indirectClamp, c.wantClamp);
        EXPECT_EQ(job.noiseThreshold, c.wantNoise);
        EXPECT_EQ(job.timeLimit, c.wantTime);
        EXPECT_EQ(job.width, 64u);
        EXPECT_EQ(job.height, 48u);
        // These two have no counterpart among the settings varied here, so they have to keep the
        // defaults of a fresh JobSettings.
        EXPECT_EQ(job.rrDepth, JobSettings().rrDepth);
        EXPECT_EQ(job.noiseScale, JobSettings().noiseScale);
        EXPECT_TRUE(result.hasSettings);
    }
}

// The region set in the renderer settings is taken whole or dropped whole; it is not clipped to
// the frame. A dropped region becomes four zeros, the same as no region.
TEST_F(TranslationTest, OnlyARegionInsideTheFrameBecomesTheJobsRegion) {
    struct Case {
        uint32_t x0, y0, x1, y1;
        bool kept;
    };
    // The upper corner is exclusive, so x1 = 640 fits a frame 640 wide and 641 does not. Rows four
    // and five have no area: x0 equals x1 in one, and y1 = 4 lies above y0 = 5 in the other.
    const Case cases[] = {{0, 0, 640, 480, true},  {10, 20, 30, 40, true}, {0, 0, 641, 480, false},
                          {10, 10, 10, 20, false}, {0, 5, 640, 4, false},  {0, 0, 0, 0, false}};
    scene("units meters\noutput width=640 height=480\nmesh box box\nnode b box\n");
    for (const Case& c : cases) {
        settings.region_x0 = c.x0;
        settings.region_y0 = c.y0;
        settings.region_x1 = c.x1;
        settings.region_y1 = c.y1;
        ASSERT_TRUE(translate());
        const JobSettings& job = result.settings;
        const std::array<uint32_t, 4> region = {job.regionX0, job.regionY0, job.regionX1, job.regionY1};
        const std::array<uint32_t, 4> expected =
            c.kept ? std::array<uint32_t, 4>{c.x0, c.y0, c.x1, c.y1} : std::array<uint32_t, 4>{0, 0, 0, 0};
        EXPECT_EQ(region, expected) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
    }
}

// This region is the one in the host's render output, unlike the settings' region of the test
// before. It changes nothing in the job; the user gets a message with the `once` flag instead.
TEST_F(TranslationTest, AMaxRegionOrImageShiftIsReportedOnce) {
    struct Case {
        const char* output;
        std::vector<std::string> lines;
    };
    const std::string region =
        "info once: Quorin: region rendering: the full frame is rendered; Max keeps the region only.";
    const std::string shift =
        "warning once: Quorin: image plane offset (lens shift / region blow-up) is not supported yet and is ignored.";
    // The host's region has inclusive corners, so 0..639 by 0..479 is the full 640 x 480 frame and
    // needs no message, in either corner order. Offsets up to 0.001 in size count as none; 0.002
    // is reported.
    const Case cases[] = {
        {"region=0,0,639,479", {}},
        {"region=639,479,0,0", {}},
        {"region=0,0,319,479", {region}},
        {"region=1,0,640,479", {region}},
        {"image_plane_offset=0.0005,-0.001", {}},
        {"image_plane_offset=0,0.002", {shift}},
    };
    scene("units meters\nmesh box box\nnode b box\n");
    for (const Case& c : cases) {
        // Resets the output so that a region or an offset from the previous case cannot show up in
        // this one.
        host.scene().output = {};
        scene(std::string("output width=640 height=480 ") + c.output + "\n");
        ASSERT_TRUE(translate());
        // Both messages are gathered into one list, region first, so that a case also fails when
        // the other message appears uninvited.
        std::vector<std::string> lines = logWith("region rendering");
        for (const std::string& line : logWith("image plane offset")) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.output;
        EXPECT_EQ(result.settings.regionX1, 0u) << "the Max region never becomes the job's";
    }
}

TEST_F(TranslationTest, TheCameraIsTheViewsTransformFieldOfViewAndAspect) {
    // The transform is written as four rows of three: the x, y and z axes, then the position.
    // kStage is left out because this script sets its own units and output and looks through a
    // camera instead of the viewport.
    scene(
        "units centimeters\noutput width=64 height=48 pixel_aspect=1.25\nmesh box box\nnode b box\n"
        "camera Cam01 transform=1,0,0,0,0,1,0,-1,0,50,-300,20 fov=60\n");
    ASSERT_TRUE(translate());
    EXPECT_TRUE(result.hasCamera);
    // The script's rows become columns, scaled by 0.01. The z axis (0,-1,0) turns into the third
    // column with -0.01 in the middle, and the position (50,-300,20) into the last column: 0.5,
    // -3.0, 0.2.
    const Transform3x4 expected = {0.01f, 0, 0, 0.5f, 0, 0, -0.01f, -3.0f, 0, 0.01f, 0, 0.2f};
    for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(result.camera.transform[i], expected[i]) << i;
    // The script and the log give the angle in degrees, the job holds it in radians: 60 degrees is
    // about 1.047. It spans the width of the image, so the vertical flag is 0.
    EXPECT_FLOAT_EQ(result.camera.fov, float(60 * M_PI / 180));
    EXPECT_EQ(result.camera.fovIsVertical, 0u);
    EXPECT_EQ(result.camera.pixelAspect, 1.25f);
    EXPECT_EQ(result.camera.reserved, Camera().reserved);
    ASSERT_EQ(logWith("translated").size(), 1u);
    EXPECT_NE(logWith("translated")[0].find("camera 'Cam01', horizontal FOV 60.000 deg, 64x48, pixel aspect 1.25."),
              std::string::npos);
}

// Besides the text, a failure tells through sceneEmpty whether there was simply nothing to render.
// The flag stays false when the view or the resolution is at fault.
TEST_F(TranslationTest, FailuresNameWhatIsMissing) {
    struct Case {
        const char* script;
        const wchar_t* error;
        bool sceneEmpty;
    };
    // The first four scripts contain a box, so they cannot fail for want of geometry. The last has
    // two nodes that share a mesh without triangles, which counts as empty just like a scene
    // without nodes.
    const Case cases[] = {
        {"viewport orthographic\nmesh box box\nnode b box\n",
         L"orthographic views are not supported (Quorin renders perspective cameras and perspective viewports only)",
         false},
        {"camera c position=0,-5,0 target=0,0,0 orthographic\nmesh box box\nnode b box\n",
         L"orthographic views are not supported (Quorin renders perspective cameras and perspective viewports only)",
         false},
        {"output width=0\nmesh box box\nnode b box\n", L"invalid output resolution", false},
        {"output height=-4\nmesh box box\nnode b box\n", L"invalid output resolution", false},
        {"", L"the scene has no renderable geometry", true},
        {"mesh e triangles\nnode e1 e\nnode e2 e\n", L"the scene has no renderable geometry", true},
    };
    for (const Case& c : cases) {
        // Objects, view and output are reset separately, because an orthographic view or a zero
        // width from an earlier case would otherwise decide the later ones.
        host.releaseObjects();
        host.scene().view = {};
        host.scene().output = {};
        scene(std::string("units meters\n") + c.script);
        TranslationState state;
        EXPECT_FALSE(translate(0, &state)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        EXPECT_EQ(state.sceneEmpty, c.sceneEmpty) << c.script;
    }
}

// Two nodes without a material share a single grey record with id 1, so the list holds one
// material and not one for each node.
TEST_F(TranslationTest, TheGreyDefaultIsAlwaysMaterialOne) {
    scene(std::string(kStage) + "mesh box box\nnode a box\nnode b box\n");
    ASSERT_TRUE(translate());
    ASSERT_EQ(result.materials.size(), 1u);
    const Material& grey = result.materials[0];
    EXPECT_EQ(grey.id, 1u);
    EXPECT_EQ(grey.name, "quorin_default_grey");
    EXPECT_EQ(grey.base_color, (Rgb{0.18f, 0.18f, 0.18f}));
    EXPECT_EQ(grey.specular_roughness, 0.5f);
    for (const Instance& instance : result.instances) EXPECT_EQ(instance.materialIds, std::vector<uint64_t>{1});
    EXPECT_THAT(logWith("without a material"),
                ElementsAre("info: Quorin: 2 object(s) without a material render with the grey default."));
}

TEST_F(TranslationTest, ReportsTheSummaryAndTheSceneStatistics) {
    scene(std::string(kStage) +
          "mesh box box\nmesh e triangles\nmesh p plane\n"
          "node a box\nnode b box position=20,0,0\nnode c p\nnode empty e\n");
    ASSERT_TRUE(translate());
    // A box has 12 triangles and the plane 2. Unique meshes give 12 + 2 = 14; the instances give
    // 12 + 12 + 2 = 26. Node `empty` counts among the 4 geometry nodes but yields no instance.
    EXPECT_THAT(logWith("translated"),
                ElementsAre("info: Quorin: translated 4 geometry node(s) -> 3 instance(s) of 2 unique mesh(es) (14 "
                            "unique / 26 instanced triangles; 1 empty skipped); 1 material(s) (1 grey default), 0 "
                            "texture(s), 0 area light(s), environment constant white; 1 m per system unit; camera "
                            "'(viewport)', horizontal FOV 45.000 deg, 64x48, pixel aspect 1."));
    ASSERT_TRUE(context.process.sceneStats.has_value());
    // The last two numbers repeat the summary's count of instances and of instanced triangles.
    EXPECT_EQ(*context.process.sceneStats, (maxhost::RecordingRenderingProcess::SceneStats{0, 0, 0, 3, 26}));

    // A quiet state posts no summary.
    TranslationState quiet;
    // Quiet also silences the line about the grey default, as the whole log has to be empty.
    // translate() clears the log first, so nothing of the first run is left in it.
    quiet.quiet = true;
    ASSERT_TRUE(translate(0, &quiet));
    EXPECT_TRUE(log().empty());
}

// With no light in the scene the job still gets an environment: white, intensity 1, visible to the
// camera and without a dome texture. Otherwise the render would be black.
TEST_F(TranslationTest, WithoutLightsTheEnvironmentIsAConstantWhite) {
    scene(std::string(kStage) + "mesh box box\nnode b box\n");
    ASSERT_TRUE(translate());
    EXPECT_TRUE(result.lights.empty());
    EXPECT_TRUE(result.hasEnvironment);
    const Environment& environment = result.environment;
    EXPECT_EQ(environment.type, uint32_t(kEnvConstant));
    EXPECT_EQ(environment.colour, (Rgb{1, 1, 1}));
    EXPECT_EQ(environment.intensity, 1.0f);
    EXPECT_EQ(environment.visibleToCamera, 1u);
    EXPECT_EQ(environment.domeTexture, 0u);
    // Nothing to say about lights: the summary line and the material line only.
    EXPECT_EQ(log().size(), 2u);
    // The order matters here: the material line comes first, the summary second.
    EXPECT_NE(log()[1].find("0 area light(s), environment constant white"), std::string::npos);
}

TEST_F(TranslationTest, AFinalSceneThatFailsValidationThrowsALiveOneDoesNot) {
    // A field of view of 180 degrees is outside what the renderer takes.
    scene(std::string(kStage) + "viewport fov=180\nmesh box box\nnode b box\n");
    // The failure arrives as an exception, not as a false return with `error` set, so a caller has
    // to handle both.
    try {
        translate();
        ADD_FAILURE() << "no validation error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "scene validation failed:\n  camera: fov out of range");
    }
    TranslationState live;
    // With `live` set the same bad field of view neither throws nor makes the translation return
    // false.
    live.live = true;
    EXPECT_TRUE(translate(0, &live));
}

TEST_F(TranslationTest, TranslateCameraAloneFillsOnlyTheJob) {
    scene(std::string(kStage) + "frame_rate 30\nmesh box box\nnode b box\n");
    Scene job;
    // Two blank meshes serve as markers: they would be gone if translateCamera cleared the job or
    // rebuilt its geometry.
    job.meshes.resize(2);
    // At 30 frames per second a frame lasts 4800 / 30 = 160 ticks, so tick 320 is frame 2.
    ASSERT_TRUE(translateCamera(context, 320, settings, job, error));
    EXPECT_EQ(job.frame, 2u);
    EXPECT_TRUE(job.hasCamera);
    EXPECT_TRUE(job.hasSettings);
    EXPECT_EQ(job.meshes.size(), 2u) << "the records are left alone";
    EXPECT_FALSE(job.hasEnvironment);
}

// Every colour test starts from the same stage and box, and then changes the colour management
// alone. The folder holds an OCIO config file for as long as the test runs.
class ColourSpaceTest : public TranslationTest {
protected:
    void SetUp() override { scene(std::string(kStage) + "mesh box box\nnode b box\n"); }
    quorin::testing::TempFolder folder;
};

TEST_F(ColourSpaceTest, TheRenderingSpaceDecidesCodeConverterAndMessage) {
    // A real file is needed: the case that names a config under /nowhere is treated as having
    // none.
    const std::string config = folder.write("config.ocio", "ocio_profile_version: 2\n");
    struct Case {
        std::string statement;
        uint32_t code;
        bool converter;
        std::vector<std::string> lines;
        std::string ocioConfig;
    };
    // The parameter space sRGB and the host's (identity) conversion from it into `space`.
    const auto converted = [](const std::string& space) {
        return " parameter_space=sRGB\ncolour_conversion sRGB \"" + space + "\" matrix=1,0,0,0,1,0,0,0,1";
    };
    // Code 1 is ACEScg and code 0 linear Rec.709. A space outside these two falls back to 0
    // without a config file, even if the host could convert to it. A missing conversion keeps the
    // code and drops the converter. With a config file there is no converter either, because the
    // server does the converting.
    const Case cases[] = {
        {"", 0, false, {}, ""},
        {"colour_management off rendering_space=ACEScg" + converted("ACEScg"), 0, false, {}, ""},
        {"colour_management rendering_space=ACEScg" + converted("ACEScg"),
         1,
         true,
         {"info: Quorin: rendering colour space 'ACEScg' (ACEScg): swatch colours converted from Max's parameter "
          "space."},
         ""},
        {"colour_management rendering_space=\"scene-linear Rec.709-sRGB\"" + converted("scene-linear Rec.709-sRGB"),
         0,
         true,
         {"info: Quorin: rendering colour space 'scene-linear Rec.709-sRGB' (linear Rec.709): swatch colours "
          "converted from Max's parameter space."},
         ""},
        {"colour_management rendering_space=\"Linear Rec.2020\" ocio_config=/nowhere/config.ocio" +
             converted("Linear Rec.2020"),
         0,
         false,
         {"warning once: Quorin: Max's rendering colour space 'Linear Rec.2020' is not supported without an OCIO "
          "config file (Max reports '/nowhere/config.ocio'): Quorin renders in linear Rec.709 and passes colours "
          "unconverted."},
         ""},
        {"colour_management rendering_space=ACEScg",
         1,
         false,
         {"warning once: Quorin: Max's colour conversion to 'ACEScg' is unavailable: swatch colours are passed "
          "unconverted."},
         ""},
        {"colour_management rendering_space=\"ACES - ACEScg\" parameter_space=\"sRGB - Texture\" ocio_config=" + config,
         1,
         false,
         {"info: Quorin: OCIO: rendering colour space 'ACES - ACEScg', parameter space 'sRGB - Texture', config " +
          config + " (the server converts colours and textures with OpenColorIO)."},
         config},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // Starts each case from a fresh pipeline, so the first, with its empty statement, tests
        // the host's defaults.
        host.colourPipeline() = {};
        if (!c.statement.empty()) scene(c.statement + "\n");
        const RenderingColourSpace colour = resolveRenderingColourSpace();
        EXPECT_EQ(colour.spaceCode, c.code);
        EXPECT_EQ(colour.swatchConverter != nullptr, c.converter);
        ASSERT_TRUE(translate());
        EXPECT_EQ(result.colour.builtinSpace, c.code);
        EXPECT_EQ(result.colour.ocioConfig, c.ocioConfig);
        // One row alone has a config file, so its two space names can be written out here; the
        // other rows expect both names to be empty.
        EXPECT_EQ(result.colour.renderingSpaceName, c.ocioConfig.empty() ? "" : "ACES - ACEScg");
        EXPECT_EQ(result.colour.inputSpaceName, c.ocioConfig.empty() ? "" : "sRGB - Texture");
        EXPECT_EQ(result.colour.nitsPerUnit, ColourSettings().nitsPerUnit);
        std::vector<std::string> lines = logWith("colour");
        // Drops the summary line whether or not it mentions colour, which leaves the messages
        // about the colour space.
        std::erase_if(lines, [](const std::string& l) { return l.find("translated") != std::string::npos; });
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(ColourSpaceTest, ColoursGoThroughTheHostsConversion) {
    scene(
        "colour_management rendering_space=ACEScg parameter_space=sRGB\n"
        "colour_conversion sRGB ACEScg matrix=0.5,0,0,0,2,0,0.25,0,1\n");
    const RenderingColourSpace colour = resolveRenderingColourSpace();
    Material material;
    material.base_color = {0.2f, 0.4f, 0.8f};
    material.emission_color = {1, 1, 1};
    convertMaterialColours(colour, material);
    // The matrix is applied row by row: red 0.5 * 0.2 = 0.1, green 2 * 0.4 = 0.8, blue 0.25 * 0.2
    // + 0.8 = 0.85. The off-diagonal 0.25 would expose a transposed matrix.
    const Rgb base = {0.1f, 0.8f, 0.85f};
    for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(material.base_color[i], base[i]) << i;
    // The test does not set this colour or the next two, so they hold the material's defaults.
    // White becomes 0.5, 2 and 0.25 + 1 = 1.25, which shows that defaults are converted too.
    EXPECT_EQ(material.specular_color, (Rgb{0.5f, 2.0f, 1.25f}));
    EXPECT_EQ(material.transmission_color, (Rgb{0.5f, 2.0f, 1.25f}));
    EXPECT_EQ(material.coat_color, (Rgb{0.5f, 2.0f, 1.25f}));
    EXPECT_EQ(material.emission_color, (Rgb{0.5f, 2.0f, 1.25f}));

    Rgb unconverted = {0.2f, 0.4f, 0.8f};
    // A default RenderingColourSpace has no converter, and the colour has to come back exactly as
    // it went in.
    convertColour(RenderingColourSpace(), unconverted);
    EXPECT_EQ(unconverted, (Rgb{0.2f, 0.4f, 0.8f}));
}

}  // namespace
}  // namespace quorin::max::testing
