// quorin_maxhost running the plug-in module as the host loads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "cli/tests/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/tests/program_run.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;

TEST(Maxhost, ListsThePluginsClasses) {
    const HostRun run = maxhost({"classes"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output,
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

TEST(Maxhost, PrintsTheRenderersParameterBlock) {
    const HostRun run = maxhost({"params", "renderer"});
    EXPECT_EQ(run.exitCode, 0u);
    const std::string table =
        "class \"Quorin\" Class_ID (0x6f1c2a47, 0x3d8b9e15)\n"
        "block 0 \"Parameters\" flags P_AUTO_CONSTRUCT|P_AUTO_UI ref 0\n"
        "  rollout map 0 dialog 109 title 2052 \"Quorin\" procedure none\n"
        "  0 spp TYPE_INT default 4096 range 1 to 1048576 ui spinner EDITTYPE_INT 1080/1081 scale 1 name 2055 \"Max Samples\"\n"
        "  1 max_depth TYPE_INT default 16 range 1 to 1024 ui spinner EDITTYPE_INT 1084/1085 scale 1 name 2057 \"Max Depth\"\n"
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
    EXPECT_EQ(run.output.substr(0, run.output.find("max log:")), table);
}

TEST(Maxhost, ShowsTheOtherClassesBlocks) {
    const std::pair<const char*, const char*> cases[] = {
        {"material", "class \"Quorin Material\" Class_ID (0x6f1c2a50, 0x3d8b9e20)\n"},
        {"area", "class \"Quorin Area Light\" Class_ID (0x6f1c2a51, 0x3d8b9e21)\n"},
        {"dome", "class \"Quorin Dome Light\" Class_ID (0x6f1c2a52, 0x3d8b9e22)\n"},
        {"creation", "class \"Quorin Area Light\" Class_ID (0x6f1c2a51, 0x3d8b9e21)\n"},
    };
    for (const auto& [which, header] : cases) {
        const HostRun run = maxhost({"params", which});
        EXPECT_EQ(run.exitCode, 0u) << which;
        EXPECT_EQ(run.output.rfind(header, 0), 0u) << run.output;
    }
}

TEST(Maxhost, AnswersTheRequirementsAndTracesTheQueries) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder.path().string() + "///");
    const HostRun run = maxhost({"requirements"});
    EXPECT_EQ(run.exitCode, 0u);
    std::string expected;
    for (int code = 0; code <= 8; ++code)
        expected += "HasRequirement(" + std::to_string(code) + ") = " +
                    (code == 3 || code == 5 || code == 6 ? "true" : "false") + "\n";
    EXPECT_EQ(run.output.substr(0, run.output.find("max log:")), expected);

    // One trace file, of the host's process, with one line for each "true".
    std::vector<fs::path> traces;
    for (const auto& entry : fs::directory_iterator(folder.path())) traces.push_back(entry.path());
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].filename().string().rfind("dlr_trace_", 0), 0u);
    const std::string trace = testing::readFile(traces[0].string());
    size_t lines = 0;
    for (size_t at = trace.find("concurrency requirement queried\n"); at != std::string::npos;
         at = trace.find("concurrency requirement queried\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << trace;
}

TEST(Maxhost, TheTraceNeverCreatesTheOutputFolder) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder / "missing/out");
    EXPECT_EQ(maxhost({"requirements"}).exitCode, 0u);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(Maxhost, ReadsAScriptAndRefusesWhatItDoesNotKnow) {
    testing::TempFolder folder;
    const std::string bad = folder.write("bad.txt", "scene_file a.max\nrenderer Quorin spp=many\n");
    struct Case {
        std::vector<std::string> arguments;
        unsigned exitCode;
        std::string start;
    };
    const Case cases[] = {
        {{"--scene", bad, "classes"}, 1, "quorin_maxhost: " + bad + ":2: parameter spp: 'many' is not an integer\n"},
        {{"params", "camera"}, 1, "quorin_maxhost: params: unknown class 'camera' (renderer, material, area, dome or creation)\n"},
        {{"--plugin", folder / "none.dlr", "classes"}, 1, "quorin_maxhost: cannot load the plug-in " + (folder / "none.dlr")},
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

TEST(Maxhost, TranslatesAScriptsSceneIntoASceneFile) {
    testing::TempFolder folder;
    std::string script = "units centimeters\nframe_rate 30\ntime 9600\noutput width=32 height=24\n"
                         "camera Cam01 position=0,-800,100 target=0,0,50\nmesh crate box width=100 length=100 height=100\n";
    for (int i = 0; i < 10; ++i) script += "node crate" + std::to_string(i) + " crate position=" + std::to_string(150 * i) + ",0,0\n";
    const std::string scene = folder.write("crates.txt", script);
    const std::string qsn = folder / "crates.qsn";

    const HostRun run = maxhost({"translate", scene, "--time", "4800", "--out", qsn});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::string expected =
        "render log: info: Quorin: 10 object(s) without a material render with the grey default.\n"
        "render log: info: Quorin: translated 10 geometry node(s) -> 10 instance(s) of 1 unique mesh(es) (12 unique / "
        "120 instanced triangles; 0 empty skipped); 1 material(s) (1 grey default), 0 texture(s), 0 area light(s), "
        "environment constant white; 0.01 m per system unit; camera 'Cam01', horizontal FOV 45.000 deg, 32x24, pixel "
        "aspect 1.\n"
        "scene statistics: lights 0, ray-traced shadow lights 0, shadow-mapped lights 0, objects 10, faces 120\n"
        "wrote " + qsn + "\n";
    EXPECT_EQ(run.output.substr(0, run.output.find("max log:")), expected);

    const ProgramRun check = runQuorinCliProgram({"qsn-check", qsn});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("1 meshes, 10 instances"), std::string::npos) << check.out;
}

TEST(Maxhost, ReportsAFailedTranslationAndWritesNothing) {
    testing::TempFolder folder;
    const std::string qsn = folder / "none.qsn";
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"units meters\n", "the scene has no renderable geometry"},
        {"units meters\nviewport orthographic\nmesh b box\nnode b b\n",
         "orthographic views are not supported (Quorin renders perspective cameras and perspective viewports only)"},
        {"units meters\noutput width=0\nmesh b box\nnode b b\n", "invalid output resolution"},
        {"units meters\noutput width=40000\nmesh b box\nnode b b\n",
         "scene validation failed:\n  settings: resolution 40000x480 is out of range (each side must be 1..32768)"},
    };
    for (const Case& c : cases) {
        const HostRun run = maxhost({"translate", folder.write("s.txt", c.script), "--out", qsn});
        EXPECT_EQ(run.exitCode, 1u) << run.output;
        EXPECT_NE(run.output.find(std::string("quorin_maxhost: scene translation failed: ") + c.error + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(qsn));
    }
}

}  // namespace
}  // namespace quorin::max
