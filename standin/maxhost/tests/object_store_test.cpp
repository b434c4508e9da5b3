/*
 * Saves a renderer with its parameter block, loads it back, then feeds the loader damaged copies
 * of the same bytes. The fixture registers the renderer's class with the host first, because
 * loading looks the class up there, and saved() supplies the bytes both tests start from.
 * TestRenderer::alive is the shared count of live renderers: it must be zero after each refused
 * load and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/testing/error_of.h"
#include "standin/maxhost/object_store.h"
#include "standin/maxhost/tests/test_renderer.h"

namespace quorin::maxhost::testing {
namespace {

using quorin::testing::errorOf;

class ObjectStore : public ::testing::Test {
protected:
    void SetUp() override { host.registerClass(&testRendererDesc()); }
    void TearDown() override { EXPECT_EQ(TestRenderer::alive, 0); }

    // A saved renderer whose block holds a count of 4.
    std::vector<uint8_t> saved() {
        auto* renderer = static_cast<TestRenderer*>(testRendererDesc().Create(FALSE));
        // The default count is 5, so reading 4 after a load shows that the value came from the
        // bytes.
        renderer->block->SetValue(kCount, 0, 4);
        std::vector<uint8_t> bytes = saveObject(*renderer);
        renderer->DeleteThis();
        return bytes;
    }
    FakeHost host;
};

TEST_F(ObjectStore, LoadsTheObjectAndTheBlockItRefersTo) {
    const std::vector<uint8_t> bytes = saved();
    auto* loaded = dynamic_cast<TestRenderer*>(loadObject(bytes.data(), bytes.size(), host));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->block, nullptr);
    EXPECT_EQ(loaded->block->GetDesc(), &testBlockDesc());
    EXPECT_EQ(loaded->block->GetOwner(), loaded);
    EXPECT_EQ(loaded->block->GetInt(kCount), 4);
    loaded->DeleteThis();
}

TEST_F(ObjectStore, BytesTheHostCannotMakeAnObjectOfAreRefusedWithNothingLeft) {
    const std::vector<uint8_t> good = saved();
    // Offsets in the saved bytes: the object chunk's header (6), its class chunk's header (6)
    // and class (14); then the data chunk (6 + 0); then the reference chunk's header and index.
    const size_t classAt = 12, referenceIndexAt = 6 + 20 + 6 + 6;
    // Each patch overwrites bytes in place, so the chunk lengths still add up and loading gets as
    // far as the field under test.
    const auto patched = [&](size_t at, const void* value, size_t size) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[at], value, size);
        return bytes;
    };
    const uint32_t otherClass = 0x9999;
    const int32_t badIndex = 3;
    const int16_t otherBlock = 9;
    std::vector<uint8_t> truncated = good;
    truncated.resize(good.size() - 1);
    std::vector<uint8_t> notAnObject = good;
    notAnObject[0] = 0x77;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    // The reference index at 38 takes 4 bytes, so the block's own object chunk starts at 42, as
    // the last error says. After its two headers (6 + 6), the block id is the last 2 of the 14
    // class bytes, at 66.
    const Case cases[] = {
        {"empty", {}, "object chunk at 0: no object chunk"},
        {"another chunk", notAnObject, "object chunk at 0: chunk 0x2077 is not an object"},
        {"cut short", truncated, "object chunk at 0: the chunk runs past the end of what holds it"},
        {"an unknown class", patched(classAt + 4, &otherClass, 4),
         "object chunk at 0: the host has no class (0x00009999, 0x00005678) of super class 0x900"},
        {"a reference the object does not have", patched(referenceIndexAt, &badIndex, 4),
         "object chunk at 0: the object has no reference 3"},
        {"a block its class does not describe", patched(referenceIndexAt + 4 + 6 + 6 + 12, &otherBlock, 2),
         "object chunk at 42: no parameter block 9 of the owner's class"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { loadObject(c.bytes.data(), c.bytes.size(), host); }), c.error) << c.what;
        EXPECT_EQ(TestRenderer::alive, 0) << c.what;
    }
}

}  // namespace
}  // namespace quorin::maxhost::testing
