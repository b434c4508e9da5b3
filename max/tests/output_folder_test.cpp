/*
 * Checks where output goes and what its files are called. The folder tests set four environment
 * variables for each case and compare the resolved path, then create a nested folder and read its
 * permissions. The name tests give a FakeHost a scene file name and read the stem and base path
 * derived from it, so the host must exist before those calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/core/output_folder.h"
#include "standin/maxhost/fake_host.h"

namespace quorin::max {
namespace {

TEST(OutputFolder, TakesTheFirstFolderThatIsSet) {
    const std::string tooLong(2048, 'x');
    struct Case {
        const char* outDir;  // null: unset
        const char* localAppData;
        const char* stateHome;
        const char* home;
        std::wstring folder;
    };
    // Each row drops to the next variable when one is unusable: empty, only slashes, 2048
    // characters long, or a relative XDG_STATE_HOME. Trailing slashes are removed, and only
    // QUORIN_OUT_DIR is used without an added subfolder.
    const Case cases[] = {
        {"/data/quorin out///", "/l", "/s", "/h", L"/data/quorin out"},
        {"///", "/l", "/s", "/h", L"/l/Quorin/out/max"},
        {"", "/l", "/s", "/h", L"/l/Quorin/out/max"},
        {tooLong.c_str(), "/l", "/s", "/h", L"/l/Quorin/out/max"},
        {nullptr, nullptr, "/s/", "/h", L"/s/Quorin/out/max"},
        {nullptr, "", "relative/state", "/h/", L"/h/.local/state/Quorin/out/max"},
        {nullptr, nullptr, nullptr, "/home/me", L"/home/me/.local/state/Quorin/out/max"},
    };
    for (const Case& c : cases) {
        ScopedEnv outDir("QUORIN_OUT_DIR", c.outDir);
        ScopedEnv localAppData("LOCALAPPDATA", c.localAppData);
        ScopedEnv stateHome("XDG_STATE_HOME", c.stateHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(resolveOutputFolder(), c.folder) << (c.outDir ? c.outDir : "(unset)");
    }
}

TEST(OutputFolder, WritersCreateItForTheUserAlone) {
    testing::TempFolder folder;
    const std::string nested = folder / "a/Quorin/out/max";
    // The folder checked next is the parent of the one requested, so folders made on the way must
    // be private too.
    EXPECT_TRUE(createOutputFolder(toWide(nested) + L"/server"));
    EXPECT_EQ(std::filesystem::status(nested).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0700));
    EXPECT_FALSE(createOutputFolder(L""));
}

TEST(SceneFileStem, KeepsLettersDigitsDashesAndUnderscores) {
    maxhost::FakeHost host;
    // Only the last extension is dropped; each other character outside the ASCII set becomes one
    // underscore, and 100 letters are cut to 80.
    const struct {
        std::wstring fileName;
        std::wstring stem;
    } cases[] = {
        {L"", L"untitled"},
        {L".max", L"untitled"},
        {L"my scene.final.max", L"my_scene_final"},
        {L"shot-12_b.max", L"shot-12_b"},
        {L"\u00e9t\u00e9 \u5149.max", L"_t___"},
        {std::wstring(100, L'a') + L".max", std::wstring(80, L'a')},
        {L"noextension", L"noextension"},
    };
    for (const auto& c : cases) {
        host.setFileName(c.fileName);
        EXPECT_EQ(sceneFileStem(), c.stem) << toUtf8(c.fileName);
    }
}

TEST(SceneFileStem, FramesNameTheFilesOfOneFinalRender) {
    maxhost::FakeHost host;
    host.setFileName(L"shot.max");
    const std::wstring folder = toWide(std::getenv("QUORIN_OUT_DIR"));
    // Four digits are a minimum: 7 is padded to 0007, while 12345 keeps all five.
    EXPECT_EQ(sessionBasePath(7), folder + L"/shot_f0007");
    EXPECT_EQ(sessionBasePath(12345), folder + L"/shot_f12345");
}

TEST(SceneFileStem, AnswersUntitledWithoutAHost) { EXPECT_EQ(sceneFileStem(), L"untitled"); }

}  // namespace
}  // namespace quorin::max
