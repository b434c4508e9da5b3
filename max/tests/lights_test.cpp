// The plug-in's lights as scene lights and the environment; the host's other lights and its
// environment map reported and left out.
#include <cmath>
#include <numbers>

#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/tests/translation_fixture.h"
#include "max/translate/lights.h"

namespace quorin::max::testing {
namespace {

// Describes lights, domes and foreign lights in a small scene language, runs the translator over
// them and compares the lights, environment, textures, log lines and statistics that come out.
// Each test starts from a stage with one box and adds its own text, since a call of scene()
// extends the scene in place. translate() then fills result, error and the log, which the checks
// read. A TranslationState handed from one translation to the next carries the ids, so tests about
// stable ids reuse one. Loops over cases rebuild the stage at the end of each round.
constexpr float kDegree = float(std::numbers::pi / 180.0);

// The box on the stage takes node handle 1, so the first node a test adds has handle 2. Expected
// handles such as {2, 3} count from there and would shift if the stage gained a node.
class LightTest : public TranslationTest {
protected:
    void SetUp() override { restage(); }
    // The stage with one box, and nothing else.
    void restage() {
        // The clear has to come first: scene() adds to what is there, and without it the lights of
        // an earlier case would be counted again in the next.
        host.scene().clear();
        scene(std::string(kStage) + "mesh box box\nnode b box\n");
    }
    // The log without the summary line and the material line of the box.
    std::vector<std::string> lightLog() const {
        // Lines are dropped by a piece of their text and the rest are kept in order, so an
        // unexpected warning makes the comparisons in the tests fail instead of going unnoticed.
        std::vector<std::string> lines;
        for (const std::string& line : log())
            if (line.find("translated ") == std::string::npos && line.find("without a material") == std::string::npos)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(LightTest, AreaLightsBecomeSceneLights) {
    // The options are appended to the light's description; the other members are the values
    // expected in the translated light.
    struct Case {
        std::string options;
        uint32_t type, flags;
        float intensity;
        uint32_t units;
        float temperature;
    };
    // The first row shows the defaults: a rectangle seen by the camera, 1000 lumens, no
    // temperature. Units outside the list go to the nearest end, 7 to candela and -3 to image. A
    // temperature is held between 1000 and 40000 kelvin, so 500 gives 1000 and 50000 gives 40000,
    // and it is passed on as 0 while use_kelvin is off.
    const Case cases[] = {
        {"", kLightRect, kLightCameraVisible, 1000, kLightUnitsLumens, 0},
        {"shape=1 two_sided=1 visible_to_camera=0 intensity=5 units=0", kLightDisk, kLightTwoSided, 5, kLightUnitsImage,
         0},
        {"units=7", kLightRect, kLightCameraVisible, 1000, kLightUnitsCandela, 0},
        {"units=-3", kLightRect, kLightCameraVisible, 1000, kLightUnitsImage, 0},
        {"use_kelvin=1 kelvin=50000", kLightRect, kLightCameraVisible, 1000, kLightUnitsLumens, 40000},
        {"use_kelvin=1 kelvin=500", kLightRect, kLightCameraVisible, 1000, kLightUnitsLumens, 1000},
        {"use_kelvin=1 kelvin=3200 units=3", kLightRect, kLightCameraVisible, 1000, kLightUnitsWatts, 3200},
        {"use_kelvin=0 kelvin=50000", kLightRect, kLightCameraVisible, 1000, kLightUnitsLumens, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Centimetres make the unit scale 0.01 and not 1, so a size or position converted twice,
        // or not at all, gives a wrong number below.
        scene("units centimeters\nlight QuorinAreaLight panel width=50 length=20 color=1,0.5,0.25 " + c.options +
              "\nnode key panel position=100,0,300\n");
        // A failed translation ends the test here with its error text, before the checks below
        // index into an empty list.
        ASSERT_TRUE(translate()) << toUtf8(error);
        ASSERT_EQ(result.lights.size(), 1u);
        const Light& light = result.lights[0];
        EXPECT_EQ(light.id, 1u);
        EXPECT_EQ(light.name, "key");
        EXPECT_EQ(light.type, c.type);
        EXPECT_EQ(light.flags, c.flags);
        // The size stays in system units; the transform carries the metres.
        EXPECT_EQ(light.size, (std::array<float, 2>{50, 20}));
        // Three rows of four with the translation in the last column. The position 100,0,300 in
        // centimetres becomes 1, 0, 3, and the 0.01 on the diagonal turns the width of 50 into
        // half a metre when the transform is applied.
        const Transform3x4 expected = {0.01f, 0, 0, 1, 0, 0.01f, 0, 0, 0, 0, 0.01f, 3};
        for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(light.transform[i], expected[i]) << i;
        EXPECT_EQ(light.colour, (Rgb{1, 0.5f, 0.25f}));
        EXPECT_EQ(light.intensity, c.intensity);
        EXPECT_EQ(light.units, c.units);
        EXPECT_EQ(light.temperature, c.temperature);
        EXPECT_EQ(light.lightGroup, 0u);
        EXPECT_TRUE(lightLog().empty());
        // The statistics are optional, so their presence is asserted before they are read.
        ASSERT_TRUE(context.process.sceneStats.has_value());
        EXPECT_EQ(context.process.sceneStats->lights, 1);
        restage();
    }
}

TEST_F(LightTest, SwitchedOffAndSizelessAreaLightsAreLeftOut) {
    // The five nodes get handles 2 to 6 in the order of this text. Two of them share the light
    // that is off and two have one edge of zero, which leaves d.
    scene(
        "light QuorinAreaLight off enabled=0\nlight QuorinAreaLight flat width=0\n"
        "light QuorinAreaLight thin length=0\nlight QuorinAreaLight on\n"
        "node a off\nnode b flat\nnode c thin\nnode d on\nnode e off\n");
    TranslationState state;
    ASSERT_TRUE(translate(0, &state)) << toUtf8(error);
    ASSERT_EQ(result.lights.size(), 1u);
    EXPECT_EQ(result.lights[0].name, "d");
    // Sizeless lights are reported one by one with the node's name, while switched-off lights are
    // only counted, in a single line after the warnings.
    EXPECT_EQ(lightLog(),
              (std::vector<std::string>{"warning once: Quorin: Quorin Area Light 'b' has a zero size and is skipped.",
                                        "warning once: Quorin: Quorin Area Light 'c' has a zero size and is skipped.",
                                        "info: Quorin: 2 Quorin light(s) switched off."}));
    EXPECT_EQ(state.lightNodes, (std::vector<uint32_t>{2, 3, 4, 5, 6})) << "every light node, translated or not";

    // A quiet state keeps the count to itself.
    TranslationState quiet;
    // The log covers the latest translation only, so the line of the run above cannot show up in
    // the check below.
    quiet.quiet = true;
    ASSERT_TRUE(translate(0, &quiet));
    EXPECT_TRUE(logWith("switched off").empty());
}

// A light node scaled to nothing makes a light without area, whatever its width and length:
// it gets the warning and the skip of a zero width, and the scene still validates.
TEST_F(LightTest, ALightNodeScaledToNothingIsASizelessLight) {
    // The first three scales take away both edges, the width alone and the length alone. The last
    // is not exactly zero: it leaves edges of 2e-20 and 1e-20, and that too must count as no size.
    for (const char* scale : {"0", "0,1,1", "1,0,1", "1e-20"}) {
        SCOPED_TRACE(scale);
        // The light lies in the XY plane of its node. A scale of 1,1,0 therefore flattens only the
        // direction across it, and the second node must survive.
        scene(std::string("light QuorinAreaLight panel width=2 length=1\nnode shrunk panel scale=") + scale +
              "\nnode kept panel scale=1,1,0\n");
        ASSERT_TRUE(translate()) << toUtf8(error);
        ASSERT_EQ(result.lights.size(), 1u);
        EXPECT_EQ(result.lights[0].name, "kept") << "a flat node keeps the light's own area";
        EXPECT_EQ(lightLog(), (std::vector<std::string>{
                                  "warning once: Quorin: Quorin Area Light 'shrunk' has a zero size and is skipped."}));
        restage();
    }
}

TEST_F(LightTest, TheFirstEnabledDomeLightIsTheEnvironment) {
    quorin::testing::TempFolder folder;
    // The extension in capitals checks that its case does not matter: this file must get colour
    // space 2 and the PNG below 1. The content is a single letter, so the translation must not
    // depend on a readable image.
    const std::string hdr = folder.write("Lobby.HDR", "x");
    const std::string png = folder.write("garden.png", "x");
    struct Case {
        std::string options;
        uint32_t type;
        uint32_t colourSpace;  // of the dome texture
        std::string path;
        std::vector<std::string> lines;
    };
    // The rotation parameter is in radians and the node's in degrees: 0.17453292 is 10 degrees,
    // plus 90 from the node gives 100. A file that does not exist leaves a constant environment,
    // which still takes the intensity, rotation and camera visibility of the dome.
    const Case cases[] = {
        {"hdri_file=" + hdr + " intensity=2 hdri_rotation=0.17453292 visible_to_camera=0",
         kEnvDome,
         2,
         hdr,
         {"info: Quorin: dome 'sky': rotation 100.00 deg (hdri_rotation 10.00 + node 90.00), intensity 2, " + hdr}},
        {"hdri_file=" + png + " intensity=2 hdri_rotation=0.17453292 visible_to_camera=0",
         kEnvDome,
         1,
         png,
         {"info: Quorin: dome 'sky': rotation 100.00 deg (hdri_rotation 10.00 + node 90.00), intensity 2, " + png}},
        {"hdri_file=" + (folder / "gone.hdr") + " intensity=2 hdri_rotation=0.17453292 visible_to_camera=0",
         kEnvConstant,
         0,
         "",
         {"warning once: Quorin: Quorin Dome Light 'sky' has no HDRI file (or it cannot be found): constant "
          "environment of its intensity."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        scene("light QuorinDomeLight dome " + c.options + "\nnode sky dome rotation=0,0,90\n");
        ASSERT_TRUE(translate()) << toUtf8(error);
        const Environment& environment = result.environment;
        EXPECT_TRUE(result.hasEnvironment);
        EXPECT_EQ(environment.type, c.type);
        EXPECT_EQ(environment.colour, (Rgb{1, 1, 1}));
        EXPECT_EQ(environment.intensity, 2.0f);
        // The log line gives the sum in degrees, the environment holds it in radians, here about
        // 1.7453.
        EXPECT_NEAR(environment.rotation, 100 * kDegree, 1e-5);
        EXPECT_EQ(environment.visibleToCamera, 0u);
        EXPECT_TRUE(result.lights.empty());
        EXPECT_EQ(lightLog(), c.lines);
        // Just the cases with an image have a texture to compare. The colour space and path in the
        // row of the missing file are fillers that no check reads.
        if (c.type == kEnvDome) {
            ASSERT_EQ(result.textures.size(), 1u);
            const Texture& texture = result.textures[0];
            EXPECT_EQ(environment.domeTexture, texture.id);
            // The box has no maps, so the dome's texture is the first to draw an id.
            EXPECT_EQ(texture.id, 1u);
            EXPECT_EQ(texture.name, "sky");
            EXPECT_EQ(texture.path, c.path);
            EXPECT_EQ(texture.colourSpace, c.colourSpace);
            EXPECT_EQ(texture.colourSpaceName, "");
            EXPECT_EQ(texture.pixelFormat, kPixelFormatNone);
            // at() throws when the summary line is missing, which fails the test instead of
            // reading past the end of the list.
            EXPECT_NE(logWith("translated ").at(0).find("environment dome"), std::string::npos);
        } else {
            // Texture ids start at 1, so 0 stands for no texture.
            EXPECT_EQ(environment.domeTexture, 0u);
            EXPECT_TRUE(result.textures.empty());
        }
        restage();
    }
}

TEST_F(LightTest, OneDomeIsUsedAndOthersAreReported) {
    struct Case {
        std::string nodes;
        uint32_t type;
        float intensity;
        std::vector<std::string> lines;
    };
    // Node order decides: the first enabled dome wins, with intensity 3. A dome that is off
    // neither wins nor counts as a second one, so the dim dome gives 0.5 without a warning. With
    // nothing but the dome that is off, the default intensity of 1 remains, not its 7.
    const Case cases[] = {
        {"node first bright\nnode second dim\n",
         kEnvConstant,
         3,
         {"warning once: Quorin: more than one Quorin Dome Light: only 'first' is used."}},
        {"node off off\nnode second dim\n", kEnvConstant, 0.5f, {"info: Quorin: 1 Quorin light(s) switched off."}},
        {"node off off\n", kEnvConstant, 1, {"info: Quorin: 1 Quorin light(s) switched off."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        // The three lights exist in each case, but only those with a node count: the first case
        // has no node for the light that is off and expects no line about it.
        scene(
            "light QuorinDomeLight bright intensity=3\nlight QuorinDomeLight dim intensity=0.5\n"
            "light QuorinDomeLight off enabled=0 intensity=7\n" +
            c.nodes);
        ASSERT_TRUE(translate()) << toUtf8(error);
        EXPECT_EQ(result.environment.type, c.type);
        EXPECT_EQ(result.environment.intensity, c.intensity);
        // Domes without an image say so; the rest is what this case is about.
        std::vector<std::string> lines;
        for (const std::string& line : lightLog())
            if (line.find("has no HDRI file") == std::string::npos) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        restage();
    }
}

TEST_F(LightTest, TheHostsOtherLightsAndEnvironmentMapAreReportedAndIgnored) {
    // Three nodes share the light p1, and the report counts nodes, not light objects: 3 x Target
    // Light. The kinds are listed in order of their names, not of the scene, and the unlisted
    // class appears as a question mark.
    scene(
        "foreign_light p1 \"Target Light\" class_id=0x658d4f97,0x72cd4259\n"
        "foreign_light omni Omni class_id=0x1011,0\n"
        "foreign_light odd Mystery class_id=7,7 unlisted\n"
        "foreign_map checks Checker\nenvironment_map checks\n"
        "node a p1\nnode b p1\nnode c omni\nnode d p1\nnode e odd\n");
    TranslationState state;
    ASSERT_TRUE(translate(0, &state)) << toUtf8(error);
    EXPECT_TRUE(result.lights.empty());
    EXPECT_EQ(result.environment.type, uint32_t(kEnvConstant));
    EXPECT_EQ(result.environment.intensity, 1.0f);
    EXPECT_EQ(lightLog(),
              (std::vector<std::string>{
                  "warning once: Quorin: 5 Max light(s) ignored (1 x ?, 1 x Omni, 3 x Target Light): Quorin renders "
                  "only Quorin Area Lights and the Quorin Dome Light (Photometric, Standard and other Max lights are "
                  "not translated).",
                  "warning once: Quorin: the Max environment map is ignored: use a Quorin Dome Light for image-based "
                  "lighting."}));
    // Ignored lights are still listed as light nodes, although the count of translated lights is
    // 0.
    EXPECT_EQ(state.lightNodes.size(), 5u);
    EXPECT_EQ(context.process.sceneStats->lights, 0);

    // A map the Environment dialog does not use is nothing to report.
    scene("environment_map checks off\n");
    ASSERT_TRUE(translate());
    EXPECT_TRUE(logWith("environment map").empty());
}

TEST_F(LightTest, LightIdsStayWithTheirNodesAcrossTranslations) {
    quorin::testing::TempFolder folder;
    const std::string hdr = folder.write("sky.hdr", "x");
    const std::string png = folder.write("wood.png", "x");
    scene("light QuorinAreaLight panel\nlight QuorinAreaLight dark enabled=0\nlight QuorinDomeLight dome hdri_file=" +
          hdr + "\nbitmap wood file=" + png +
          "\nmaterial QuorinMaterial m base_color_map=wood\nnode boxed box material=m\n"
          "node fill panel\nnode key panel\nnode sky dome\n");
    TranslationState state;
    ASSERT_TRUE(translate(0, &state)) << toUtf8(error);
    // The map texture comes first (materials are translated with the geometry); the dome's
    // texture takes the next id of the same counter.
    ASSERT_EQ(result.textures.size(), 2u);
    EXPECT_EQ(result.textures[0].name, "wood");
    EXPECT_EQ(result.textures[1].id, 2u);
    EXPECT_EQ(result.environment.domeTexture, 2u);
    ASSERT_EQ(result.lights.size(), 2u);
    EXPECT_EQ(result.lights[0].id, 1u);
    EXPECT_EQ(result.lights[1].id, 2u);

    // The fill light goes off: the key and the dome keep their ids.
    host.scene().nodeByHandle(3)->setObject(host.scene().find<Object>("dark"));
    ASSERT_TRUE(translate(0, &state));
    // The key is now the first entry of the list but keeps id 2. An id taken from the position in
    // the list would have become 1.
    ASSERT_EQ(result.lights.size(), 1u);
    EXPECT_EQ(result.lights[0].name, "key");
    EXPECT_EQ(result.lights[0].id, 2u);
    EXPECT_EQ(result.environment.domeTexture, 2u);
    EXPECT_EQ(result.textures.at(1).id, 2u);
}

TEST_F(LightTest, LightsAloneGoIntoAFreshSceneForAnInteractiveSession) {
    quorin::testing::TempFolder folder;
    const std::string hdr = folder.write("sky.hdr", "x");
    scene("light QuorinAreaLight panel\nlight QuorinDomeLight dome hdri_file=" + hdr +
          " intensity=0.5\nnode key panel\nnode sky dome\n");
    TranslationState state;
    ASSERT_TRUE(translate(0, &state)) << toUtf8(error);
    const Scene full = result;

    Scene lights;
    lights.colour.builtinSpace = 7;  // not written on this path
    // A stale handle shows that the list is replaced and not extended: it must read {2, 3}
    // afterwards.
    state.lightNodes = {99};
    // The state of the full translation is passed on, which is how the light and the dome's
    // texture get the same ids in this scene. The box is still on the stage, yet no mesh or
    // instance may appear.
    translateSceneSettings(context, 0, state, lights);
    EXPECT_TRUE(lights.meshes.empty());
    EXPECT_TRUE(lights.instances.empty());
    EXPECT_TRUE(lights.materials.empty());
    ASSERT_EQ(lights.lights.size(), 1u);
    EXPECT_EQ(lights.lights[0].id, full.lights[0].id);
    ASSERT_EQ(lights.textures.size(), 1u);
    EXPECT_EQ(lights.textures[0].id, full.textures[0].id) << "the dome keeps its texture id";
    EXPECT_TRUE(lights.hasEnvironment);
    EXPECT_EQ(lights.environment.type, uint32_t(kEnvDome));
    EXPECT_EQ(lights.environment.intensity, 0.5f);
    EXPECT_EQ(lights.colour.builtinSpace, 7u);
    EXPECT_EQ(state.lightNodes, (std::vector<uint32_t>{2, 3}));

    // Without a valid system unit nothing is done.
    scene("units meters 0\n");
    // The light and the dome are still in the scene, so an empty result shows that the call
    // returned before it wrote anything.
    Scene untouched;
    translateSceneSettings(context, 0, state, untouched);
    EXPECT_TRUE(untouched.lights.empty());
    EXPECT_FALSE(untouched.hasEnvironment);
}

}  // namespace
}  // namespace quorin::max::testing
