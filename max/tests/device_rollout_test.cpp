// The render-device block of the renderer's rollout, opened by the stand-in host as Render Setup
// opens it, against the stand-in server's GPU lists.
#include <gtest/gtest.h>

#include <memory>

#include "common/utf8.h"
#include "max/core/plugin_resources.h"
#include "max/core/user_settings.h"
#include "max/devices/gpu_list.h"
#include "max/render/quorin_renderer.h"
#include "max/render/renderer_params.h"
#include "max/tests/fake_gpu_list.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/window.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/rollout_window.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max {
namespace {

const std::string kNotFound = "quorin_server not found (it lists the GPUs; set server_path or QUORIN_SERVER)";

// Every test gets its own temporary folder, settings file and host, and SetUp() puts the renderer
// into the scene before a rollout can open. The members are initialised in the order they stand:
// `settings` takes its path from `server.folder`, so `server` has to come first.
class DeviceRollout : public ::testing::Test {
protected:
    // The class is registered before the script runs, because the script's "renderer Quorin" line
    // names it. Clearing the dialog log last keeps boxes of earlier tests out of the checks for an
    // empty log.
    void SetUp() override {
        host.registerClass(&QuorinRenderer::Descriptor::instance());
        maxhost::runSceneScript("renderer Quorin", "scene", host);
        ui::clearDialogLog();
    }
    // This also runs after a failed ASSERT has left a test early, so the dialog is released while
    // the host still exists. A second close() finds nothing left to delete.
    void TearDown() override { close(); }

    // The list every rollout shows until a refresh: what the server answers now.
    void queryWith(const std::string& answer) {
        // The answer has to be in place before gpuList(true), which asks the server at once and
        // keeps the result for the rollouts opened later.
        server.answerWith(answer);
        gpuList(true);
    }
    void setDevice(const std::wstring& spec) { block()->SetValue(kParamRenderDevice, 0, spec.c_str()); }
    std::wstring device() { return block()->GetStr(kParamRenderDevice); }
    IParamBlock2* block() { return host.GetRenderer(RS_Production, false)->GetParamBlock(0); }

    // It returns nothing because gtest's ASSERT macros need a void function. A failure in here
    // ends only open(); the calling test goes on.
    void open() {
        dialog = host.GetRenderer(RS_Production, false)->CreateParamDialog(&pages, FALSE);
        ASSERT_EQ(pages.pages.size(), 1u);
        rollout = maxhost::RolloutWindow::open(pages.pages[0]);
        ASSERT_NE(rollout, nullptr);
    }
    // The window goes before the dialog that supplied its page. Clearing the pages lets the next
    // open() find exactly one again, and the null pointer makes another close() harmless.
    void close() {
        rollout.reset();
        if (dialog) dialog->DeleteThis();
        dialog = nullptr;
        pages.pages.clear();
    }
    HWND item(int id) { return ui::dlgItem(rollout->window(), id); }
    std::vector<std::string> items() {
        std::vector<std::string> texts;
        for (const std::wstring& text : ui::comboItems(item(IDC_DEVICE_COMBO))) texts.push_back(toUtf8(text));
        return texts;
    }
    std::string info() { return toUtf8(ui::windowText(item(IDC_DEVICE_INFO))); }

    FakeGpuServer server;
    ScopedEnv settings{"QUORIN_SETTINGS_INI", server.folder / "Quorin.ini"};
    maxhost::FakeHost host;
    maxhost::RecordingRendParams pages;
    RendParamDlg* dialog = nullptr;
    std::unique_ptr<maxhost::RolloutWindow> rollout;
};

// Each row sets the list and the scene's device, opens a new rollout and compares all it shows.
// The "no server" rows have to stay last, since nothing puts the removed server back.
TEST_F(DeviceRollout, ListsEveryDeviceAndSaysWhetherTheChosenOneWillWork) {
    // The labels round the memory to whole gigabytes: 12288 in the answer shows as 12 GB, and
    // 8191, which is just under 8 * 1024, as 8 GB.
    const std::string rtx = kRtx4080Label, llvmpipe = kLlvmpipeLabel;
    struct Case {
        const char* list;  // "good", "no auto" or "no server"
        std::wstring device;
        std::vector<std::string> items;
        // Row 0 is Auto and the GPUs follow in the server's order, so with two GPUs a device that
        // is not on the list comes fourth, at index 3.
        int selected;
        std::string info;
    };
    // An empty device selects Auto, and a UUID in other letter case still finds its GPU:
    // "gpu-0A1B..." selects row 1 and the info shows the server's lower-case spelling. Without a
    // list the scene's own device stays on offer by its bare UUID, not as "Missing", as nobody can
    // tell whether it is there.
    const Case cases[] = {
        {"good",
         L"",
         {"Auto: " + rtx, rtx, llvmpipe},
         0,
         "UUID: " + std::string(kRtx4080) + "\nUser default: Auto: " + rtx},
        {"good",
         L"gpu-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
         {"Auto: " + rtx, rtx, llvmpipe},
         1,
         "UUID: " + std::string(kRtx4080) + "\nUser default: Auto: " + rtx},
        {"good",
         toWide(kLlvmpipe),
         {"Auto: " + rtx, rtx, llvmpipe},
         2,
         "Not supported: driver 0.0 is older than 528.33 (Quorin needs driver 528.33+, NVIDIA RTX)"},
        {"good",
         toWide(kElsewhere),
         {"Auto: " + rtx, rtx, llvmpipe, "Missing: " + std::string(kElsewhere)},
         3,
         "UUID: " + std::string(kElsewhere) + "\nNot on this machine: rendering fails until another device is chosen"},
        {"no auto",
         L"auto",
         {"Auto (no supported NVIDIA RTX GPU found)", rtx, llvmpipe},
         0,
         "No supported GPU: Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer"},
        {"no server",
         toWide(kRtx4080),
         {"Auto", kRtx4080},
         1,
         "UUID: " + std::string(kRtx4080) + "\nDevice list unavailable: " + kNotFound},
        {"no server", L"auto", {"Auto"}, 0, "UUID: (unknown)\nDevice list unavailable: " + kNotFound},
    };
    for (const Case& c : cases) {
        const std::string list = c.list;
        // This has to precede queryWith(), whose refresh would otherwise still find the server.
        // The second "no server" row removes it again, which is no error for
        // std::filesystem::remove.
        if (list == "no server") server.remove();
        queryWith(twoGpuAnswer(list == "no auto" ? "-" : kRtx4080));
        setDevice(c.device);
        open();
        EXPECT_EQ(toUtf8(ui::windowText(item(IDC_DEVICE_STATUS))), "Quorin Render 0.6.2");
        EXPECT_EQ(items(), c.items) << list << " " << toUtf8(c.device);
        EXPECT_EQ(ui::comboSelection(item(IDC_DEVICE_COMBO)), c.selected) << list << " " << toUtf8(c.device);
        EXPECT_EQ(info(), c.info) << list << " " << toUtf8(c.device);
        // The text has to come back exactly as set: an empty device does not become "auto", and
        // "gpu-0A1B..." keeps its upper-case digits although the info shows the other spelling.
        EXPECT_EQ(device(), c.device);  // opening the rollout changes nothing
        close();
    }
    EXPECT_TRUE(ui::dialogLog().empty());  // a failed query shows no box
}

// One rollout stays open throughout and each step builds on the scene device the step before left,
// so the steps cannot be reordered.
TEST_F(DeviceRollout, ChoosingSavingAndRefreshingReachTheSceneTheSettingsFileAndTheList) {
    queryWith(twoGpuAnswer());
    open();
    const HWND combo = item(IDC_DEVICE_COMBO);
    // Row 2 is the unsupported GPU. It can be chosen all the same: the scene takes its UUID and
    // only the info text warns.
    ASSERT_TRUE(ui::chooseComboItem(combo, 2));
    EXPECT_EQ(device(), toWide(kLlvmpipe));
    EXPECT_EQ(info(), "Not supported: driver 0.0 is older than 528.33 (Quorin needs driver 528.33+, NVIDIA RTX)");
    ASSERT_TRUE(ui::chooseComboItem(combo, 1));
    EXPECT_EQ(device(), toWide(kRtx4080));

    ASSERT_TRUE(ui::clickButton(item(IDC_SAVE_USER_DEFAULT)));
    EXPECT_EQ(userDefaultDevice(), kRtx4080);
    // Reading the file itself shows that the default reached the disk, which userDefaultDevice()
    // alone would not prove.
    EXPECT_NE(testing::readFile(server.folder / "Quorin.ini").find("default=" + std::string(kRtx4080)),
              std::string::npos);
    // The default now shows as the GPU's plain label, without the "Auto: " that stands there while
    // no default is saved.
    EXPECT_EQ(info(), "UUID: " + std::string(kRtx4080) + "\nUser default: " + kRtx4080Label);
    EXPECT_TRUE(ui::dialogLog().empty());

    // A settings file that cannot be written, and a scene device that is no device spec.
    {
        // Nobody creates the folder "missing", so opening the file for writing has to fail.
        const std::string unwritable = server.folder / "missing/Quorin.ini";
        ScopedEnv elsewhere("QUORIN_SETTINGS_INI", unwritable);
        ASSERT_TRUE(ui::clickButton(item(IDC_SAVE_USER_DEFAULT)));
        // Setting the parameter directly gets a text into the scene that no row of the list could
        // give. The path is writable again for the next click, so only the device can be the
        // reason for the second box.
        setDevice(L"Device 0");
        ScopedEnv writable("QUORIN_SETTINGS_INI", server.folder / "Quorin.ini");
        ASSERT_TRUE(ui::clickButton(item(IDC_SAVE_USER_DEFAULT)));
        const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, L"Cannot write the Quorin user settings file:\n" + toWide(unwritable) +
                                     L"\ncannot write " + toWide(unwritable) + L": No such file or directory");
        EXPECT_EQ(boxes[1].text, L"Cannot write the Quorin user settings file:\n" +
                                     toWide(server.folder / "Quorin.ini") +
                                     L"\n'Device 0' is not a render device ('auto' or GPU- and a UUID)");
        for (const ui::DialogRecord& box : boxes) {
            EXPECT_EQ(box.caption, L"Quorin");
            EXPECT_EQ(box.type, ui::MB_OK | ui::MB_ICONWARNING);
            EXPECT_EQ(box.owner, rollout->window());
        }
    }
    // Both inner settings paths have ended with the block, so this reads the fixture's file again,
    // with the default saved before the two failures.
    EXPECT_EQ(userDefaultDevice(), kRtx4080);  // the file is left alone

    // The host asks for an update after the device changed elsewhere.
    setDevice(toWide(kElsewhere));
    // The device is not among the two GPUs, so the update has to add a fourth row for it and
    // select that one, index 3.
    rollout->update();
    EXPECT_EQ(items().back(), "Missing: " + std::string(kElsewhere));
    EXPECT_EQ(ui::comboSelection(combo), 3);

    // "Refresh List" asks the server again; every rollout shows the new list.
    server.answerWith("QGPU\t1\nMINDRIVER\t528.33\nAUTO\t-\nEND\n");
    // The new answer names no GPU and no choice for auto, so just the Auto row and the scene's
    // missing device remain. Writing the answer alone changes nothing; the click makes the server
    // run again.
    ASSERT_TRUE(ui::clickButton(item(IDC_REFRESH_DEVICES)));
    EXPECT_EQ(items(), (std::vector<std::string>{"Auto (no supported NVIDIA RTX GPU found)",
                                                 "Missing: " + std::string(kElsewhere)}));
    // Asked without a refresh, gpuList() gives the kept list. That it is empty shows the click
    // replaced the shared list and not just the rows of this rollout.
    EXPECT_TRUE(gpuList(false).gpus.empty());
    // The arrow has to be back once the click returns, whatever the cursor was during the query.
    EXPECT_EQ(ui::currentCursor(), ui::Cursor::Arrow);
}

}  // namespace
}  // namespace quorin::max
