// The host's record layouts (path tracer and test renderer) must equal the ones glslang gives
// the shaders.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "render/shaders/pt_records.h"
#include "render/shaders/rt_records.h"

namespace quorin {
namespace {

// One expected offset from the C++ side; name has to match a key built by readShaderLayout
// exactly, since it is used for the lookup.
struct Field {
    const char* name;  // "Record.member", or "Record.end" for the record size
    size_t offset;
};

// clang-format off
#define FIELD(rec, member) Field{#rec "." #member, offsetof(rec, member)}
// The record size is stored under the made-up member "end", because the reflection text gives a
// block's size as the offset of its end.
#define SIZE(rec) Field{#rec ".end", sizeof(rec)}

// The test compares only what is listed here, so a member added to a record needs its own FIELD
// entry, padding included.
const Field kFields[] = {
    FIELD(MeshGpu, vtxOffset), FIELD(MeshGpu, triOffset), FIELD(MeshGpu, slotOffset),
    FIELD(MeshGpu, flags), FIELD(MeshGpu, uvOffset), FIELD(MeshGpu, tanOffset),
    FIELD(MeshGpu, pad0), FIELD(MeshGpu, pad1), FIELD(MeshGpu, pad2), SIZE(MeshGpu),

    FIELD(InstGpu, m0), FIELD(InstGpu, m1), FIELD(InstGpu, m2), FIELD(InstGpu, n0),
    FIELD(InstGpu, n1), FIELD(InstGpu, n2), FIELD(InstGpu, mesh), FIELD(InstGpu, matOffset),
    FIELD(InstGpu, matCount), FIELD(InstGpu, flags), FIELD(InstGpu, userId),
    FIELD(InstGpu, randomSeed), FIELD(InstGpu, reserved), SIZE(InstGpu),

    FIELD(MatGpu, p), FIELD(MatGpu, info), SIZE(MatGpu),

    FIELD(LightGpu, p0Area), FIELD(LightGpu, eu), FIELD(LightGpu, ev), FIELD(LightGpu, nrmFlags),
    FIELD(LightGpu, radianceSel), FIELD(LightGpu, extra), SIZE(LightGpu),

    FIELD(AliasGpu, prob), FIELD(AliasGpu, alias), FIELD(AliasGpu, pdf), FIELD(AliasGpu, pad1),
    SIZE(AliasGpu),

    FIELD(TexGpu, r0), FIELD(TexGpu, r1), FIELD(TexGpu, m0), FIELD(TexGpu, m1), FIELD(TexGpu, m2),
    SIZE(TexGpu),

    FIELD(PtPush, camPos), FIELD(PtPush, camRight), FIELD(PtPush, camUp), FIELD(PtPush, camFwd),
    FIELD(PtPush, envRadiance), FIELD(PtPush, envRot), FIELD(PtPush, width),
    FIELD(PtPush, height), FIELD(PtPush, spp), FIELD(PtPush, sampleBase),
    FIELD(PtPush, maxDepth), FIELD(PtPush, rrDepth), FIELD(PtPush, seed), FIELD(PtPush, mode),
    FIELD(PtPush, lightEntries), FIELD(PtPush, rectLights), FIELD(PtPush, lodMode),
    FIELD(PtPush, pixelSpread), FIELD(PtPush, envMode), FIELD(PtPush, domeTex),
    FIELD(PtPush, domeW), FIELD(PtPush, domeH), FIELD(PtPush, regionX), FIELD(PtPush, regionY),
    FIELD(PtPush, regionW), FIELD(PtPush, regionH), FIELD(PtPush, noiseScale),
    FIELD(PtPush, halfOn), FIELD(PtPush, pad1), FIELD(PtPush, pad2), SIZE(PtPush),

    FIELD(RtScenePush, camPos), FIELD(RtScenePush, camRight), FIELD(RtScenePush, camUp),
    FIELD(RtScenePush, camFwd), FIELD(RtScenePush, width), FIELD(RtScenePush, height),
    FIELD(RtScenePush, mode), FIELD(RtScenePush, spp), FIELD(RtScenePush, seed),
    FIELD(RtScenePush, prevCount), FIELD(RtScenePush, jitterX), FIELD(RtScenePush, jitterY),
    SIZE(RtScenePush),
};
// clang-format on

// "MeshGpuBlock.r.vtxOffset: offset 0, ..." -> {"MeshGpu.vtxOffset", 0};
// "MeshGpuBlock.end: offset 48, ..." -> {"MeshGpu.end", 48}.
std::map<std::string, size_t> readShaderLayout() {
    // If the file cannot be opened, the loop reads nothing and the map stays empty, which the
    // caller turns into a test failure.
    std::ifstream in(QUORIN_PT_RECORDS_LAYOUT);
    std::map<std::string, size_t> out;
    // Group 1 is the record name without its "Block" suffix, group 2 the member, group 3 the
    // decimal offset. The "r." part is optional because the end line lacks it, and "[0]" is
    // dropped so that an array such as MatGpu.p matches its plain C++ name: "MatGpuBlock.r.p[0]:
    // offset 0," gives "MatGpu.p" and 0.
    const std::regex member(R"(^(\w+)Block\.(?:r\.)?(\w+)(?:\[0\])?: offset (\d+),)");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // Lines of any other form are skipped.
        if (std::regex_search(line, m, member)) {
            out[m[1].str() + "." + m[2].str()] = std::stoul(m[3].str());
        }
    }
    return out;
}

TEST(ShaderRecords, ShaderLayoutEqualsHostLayout) {
    const auto shader = readShaderLayout();
    // Stops here with the path in the message, rather than reporting the first field as missing.
    ASSERT_FALSE(shader.empty()) << "no reflection in " << QUORIN_PT_RECORDS_LAYOUT;
    for (const Field& f : kFields) {
        auto it = shader.find(f.name);
        // This has to be an ASSERT, since the next line dereferences it; a wrong offset only
        // EXPECTs, so one run reports every mismatch up to the first missing name.
        ASSERT_NE(it, shader.end()) << f.name << " missing from the shader reflection";
        EXPECT_EQ(it->second, f.offset) << f.name;
    }
}

}  // namespace
}  // namespace quorin
