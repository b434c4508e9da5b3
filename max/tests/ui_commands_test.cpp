// The plug-in's commands in the host: the action table, the menu, the macro scripts and toolbar,
// the QuorinVFB script interface and the re-entry probe.
#include <atomic>
#include <thread>

#include "common/utf8.h"
#include "max/core/test_hooks.h"
#include "max/tests/vfb_fixture.h"
#include "max/ui/quorin_actions.h"
#include "max/vfb/reentry_probe.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/maxsdk/host_setup.h"

namespace quorin::max::vfb {
namespace {

using maxhost::FakeMenu;

// Drives the plug-in's commands the way the host does: it runs actions from the action table,
// broadcasts host notifications and calls the published QuorinVFB functions by name. The effects
// are then read from the fake host, the dialog log, the trace log and the frame buffer window. The
// commands are registered after the base fixture is set up and withdrawn before it is torn down. A
// FinalRenderScope marks a final render as running for as long as it lives, and much of what is
// tested is which commands are refused in that time. Some state, such as the macro script
// definition, belongs to the process and outlives a single test.
class UiCommandsTest : public VfbTest {
protected:
    void SetUp() override {
        VfbTest::SetUp();
        registerCommands();
    }
    // Mirrors SetUp in reverse, so the commands are gone before the base fixture takes down what
    // they were registered with.
    void TearDown() override {
        unregisterCommands();
        VfbTest::TearDown();
    }
    // Looks the table up anew on each call, so a test sees what is registered at that moment.
    ActionTable* table() { return host.actionManager().FindTable(kQuorinActionTableId); }

    static FPInterface& quorinVfb() {
        FPInterface* found = GetCOREInterface(Interface_ID(0x6f1c2a4b, 0x3d8b9e18));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // Calls a function as a script would: the name is looked up in the interface's description,
    // and the id found there is invoked. An unknown name or a status other than FPS_OK fails the
    // test, so callers can look at the value alone.
    static FPValue call(const wchar_t* name, std::vector<FPValue> params = {}) {
        FPInterface& vfb = quorinVfb();
        const FPFunctionDef* function = vfb.GetDesc()->GetFunction(MSTR(name));
        EXPECT_NE(function, nullptr) << toUtf8(name);
        FPParams p{std::move(params)};
        FPValue result;
        EXPECT_EQ(vfb.Invoke(function->id, 0, result, &p), FPS_OK);
        return result;
    }
};

TEST_F(UiCommandsTest, TheActionTableHoldsTheSevenCommandsOnce) {
    ActionTable* quorin = table();
    ASSERT_NE(quorin, nullptr);
    EXPECT_EQ(quorin->GetName(), L"Quorin");
    EXPECT_EQ(quorin->GetContextId(), 0u);
    // Besides the table itself, a callback has to be active for it.
    EXPECT_NE(host.actionManager().activeCallback(kQuorinActionTableId), nullptr);
    const std::pair<std::wstring, std::wstring> expected[] = {
        {L"Start IPR", L"Quorin: start the interactive render in the Quorin VFB"},
        {L"Stop IPR", L"Quorin: stop the interactive render"},
        {L"Open VFB", L"Quorin: open the Quorin frame buffer"},
        {L"Render", L"Quorin: render (production) into the Quorin VFB"},
        {L"Show Quorin Toolbar", L"Quorin: show the dockable Quorin toolbar"},
        {L"Report Bug...", L"Quorin: write a bug report (.zip with logs, versions, settings)"},
        {L"About Quorin...", L""},
    };
    ASSERT_EQ(quorin->Count(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        ActionItem& action = *(*quorin)[i];
        MSTR button, menu, description, category;
        action.GetButtonText(button);
        action.GetMenuText(menu);
        action.GetDescriptionText(description);
        action.GetCategoryText(category);
        // Ids count from 1 while the table's index counts from 0, so the item at index 2, Open
        // VFB, has id 3.
        EXPECT_EQ(action.GetId(), i + 1);
        EXPECT_EQ(button, expected[i].first);
        EXPECT_EQ(menu, expected[i].first);
        EXPECT_EQ(category, L"Quorin");
        // The description of About contains the version, so it is searched for that instead of
        // compared; the empty text in the last row of the table above is not used.
        if (i < 6) {
            EXPECT_EQ(description, expected[i].second);
        } else {
            EXPECT_NE(description.find(L"0.6.2"), std::wstring::npos) << "names the version";
        }
        EXPECT_FALSE(action.IsChecked());
        EXPECT_TRUE(action.IsItemVisible());
    }
    createActionTable();
    EXPECT_EQ(host.actionManager().NumActionTables(), 1) << "a second registration adds no second table";
}

TEST_F(UiCommandsTest, ActionsAreEnabledByTheRendersThatRun) {
    ActionTable& quorin = *table();
    // Builds a string with one digit for each id, in the order 1 to 7, so one comparison covers
    // the whole table and a failure shows which command differs.
    const auto enabled = [&] {
        std::string flags;
        for (int id = 1; id <= 7; ++id) flags += quorin.GetAction(id)->IsEnabled() ? '1' : '0';
        return flags;
    };
    // The second digit, for Stop IPR, is the one 0.
    EXPECT_EQ(enabled(), "1011111") << "Stop IPR waits for an IPR";
    {
        vfb::FinalRenderScope final;
        // Start IPR, Stop IPR and Render are off during a final, digits 1, 2 and 4. Opening the
        // window, the toolbar, the bug report and About stay available.
        EXPECT_EQ(enabled(), "0010111");
        // Runs the action although it is disabled. It returns true even when it is refused, so the
        // return value does not tell whether a render started.
        EXPECT_TRUE(quorin.GetAction(kActionStartIpr)->ExecuteAction());
        EXPECT_TRUE(ui::dialogLog().empty()) << "a refusal during a final shows no box";
    }
    // With the final over, the same action gets past that check and stops at the next one, the
    // choice of production renderer, which does tell the user in a box.
    EXPECT_TRUE(quorin.GetAction(kActionStartIpr)->ExecuteAction());
    ASSERT_EQ(ui::dialogLog().size(), 1u);
    EXPECT_EQ(ui::dialogLog()[0].text, L"Start IPR: the production renderer is not Quorin (Render Setup > Renderer).");
    EXPECT_EQ(ui::dialogLog()[0].caption, L"Quorin");
    EXPECT_EQ(ui::dialogLog()[0].type, ui::MB_ICONWARNING);
    // The box belongs to the host's main window because the frame buffer is not open; a refused
    // start must not open it.
    EXPECT_EQ(ui::dialogLog()[0].owner, host.GetMAXHWnd()) << "refused before the window opened";
    EXPECT_TRUE(quorin.GetAction(kActionOpenVfb)->ExecuteAction());
    EXPECT_TRUE(isVfbOpen());
}

TEST_F(UiCommandsTest, ReportBugOpensTheBugReportDialog) {
    // The answer has to be queued before the action runs, since the action shows the dialog and
    // has its answer by the time it returns.
    ui::queueDialogAnswer(ui::DialogAnswer::pressing(ui::IDCANCEL));
    EXPECT_TRUE(table()->GetAction(kActionReportBug)->ExecuteAction());
    const std::vector<ui::DialogRecord> boxes = ui::dialogLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Quorin - Report Bug");
    // rfind with position 0 tests for a prefix: it returns 0 when the text starts with this line.
    // What follows is left open.
    EXPECT_EQ(boxes[0].text.rfind(L"Quorin writes a bug report into\n", 0), 0u) << toUtf8(boxes[0].text);
    EXPECT_EQ(boxes[0].answer, L"Cancel");
}

TEST_F(UiCommandsTest, TheMenuIsBuiltOnTheMainMenuBarInOrder) {
    FakeMenu& bar = host.menuManager().mainMenuBar();
    bar.addHostEntry(L"file-menu", L"File");
    // The Quorin menu is expected directly in front of this entry, so it lands at index 1, between
    // File and Help.
    bar.addHostEntry(L"cee8f758-2199-411b-81e7-d3ff4a80d143", L"Help");
    host.notifications().broadcast(NOTIFY_CUI_MENUS_POPULATE, nullptr);
    EXPECT_EQ(bar.entries().size(), 2u) << "no menu manager: nothing";

    host.notifications().broadcast(NOTIFY_CUI_MENUS_POPULATE, &host.menuManager());
    ASSERT_EQ(bar.entries().size(), 3u);
    EXPECT_EQ(bar.entries()[1].title, L"Quorin") << "placed where the host puts it: before the named entry";
    EXPECT_EQ(bar.entries()[1].id, L"6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a0001");
    const FakeMenu* menu = bar.subMenu(L"Quorin");
    ASSERT_NE(menu, nullptr);
    std::vector<std::wstring> shown;
    for (const FakeMenu::Entry& e : menu->entries()) {
        // An id has 36 characters. The first 34 are shared by all entries of the menu, and the
        // last two digits tell them apart.
        EXPECT_EQ(e.id.substr(0, 34), L"6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a00");
        EXPECT_TRUE(e.title.empty()) << "actions show their own text";
        if (e.kind == FakeMenu::Entry::Kind::Separator) {
            shown.push_back(e.id.substr(34) + L" -");
            continue;
        }
        EXPECT_EQ(e.table, kQuorinActionTableId);
        MSTR text;
        // The entry has no title, so the text shown is fetched from the action table, as the
        // expected list is about what the user reads.
        table()->GetAction(e.action)->GetMenuText(text);
        shown.push_back(e.id.substr(34) + L" " + text);
    }
    // The numbers 11 to 17 mark actions and 20 and 21 separators. The menu has its own order:
    // Render comes before Open VFB, although the action table lists Open VFB first.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"11 Start IPR", L"12 Stop IPR", L"13 Render", L"20 -", L"14 Open VFB",
                                                L"15 Show Quorin Toolbar", L"21 -", L"16 Report Bug...",
                                                L"17 About Quorin..."}));
    EXPECT_NE(traceLog().find("ui: Quorin menu registered"), std::string::npos);
}

// The definition is process state: its first failure, the retry and the toolbar in one story.
TEST_F(UiCommandsTest, MacroScriptsAreDefinedOnceAndTheToolbarIsRecreatedDocked) {
    // The first script is refused: 1 <= 0 is false, and the && then keeps the script from reaching
    // the host. The counter is 0 by the second script, so that one and all later ones run.
    int refusals = 1;
    maxsdk_host::setMaxScriptRunner(
        [&](const MSTR& script) { return refusals-- <= 0 && host.maxScript().run(script); });
    // The startup notification triggers the definition, which meets the one refusal. The failure
    // goes to the trace log and leaves nothing defined.
    host.notifications().broadcast(NOTIFY_SYSTEM_STARTUP);
    EXPECT_NE(traceLog().find("ui: macroscripts failed"), std::string::npos);
    EXPECT_FALSE(host.maxScript().defines(L"Quorin_StartIPR"));

    EXPECT_TRUE(call(L"showToolbar").b) << "the definition is tried again";
    // The second call replaces the toolbar made by the first, hence two toolbars created below but
    // just one present.
    EXPECT_TRUE(call(L"showToolbar").b);
    for (const wchar_t* name : {L"Quorin_StartIPR", L"Quorin_StopIPR", L"Quorin_OpenVFB", L"Quorin_Render",
                                L"Quorin_ReportBug", L"Quorin_About", L"QuorinToolbarRollout", L"quorinShowToolbar"})
        EXPECT_TRUE(host.maxScript().defines(name)) << toUtf8(name);
    ASSERT_EQ(host.maxScript().toolbars().size(), 1u) << "recreated, not a second one";
    EXPECT_TRUE(host.maxScript().toolbars()[0].docked);
    EXPECT_EQ(host.maxScript().toolbarsCreated(), 2);
    // One definition and two calls to show the toolbar. The refused attempt is missing because it
    // did not get as far as the host's script engine.
    EXPECT_EQ(host.maxScript().scriptsRun(),
              (std::vector<std::wstring>{macroScriptText(), L"quorinShowToolbar()", L"quorinShowToolbar()"}));
    EXPECT_NE(traceLog().find("ui: macroscripts + toolbar defined"), std::string::npos);

    // Another startup finds the macro scripts already defined and runs nothing, so the count stays
    // at 3.
    host.notifications().broadcast(NOTIFY_SYSTEM_STARTUP);
    EXPECT_EQ(host.maxScript().scriptsRun().size(), 3u) << "defined once";
    const std::wstring text = macroScriptText();
    // The line break and the four spaces are part of the match: they tie the enabling rule to the
    // command right after it. The macros thus follow the same rule as the actions, with no start
    // and no render during a final.
    EXPECT_NE(text.find(L"on isEnabled return not QuorinVFB.finalRunning()\n    on execute do QuorinVFB.startIPR()"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"on isEnabled return not QuorinVFB.finalRunning()\n    on execute do QuorinVFB.render()"),
              std::wstring::npos);
}

TEST_F(UiCommandsTest, CommandsRegisterTheirNotificationsAndEndThem) {
    for (const int code : {288, 80, 20, 142, 5, 7, 9, 73, 272}) EXPECT_EQ(host.notifications().count(code), 1) << code;
    // After this call no callback may be left for any of the codes; one left behind would still be
    // called once the commands are gone.
    unregisterCommands();
    for (const int code : {288, 80, 20, 142, 5, 7, 9, 73, 272}) EXPECT_EQ(host.notifications().count(code), 0) << code;
    // Registers again so that TearDown finds the commands in place, as it does after the other
    // tests.
    registerCommands();
}

TEST_F(UiCommandsTest, TheReentryProbeCountsFourRefusalsDuringAFinal) {
    EXPECT_EQ(call(L"reentryReport").s, L"");
    // The probe presses buttons of the window as well as running actions, so the window has to be
    // open before the final begins.
    openVfb();
    call(L"armReentryTest");
    vfb::FinalRenderScope final;
    ui::pump();
    std::atomic<bool> done{false};
    std::thread render([&] {
        // Taking the arm also clears it. The probe runs on this second thread, as a renderer's
        // would, while the main thread plays the user interface.
        if (takeReentryTestArm()) runReentryProbe();
        done = true;
    });
    // The main thread has to keep handling messages while the probe runs, because the button
    // presses are answered here. Joining straight away would block it, which is the situation of
    // the next test. The limit of 20 seconds keeps a failure from hanging the run.
    ui::pumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
    render.join();
    // Four attempts: two buttons and two actions. The zeros say that none of them was enabled and
    // that no interactive render had started.
    const std::wstring expected =
        L"refused 4 of 4 (VFB Start IPR + Render buttons, Start IPR + Render actions); enabled during the final: "
        L"buttons 0 0, actions 0 0; IPR running 0";
    EXPECT_EQ(call(L"reentryReport").s, expected);
    EXPECT_NE(traceLog().find("re-entry probe: " + toUtf8(expected)), std::string::npos);
    EXPECT_TRUE(ui::dialogLog().empty());
    EXPECT_FALSE(takeReentryTestArm()) << "armed for one final only";
}

// A main thread that does not answer (stuck, or ending) costs the probe its time limit, not a
// hang: the unanswered presses count as not refused.
TEST_F(UiCommandsTest, TheReentryProbeGivesUpOnAMainThreadThatDoesNotAnswer) {
    openVfb();
    vfb::FinalRenderScope final;
    ui::pump();
    // The join blocks the main thread, so no message is handled until the probe has given up by
    // itself.
    std::thread([] { runReentryProbe(); }).join();
    // The first 17 characters end just after the opening bracket and the V, which covers the count
    // and leaves the rest of the report open.
    EXPECT_EQ(reentryReport().substr(0, 17), L"refused 2 of 4 (V");
    // Handles what the probe left in the queue while `final` is still alive, so that a late press
    // still meets a running final.
    ui::pump();
}

TEST_F(UiCommandsTest, QuorinVfbPublishesItsFunctionsAndKeepsTheLastError) {
    FPInterfaceDesc& desc = *quorinVfb().GetDesc();
    EXPECT_EQ(desc.internal_name, L"QuorinVFB");
    EXPECT_EQ(desc.flags, FP_CORE);
    // The position in this list is the function's id, so a new function belongs at the end;
    // inserting one in the middle would shift the ids after it.
    const wchar_t* names[] = {L"open",
                              L"close",
                              L"isOpen",
                              L"startIPR",
                              L"stopIPR",
                              L"iprRunning",
                              L"render",
                              L"state",
                              L"spp",
                              L"noise",
                              L"stopReason",
                              L"elapsed",
                              L"frames",
                              L"setExposure",
                              L"getExposure",
                              L"snapshot",
                              L"historyCount",
                              L"setCompare",
                              L"setWipe",
                              L"setRegion",
                              L"clearRegion",
                              L"saveImage",
                              L"saveDisplay",
                              L"meanRGB",
                              L"showToolbar",
                              L"hwnd",
                              L"displayInfo",
                              L"paintLag",
                              L"lastError",
                              L"finalRunning",
                              L"refusedDuringFinal",
                              L"armReentryTest",
                              L"reentryReport"};
    ASSERT_EQ(desc.functions.size(), std::size(names));
    for (size_t id = 0; id < std::size(names); ++id) {
        const FPFunctionDef* f = desc.GetFunction(FunctionID(id));
        ASSERT_NE(f, nullptr) << id;
        EXPECT_EQ(f->internalName, names[id]);
        EXPECT_EQ(f->flags, FP_NO_REDRAW);
    }
    FPValue result;
    // The 33 functions have the ids 0 to 32, which makes 33 the first that does not exist.
    EXPECT_EQ(quorinVfb().Invoke(33, 0, result), FPS_NO_SUCH_FUNCTION);

    call(L"setRegion", {FPValue::Int(-5), FPValue::Int(-5), FPValue::Int(100), FPValue::Int(100)});
    // The values are two corners, not a corner and a size: -5 is raised to 0 while 100 stays 100.
    // A size would have ended at 95.
    EXPECT_EQ(vfb::iprRegion(), (vfb::IprRegion{0, 0, 100, 100}));
    // One argument short of the four that setRegion takes. Reading the missing one throws, and the
    // region has to be as it was before.
    FPParams three{{FPValue::Int(1), FPValue::Int(2), FPValue::Int(3)}};
    EXPECT_THROW(quorinVfb().Invoke(desc.GetFunction(MSTR(L"setRegion"))->id, 0, result, &three), std::out_of_range);
    EXPECT_EQ(vfb::iprRegion(), (vfb::IprRegion{0, 0, 100, 100})) << "refused before anything ran";
    call(L"clearRegion");
    EXPECT_EQ(vfb::iprRegion(), vfb::IprRegion{});
    const FPValue mean = call(L"meanRGB", {FPValue::Int(0), FPValue::Int(0), FPValue::Int(4), FPValue::Int(4)});
    // -1 in every channel stands for "no image", a value that cannot be mistaken for black.
    EXPECT_EQ(mean.p, Point3(-1, -1, -1)) << "no image";

    {
        vfb::FinalRenderScope final;
        // The count of refusals may already be above 0 from earlier, so the test compares the
        // difference: startIPR and render add one each.
        const uint32_t before = uint32_t(call(L"refusedDuringFinal").i);
        EXPECT_TRUE(call(L"finalRunning").b);
        EXPECT_FALSE(call(L"startIPR").b);
        EXPECT_EQ(call(L"lastError").s,
                  L"a final render is running: wait for it to end (or press Esc), then try again.");
        call(L"render");
        EXPECT_EQ(call(L"refusedDuringFinal").i, int(before + 2));
        // Asking for the state succeeds but must not clear the error, or a script could lose the
        // reason before reading it.
        EXPECT_TRUE(call(L"state").s.size() > 0) << "other functions keep the last error";
        EXPECT_FALSE(call(L"lastError").s.empty());
    }
    // Gives saveImage something to write. The final has ended with the block above, and its error
    // text is still stored at this point.
    submit(solid(4, 4, 0.5f, 0.5f, 0.5f), 4, 4);
    const std::string path = std::string(std::getenv("QUORIN_OUT_DIR")) + "/ui_commands_last_error.exr";
    EXPECT_TRUE(call(L"saveImage", {FPValue::String(toWide(path))}).b);
    EXPECT_EQ(call(L"lastError").s, L"") << "a successful save empties it";
}

TEST_F(UiCommandsTest, QuorinVfbReadsAndDrivesTheWindow) {
    EXPECT_EQ(call(L"hwnd").hwnd, nullptr) << "no window yet";
    call(L"open");
    EXPECT_TRUE(call(L"isOpen").b);
    EXPECT_EQ(call(L"hwnd").hwnd, vfbWindow());
    VfbFrameInfo info;
    info.samples = 6;
    info.targetSamples = 16;
    info.noise = 0.25f;
    info.stopReason = 2;
    // The frame carries milliseconds and the script function returns seconds, so 1500 reads back
    // as 1.5.
    info.elapsedMs = 1500.0;
    submit(solid(8, 4, 0.5f, 0.25f, 1.0f), 8, 4, info);
    // Lets the window take in the submitted frame before its state is read.
    ui::pump();
    EXPECT_EQ(call(L"spp").i, 6);
    EXPECT_FLOAT_EQ(call(L"noise").f, 0.25f);
    EXPECT_EQ(call(L"stopReason").i, 2);
    EXPECT_FLOAT_EQ(call(L"elapsed").f, 1.5f);
    EXPECT_EQ(call(L"frames").i, 1);
    EXPECT_NE(call(L"state").s.find(L"6 / 16 spp"), std::wstring::npos) << toUtf8(call(L"state").s);
    const FPValue mean = call(L"meanRGB", {FPValue::Int(0), FPValue::Int(0), FPValue::Int(8), FPValue::Int(4)});
    // The mean covers the whole image of one colour. 0.5, 0.25 and 1 are exact in binary, so the
    // sum and the division leave no rounding error and an exact comparison works.
    EXPECT_EQ(mean.p, Point3(0.5f, 0.25f, 1.0f));
    EXPECT_FALSE(call(L"displayInfo").s.empty());

    struct Exposure {
        float set, read;
    };
    // Exposure is limited to -10 to 10, and getExposure returns the limited value: 25 reads back
    // as 10.
    for (const Exposure e : {Exposure{1.5f, 1.5f}, Exposure{25.0f, 10.0f}, Exposure{-25.0f, -10.0f}}) {
        call(L"setExposure", {FPValue::Float(e.set)});
        EXPECT_FLOAT_EQ(call(L"getExposure").f, e.read) << e.set;
    }
    // Returns the exposure to neutral so that the limits tested above do not affect the image
    // saved below.
    call(L"setExposure", {FPValue::Float(0.0f)});

    // Returns the number of snapshots held so far, 1 and then 2. An empty name, as in the next
    // call, is accepted.
    EXPECT_EQ(call(L"snapshot", {FPValue::String(L"first")}).i, 1);
    EXPECT_EQ(call(L"snapshot", {FPValue::String(L"")}).i, 2);
    EXPECT_EQ(call(L"historyCount").i, 2);
    EXPECT_TRUE(call(L"setCompare", {FPValue::Int(1)}).b) << "the script counts from 1: the oldest";
    // The window counts from 0, so its index is the script's number minus one: 1 becomes 0, and 0
    // becomes -1, which means no compare.
    EXPECT_EQ(vfbState().compareIndex, 0);
    call(L"setWipe", {FPValue::Float(2.0f)});
    EXPECT_FLOAT_EQ(vfbState().wipe, 1.0f) << "the window clamps";
    EXPECT_TRUE(call(L"setCompare", {FPValue::Int(0)}).b) << "0 switches the compare off";
    EXPECT_EQ(vfbState().compareIndex, -1);

    const std::string png = std::string(std::getenv("QUORIN_OUT_DIR")) + "/ui_commands_display.png";
    EXPECT_TRUE(call(L"saveDisplay", {FPValue::String(toWide(png))}).b);
    EXPECT_FALSE(quorin::testing::readFile(png).empty());
    // The argument asks for a reset after reading: this call still returns the lag measured so
    // far, and the next one finds 0.
    const FPValue lag = call(L"paintLag", {FPValue::Bool(true)});
    EXPECT_GE(lag.p.z, 0.0f);
    EXPECT_EQ(call(L"paintLag", {FPValue::Bool(false)}).p.z, 0.0f) << "reset";
}

}  // namespace
}  // namespace quorin::max::vfb
