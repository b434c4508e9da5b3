// The embedded modules are whole SPIR-V 1.5 binaries with the entry points the pipeline names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/shaders/pt_shaders.h"

namespace quorin {
namespace {

// Walks the module's instruction stream and collects the name of each OpEntryPoint, in module
// order.
std::vector<std::string> entryPoints(const ShaderCode& code) {
    std::vector<std::string> names;
    const size_t count = code.byteSize / 4;
    size_t i = 5;  // after the header
    while (i < count) {
        // An instruction's first word holds its length in words in the high half and its opcode in
        // the low half: 0x0005000F is opcode 15, five words long.
        const uint32_t wordCount = code.words[i] >> 16;
        const uint32_t opcode = code.words[i] & 0xFFFF;
        // A zero length would never advance i, and an overlong one would read past the module.
        if (wordCount == 0 || i + wordCount > count) break;
        if (opcode == 15 && wordCount > 3) {  // OpEntryPoint model id name...
            const char* text = reinterpret_cast<const char*>(&code.words[i + 3]);
            // The name is null-terminated and padded to whole words, so "miss" takes two words and
            // the bound is 8 bytes.
            names.emplace_back(text, strnlen(text, (wordCount - 3) * 4));
        }
        i += wordCount;
    }
    return names;
}

TEST(ShaderCode, PathTracerModulesAreSpirv15WithTheirEntryPoints) {
    const struct {
        const ShaderCode& code;
        const char* entry;
    } cases[] = {{kPtRayGenShader, "rayGen"},
                 {kPtMissShader, "miss"},
                 {kPtClosestHitShader, "closestHit"},
                 {kPtAnyHitShader, "anyHit"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Stops before words[0] and words[1] are read from a module with nothing beyond its
        // 20-byte header.
        ASSERT_GT(c.code.byteSize, 20u);
        EXPECT_EQ(c.code.byteSize % 4, 0u);
        EXPECT_EQ(c.code.words[0], 0x07230203u);  // SPIR-V magic
        EXPECT_EQ(c.code.words[1], 0x00010500u);  // version 1.5
        EXPECT_STREQ(c.code.entryPoint, c.entry);
        EXPECT_EQ(entryPoints(c.code), std::vector<std::string>{c.entry});
    }
}

}  // namespace
}  // namespace quorin
