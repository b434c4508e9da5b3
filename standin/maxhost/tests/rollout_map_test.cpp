// Parameter maps: a rollout built from a module's dialog template shows the values of its
// block's parameters in the controls their user interface names, and what a person does to a
// check box, a radio button or a drop-down list writes the parameter; a class-parameter rollout
// does the same with the description's own values.
#include <gtest/gtest.h>

#include <algorithm>

#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/custom_controls.h"
#include "sdk/maxsdk/object.h"
#include "sdk/maxsdk/param_block.h"
#include "sdk/maxsdk/resources.h"
#include "sdk/ui/window.h"
#include "standin/maxhost/fake_panels.h"
#include "standin/maxhost/rollout_window.h"

namespace quorin::maxhost::testing {
namespace {

// Positions double as parameter ids: g_blockDesc uses them as .id, and the tests read and write
// the block by them.
enum : ParamID { kCount, kOn, kShape, kUnits, kTint, kLabel, kFile, kAngle };
// These ids tie the tables together: a rollout's dialogId picks a template in kDialogs, and a
// parameter's control ids pick controls inside that template, so both sides must use the same
// number.
enum : int {
    kDialog = 600,
    kCreationDialog = 601,
    kCountEdit = 10,
    kCountSpin = 11,
    kOnBox = 12,
    kRoundRadio = 13,
    kSquareRadio = 14,
    kUnitsList = 15,
    kTintSwatch = 16,
    kLabelEdit = 17,
    kFileButton = 18,
    kAngleEdit = 19,
    kAngleSpin = 20,
    kCornerRadio = 30,
    kCentreRadio = 31,
};

// An object with a single reference, its parameter block. The pointer is null until
// MakeAutoParamBlocks builds the block and hands it over through SetReference, and the lookups
// give null until then.
class MappedObject final : public BaseObject {
public:
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override { return i == 0 ? block : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return block && block->ID() == id ? block : nullptr; }
    IParamBlock2* block = nullptr;

protected:
    void SetReference(int i, ReferenceTarget* target) override {
        // The cast gives null for a null target, so letting go of the block clears the pointer; a
        // target that is not a parameter block does the same.
        if (i == 0) block = dynamic_cast<IParamBlock2*>(target);
    }
};

class MappedDesc final : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    Animatable* Create(BOOL) override {
        // Only g_blockDesc is flagged P_AUTO_CONSTRUCT, so the object gets that one block; the
        // creation parameters stay in their description.
        auto* object = new MappedObject;
        MakeAutoParamBlocks(object);
        return object;
    }
    const MCHAR* ClassName() override { return L"Mapped"; }
    const MCHAR* NonLocalizedClassName() override { return L"Mapped"; }
    SClass_ID SuperClassID() override { return 0x10; }
    Class_ID ClassID() override { return Class_ID(0x4321, 0x8765); }
    const MCHAR* Category() override { return L"Test"; }
    // The address of the class description serves as the module handle. It has to match the handle
    // g_resources is registered under, or the dialogs and titles are not found.
    HINSTANCE HInstance() override { return reinterpret_cast<HINSTANCE>(&instance); }
    static MappedDesc instance;
};
// Must stay above g_resources, whose initialiser calls HInstance() on it: statics in one source
// file are built in the order they are defined.
MappedDesc MappedDesc::instance;

// For a spinner the ids are the edit field, then the arrows. For radio buttons ids and items match
// by position: kSquareRadio is the second id, so clicking it writes 5, the value of the second
// item. A drop-down list has one id for all its items.
ParamUi control(ControlType2 type, std::vector<int> ids, std::vector<ParamUiItem> items = {}) {
    ParamUi ui;
    ui.control = type;
    ui.controlIds = std::move(ids);
    ui.items = std::move(items);
    return ui;
}

// clang-format off
ParamBlockDesc2 g_blockDesc(
    {.id = 0, .internalName = L"parameters", .classDesc = &MappedDesc::instance, .flags = P_AUTO_CONSTRUCT | P_AUTO_UI,
     .rollouts = {{.mapId = 0, .dialogId = kDialog, .titleId = 1}}},
    {
        {.id = kCount, .internalName = L"count", .type = TYPE_INT, .defaultValue = 5,
         .ui = [] {
             // The count is edited as an integer and shows as 5; the angle keeps the default edit
             // type and shows three decimals, as in 90.000.
             ParamUi ui = control(TYPE_SPINNER, {kCountEdit, kCountSpin});
             ui.editType = EDITTYPE_INT;
             return ui;
         }()},
        {.id = kOn, .internalName = L"on", .type = TYPE_BOOL, .defaultValue = 1,
         .ui = control(TYPE_SINGLECHECKBOX, {kOnBox})},
        {.id = kShape, .internalName = L"shape", .type = TYPE_INT, .defaultValue = 0,
         .ui = control(TYPE_RADIO, {kRoundRadio, kSquareRadio}, {{L"Round", 0}, {L"Square", 5}})},
        {.id = kUnits, .internalName = L"units", .type = TYPE_INT, .defaultValue = 20,
         .ui = control(TYPE_INT_COMBOBOX, {kUnitsList}, {{L"Ten", 10}, {L"Twenty", 20}, {L"Thirty", 30}})},
        {.id = kTint, .internalName = L"tint", .type = TYPE_RGBA, .defaultValue = Color(0.5f, 0.25f, 1),
         .ui = control(TYPE_COLORSWATCH, {kTintSwatch})},
        {.id = kLabel, .internalName = L"label", .type = TYPE_STRING, .defaultValue = MSTR(L"auto"),
         .ui = control(TYPE_EDITBOX, {kLabelEdit})},
        {.id = kFile, .internalName = L"file", .type = TYPE_FILENAME, .defaultValue = MSTR(),
         .ui = control(TYPE_FILEOPENBUTTON, {kFileButton})},
        {.id = kAngle, .internalName = L"angle", .type = TYPE_ANGLE, .defaultValue = 1.5707964f,
         .ui = control(TYPE_SPINNER, {kAngleEdit, kAngleSpin})},
    });
// clang-format on

ParamBlockDesc2 g_creationDesc({.id = 1,
                                .internalName = L"creation",
                                .classDesc = &MappedDesc::instance,
                                .flags = P_CLASS_PARAMS | P_AUTO_UI,
                                .rollouts = {{.mapId = 0, .dialogId = kCreationDialog, .titleId = 2}},
                                .showMask = BEGIN_EDIT_CREATE},
                               {{.id = 0,
                                 .internalName = L"method",
                                 .type = TYPE_INT,
                                 .defaultValue = 0,
                                 .ui = control(TYPE_RADIO, {kCornerRadio, kCentreRadio},
                                               {{L"Corner", 0}, {L"Centre", 1}})}});

// The ids are the titleId values of the two rollouts.
const std::vector<StringResource> kStrings = {{1, L"Mapped"}, {2, L"Method"}};
// clang-format off
const std::vector<DialogTemplate> kDialogs = {
    {kDialog, 120, 120, 8, L"MS Sans Serif", 0,
     {{kCountEdit, CUSTEDITWINDOWCLASS, L"", 0, 4, 4, 30, 10},
      {kCountSpin, SPINNERWINDOWCLASS, L"", 0, 35, 4, 7, 10},
      {kOnBox, L"BUTTON", L"On", BS_AUTOCHECKBOX, 4, 16, 40, 10},
      {kRoundRadio, L"BUTTON", L"Round", BS_AUTORADIOBUTTON | WS_GROUP, 4, 28, 40, 10},
      {kSquareRadio, L"BUTTON", L"Square", BS_AUTORADIOBUTTON, 46, 28, 40, 10},
      {kUnitsList, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_GROUP, 4, 40, 60, 50},
      {kTintSwatch, COLORSWATCHWINDOWCLASS, L"", 0, 4, 54, 30, 11},
      {kLabelEdit, CUSTEDITWINDOWCLASS, L"", 0, 4, 67, 60, 10},
      {kFileButton, CUSTBUTTONWINDOWCLASS, L"None", 0, 4, 79, 60, 12},
      {kAngleEdit, CUSTEDITWINDOWCLASS, L"", 0, 4, 93, 30, 10},
      {kAngleSpin, SPINNERWINDOWCLASS, L"", 0, 35, 93, 7, 10}}},
    {kCreationDialog, 120, 19, 8, L"MS Sans Serif", 0,
     {{kCornerRadio, L"BUTTON", L"Corner", BS_AUTORADIOBUTTON | WS_GROUP, 4, 4, 40, 10},
      {kCentreRadio, L"BUTTON", L"Centre", BS_AUTORADIOBUTTON, 46, 4, 40, 10}}},
};
// clang-format on
const ModuleResources g_resources(MappedDesc::instance.HInstance(), &kStrings, &kDialogs);

// The object's command-panel rollouts, opened as the host opens them.
class PanelRollouts : public ::testing::Test {
protected:
    PanelRollouts() : object(static_cast<MappedObject*>(MappedDesc::instance.Create(FALSE))) {}
    ~PanelRollouts() override {
        // The rollouts close while the object still exists, because EndEditParams is given it.
        close();
        object->DeleteThis();
    }
    void open(ULONG flags) {
        // This call only collects pages in the panel; each is then opened as a window with its
        // parameter map. With flags 0 there is one page, the block's. BEGIN_EDIT_CREATE matches
        // the creation description's showMask and adds a second, whose controls are found in
        // window 1.
        MappedDesc::instance.BeginEditParams(&panel, object, flags, nullptr);
        for (const RollupPage& page : panel.pages)
            windows.push_back(RolloutWindow::open(page.module, page.dialogId, page.title, page.map));
    }
    void close() {
        // The windows go first, because they were opened on the parameter maps of the edit that is
        // about to end.
        windows.clear();
        MappedDesc::instance.EndEditParams(&panel, object, 0, nullptr);
    }
    // at() throws for a rollout that did not open, where plain indexing would read past the end.
    HWND item(int id, size_t window = 0) { return ui::dlgItem(windows.at(window)->window(), id); }
    std::wstring text(int id) { return ui::windowText(item(id)); }
    Color swatch(int id) {
        IColorSwatch* s = GetIColorSwatch(item(id));
        // No test expects negative parts, so a missing swatch shows up as a failed comparison;
        // spinner() uses -1 in the same way.
        const Color colour = s ? s->GetColor() : Color(-1, -1, -1);
        ReleaseIColorSwatch(s);
        return colour;
    }
    float spinner(int id) {
        ISpinnerControl* s = GetISpinner(item(id));
        const float value = s ? s->GetFVal() : -1.0f;
        ReleaseISpinner(s);
        return value;
    }

    MappedObject* object;
    RecordingObjParam panel;
    std::vector<std::unique_ptr<RolloutWindow>> windows;
};

TEST_F(PanelRollouts, TheControlsShowTheBlocksValuesAndAPersonsChoicesWriteThem) {
    // Written before the rollout opens, so the button has the name from the start, without an
    // update.
    object->block->SetValue(kFile, 0, L"/maps/studio/sky.exr");
    open(0);
    ASSERT_EQ(windows.size(), 1u) << "the class parameters show only while creating";
    ASSERT_NE(windows[0], nullptr);
    EXPECT_EQ(windows[0]->title(), L"Mapped");
    EXPECT_EQ(text(kCountEdit), L"5");
    EXPECT_EQ(spinner(kCountSpin), 5.0f);
    EXPECT_TRUE(ui::isChecked(item(kOnBox)));
    EXPECT_TRUE(ui::isChecked(item(kRoundRadio)));
    EXPECT_FALSE(ui::isChecked(item(kSquareRadio)));
    EXPECT_EQ(ui::comboItems(item(kUnitsList)), (std::vector<std::wstring>{L"Ten", L"Twenty", L"Thirty"}));
    // The default, 20, is the value of the second item, so index 1 is selected: the list works by
    // position, the block stores item values.
    EXPECT_EQ(ui::comboSelection(item(kUnitsList)), 1);
    EXPECT_EQ(swatch(kTintSwatch), Color(0.5f, 0.25f, 1));
    EXPECT_EQ(text(kLabelEdit), L"auto");
    EXPECT_EQ(text(kFileButton), L"sky.exr") << "a file button shows the file's name";
    // The block holds 1.5707964 radians.
    EXPECT_EQ(text(kAngleEdit), L"90.000") << "an angle is shown in degrees";

    // A person's choices reach the block.
    EXPECT_TRUE(ui::clickButton(item(kOnBox)));
    EXPECT_EQ(object->block->GetInt(kOn), 0);
    EXPECT_TRUE(ui::clickButton(item(kSquareRadio)));
    EXPECT_EQ(object->block->GetInt(kShape), 5) << "the radio button's item value";
    EXPECT_FALSE(ui::isChecked(item(kRoundRadio)));
    EXPECT_TRUE(ui::chooseComboItem(item(kUnitsList), 2));
    EXPECT_EQ(object->block->GetInt(kUnits), 30);

    // Values changed elsewhere show when the rollout is told to.
    object->block->SetValue(kCount, 0, 7);
    object->block->SetValue(kTint, 0, Color(0, 1, 0));
    object->block->SetValue(kFile, 0, L"");
    // A write to the block does not refresh its control by itself, so the old 5 still stands.
    EXPECT_EQ(text(kCountEdit), L"5");
    MappedDesc::instance.InvalidateUI(&g_blockDesc, kCount);
    EXPECT_EQ(text(kCountEdit), L"7") << "the invalidated parameter";
    EXPECT_EQ(swatch(kTintSwatch), Color(0.5f, 0.25f, 1)) << "the others wait";
    // Unlike InvalidateUI with a parameter id, this reads every parameter of the rollout again.
    windows[0]->update();
    EXPECT_EQ(swatch(kTintSwatch), Color(0, 1, 0));
    // With an empty file name the button goes back to the text its template gives it.
    EXPECT_EQ(text(kFileButton), L"None");
}

TEST_F(PanelRollouts, AClassParameterRolloutWritesTheDescriptionsValue) {
    // g_creationDesc is shared by all tests in the process and keeps its value between them, so
    // this test starts from a known 0 and puts it back at the end.
    g_creationDesc.SetValue(0, 0, 0);
    open(BEGIN_EDIT_CREATE);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1]->title(), L"Method");
    EXPECT_TRUE(ui::isChecked(item(kCornerRadio, 1)));
    EXPECT_TRUE(ui::clickButton(item(kCentreRadio, 1)));
    EXPECT_EQ(g_creationDesc.GetInt(0), 1);
    EXPECT_FALSE(ui::isChecked(item(kCornerRadio, 1)));
    close();
    // These are new windows, so the checked button can only come from the value kept in the
    // description.
    open(BEGIN_EDIT_CREATE);
    EXPECT_TRUE(ui::isChecked(item(kCentreRadio, 1))) << "the class keeps the choice for the next object";
    g_creationDesc.SetValue(0, 0, 0);
}

// A painted rollout shows its texts where its controls are, and the values its controls hold.
TEST_F(PanelRollouts, ThePaintedPanelCarriesTheTitleAndTheControlsTexts) {
    open(BEGIN_EDIT_CREATE);
    // The painter gets bare pointers; the fixture still owns the windows.
    std::vector<RolloutWindow*> rollouts;
    for (const auto& window : windows) rollouts.push_back(window.get());
    const ui::Canvas panel = paintRolloutPanel(rollouts);
    const ui::Size first = ui::clientSize(windows[0]->window());
    const ui::Size second = ui::clientSize(windows[1]->window());
    EXPECT_EQ(panel.width(), std::max(first.width, second.width));
    EXPECT_GT(panel.height(), first.height + second.height) << "each under its title bar";
    std::vector<std::wstring> texts;
    for (const ui::CanvasText& t : panel.texts()) texts.push_back(t.text);
    // Twenty is there as the selected item of the list, and None because no file is set.
    for (const wchar_t* expected : {L"- Mapped", L"5", L"On", L"Round", L"Square", L"Twenty", L"auto", L"None",
                                    L"90.000", L"- Method", L"Corner", L"Centre"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << std::wstring(expected);
    // The swatch is painted in its colour (0.5, 0.25, 1) inside its outline.
    const ui::Rect swatchRect = ui::windowRect(item(kTintSwatch));
    // What the two client areas leave of the height is the two title bars, taken as equally tall,
    // so half of it is where the first rollout's controls begin.
    const int titleBar = (panel.height() - first.height - second.height) / 2;
    // Three pixels in from the corner is past the outline. Each part is scaled by 255 and rounded:
    // 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so 64.
    EXPECT_EQ(panel.pixel(swatchRect.left + 3, titleBar + swatchRect.top + 3), (ui::Rgb{128, 64, 255}));
}

}  // namespace
}  // namespace quorin::maxhost::testing
