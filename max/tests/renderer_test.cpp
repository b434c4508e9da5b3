/*
 * Drives the renderer through a fake host, as the application would: a renderer is created, or
 * built by a scene script, becomes the production renderer, and is then asked for its settings,
 * its parameter block and its dialogs. Most checks read the snapshot from readSettings, which has
 * to work even while the renderer has no block yet. Making another renderer replaces the
 * production one, so tests ask for the current one again instead of keeping an old reference. The
 * last test needs no host and compares the block's description with the dialog template.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/core/concurrency_query.h"
#include "max/core/plugin_resources.h"
#include "max/render/quorin_renderer.h"
#include "max/render/renderer_params.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max {
namespace {

using maxhost::FakeHost;
using testing::TempFolder;

constexpr char kGpuA[] = "GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
constexpr char kGpuB[] = "GPU-11111111-2222-3333-4444-555555555555";

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { host.registerClass(&QuorinRenderer::Descriptor::instance()); }
    // The cast to a reference throws when the production renderer is of another class, so a test
    // stops there instead of reading the wrong object.
    QuorinRenderer& production() { return dynamic_cast<QuorinRenderer&>(*host.GetRenderer(RS_Production, false)); }
    // A new renderer, as when the user picks it; the host ends it.
    QuorinRenderer& created(BOOL loading = FALSE) {
        host.setProductionRenderer(dynamic_cast<Renderer*>(QuorinRenderer::Descriptor::instance().Create(loading)));
        return production();
    }
    FakeHost host;
    TempFolder folder;
};

// The user's default device is taken from the settings file only if it is a full device spec in
// the [RenderDevices] section; otherwise the device is "auto". Upper and lower case do not matter:
// "gpu-0A1B..." is read as the lower-case spelling in kGpuA. Both kinds of line ending work.
TEST_F(RendererTest, ANewRendererHasTheDefaultsAndTheUsersDefaultDevice) {
    struct Case {
        const char* settingsFile;  // null: no settings file
        std::string device;
    };
    const Case cases[] = {
        {nullptr, "auto"},
        {"[RenderDevices]\r\ndefault=gpu-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\r\n", kGpuA},
        {"[RenderDevices]\ndefault=GPU-0a1b2c3d\n", "auto"},  // not a device spec
        {"[Other]\ndefault=GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9\n", "auto"},
    };
    for (const Case& c : cases) {
        const std::string ini = folder / "Quorin.ini";
        // The cases share one folder, so the file of the case before has to go first.
        std::filesystem::remove(ini);
        if (c.settingsFile) folder.write("Quorin.ini", c.settingsFile);
        // This has to be in place before created(), because the default device is given to a
        // renderer when it is new.
        ScopedEnv settings("QUORIN_SETTINGS_INI", ini);
        const RendererSettings s = created().readSettings(0);
        EXPECT_EQ(s.render_device, c.device) << (c.settingsFile ? c.settingsFile : "no file");
        EXPECT_EQ(s.spp, 4096);
        EXPECT_EQ(s.max_depth, 16);
        EXPECT_EQ(s.indirect_clamp, 10.0f);
        EXPECT_EQ(s.noise_threshold, 0.05f);
        EXPECT_EQ(s.time_limit, 0.0f);
        EXPECT_TRUE(s.use_vfb);
        EXPECT_FALSE(s.capture_qsn);
        EXPECT_FALSE(s.use_cli);
        // The joined text is empty only if all three paths and arguments are empty.
        EXPECT_EQ(s.cli_path + s.cli_extra_args + s.server_path, L"");
    }
}

TEST_F(RendererTest, ARendererReadFromAFileKeepsItsStoredDevice) {
    ScopedEnv settings("QUORIN_SETTINGS_INI",
                       folder.write("Quorin.ini", std::string("[RenderDevices]\ndefault=") + kGpuA));
    maxhost::runSceneScript(std::string("renderer Quorin loaded render_device=") + kGpuB, "s", host);
    EXPECT_EQ(production().readSettings(0).render_device, kGpuB);
    // The file stores no device this time. The answer is "auto" and not kGpuA, since the user's
    // default is for new renderers and not for those read from a file.
    maxhost::runSceneScript("renderer Quorin loaded", "s", host);
    EXPECT_EQ(production().readSettings(0).render_device, "auto");
    // Until its block arrives, a renderer being read answers with the defaults.
    EXPECT_EQ(created(TRUE).GetParamBlock(0), nullptr);
    EXPECT_EQ(production().readSettings(0).spp, 4096);
}

// Zero, negative and infinite values come through as they were set, so code that uses the snapshot
// has to bring them into range itself. The quotes in the script keep a value with blanks together.
TEST_F(RendererTest, TheSnapshotTakesEveryParameterUnclamped) {
    maxhost::runSceneScript(
        "renderer Quorin spp=0 max_depth=-5 indirect_clamp=-2 cli_path=/opt/q/quorincli cli_extra_args=\"--seed 3\" "
        "capture_qsn=true server_path=\"/opt/my q/quorin_server\" use_cli=1 render_device=\"\" noise_threshold=inf "
        "time_limit=12.5 use_vfb=false",
        "s", host);
    const RendererSettings s = production().readSettings(0);
    EXPECT_EQ(s.spp, 0);
    EXPECT_EQ(s.max_depth, -5);
    EXPECT_EQ(s.indirect_clamp, -2.0f);
    EXPECT_EQ(s.cli_path, L"/opt/q/quorincli");
    EXPECT_EQ(s.cli_extra_args, L"--seed 3");
    EXPECT_TRUE(s.capture_qsn);
    EXPECT_EQ(s.server_path, L"/opt/my q/quorin_server");
    EXPECT_TRUE(s.use_cli);
    EXPECT_EQ(s.render_device, "auto");  // an empty device means "auto"
    EXPECT_TRUE(std::isinf(s.noise_threshold));
    EXPECT_EQ(s.time_limit, 12.5f);
    EXPECT_FALSE(s.use_vfb);
    EXPECT_EQ(s.region_x0 + s.region_y0 + s.region_x1 + s.region_y1, 0u);
}

TEST_F(RendererTest, SaysYesToExactlyThreeRequirementsAndNotesWhen) {
    QuorinRenderer& renderer = created();
    // Requirement 4 is asked alone first, to show that this question leaves the noted time as it
    // was. The loop below also asks the codes that are answered with yes, after which a time must
    // have been noted.
    const uint64_t before = lastConcurrencyQueryMs();
    EXPECT_FALSE(renderer.HasRequirement(Renderer::Requirement(4)));
    EXPECT_EQ(lastConcurrencyQueryMs(), before);
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(renderer.HasRequirement(Renderer::Requirement(code)), code == 3 || code == 5 || code == 6) << code;
    EXPECT_GT(lastConcurrencyQueryMs(), 0u);
}

// The host can reach the same block as a reference, by index and by ID, and all three must give
// one object. An index or ID of 1 gives null.
TEST_F(RendererTest, TheBlockIsReferenceZeroAndParameterBlockZero) {
    QuorinRenderer& renderer = created();
    IParamBlock2* block = renderer.GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetDesc(), &rendererParamBlockDesc);
    EXPECT_EQ(renderer.GetReference(0), block);
    EXPECT_EQ(renderer.GetParamBlockByID(0), block);
    EXPECT_EQ(renderer.GetParamBlockByID(1), nullptr);
    EXPECT_EQ(renderer.GetParamBlock(1), nullptr);
    EXPECT_EQ(renderer.GetReference(1), nullptr);
    EXPECT_EQ(renderer.ClassID(), QuorinRenderer::kClassId);
    EXPECT_EQ(renderer.SuperClassID(), RENDERER_CLASS_ID);
    MSTR name;
    renderer.GetClassName(name);
    EXPECT_EQ(name, L"Quorin");
}

TEST_F(RendererTest, OnlyTheRenderSetupDialogGetsTheRollout) {
    QuorinRenderer& renderer = created();
    maxhost::RecordingRendParams ir;
    RendParamDlg* dialog = renderer.CreateParamDialog(&ir, FALSE);
    // A null dialog would pass this check too; the recorded page and the call to DeleteThis
    // further down need a real one.
    EXPECT_EQ(dynamic_cast<EmptyParamDlg*>(dialog), nullptr);
    ASSERT_EQ(ir.pages.size(), 1u);
    EXPECT_EQ(ir.pages[0].module, pluginModuleHandle());
    EXPECT_EQ(ir.pages[0].dialogId, 109);
    EXPECT_EQ(ir.pages[0].title, L"Quorin");
    dialog->DeleteThis();

    // Each round has one reason for an empty dialog: first valid parameters with the flag TRUE,
    // then no parameters with the flag FALSE. The caller still gets an object both times and has
    // to end it with DeleteThis.
    for (IRendParams* params : {static_cast<IRendParams*>(&ir), static_cast<IRendParams*>(nullptr)}) {
        RendParamDlg* empty = renderer.CreateParamDialog(params, params ? TRUE : FALSE);
        EXPECT_NE(dynamic_cast<EmptyParamDlg*>(empty), nullptr);
        empty->AcceptParams();
        empty->DeleteThis();
    }
    EXPECT_EQ(ir.pages.size(), 1u);
}

TEST_F(RendererTest, AddsItsPageToRenderSetup) {
    maxhost::RecordingTabbedDialog dialog;
    // The tab pointer is only a marker that must arrive unchanged. It does not point to a real tab
    // and must not be followed.
    created().AddTabToDialog(&dialog, reinterpret_cast<ITabDialogPluginTab*>(&dialog));
    // Without a dialog the call does nothing, so one rollout is expected in all.
    created().AddTabToDialog(nullptr, nullptr);
    ASSERT_EQ(dialog.rollouts.size(), 1u);
    const auto& r = dialog.rollouts[0];
    EXPECT_EQ(r.title, L"Quorin");
    EXPECT_EQ(r.dialogProc, nullptr);
    EXPECT_EQ(r.page, Class_ID(0x6f1c2a48, 0x3d8b9e16));
    EXPECT_EQ(r.tab, reinterpret_cast<ITabDialogPluginTab*>(&dialog));
    EXPECT_EQ(std::vector<int>({r.controlId, r.width, r.bottomMargin, int(r.helpId), r.order, r.image}),
              std::vector<int>({-1, 222, 0, 0, 20, -1}));
}

TEST(RendererRollout, EveryControlOfTheBlockIsInTheDialog) {
    const DialogTemplate* dialog = FindDialogTemplate(pluginModuleHandle(), IDD_RENDERER_ROLLOUT);
    ASSERT_NE(dialog, nullptr);
    // Gives null for an id the dialog lacks, so each case asserts the control before it looks
    // inside.
    const auto control = [&](int id) -> const DialogControl* {
        for (const DialogControl& c : dialog->controls)
            if (c.id == id) return &c;
        return nullptr;
    };
    int bound = 0;
    for (int i = 0; i < rendererParamBlockDesc.Count(); ++i) {
        const ParamDef& def = rendererParamBlockDesc.GetParamDefByIndex(i);
        const std::vector<int>& ids = def.ui.controlIds;
        SCOPED_TRACE(std::string(def.internalName.begin(), def.internalName.end()));
        switch (def.ui.control) {
        case TYPE_SPINNER:
            // A spinner parameter names two controls in a fixed order, the edit field and then the
            // arrows, and both sit on the same line of the dialog.
            ASSERT_EQ(ids.size(), 2u);
            ASSERT_TRUE(control(ids[0]) && control(ids[1]));
            EXPECT_STREQ(control(ids[0])->windowClass, L"CustEdit");
            EXPECT_STREQ(control(ids[1])->windowClass, L"SpinnerControl");
            EXPECT_EQ(control(ids[0])->y, control(ids[1])->y);
            break;
        case TYPE_SINGLECHECKBOX:
            ASSERT_EQ(ids.size(), 1u);
            ASSERT_TRUE(control(ids[0]));
            EXPECT_EQ(control(ids[0])->style, BS_AUTOCHECKBOX);
            EXPECT_STREQ(control(ids[0])->text, pluginString(def.localNameId));  // the box says what it sets
            break;
        case TYPE_EDITBOX:
            ASSERT_EQ(ids.size(), 1u);
            ASSERT_TRUE(control(ids[0]));
            EXPECT_STREQ(control(ids[0])->windowClass, L"CustEdit");
            break;
        // This continue belongs to the for loop, so a parameter without a control is not counted
        // in bound.
        default: EXPECT_EQ(def.ui.control, CONTROL_NONE); continue;
        }
        ++bound;
    }
    EXPECT_EQ(bound, 11);  // every parameter but render_device, which the device list writes
}

}  // namespace
}  // namespace quorin::max
