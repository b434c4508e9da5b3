/*
 * Tests parameter blocks, the reference system and automatic rollouts against the fixtures'
 * renderer and two small classes defined here. Objects are made by a class descriptor or with new
 * and ended through DeleteThis, which for a reference maker lets go of its references before
 * deleting it. Static counters of live objects show whether a target went when its last reference
 * did, and not before.
 */
#include <gtest/gtest.h>

#include "platform/maxhost/fake_render_ui.h"
#include "platform/maxhost/tests/test_renderer.h"
#include "platform/maxsdk/class_desc.h"

namespace quorin::maxhost::testing {
namespace {

TEST(ParamBlock, ANewObjectsBlockHoldsTheDefaultsAndReadsOnlyItsOwnTypes) {
    auto* renderer = static_cast<TestRenderer*>(testRendererDesc().Create(FALSE));
    ASSERT_NE(renderer->block, nullptr);
    IParamBlock2& block = *renderer->block;
    EXPECT_EQ(block.ID(), 3);
    EXPECT_EQ(block.GetDesc(), &testBlockDesc());
    EXPECT_EQ(block.GetOwner(), renderer);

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
    // The description's constructor has put an empty string in place of the mismatched default, so
    // the read succeeds instead of being refused.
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
    // The short getters turn a refusal into 0 or an empty text, which a caller cannot tell from a
    // stored 0 or empty text.
    EXPECT_EQ(block.GetInt(kLabel), 0);
    EXPECT_STREQ(block.GetStr(kCount), L"");

    EXPECT_TRUE(block.SetValue(kCount, 100, -3));  // no range check: the rollout keeps values in range
    EXPECT_EQ(block.GetInt(kCount, 0), -3);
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

class Holder final : public ReferenceMaker {
public:
    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override { return refs[i]; }
    // Null from the start, because ReplaceReference reads the old slot first and would take any
    // other value for a target to release.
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
    // Entries are counted per reference, not per maker: two for a and one for b.
    EXPECT_EQ(shared->Dependents().size(), 3u);
    a->DeleteThis();
    EXPECT_EQ(Counted::alive, 1);
    // The new object raises the count to 2; then the first one loses its last dependent and is
    // deleted, which brings it back to 1.
    b->ReplaceReference(0, new Counted);  // the last reference moves on
    EXPECT_EQ(Counted::alive, 1);
    b->DeleteThis();
    EXPECT_EQ(Counted::alive, 0);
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
    EXPECT_EQ(testRendererDesc().CreateParamDialogs(nullptr, renderer), nullptr);
    // An id the module has no string for, then no module at all: both answer null, not an empty
    // string.
    EXPECT_EQ(LoadStringResource(testRendererDesc().HInstance(), 9), nullptr);
    EXPECT_EQ(LoadStringResource(nullptr, 7), nullptr);
    renderer->DeleteThis();
}

}  // namespace
}  // namespace quorin::maxhost::testing
