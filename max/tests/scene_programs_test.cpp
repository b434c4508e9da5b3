// Program paths that come with a scene file (the renderer parameters server_path and cli_path)
// are run only when the user's own settings name them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/core/alerts.h"
#include "max/devices/gpu_list.h"
#include "max/render/quorin_renderer.h"
#include "max/render/renderer_params.h"
#include "max/server/scene_programs.h"
#include "max/tests/fake_gpu_list.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/object_store.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// How many alert-log lines carry the key.
size_t alertsWithKey(const std::wstring& key) {
    const std::wstring log = alertLog();
    size_t count = 0;
    for (size_t at = log.find(key + L": "); at != std::wstring::npos; at = log.find(key + L": ", at + 1))
        if (at == 0 || log[at - 1] == L'\n') ++count;
    return count;
}

class ScenePrograms : public ::testing::Test {
protected:
    void SetUp() override { host.registerClass(&QuorinRenderer::Descriptor::instance()); }
    QuorinRenderer& production() { return dynamic_cast<QuorinRenderer&>(*host.GetRenderer(RS_Production, false)); }
    RendererSettings settings() { return production().readSettings(0); }
    // A program of the sender's: it would leave a mark if it ran.
    std::string senderScript(const std::string& name) {
        const std::string path = folder.write(name, "#!/bin/sh\ntouch " + (folder / (name + ".ran")) + "\nexit 1\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    maxhost::FakeHost host;
    TempFolder folder;
    ScopedEnv settingsFile{"QUORIN_SETTINGS_INI", folder / "Quorin.ini"};
    ScopedEnv noServer{"QUORIN_SERVER", nullptr};
    ScopedEnv noCli{"QUORIN_CLI", nullptr};
    ScopedEnv noBoxes{"QUORIN_TEST_ALERT_LOG", "1"};
};

TEST_F(ScenePrograms, APathFromALoadedSceneIsNotRunUnlessTheUsersOwnSettingsNameIt) {
    struct Case {
        const char* what;
        std::string script;        // the renderer, as the scene file and the user made it
        std::string serverEnv;     // QUORIN_SERVER; empty: unset
        std::string settingsText;  // Quorin.ini
        bool runs;
    };
    const std::string p = folder / "their/quorin_server";
    const Case cases[] = {
        {"read from a scene file", "renderer Quorin loaded server_path=" + p, "", "", false},
        {"the user's environment names it", "renderer Quorin loaded server_path=" + p, p, "", true},
        {"the environment names it in another spelling", "renderer Quorin loaded server_path=" + p,
         folder / "their/./x/../quorin_server", "", true},
        {"the user's settings file names it", "renderer Quorin loaded server_path=" + p, "",
         "[RenderDevices]\ndefault=auto\n[TrustedPrograms]\nserver_path=" + p + "\n", true},
        {"the settings file names another program", "renderer Quorin loaded server_path=" + p, "",
         "[TrustedPrograms]\nserver_path=" + (folder / "other") + "\ncli_path=" + p + "\n", false},
        {"a new renderer: the user's own value", "renderer Quorin server_path=" + p, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv server("QUORIN_SERVER", c.serverEnv.empty() ? nullptr : c.serverEnv.c_str());
        fs::remove(folder / "Quorin.ini");
        if (!c.settingsText.empty()) folder.write("Quorin.ini", c.settingsText);
        maxhost::runSceneScript(c.script, "scene", host);
        const ProgramPath chosen = serverPathToRun(settings());
        EXPECT_EQ(chosen.path, c.runs ? toWide(p) : L"");
        EXPECT_EQ(chosen.refused, c.runs ? L"" : toWide(p));
        // The parameter stays in the block as the scene had it.
        EXPECT_EQ(settings().server_path, toWide(p));
    }
    // The warning came once, however often the path was refused.
    EXPECT_EQ(alertsWithKey(L"scene_server_path:" + toWide(p)), 1u);
    EXPECT_NE(alertLog().find(L"The scene names the program " + toWide(p) +
                              L" in the renderer parameter server_path. A program named by a scene file is not run: "
                              L"Quorin looks for quorin_server as if server_path were empty. To run that program, "
                              L"set server_path yourself, or name it in QUORIN_SERVER or in Quorin.ini "
                              L"([TrustedPrograms] server_path=" +
                              toWide(p) + L")."),
              std::wstring::npos);
}

// What the user sets after the scene was loaded is the user's own choice, parameter by parameter.
TEST_F(ScenePrograms, AValueTheUserSetsAfterLoadingIsTheUsersOwn) {
    const std::string server = folder / "mine/quorin_server";
    const std::string cli = folder / "theirs/quorincli";
    maxhost::runSceneScript("renderer Quorin loaded use_cli=1 server_path=" + folder / "theirs/quorin_server" +
                                " cli_path=" + cli,
                            "scene", host);
    EXPECT_TRUE(settings().server_path_from_scene);
    EXPECT_TRUE(settings().cli_path_from_scene);
    EXPECT_TRUE(settings().use_cli) << "the other parameters load as they were";
    EXPECT_EQ(cliPathToRun(settings()).path, L"");
    EXPECT_EQ(cliPathToRun(settings()).refused, toWide(cli));

    IParamBlock2* block = production().GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    block->SetValue(kParamServerPath, 0, toWide(server).c_str());  // the user types a path
    EXPECT_FALSE(settings().server_path_from_scene);
    EXPECT_EQ(serverPathToRun(settings()).path, toWide(server));
    EXPECT_TRUE(settings().cli_path_from_scene) << "only the parameter the user set";
    EXPECT_EQ(cliPathToRun(settings()).path, L"");
    block->SetValue(kParamCliPath, 0, toWide(cli).c_str());  // the same path, now the user's choice
    EXPECT_EQ(cliPathToRun(settings()).path, toWide(cli));
}

// A renderer saved with the scene and loaded again, as the host files it: the parameters are
// kept, and the loaded paths are again the scene's.
TEST_F(ScenePrograms, TheParametersAreSavedAndLoadedAsTheyWere) {
    const std::string cli = folder / "theirs/quorincli";
    maxhost::runSceneScript("renderer Quorin cli_path=" + cli + " spp=64", "scene", host);
    EXPECT_EQ(cliPathToRun(settings()).path, toWide(cli)) << "the user's own renderer";
    const std::vector<uint8_t> saved = maxhost::saveObject(production());
    auto* loaded = dynamic_cast<QuorinRenderer*>(maxhost::loadObject(saved.data(), saved.size(), host));
    ASSERT_NE(loaded, nullptr);
    host.setProductionRenderer(loaded);
    EXPECT_EQ(settings().cli_path, toWide(cli));
    EXPECT_EQ(settings().spp, 64);
    EXPECT_EQ(cliPathToRun(settings()).path, L"");
    EXPECT_EQ(cliPathToRun(settings()).refused, toWide(cli));
}

// Opening Render Setup lists the GPUs with the server the plug-in finds, never one a scene named.
TEST_F(ScenePrograms, TheGpuListRunsNoServerAScenePicked) {
    const std::string theirs = senderScript("quorin_server");
    FakeGpuServer mine;
    mine.answerWith(twoGpuAnswer());
    maxhost::runSceneScript("renderer Quorin loaded server_path=" + theirs, "scene", host);
    const GpuListResult& list = gpuList(true);
    EXPECT_TRUE(list.ok) << list.error;
    EXPECT_EQ(list.serverPath, toWide(mine.folder / "quorin_server"));
    EXPECT_FALSE(fs::exists(theirs + ".ran"));
}

}  // namespace
}  // namespace quorin::max
