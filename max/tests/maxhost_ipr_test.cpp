// quorin_maxhost ipr and final-during-ipr: ActiveShade on the stand-in host's interactive
// renderer, and the pause of a viewport ActiveShade for a final render, from the shell. The
// render server is missing here, so the sessions stop after their first step.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/tests/maxhost_run.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;

// The three tests below share this scene. Its one node is called b, the name the edit lines move,
// and the small 16x12 output keeps the work per run low.
constexpr char kBoxScene[] =
    "units meters\noutput width=16 height=12\nviewport position=0,-10,1 target=0,0,1\n"
    "material QuorinMaterial paint base_color=0.8,0.2,0.1\nmesh box box\nnode b box material=paint\n";

// The files of the folder whose names begin with `prefix`, read.
std::vector<std::string> filesStarting(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> texts;
    // The walk does not enter subfolders, and its order is unspecified, so the callers check the
    // count before they rely on texts[0].
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            texts.push_back(testing::readFile(entry.path().string()));
    return texts;
}

// QUORIN_SERVER names a path in the fresh folder where nothing exists, so the start must fail. The
// failure has to appear three times: as exit code 1, in the host's output and in the session's own
// log.
TEST(MaxhostIpr, ASessionWithoutARenderServerStopsWithTheStartFailure) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder.path().string());
    ScopedEnv server("QUORIN_SERVER", folder / "missing_server");
    const std::string scene = folder.write("box.txt", kBoxScene);
    const HostRun run = maxhost({"ipr", scene, "--timeout", "20"});
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_NE(run.output.find("ipr: the session gave up after "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("render log: error: Quorin: ActiveShade: "), std::string::npos) << run.output;
    const std::vector<std::string> logs = filesStarting(folder.path(), "activeshade_");
    // An assertion, not an expectation, because logs[0] is read next.
    ASSERT_EQ(logs.size(), 1u);
    // Each search begins at the start of the log, so this proves that the four texts are there but
    // not their order.
    for (const char* line :
         {"] ActiveShade session start\n", "] initial translation ", "] ERROR: ", "] ActiveShade session end\n"})
        EXPECT_NE(logs[0].find(line), std::string::npos) << line << "\n" << logs[0];
}

// The first edit line is valid and the second is not, so the 2 in the message shows that lines
// count from 1 and that reading got past the good one.
TEST(MaxhostIpr, AMalformedEditFileIsNamedWithItsLine) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder.path().string());
    const std::string scene = folder.write("box.txt", kBoxScene);
    const std::string edits = folder.write("edits.txt", "at 100 move b 1,0,0\nat later move b 2,0,0\n");
    const HostRun run = maxhost({"ipr", scene, "--edits", edits});
    EXPECT_EQ(run.exitCode, 1u);
    // rfind with position 0 can match only at the very start, so nothing may be printed before the
    // message.
    EXPECT_EQ(run.output.rfind("quorin_maxhost: " + edits + ":2: 'later' is not a time in milliseconds\n", 0), 0u)
        << run.output;
    // A bad value for a known option ends with 1, an option that ipr does not take with 2.
    EXPECT_EQ(maxhost({"ipr", scene, "--until", "never"}).exitCode, 1u);
    EXPECT_EQ(maxhost({"ipr", scene, "--time", "5"}).exitCode, 2u) << "ipr takes no --time";
}

TEST(MaxhostIpr, AFinalRenderEndsTheViewportActiveShadeAndItComesBackAfterwards) {
    testing::TempFolder folder;
    ScopedEnv outDir("QUORIN_OUT_DIR", folder.path().string());
    ScopedEnv server("QUORIN_SERVER", folder / "missing_server");
    const std::string scene = folder.write("box.txt", kBoxScene);
    const HostRun run = maxhost({"final-during-ipr", scene, "--timeout", "20"});
    EXPECT_NE(run.output.find("final: ActiveShade toggled on again\n"), std::string::npos) << run.output;

    const std::vector<std::string> traces = filesStarting(folder.path(), "dlr_trace_");
    ASSERT_EQ(traces.size(), 1u);
    const std::string& trace = traces[0];
    // The search position moves forward from match to match, so this loop does check order. The
    // first and last texts are the same: the last one must be found after the resume line, which
    // proves that a second session was initiated.
    size_t at = 0;
    // Each text follows the line's thread id directly: the session's lines carry no tag of their own.
    for (const char* line :
         {" interactive Initiate (viewport 1, VFB 0)\n", " concurrency requirement queried\n",
          " interactive Terminate begin (viewport at start 1, now 0; ", " notify PRE_RENDER (last viewport terminate ",
          "resume armed 1)\n", " notify POST_RENDER (resume 1)\n",
          " resume: ActiveShade toggled on again after the final render\n",
          " interactive Initiate (viewport 1, VFB 0)\n"}) {
        at = trace.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << trace;
    }
    EXPECT_EQ(trace.find("ipr: "), std::string::npos) << trace;
    // The session before the final render and the one after it each leave a log.
    EXPECT_EQ(filesStarting(folder.path(), "activeshade_").size(), 2u) << "one log for each session";
}

}  // namespace
}  // namespace quorin::max
