/*
 * Exercises parameter blocks and the references that keep objects alive: typed reads and writes,
 * change messages, saving and loading, values kept in a description, and rollouts for the render
 * dialog. Blocks come with a test renderer or straight from CreateParameterBlock2. The small
 * reference makers only store their pointers; ReplaceReference in the base class does the rest
 * through SetReference. Static alive counters show when an object is really gone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/maxsdk/class_desc.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/tests/test_renderer.h"

namespace quorin::maxhost::testing {
namespace {

TEST(ParamBlock, ANewObjectsBlockHoldsTheDefaultsAndReadsOnlyItsOwnTypes) {
    auto* renderer = static_cast<TestRenderer*>(testRendererDesc().Create(FALSE));
    ASSERT_NE(renderer->block, nullptr);
    IParamBlock2& block = *renderer->block;
    EXPECT_EQ(block.ID(), 3);
    EXPECT_EQ(block.GetDesc(), &testBlockDesc());
    EXPECT_EQ(block.GetOwner(), renderer);

    // Every read below gets this same interval, so one comparison at the end covers them all.
    Interval valid(10, 20);
    int i = -1;
    float f = -1;
    Color c;
    const MCHAR* s = nullptr;
    EXPECT_TRUE(block.GetValue(kCount, 0, i, valid));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(block.GetValue(kOn, 0, i, valid));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(block.GetValue(kScale, 0, f, valid));
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(block.GetValue(kTint, 0, c, valid));
    EXPECT_EQ(c, Color(1, 1, 1));
    EXPECT_TRUE(block.GetValue(kLabel, 0, s, valid));
    EXPECT_STREQ(s, L"auto");
    EXPECT_TRUE(block.GetValue(kFile, 0, s, valid));  // its default was of another kind
    EXPECT_STREQ(s, L"");
    EXPECT_EQ(valid, Interval(10, 20));  // constant values narrow nothing

    // Another type, or an id the block does not have, is refused and leaves the target alone.
    i = 42;
    EXPECT_FALSE(block.GetValue(kScale, 0, i, valid));
    EXPECT_FALSE(block.GetValue(ParamID(99), 0, i, valid));
    EXPECT_EQ(i, 42);
    EXPECT_FALSE(block.SetValue(kLabel, 0, 7));
    EXPECT_FALSE(block.SetValue(kCount, 0, 2.0f));
    EXPECT_EQ(block.GetInt(kLabel), 0);
    EXPECT_STREQ(block.GetStr(kCount), L"");

    // Written at time 100 and read at time 0: the stored value does not depend on the time.
    EXPECT_TRUE(block.SetValue(kCount, 100, -3));  // no range check: the rollout keeps values in range
    EXPECT_EQ(block.GetInt(kCount, 0), -3);
    // The cast picks the string overload, and a null string reads back as an empty one.
    EXPECT_TRUE(block.SetValue(kLabel, 0, static_cast<const MCHAR*>(nullptr)));
    EXPECT_STREQ(block.GetStr(kLabel), L"");
    renderer->DeleteThis();
    EXPECT_EQ(TestRenderer::alive, 0);
}

// A reference target that counts how many of its kind are alive.
class Counted final : public ReferenceTarget {
public:
    Counted() { ++alive; }
    static int alive;

protected:
    ~Counted() override { --alive; }
};
int Counted::alive = 0;

// Two slots let one maker refer to the same target twice, so the test can tell references from
// makers.
class Holder final : public ReferenceMaker {
public:
    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override { return refs[i]; }
    ReferenceTarget* refs[2] = {};

protected:
    void SetReference(int i, ReferenceTarget* target) override { refs[i] = target; }
};

TEST(References, ATargetLivesWhileAnyoneRefersToIt) {
    auto* a = new Holder;
    auto* b = new Holder;
    auto* shared = new Counted;
    a->ReplaceReference(0, shared);
    a->ReplaceReference(1, shared);  // one maker, two references
    b->ReplaceReference(0, shared);
    // Dependents are counted per reference: two from a and one from b.
    EXPECT_EQ(shared->Dependents().size(), 3u);
    a->DeleteThis();
    EXPECT_EQ(Counted::alive, 1);
    // The old target dies as its last reference leaves and the new one takes its place, so the
    // count stays at 1 instead of reaching 2.
    b->ReplaceReference(0, new Counted);  // the last reference moves on
    EXPECT_EQ(Counted::alive, 1);
    b->DeleteThis();
    EXPECT_EQ(Counted::alive, 0);
}

// A maker that records the messages of the targets it refers to.
class Listener final : public ReferenceMaker {
public:
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override { return target; }
    RefResult NotifyRefChanged(const Interval&, ReferenceTarget* from, PartID&, RefMessage message, BOOL) override {
        messages.push_back(message);
        // The pointer is cleared while the message is handled, so the listener is not left holding
        // a deleted target when it is deleted itself.
        if (message == REFMSG_TARGET_DELETED && from == target) target = nullptr;
        return REF_SUCCEED;
    }
    ReferenceTarget* target = nullptr;
    std::vector<RefMessage> messages;

protected:
    void SetReference(int, ReferenceTarget* t) override { target = t; }
};

TEST(ParamBlock, WritesTellTheDependentsAndNameTheLastParameter) {
    auto* listener = new Listener;
    listener->ReplaceReference(0, CreateParameterBlock2(&testBlockDesc(), nullptr));
    IParamBlock2& block = *dynamic_cast<IParamBlock2*>(listener->target);
    EXPECT_EQ(block.LastNotifyParamID(), -1);
    block.SetValue(kScale, 0, 4.0f);
    block.SetValue(kLabel, 0, L"x");
    // A refused write sends no message and leaves kLabel as the last parameter.
    EXPECT_FALSE(block.SetValue(kCount, 0, L"not an integer"));
    EXPECT_EQ(block.LastNotifyParamID(), kLabel);
    EXPECT_EQ(listener->messages, (std::vector<RefMessage>{REFMSG_CHANGE, REFMSG_CHANGE}));
    // Resetting sends one message for the whole block, not one for each parameter, which makes 3
    // in all.
    block.ResetAll();
    EXPECT_EQ(block.GetFloat(kScale), 1.5f);
    EXPECT_STREQ(block.GetStr(kLabel), L"auto");
    EXPECT_EQ(listener->messages.size(), 3u);
    EXPECT_EQ(block.GetValidity(0), FOREVER);
    // The dependents are told as the block goes, and the block reference must not be used after
    // this call.
    block.DeleteMe();
    EXPECT_EQ(listener->messages.back(), REFMSG_TARGET_DELETED);
    EXPECT_EQ(listener->target, nullptr);
    listener->DeleteThis();
}

TEST(ParamBlock, SavedValuesLoadByIdAndKind) {
    IParamBlock2* saved = CreateParameterBlock2(&testBlockDesc(), nullptr);
    saved->SetValue(kCount, 0, -7);
    saved->SetValue(kScale, 0, 0.125f);
    saved->SetValue(kOn, 0, 0);
    saved->SetValue(kLabel, 0, L"naïve");
    saved->SetValue(kTint, 0, Color(0.25f, 0.5f, 2.0f));
    MemoryChunkWriter out;
    ASSERT_EQ(saved->Save(&out), IO_OK);
    // A parameter the description no longer has, and one whose kind changed since.
    const auto extra = [&](int16_t id, uint8_t type, auto value) {
        out.BeginChunk(kParamValueChunk);
        out.WriteValue(id);
        out.WriteValue(type);
        out.WriteValue(value);
        out.EndChunk();
    };
    // Both extra values are skipped and the load still succeeds: id 77 is not in the description,
    // and kFile holds a string, so a float stored for it leaves it empty.
    extra(int16_t(77), uint8_t(TYPE_INT), int32_t(1));
    extra(int16_t(kFile), uint8_t(TYPE_FLOAT), 1.0f);
    saved->DeleteThis();

    IParamBlock2* loaded = CreateParameterBlock2(&testBlockDesc(), nullptr);
    MemoryChunkReader in(out.bytes().data(), out.bytes().size());
    ASSERT_EQ(loaded->Load(&in), IO_OK);
    EXPECT_EQ(loaded->GetInt(kCount), -7);
    EXPECT_EQ(loaded->GetFloat(kScale), 0.125f);
    EXPECT_EQ(loaded->GetInt(kOn), 0);
    EXPECT_STREQ(loaded->GetStr(kLabel), L"naïve");
    EXPECT_EQ(loaded->GetColor(kTint), Color(0.25f, 0.5f, 2.0f));
    EXPECT_STREQ(loaded->GetStr(kFile), L"");

    // A value cut short is a damaged block.
    std::vector<uint8_t> cut = out.bytes();
    cut.resize(6 + 3 + 2);  // the first chunk's header, id and type, half its value
    // The length counts what follows the 6-byte header: 3 bytes of id and type plus 2 of the
    // value. The chunk itself is then whole, so the error comes from reading a 4-byte value out of
    // 2 bytes.
    const uint32_t length = 5;
    std::memcpy(&cut[2], &length, 4);
    MemoryChunkReader damaged(cut.data(), cut.size());
    EXPECT_EQ(loaded->Load(&damaged), IO_ERROR);
    loaded->DeleteThis();
}

TEST(ParamBlockDesc2, ClassParametersLiveInTheDescription) {
    // P_CLASS_PARAMS makes the description itself hold the values, starting from the defaults, so
    // the test needs no block and no object.
    static ParamBlockDesc2 classParams(
        {.id = 4, .internalName = L"creation", .flags = P_CLASS_PARAMS | P_AUTO_UI, .showMask = BEGIN_EDIT_CREATE},
        {{.id = 0, .internalName = L"method", .type = TYPE_INT, .defaultValue = 1},
         {.id = 1, .internalName = L"size", .type = TYPE_FLOAT, .defaultValue = 2.5f}});
    EXPECT_EQ(classParams.GetInt(0), 1);
    EXPECT_EQ(classParams.GetFloat(1), 2.5f);
    EXPECT_TRUE(classParams.SetValue(0, 0, 0));
    EXPECT_FALSE(classParams.SetValue(0, 0, 1.0f));
    EXPECT_FALSE(classParams.SetValue(9, 0, 1));
    EXPECT_EQ(classParams.GetInt(0), 0);
    // Parameter 1 is a float, so reading it as an integer gives 0, not a rounded 2.5.
    EXPECT_EQ(classParams.GetInt(1), 0);
    EXPECT_EQ(testBlockDesc().GetInt(kCount), 0);  // a block's description holds no values
}

TEST(ClassDesc2, AutomaticRolloutsGoToTheRenderDialogWithTheirTitles) {
    auto* renderer = static_cast<TestRenderer*>(testRendererDesc().Create(FALSE));
    RecordingRendParams ir;
    RendParamDlg* dialog = testRendererDesc().CreateParamDialogs(&ir, renderer);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(ir.pages.size(), 1u);
    EXPECT_EQ(ir.pages[0].module, testRendererDesc().HInstance());
    EXPECT_EQ(ir.pages[0].dialogId, 500);
    EXPECT_EQ(ir.pages[0].title, L"Test Rollout");
    dialog->DeleteThis();
    // With no render dialog to put rollouts in, no dialog is made. The string lookups below
    // likewise give null for an unknown id or no module.
    EXPECT_EQ(testRendererDesc().CreateParamDialogs(nullptr, renderer), nullptr);
    EXPECT_EQ(LoadStringResource(testRendererDesc().HInstance(), 9), nullptr);
    EXPECT_EQ(LoadStringResource(nullptr, 7), nullptr);
    renderer->DeleteThis();
}

}  // namespace
}  // namespace quorin::maxhost::testing
