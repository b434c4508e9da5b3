// quorin_maxhost running the plug-in module as the host loads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/tests/maxhost_run.h"
#include "render/image/image_readers.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;

// The whole output is compared, the load message at the end included, so any extra line fails the
// test. The class order is part of the contract too, since the host asks for classes by index.
TEST(Maxhost, ListsThePluginsClasses) {
    const HostRun run = maxhost({"classes"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(
        run.output,
        "LibDescription: Quorin Render 0.6.2 (renderer, Quorin Material, Area Light, Dome Light)\n"
        "LibVersion: 0x71484600\n"
        "CanAutoDefer: 0\n"
        "LibNumberClasses: 4\n"
        "class 0: \"Quorin\" non-localised \"Quorin\" internal \"Quorin\" category \"Quorin\" superclass 0x900 "
        "Class_ID (0x6f1c2a47, 0x3d8b9e15) public 1 rollup 0x7fffffff module this\n"
        "class 1: \"Quorin Material\" non-localised \"Quorin Material\" internal \"QuorinMaterial\" category "
        "\"Quorin\" superclass 0xc00 Class_ID (0x6f1c2a50, 0x3d8b9e20) public 1 rollup 0x7fffffff module this\n"
        "class 2: \"Quorin Area Light\" non-localised \"Quorin Area Light\" internal \"QuorinAreaLight\" category "
        "\"Quorin\" superclass 0x30 Class_ID (0x6f1c2a51, 0x3d8b9e21) public 1 rollup 0x7fffffff module this\n"
        "class 3: \"Quorin Dome Light\" non-localised \"Quorin Dome Light\" internal \"QuorinDomeLight\" category "
        "\"Quorin\" superclass 0x30 Class_ID (0x6f1c2a52, 0x3d8b9e22) public 1 rollup 0x7fffffff module this\n"
        "max log: [Quorin] Quorin Render 0.6.2 loaded: " +
            fs::canonical(binDir() + "/quorin.dlr").string() + "\n");
}

// Pins each parameter's id, type, default, range and control. 3ds Max stores parameters in scene
// files by id, so renumbering one would break scenes already saved. The order here is by id and
// not by place in the dialog: noise_threshold has id 9, but its controls 1078/1079 come before
// those of spp, 1080/1081.
TEST(Maxhost, PrintsTheRenderersParameterBlock) {
    const HostRun run = maxhost({"params", "renderer"});
    EXPECT_EQ(run.exitCode, 0u);
    const std::string table =
        "class \"Quorin\" Class_ID (0x6f1c2a47, 0x3d8b9e15)\n"
        "block 0 \"Parameters\" flags P_AUTO_CONSTRUCT|P_AUTO_UI ref 0\n"
        "  rollout map 0 dialog 109 title 2052 \"Quorin\" procedure yes\n"
        "  0 spp TYPE_INT default 4096 range 1 to 1048576 ui spinner EDITTYPE_INT 1080/1081 scale 1 name 2055 \"Max "
        "Samples\"\n"
        "  1 max_depth TYPE_INT default 16 range 1 to 1024 ui spinner EDITTYPE_INT 1084/1085 scale 1 name 2057 \"Max "
        "Depth\"\n"
        "  2 indirect_clamp TYPE_FLOAT default 10 range 0 to 1e+09 ui spinner EDITTYPE_FLOAT 1086/1087 scale 0.1 "
        "name 2058 \"Indirect Clamp (0 = off)\"\n"
        "  3 cli_path TYPE_STRING default \"\" ui editbox 1092 name 2063 \"quorincli\"\n"
        "  4 cli_extra_args TYPE_STRING default \"\" ui editbox 1093 name 2064 \"Extra Args\"\n"
        "  5 capture_qsn TYPE_BOOL default false ui checkbox 1089 name 2060 \"Capture .qsn (bug reports)\"\n"
        "  6 server_path TYPE_STRING default \"\" ui editbox 1090 name 2061 \"Server\"\n"
        "  7 use_cli TYPE_BOOL default false ui checkbox 1091 name 2062 \"Debug: quorincli round trip (no server)\"\n"
        "  8 render_device TYPE_STRING default \"auto\" ui none name 2053 \"Render Device\"\n"
        "  9 noise_threshold TYPE_FLOAT default 0.05 range 0 to 1 ui spinner EDITTYPE_FLOAT 1078/1079 scale 0.001 "
        "name 2054 \"Noise Threshold\"\n"
        "  10 time_limit TYPE_FLOAT default 0 range 0 to 1e+06 ui spinner EDITTYPE_FLOAT 1082/1083 scale 1 "
        "name 2056 \"Time Limit (s, 0 = off)\"\n"
        "  11 use_vfb TYPE_BOOL default true ui checkbox 1088 name 2059 \"Show final renders in the Quorin VFB\"\n";
    // Cuts off the plug-in's load message, which names a path. If that message is absent, find
    // gives npos and substr keeps the whole output, so the comparison still covers everything.
    EXPECT_EQ(run.output.substr(0, run.output.find("max log:")), table);
}

TEST(Maxhost, ShowsTheOtherClassesBlocks) {
    // In the material block the values take ids 0 to 19 and the maps start at 100, with the
    // subtexture index equal to the id minus 100: coat_color_map is 109 and subtex 9. A map shares
    // the name string of its value, 2122 in that case. The two normal maps have no value beside
    // them and use strings of their own. "creation" is block 1 of the area light class, which is
    // why it prints the same Class_ID as "area".
    const std::pair<const char*, std::string> cases[] = {
        {"material",
         "class \"Quorin Material\" Class_ID (0x6f1c2a50, 0x3d8b9e20)\n"
         "block 0 \"parameters\" flags P_AUTO_CONSTRUCT|P_AUTO_UI|P_MULTIMAP ref 0\n"
         "  rollout map 0 dialog 101 title 2101 \"Base\" procedure none\n"
         "  rollout map 1 dialog 102 title 2102 \"Specular\" procedure none\n"
         "  rollout map 2 dialog 103 title 2103 \"Transmission\" closed procedure none\n"
         "  rollout map 3 dialog 104 title 2104 \"Coat\" closed procedure none\n"
         "  rollout map 4 dialog 105 title 2105 \"Emission\" closed procedure none\n"
         "  rollout map 5 dialog 106 title 2106 \"Geometry\" procedure none\n"
         "  0 base_weight TYPE_FLOAT default 1 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT 1001/1002 "
         "scale 0.01 map 0 name 2110 \"Base Weight\"\n"
         "  1 base_color TYPE_RGBA default (0.8, 0.8, 0.8) animatable ui colorswatch 1004 map 0 name 2111 "
         "\"Base Color\"\n"
         "  2 base_metalness TYPE_FLOAT default 0 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT 1006/1007 "
         "scale 0.01 map 0 name 2112 \"Base Metalness\"\n"
         "  3 base_diffuse_roughness TYPE_FLOAT default 0 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT "
         "1009/1010 scale 0.01 map 0 name 2113 \"Base Diffuse Roughness\"\n"
         "  4 specular_weight TYPE_FLOAT default 1 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT "
         "1011/1012 scale 0.01 map 1 name 2114 \"Specular Weight\"\n"
         "  5 specular_color TYPE_RGBA default (1, 1, 1) animatable ui colorswatch 1014 map 1 name 2115 "
         "\"Specular Color\"\n"
         "  6 specular_roughness TYPE_FLOAT default 0.3 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT "
         "1016/1017 scale 0.01 map 1 name 2116 \"Specular Roughness\"\n"
         "  7 specular_ior TYPE_FLOAT default 1.5 range 1 to 3 animatable ui spinner EDITTYPE_FLOAT 1019/1020 "
         "scale 0.01 map 1 name 2117 \"Specular IOR\"\n"
         "  8 transmission_weight TYPE_FLOAT default 0 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT "
         "1021/1022 scale 0.01 map 2 name 2118 \"Transmission Weight\"\n"
         "  9 transmission_color TYPE_RGBA default (1, 1, 1) animatable ui colorswatch 1024 map 2 name 2119 "
         "\"Transmission Color\"\n"
         "  10 transmission_depth TYPE_WORLD default 0 range 0 to 1e+09 animatable ui spinner "
         "EDITTYPE_UNIVERSE 1026/1027 scale auto map 2 name 2120 \"Transmission Depth\"\n"
         "  11 coat_weight TYPE_FLOAT default 0 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT 1028/1029 "
         "scale 0.01 map 3 name 2121 \"Coat Weight\"\n"
         "  12 coat_color TYPE_RGBA default (1, 1, 1) animatable ui colorswatch 1031 map 3 name 2122 \"Coat "
         "Color\"\n"
         "  13 coat_roughness TYPE_FLOAT default 0 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT "
         "1033/1034 scale 0.01 map 3 name 2123 \"Coat Roughness\"\n"
         "  14 coat_ior TYPE_FLOAT default 1.6 range 1 to 3 animatable ui spinner EDITTYPE_FLOAT 1036/1037 "
         "scale 0.01 map 3 name 2124 \"Coat IOR\"\n"
         "  15 coat_darkening TYPE_FLOAT default 1 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT "
         "1038/1039 scale 0.01 map 3 name 2125 \"Coat Darkening\"\n"
         "  16 emission_luminance TYPE_FLOAT default 0 range 0 to 1e+09 animatable ui spinner EDITTYPE_FLOAT "
         "1040/1041 scale 1 map 4 name 2126 \"Emission Luminance\"\n"
         "  17 emission_color TYPE_RGBA default (1, 1, 1) animatable ui colorswatch 1042 map 4 name 2127 "
         "\"Emission Color\"\n"
         "  18 geometry_opacity TYPE_FLOAT default 1 range 0 to 1 animatable ui spinner EDITTYPE_FLOAT "
         "1044/1045 scale 0.01 map 5 name 2128 \"Geometry Opacity\"\n"
         "  19 geometry_thin_walled TYPE_BOOL default false ui checkbox 1047 map 5 name 2129 \"Geometry Thin "
         "Walled\"\n"
         "  100 base_weight_map TYPE_TEXMAP default none ui texmapbutton 1003 map 0 subtex 0 name 2110 \"Base "
         "Weight\"\n"
         "  101 base_color_map TYPE_TEXMAP default none ui texmapbutton 1005 map 0 subtex 1 name 2111 \"Base "
         "Color\"\n"
         "  102 base_metalness_map TYPE_TEXMAP default none ui texmapbutton 1008 map 0 subtex 2 name 2112 "
         "\"Base Metalness\"\n"
         "  103 specular_weight_map TYPE_TEXMAP default none ui texmapbutton 1013 map 1 subtex 3 name 2114 "
         "\"Specular Weight\"\n"
         "  104 specular_color_map TYPE_TEXMAP default none ui texmapbutton 1015 map 1 subtex 4 name 2115 "
         "\"Specular Color\"\n"
         "  105 specular_roughness_map TYPE_TEXMAP default none ui texmapbutton 1018 map 1 subtex 5 name 2116 "
         "\"Specular Roughness\"\n"
         "  106 transmission_weight_map TYPE_TEXMAP default none ui texmapbutton 1023 map 2 subtex 6 name "
         "2118 \"Transmission Weight\"\n"
         "  107 transmission_color_map TYPE_TEXMAP default none ui texmapbutton 1025 map 2 subtex 7 name 2119 "
         "\"Transmission Color\"\n"
         "  108 coat_weight_map TYPE_TEXMAP default none ui texmapbutton 1030 map 3 subtex 8 name 2121 \"Coat "
         "Weight\"\n"
         "  109 coat_color_map TYPE_TEXMAP default none ui texmapbutton 1032 map 3 subtex 9 name 2122 \"Coat "
         "Color\"\n"
         "  110 coat_roughness_map TYPE_TEXMAP default none ui texmapbutton 1035 map 3 subtex 10 name 2123 "
         "\"Coat Roughness\"\n"
         "  111 emission_color_map TYPE_TEXMAP default none ui texmapbutton 1043 map 4 subtex 11 name 2127 "
         "\"Emission Color\"\n"
         "  112 geometry_opacity_map TYPE_TEXMAP default none ui texmapbutton 1046 map 5 subtex 12 name 2128 "
         "\"Geometry Opacity\"\n"
         "  113 geometry_normal TYPE_TEXMAP default none ui texmapbutton 1048 map 5 subtex 13 name 2130 "
         "\"Geometry Normal\"\n"
         "  114 geometry_coat_normal TYPE_TEXMAP default none ui texmapbutton 1049 map 5 subtex 14 name 2131 "
         "\"Geometry Coat Normal\"\n"},
        {"area",
         "class \"Quorin Area Light\" Class_ID (0x6f1c2a51, 0x3d8b9e21)\n"
         "block 0 \"parameters\" flags P_AUTO_CONSTRUCT|P_AUTO_UI ref 0\n"
         "  rollout map 0 dialog 107 title 2150 \"Quorin Area Light\" procedure none\n"
         "  0 enabled TYPE_BOOL default true animatable ui checkbox 1050 name 2153 \"On\"\n"
         "  1 shape TYPE_INT default 0 range 0 to 1 ui radio 1051:\"Rect\"=0 1052:\"Disk\"=1 name 2154 "
         "\"Shape\"\n"
         "  2 width TYPE_WORLD default 1 range 0 to 1e+06 animatable ui spinner EDITTYPE_UNIVERSE 1053/1054 "
         "scale auto tag 0xc0000019 name 2155 \"Width\"\n"
         "  3 length TYPE_WORLD default 1 range 0 to 1e+06 animatable ui spinner EDITTYPE_UNIVERSE 1055/1056 "
         "scale auto tag 0xc0000019 name 2156 \"Length\"\n"
         "  4 intensity TYPE_FLOAT default 1000 range 0 to 1e+12 animatable ui spinner EDITTYPE_FLOAT "
         "1057/1058 scale auto name 2157 \"Intensity\"\n"
         "  5 units TYPE_INT default 2 range 0 to 4 ui dropdown 1059 \"Image\"=0 \"Nits (cd/m2)\"=1 "
         "\"Lumens\"=2 \"Watts\"=3 \"Candela\"=4 name 2158 \"Units\"\n"
         "  6 color TYPE_RGBA default (1, 1, 1) animatable ui colorswatch 1060 name 2159 \"Color\"\n"
         "  7 use_kelvin TYPE_BOOL default false ui checkbox 1061 name 2160 \"Use Kelvin\"\n"
         "  8 kelvin TYPE_FLOAT default 6500 range 1000 to 40000 animatable ui spinner EDITTYPE_FLOAT "
         "1062/1063 scale 50 name 2161 \"Kelvin\"\n"
         "  9 two_sided TYPE_BOOL default false ui checkbox 1064 name 2162 \"Two Sided\"\n"
         "  10 visible_to_camera TYPE_BOOL default true ui checkbox 1065 name 2163 \"Visible to Camera\"\n"},
        {"dome",
         "class \"Quorin Dome Light\" Class_ID (0x6f1c2a52, 0x3d8b9e22)\n"
         "block 0 \"parameters\" flags P_AUTO_CONSTRUCT|P_AUTO_UI ref 0\n"
         "  rollout map 0 dialog 108 title 2151 \"Quorin Dome Light\" procedure none\n"
         "  0 enabled TYPE_BOOL default true animatable ui checkbox 1066 name 2153 \"On\"\n"
         "  1 hdri_file TYPE_FILENAME default \"\" ui fileopenbutton 1067 caption \"Choose the HDRI "
         "(equirectangular, .exr / .hdr)\" types \"HDR images (*.exr;*.hdr)|*.exr;*.hdr|All "
         "images|*.exr;*.hdr;*.png;*.jpg;*.tif;*.tiff;*.pfm|All files|*.*|\" asset 1 name 2164 \"HDRI\"\n"
         "  2 intensity TYPE_FLOAT default 1 range 0 to 1e+09 animatable ui spinner EDITTYPE_FLOAT 1068/1069 "
         "scale 0.01 name 2157 \"Intensity\"\n"
         "  3 hdri_rotation TYPE_ANGLE default 0 range -36000 to 36000 animatable ui spinner EDITTYPE_FLOAT "
         "1070/1071 scale 1 name 2165 \"Rotation\"\n"
         "  4 visible_to_camera TYPE_BOOL default true ui checkbox 1072 name 2163 \"Visible to Camera\"\n"},
        {"creation",
         "class \"Quorin Area Light\" Class_ID (0x6f1c2a51, 0x3d8b9e21)\n"
         "block 1 \"creation\" flags P_CLASS_PARAMS|P_AUTO_UI ref 0 show BEGIN_EDIT_CREATE\n"
         "  rollout map 0 dialog 110 title 2152 \"Creation Method\" procedure none\n"
         "  0 creation_method TYPE_INT default 0 range 0 to 1 ui radio 1094:\"Corner\"=0 1095:\"Center\"=1 "
         "name 2152 \"Creation Method\"\n"},
    };
    // The key of the case goes into each failure text, as the tables are long and differ in small
    // details.
    for (const auto& [which, table] : cases) {
        const HostRun run = maxhost({"params", which});
        EXPECT_EQ(run.exitCode, 0u) << which;
        EXPECT_EQ(run.output.substr(0, run.output.find("max log:")), table) << which;
    }
}

// Runs one process that asks for the codes 0 to 8, then checks both the printed answers and what
// the plug-in wrote to its trace meanwhile.
TEST(Maxhost, AnswersTheRequirementsAndTracesTheQueries) {
    testing::TempFolder folder;
    // The trailing slashes must not change where the trace goes: it is looked for directly in the
    // folder below.
    ScopedEnv outDir("QUORIN_OUT_DIR", folder.path().string() + "///");
    const HostRun run = maxhost({"requirements"});
    EXPECT_EQ(run.exitCode, 0u);
    std::string expected;
    // Builds nine lines, of which 3, 5 and 6 say true. A requirement switched on or off in the
    // plug-in has to be changed here and, as the trace has a line for each true answer, in the
    // count at the end of the test.
    for (int code = 0; code <= 8; ++code)
        expected += "HasRequirement(" + std::to_string(code) +
                    ") = " + (code == 3 || code == 5 || code == 6 ? "true" : "false") + "\n";
    EXPECT_EQ(run.output.substr(0, run.output.find("max log:")), expected);

    // One trace file, of the host's process, with one line for each "true".
    std::vector<fs::path> traces;
    // Takes every entry and not just the traces, so a stray file or folder left by the run fails
    // the count.
    for (const auto& entry : fs::directory_iterator(folder.path())) traces.push_back(entry.path());
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].filename().string().rfind("dlr_trace_", 0), 0u);
    const std::string trace = testing::readFile(traces[0].string());
    size_t lines = 0;
    // Counts matches by restarting one character after the last one. The three expected lines
    // belong to the codes 3, 5 and 6.
    for (size_t at = trace.find("concurrency requirement queried\n"); at != std::string::npos;
         at = trace.find("concurrency requirement queried\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << trace;
}

// Both missing and missing/out are absent. The command must still succeed without a trace, and
// checking the parent shows that not even the first level was created.
TEST(Maxhost, TheTraceNeverCreatesTheOutputFolder) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder / "missing/out");
    EXPECT_EQ(maxhost({"requirements"}).exitCode, 0u);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// Separates the two kinds of failure: exit code 1 with a message when the command was understood
// but its input was not usable, and 2 with the usage text when the command line itself was wrong.
TEST(Maxhost, ReadsAScriptAndRefusesWhatItDoesNotKnow) {
    testing::TempFolder folder;
    const std::string bad = folder.write("bad.txt", "scene_file a.max\nrenderer Quorin spp=many\n");
    // start is compared with the beginning of the output, so a case can leave out a tail that
    // differs between systems, such as the reason a library did not load.
    struct Case {
        std::vector<std::string> arguments;
        unsigned exitCode;
        std::string start;
    };
    // The bad script has a valid first line and spp=many on the second, hence the :2: in the
    // message. The usage cases cover an unknown command, no command at all, a missing scene, an
    // option of another command, a time that is not a number, and a scene given twice.
    const Case cases[] = {
        {{"--scene", bad, "classes"}, 1, "quorin_maxhost: " + bad + ":2: parameter spp: 'many' is not an integer\n"},
        {{"params", "camera"},
         1,
         "quorin_maxhost: params: unknown class 'camera' (renderer, material, area, dome or creation)\n"},
        {{"--plugin", folder / "none.dlr", "classes"},
         1,
         "quorin_maxhost: cannot load the plug-in " + (folder / "none.dlr")},
        {{"render"}, 2, "usage: quorin_maxhost"},
        {{}, 2, "usage: quorin_maxhost"},
        {{"translate"}, 2, "usage: quorin_maxhost"},
        {{"classes", "--out", folder / "x.qsn"}, 2, "usage: quorin_maxhost"},
        {{"translate", bad, "--time", "soon"}, 2, "usage: quorin_maxhost"},
        {{"--scene", bad, "translate", bad}, 2, "usage: quorin_maxhost"},
    };
    for (const Case& c : cases) {
        const HostRun run = maxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(run.output.rfind(c.start, 0), 0u) << run.output;
    }
}

// Shared by the swatch, gizmo and refusal tests, which look objects up by these names. Specular is
// off in both materials, so that a swatch shows the base or emission colour with no highlight on
// top, and the disk has different width and length so that a mix-up of the two would show.
constexpr char kObjectsScene[] =
    "material QuorinMaterial red base_color=1,0,0 specular_weight=0\n"
    "material QuorinMaterial glow base_color=0,0,0 specular_weight=0 emission_luminance=50 emission_color=0.2,0.4,0.6\n"
    "light QuorinAreaLight disk shape=1 width=4 length=2\n"
    "light QuorinDomeLight sky intensity=0.5 hdri_rotation=3.14159265\n";

// Renders the swatch of a material into a file and reads single pixels back, once at a size with
// room for sphere and background and once at the smallest size possible.
TEST(Maxhost, SavesTheSwatchOfASceneMaterial) {
    testing::TempFolder folder;
    const std::string scene = folder.write("objects.txt", kObjectsScene);
    const HostRun run =
        maxhost({"swatch", scene, "--material", "glow", "--size", "20x16", "--save", folder / "glow.pfm"});
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output.rfind("swatch 20x16 of 'glow' saved to " + (folder / "glow.pfm") + "\n", 0), 0u) << run.output;
    const ImageF image = readPfm(folder / "glow.pfm");
    ASSERT_EQ(image.width, 20u);
    ASSERT_EQ(image.height, 16u);
    // Four floats per pixel, rows one after the other: pixel (10, 8) starts at (8 * 20 + 10) * 4 =
    // 680. The 20 is the asserted width, so a change of --size must reach this line too. The
    // lambda returns a pointer into image, which has to stay alive.
    const auto pixel = [&](uint32_t x, uint32_t y) { return &image.pixels[(size_t(y) * 20 + x) * 4]; };
    // The three background readings fit squares of 8 pixels: (0, 0) lies in a dark one, (8, 0) is
    // the first pixel of the next, and (19, 15) is in column 2 and row 1, a light one again. They
    // are compared exactly, while the sphere's values get a float tolerance.
    EXPECT_EQ(pixel(0, 0)[0], 0.08f);  // the checker
    EXPECT_EQ(pixel(8, 0)[1], 0.25f);
    EXPECT_EQ(pixel(19, 15)[2], 0.25f);
    // The sphere: half the emission colour, nothing reflected, nothing seen through.
    EXPECT_FLOAT_EQ(pixel(10, 8)[0], 0.1f);
    // From the emission colour 0.2, 0.4, 0.6 of glow the halves are 0.1, 0.2 and 0.3. Three
    // different channels also show that none were swapped.
    EXPECT_FLOAT_EQ(pixel(10, 8)[1], 0.2f);
    EXPECT_FLOAT_EQ(pixel(10, 8)[2], 0.3f);

    // With one pixel there is no room for a margin, so it must fall on the sphere.
    const HostRun one = maxhost({"swatch", scene, "--material", "red", "--size", "1x1", "--save", folder / "one.pfm"});
    EXPECT_EQ(one.exitCode, 0u) << one.output;
    const ImageF single = readPfm(folder / "one.pfm");
    ASSERT_EQ(single.pixels.size(), 4u);
    // The checker's values are 0.08 and 0.25, so anything above 0.5 in red cannot be background.
    // Green is exactly 0 because the base colour has none and the specular part is off.
    EXPECT_GT(single.pixels[0], 0.5f);  // the red sphere, not the checker
    EXPECT_EQ(single.pixels[1], 0.0f);
}

// The same drag from (0, 0) to (4, 2) is made with both creation methods. It gives different sizes
// and positions, as the press point is a corner in one and the middle in the other.
TEST(Maxhost, DragsOutAnAreaLight) {
    const HostRun corner = maxhost({"create-area", "corner", "0,0", "4,2"});
    EXPECT_EQ(corner.exitCode, 0u) << corner.output;
    // Press and release are opposite corners: the sides are 4 and 2, and the node goes to the
    // midpoint (2, 1, 0). The gizmo is in the light's own space, so its outline runs from -2 to 2
    // and from -1 to 1 around the origin, with both diagonals and a line down to z = -2.
    const std::string start =
        "rollouts while creating: 107 \"Quorin Area Light\" 110 \"Creation Method\"\n"
        "creation method corner: press (0, 0, 0), release (4, 2, 0): CREATE_STOP after 4 messages\n"
        "width 4 length 2\n"
        "node at (2, 1, 0)\n"
        "creating flag after the rollouts closed: 0\n"
        "gizmo:\n"
        "  closed colour (0, 0, 0): (-2, -1, 0) (2, -1, 0) (2, 1, 0) (-2, 1, 0)\n"
        "  open colour (0, 0, 0): (-2, -1, 0) (2, 1, 0)\n"
        "  open colour (0, 0, 0): (2, -1, 0) (-2, 1, 0)\n"
        "  open colour (0, 0, 0): (0, 0, 0) (0, 0, -2)\n";
    EXPECT_EQ(corner.output.substr(0, start.size()), start);
    // The box is the gizmo moved by the node's position and widened by about 0.0222 on each side:
    // in x, 2 - 2 - 0.0222 and 2 + 2 + 0.0222. In z it reaches as far up as down, although the
    // line of the gizmo goes down only.
    EXPECT_NE(corner.output.find("world box (-0.0222223, -0.0222223, -2.02222) to (4.02222, 2.02222, 2.02222)\n"),
              std::string::npos)
        << corner.output;

    // The press point is now the middle, so the release point gives half the sides: 2 * 4 = 8 and
    // 2 * 2 = 4, and the node stays at the press point.
    const HostRun center = maxhost({"create-area", "center", "0,0", "4,2"});
    EXPECT_NE(center.output.find("width 8 length 4\nnode at (0, 0, 0)\n"), std::string::npos) << center.output;
}

// Checks two lights of the shared scene for what they draw in the viewport and for the light state
// they hand to it.
TEST(Maxhost, PrintsALightsGizmoAndViewportLight) {
    testing::TempFolder folder;
    const std::string scene = folder.write("objects.txt", kObjectsScene);
    const HostRun disk = maxhost({"gizmo", scene, "--light", "disk"});
    EXPECT_EQ(disk.exitCode, 0u) << disk.output;
    // The outline of the disk starts at half its width of 4. Only this first point is pinned, so
    // the number of segments can change freely.
    EXPECT_EQ(disk.output.rfind("gizmo:\n  closed colour (0, 0, 0): (2, 0, 0) ", 0), 0u) << disk.output;
    EXPECT_NE(disk.output.find(
                  "light state: type 0 colour (1, 1, 1) intensity 1 on 1 diffuse 1 specular 1 ambient-only 0\n"),
              std::string::npos);
    // The dome is reported as ambient-only and without specular, unlike the disk, whose state has
    // both diffuse and specular on.
    const HostRun sky = maxhost({"gizmo", scene, "--light", "sky"});
    EXPECT_NE(sky.output.find("light state: type 3 colour (0.2, 0.2, 0.2) intensity 1 on 1 diffuse 1 specular 0 "
                              "ambient-only 1\n"),
              std::string::npos)
        << sky.output;
    // The box is symmetric around the origin in all three axes and does not depend on a node, as
    // the scene places none for the sky.
    EXPECT_NE(sky.output.find("local box (-0.355556, -0.355556, -0.355556) to (0.355556, 0.355556, 0.355556)\n"),
              std::string::npos);
}

// The scene is valid in all cases, so each failure comes from the arguments after it.
TEST(Maxhost, RefusesObjectCommandsItCannotRun) {
    testing::TempFolder folder;
    const std::string scene = folder.write("objects.txt", kObjectsScene);
    struct Case {
        std::vector<std::string> arguments;
        unsigned exitCode;
        std::string start;
    };
    // "8x0" has the right form but a side out of range, while "8" has no second side at all, and
    // the two get different messages. The light case asks for 'red', which exists as a material,
    // so names must be looked up by kind. A point that cannot be read ends with 1, but an unknown
    // creation method ends with 2, as does a swatch without --save.
    const Case cases[] = {
        {{"swatch", scene, "--material", "blue", "--size", "8x8", "--save", folder / "x.pfm"},
         1,
         "quorin_maxhost: swatch: the scene has no material 'blue'\n"},
        {{"swatch", scene, "--material", "red", "--size", "8x0", "--save", folder / "x.pfm"},
         1,
         "quorin_maxhost: --size: resolution 8x0 is out of range (each side must be 1..32768)\n"},
        {{"swatch", scene, "--material", "red", "--size", "8", "--save", folder / "x.pfm"},
         1,
         "quorin_maxhost: --size '8' is not WxH\n"},
        {{"swatch", scene, "--material", "red", "--size", "8x8", "--save", folder / "none/x.pfm"},
         1,
         "quorin_maxhost: swatch: cannot write " + (folder / "none/x.pfm") + "\n"},
        {{"swatch", scene, "--material", "red", "--size", "8x8"}, 2, "usage: quorin_maxhost"},
        {{"gizmo", scene, "--light", "red"}, 1, "quorin_maxhost: gizmo: the scene has no light 'red'\n"},
        {{"create-area", "corner", "0,0", "4;2"}, 1, "quorin_maxhost: '4;2' is not a point x,y\n"},
        {{"create-area", "diagonal", "0,0", "4,2"}, 2, "usage: quorin_maxhost"},
    };
    // The output goes into both failure texts because the cases carry no name of their own.
    for (const Case& c : cases) {
        const HostRun run = maxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(run.output.rfind(c.start, 0), 0u) << run.output;
    }
}

// Ten nodes share one mesh, which must be written once and placed ten times. The command line asks
// for time 4800 although the script says 9600, so the option is used together with a scene that
// has a time of its own.
TEST(Maxhost, TranslatesAScriptsSceneIntoASceneFile) {
    testing::TempFolder folder;
    std::string script =
        "units centimeters\nframe_rate 30\ntime 9600\noutput width=32 height=24\n"
        "camera Cam01 position=0,-800,100 target=0,0,50\nmesh crate box width=100 length=100 height=100\n";
    // The crates stand 150 apart with sides of 100, so they do not overlap.
    for (int i = 0; i < 10; ++i)
        script += "node crate" + std::to_string(i) + " crate position=" + std::to_string(150 * i) + ",0,0\n";
    const std::string scene = folder.write("crates.txt", script);
    const std::string qsn = folder / "crates.qsn";

    const HostRun run = maxhost({"translate", scene, "--time", "4800", "--out", qsn});
    // Stops here on failure, as the checks that follow read the scene file this run should have
    // written.
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // A box is 12 triangles, so ten instances make 120, and the statistics count the instanced
    // ones as faces. No node has a material, so a single grey default serves all ten. Centimetres
    // give the 0.01 m per system unit. The comparison is of the whole text, so a changed word in
    // the translation's summary has to be changed here.
    const std::string expected =
        "render log: info: Quorin: 10 object(s) without a material render with the grey default.\n"
        "render log: info: Quorin: translated 10 geometry node(s) -> 10 instance(s) of 1 unique mesh(es) (12 unique / "
        "120 instanced triangles; 0 empty skipped); 1 material(s) (1 grey default), 0 texture(s), 0 area light(s), "
        "environment constant white; 0.01 m per system unit; camera 'Cam01', horizontal FOV 45.000 deg, 32x24, pixel "
        "aspect 1.\n"
        "scene statistics: lights 0, ray-traced shadow lights 0, shadow-mapped lights 0, objects 10, faces 120\n"
        "wrote " +
        qsn + "\n";
    EXPECT_EQ(run.output.substr(0, run.output.find("max log:")), expected);

    // A second program reads the file back, which shows that the written data is well formed and
    // not just that the translation reported success.
    const ProgramRun check = runQuorinCliProgram({"qsn-check", qsn});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("1 meshes, 10 instances"), std::string::npos) << check.out;
}

// Materials with their maps, multi-materials, area and dome lights and the host's own lights, as
// one scene file the renderer's checks take.
TEST(Maxhost, TranslatesMaterialsMapsAndLightsIntoASceneFileThatChecks) {
    testing::TempFolder folder;
    // folder.write returns the path of the file it writes, so the image files are made while the
    // script text is put together. They hold just the letter x: neither the translation nor the
    // check may need to decode them. The script also goes past the limits on purpose: kelvin=50000
    // and units=9 lie outside their parameter ranges, crates has an empty third slot, and mat_ids
    // goes up to 5 with four slots. None of this may stop the translation.
    const std::string script = folder.write(
        "shop.txt",
        "units centimeters\noutput width=32 height=24\ncamera Cam01 position=0,-800,100 target=0,0,50\n"
        "bitmap planks file=" +
            folder.write("planks.png", "x") + "\nbitmap bumps file=" + folder.write("bumps.png", "x") +
            "\nnormal_bump nb normal=bumps flipgreen=1 mult_spin=0.7\n"
            "material QuorinMaterial floor base_color_map=planks geometry_normal=nb specular_roughness=0.6\n"
            "material QuorinMaterial red base_color=0.8,0.1,0.1 coat_weight=1 transmission_depth=20\n"
            "foreign_material steel \"Physical Material\"\nmulti_material crates sub=red,steel,,red\n"
            "light QuorinAreaLight panel width=200 length=100 intensity=50 units=1 use_kelvin=1 kelvin=50000\n"
            "light QuorinAreaLight disk shape=1 width=40 length=40 units=9 two_sided=1\n"
            "light QuorinDomeLight dome hdri_file=" +
            folder.write("studio.HDR", "x") +
            " hdri_rotation=0.5\n"
            "foreign_light spot \"Target Spot\" class_id=0x1012,0\n"
            "mesh crate box width=100 length=100 height=100 mat_ids=0,1,2,3,4,5\nmesh ground plane width=2000 "
            "length=2000\n"
            "node crate1 crate material=crates\nnode crate2 crate position=200,0,0 material=crates\n"
            "node ground ground material=floor\nnode key panel position=0,0,400\nnode fill disk position=300,0,200\n"
            "node sky dome\nnode spot spot\n");
    const std::string qsn = folder / "shop.qsn";
    const HostRun run = maxhost({"translate", script, "--out", qsn});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // The three materials are floor, red and the grey default that steel falls back to. The three
    // textures are planks, bumps and the dome's image. The area lights are panel and disk, while
    // the dome counts as the environment.
    EXPECT_NE(run.output.find("3 material(s) (1 grey default), 3 texture(s), 2 area light(s), environment dome; "
                              "0.01 m per system unit"),
              std::string::npos)
        << run.output;
    // The host's own spot light is left out with a warning that gives the count and the class, so
    // a user can tell why it adds no light.
    EXPECT_NE(run.output.find("render log: warning (once): Quorin: 1 Max light(s) ignored (1 x Target Spot)"),
              std::string::npos)
        << run.output;
    // The same two area lights: neither the dome nor the ignored spot is in this number.
    EXPECT_NE(run.output.find("scene statistics: lights 2,"), std::string::npos) << run.output;

    const ProgramRun check = runQuorinCliProgram({"qsn-check", qsn});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // Two crates and the ground make 3 instances of 2 meshes. The lights are again 2, so the file
    // agrees with the summary printed by the host.
    EXPECT_NE(check.out.find("2 meshes, 3 instances, 3 materials, 2 lights"), std::string::npos) << check.out;
}

TEST(Maxhost, ReportsAFailedTranslationAndWritesNothing) {
    testing::TempFolder folder;
    // The path is the same for all cases and nothing exists there at the start, so its absence
    // after each run means that run wrote nothing.
    const std::string qsn = folder / "none.qsn";
    struct Case {
        const char* script;
        const char* error;
    };
    // The scenes fail at different points: no geometry, an unsupported view, a width of 0, and a
    // width that the scene validation refuses. The last one sets no height, which is why its
    // message shows the default of 480.
    const Case cases[] = {
        {"units meters\n", "the scene has no renderable geometry"},
        {"units meters\nviewport orthographic\nmesh b box\nnode b b\n",
         "orthographic views are not supported (Quorin renders perspective cameras and perspective viewports only)"},
        {"units meters\noutput width=0\nmesh b box\nnode b b\n", "invalid output resolution"},
        {"units meters\noutput width=40000\nmesh b box\nnode b b\n",
         "scene validation failed:\n  settings: resolution 40000x480 is out of range (each side must be 1..32768)"},
    };
    for (const Case& c : cases) {
        // Each case overwrites s.txt, which works because maxhost has returned before the next
        // script is written.
        const HostRun run = maxhost({"translate", folder.write("s.txt", c.script), "--out", qsn});
        EXPECT_EQ(run.exitCode, 1u) << run.output;
        // The message may follow log lines, so it is searched for and not expected at the start.
        // The line break after the error makes sure that nothing more is added to it.
        EXPECT_NE(run.output.find(std::string("quorin_maxhost: scene translation failed: ") + c.error + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(qsn));
    }
}

// The smallest scene that renders. Its size of 32 by 24 must stay equal to the one in
// QUORIN_FIXTURE_MODE, where a test uses the fixture.
constexpr char kRenderScene[] = "units meters\noutput width=32 height=24\nmesh b box\nnode b b\n";

// Follows a frame through the round trip: the plug-in starts the tool named by QUORIN_CLI, here a
// fixture, takes its image, and the host saves it to a file of its own.
TEST(Maxhost, RendersAFrameThroughTheCommandLineTool) {
    testing::TempFolder folder;
    // The folder out does not exist yet, and the image and log below are expected inside it. Here
    // the render has to create it, whereas the trace alone must not.
    ScopedEnv outDir("QUORIN_OUT_DIR", folder / "out");
    // The fixture's path comes from the environment in which the tests are started, so running
    // this program by hand needs QUORIN_CLI_FIXTURE set.
    ScopedEnv cli("QUORIN_CLI", std::getenv("QUORIN_CLI_FIXTURE"));
    ScopedEnv mode("QUORIN_FIXTURE_MODE", "render:32x24");
    const std::string saved = folder / "f.pfm";
    // In the string the host receives, double quotes hold two words together and a backslash
    // stands before a single quote. The log has to show four arguments, 8 to 11: the double quotes
    // are gone, while the backslash and the single quote are passed on unchanged.
    const HostRun run = maxhost({"render", folder.write("s.txt", kRenderScene), "--param", "use_cli=1", "--param",
                                 "cli_extra_args=--seed 7 \"two words\" it\\'s", "--save", saved});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("frame 0: rendered\n"), std::string::npos) << run.output;
    // The scene has no file name, so the image is called untitled, with the frame number in four
    // digits. In this expression / binds before +, so the path is complete before it joins the
    // text.
    EXPECT_NE(run.output.find(" s (quorincli round trip); image " + folder / "out/untitled_f0000.pfm"),
              std::string::npos)
        << run.output;
    // The extra arguments reach the child one by one, never through a shell.
    const std::string log = readAll(folder / "out/untitled_f0000.log");
    for (const char* line : {"argv[8]=--seed\n", "argv[9]=7\n", "argv[10]=two words\n", "argv[11]=it\\'s\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // Reads the copy that --save made, not the tool's image in the out folder.
    const ImageF image = readPfm(saved);
    ASSERT_EQ(image.width, 32u);
    // The last pixel, column 31 of row 23, starts at 4 * (23 * 32 + 31) = 3068. Its first channel
    // holds 31, the same as its column, so an image of zeros or one cut short would not pass.
    EXPECT_EQ(image.pixels[4 * (23 * 32 + 31)], 31.0f);
}

// QUORIN_CLI points to a file that does not exist. The name has a space in it, and the message
// must still show the path in one piece.
TEST(Maxhost, RefusesARenderWithoutItsTool) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder / "out");
    ScopedEnv cli("QUORIN_CLI", folder / "no quorincli");
    const HostRun run = maxhost({"render", folder.write("s.txt", kRenderScene), "--param", "use_cli=1"});
    EXPECT_EQ(run.exitCode, 1u);
    // The text names both settings that can fix the problem and then the path that was tried, so
    // the order of the parts matters as well as their presence.
    EXPECT_NE(run.output.find("quorincli not found (set the renderer parameter cli_path or the QUORIN_CLI environment "
                              "variable). Tried:\n  " +
                              folder / "no quorincli\n"),
              std::string::npos)
        << run.output;
    // The host reports the failed frame in addition to the plug-in's own error.
    EXPECT_NE(run.output.find("frame 0: render failed\n"), std::string::npos) << run.output;
}

// A scene file whose renderer names a program of the sender's: Render does not run it, says so,
// and renders with the program the plug-in finds itself. What the user sets is run.
TEST(Maxhost, RenderRunsNoProgramThatTheSceneFileNamed) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder / "out");
    // Points the settings to a file in the temporary folder, so that what is set on the machine
    // running the test has no effect. The file does not exist until the last block writes it.
    ScopedEnv settings("QUORIN_SETTINGS_INI", folder / "Quorin.ini");
    const std::string marker = folder / "ran";
    // The script leaves a marker when it runs and then fails. The marker is the proof that it ran,
    // whatever the render reports.
    const std::string theirs = folder.write("payload.sh", "#!/bin/sh\ntouch " + marker + "\nexit 1\n");
    // Without the right to execute, the script could not run in any case and the missing marker
    // would prove nothing.
    fs::permissions(theirs, fs::perms::owner_all);
    // The word loaded makes the values count as coming from a scene file and not from the user.
    // Both program paths name the script, so one scene serves the command line road and the server
    // road.
    const std::string scene = folder.write("s.txt", "renderer Quorin loaded use_cli=1 cli_path=" + theirs +
                                                        " server_path=" + theirs + "\n" + kRenderScene);
    const std::string warning = "render log: warning (once): Quorin: The scene names the program " + theirs +
                                " in the renderer parameter cli_path. A program named by a scene file is not run: "
                                "Quorin looks for quorincli as if cli_path were empty.";
    {
        // With cli_path put aside, the search goes on to QUORIN_CLI and finds the fixture. The
        // frame must therefore be rendered, and not just refused.
        ScopedEnv cli("QUORIN_CLI", std::getenv("QUORIN_CLI_FIXTURE"));
        ScopedEnv mode("QUORIN_FIXTURE_MODE", "render:32x24");
        const HostRun run = maxhost({"render", scene});
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("frame 0: rendered\n"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(marker)) << "the scene's program ran";
    }
    {
        // The server road: the default locator's answer, not the scene's program.
        ScopedEnv server("QUORIN_SERVER", folder / "no quorin_server");
        // The user changes use_cli alone. That must not make the other loaded values count as the
        // user's: server_path still comes from the scene and is passed over.
        const HostRun run = maxhost({"render", scene, "--param", "use_cli=0"});
        EXPECT_EQ(run.exitCode, 1u);
        // The path listed is the one from QUORIN_SERVER, which shows that the search did take
        // place and did not stop at the scene's value.
        EXPECT_NE(run.output.find("Tried:\n  " + folder / "no quorin_server\n"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(marker)) << "the scene's program ran";
    }
    {
        // Set by the user after loading, or trusted in the user's settings: it runs.
        const HostRun chosen = maxhost({"render", scene, "--param", "cli_path=" + theirs});
        // The script ends with 1 and makes no image, so the render fails even though the right
        // program was run.
        EXPECT_EQ(chosen.exitCode, 1u);
        EXPECT_TRUE(fs::exists(marker)) << chosen.output;
        // The marker of the run before has to go, or the last check would pass without the script
        // having run again.
        fs::remove(marker);
        // The entry gives the parameter and the full path, and it covers cli_path only.
        folder.write("Quorin.ini", "[TrustedPrograms]\ncli_path=" + theirs + "\n");
        const HostRun trusted = maxhost({"render", scene});
        // With the entry in place the scene's own value is used, so the warning must be gone too.
        EXPECT_EQ(trusted.output.find("The scene names the program"), std::string::npos) << trusted.output;
        EXPECT_TRUE(fs::exists(marker)) << trusted.output;
    }
}

// Two ways to end without a server: the program is not there, or it is there but the chosen device
// is not a valid name. Each must give its own explanation, and neither may start a server.
TEST(Maxhost, ExplainsWhyNoRenderServerCouldServe) {
    testing::TempFolder folder;
    const std::string scene = folder.write("s.txt", kRenderScene);
    ScopedEnv outDir("QUORIN_OUT_DIR", folder / "out");
    // A null server means the real one beside the test programs, and a null gpu means that the
    // case names no device.
    struct Case {
        const char* server;
        const char* gpu;
        std::string message;
    };
    // The second message holds the warning and the error as one text, so the two lines must follow
    // each other directly. The warning tells the user that the device came from the environment
    // and not from the renderer's settings.
    const std::vector<Case> cases = {
        {"/no/such/quorin_server", nullptr,
         "render log: error: Quorin: quorin_server not found (set the renderer parameter server_path or the "
         "QUORIN_SERVER environment variable). Tried:\n  /no/such/quorin_server\n"},
        {nullptr, "bogus",
         "render log: warning: Quorin: TEST: render device bogus from QUORIN_GPU (test override)\n"
         "render log: error: Quorin: the render device 'bogus' (environment variable QUORIN_GPU (test override)) is "
         "not "
         "'auto' or a GPU UUID (GPU-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx). Choose a device in Render Setup > Quorin > "
         "Render Device.\n"},
    };
    for (const Case& c : cases) {
        // The device case needs a server path that exists, or it would fail for the same reason as
        // the first case and never reach the check of the device.
        ScopedEnv server("QUORIN_SERVER", c.server ? std::string(c.server) : binDir() + "/quorin_server");
        ScopedEnv gpu("QUORIN_GPU", c.gpu);
        const HostRun run = maxhost({"render", scene});
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("frame 0: render failed\n"), std::string::npos) << run.output;
    }
    // Looked at once after both cases, which share the out folder.
    EXPECT_FALSE(fs::exists(folder / "out/server")) << "no server was started";
}

}  // namespace
}  // namespace quorin::max
