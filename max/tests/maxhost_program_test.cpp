// quorin_maxhost running the plug-in module as the host loads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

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
    };
    for (const Case& c : cases) {
        const HostRun run = maxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(run.output.rfind(c.start, 0), 0u) << run.output;
    }
}

}  // namespace
}  // namespace quorin::max
