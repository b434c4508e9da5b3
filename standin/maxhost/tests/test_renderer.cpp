#include "standin/maxhost/tests/test_renderer.h"

namespace quorin::maxhost::testing {

int TestRenderer::alive = 0;

TestRenderer::TestRenderer(bool loading) {
    ++alive;
    if (!loading) testRendererDesc().MakeAutoParamBlocks(this);
}

TestRendererDesc& testRendererDesc() {
    static TestRendererDesc desc;
    return desc;
}

ParamBlockDesc2& testBlockDesc() {
    // clang-format off
    static ParamBlockDesc2 desc(
        {.id = 3, .internalName = L"params", .localNameId = 0, .classDesc = &testRendererDesc(),
         .flags = P_AUTO_CONSTRUCT | P_AUTO_UI, .refNumber = 0,
         .rollouts = {{.mapId = 0, .dialogId = 500, .titleId = 7}}},
        {
            {kCount, L"count", TYPE_INT, 0, 8, 5, ParamRange{0, 10}, {}, {}},
            {kScale, L"scale", TYPE_WORLD, P_ANIMATABLE, 0, 1.5f, std::nullopt, {}, {0xc0000019}},
            {kOn, L"on", TYPE_BOOL, 0, 0, 1, std::nullopt, {}, {}},
            {kLabel, L"label", TYPE_STRING, 0, 0, MSTR(L"auto"), std::nullopt, {}, {}},
            {kTint, L"tint", TYPE_RGBA, 0, 0, Color(1, 1, 1), std::nullopt, {}, {}},
            {kFile, L"file", TYPE_FILENAME, 0, 0, 3 /* of the wrong kind: the type's empty value */, std::nullopt, {}, {}},
        });
    // clang-format on
    return desc;
}

namespace {
const std::vector<StringResource> kStrings = {{7, L"Test Rollout"}, {8, L"Count"}};
const ModuleResources g_resources(testRendererDesc().HInstance(), &kStrings, nullptr);
// The description exists before any test runs, as a module's are once it is loaded.
const ParamBlockDesc2& g_blockDesc = testBlockDesc();
}  // namespace

}  // namespace quorin::maxhost::testing
