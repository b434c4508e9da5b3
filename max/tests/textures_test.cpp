// Bitmap and Normal Bump maps as scene textures and bindings, and the colour space of each.
#include "max/translate/textures.h"
#include "common/scene/material_block.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/tests/translation_fixture.h"
#include "standin/maxhost/fake_materials.h"

namespace quorin::max::testing {
namespace {

// A test states its maps with scene(), calls freshContext() and then translates maps by name. The
// result and the context are new each time, while state lives as long as the test, so it can carry
// texture ids from one translation to the next. owner() and map() dereference what they find, so
// the name must have been stated before.
class TextureTest : public TranslationTest {
protected:
    void SetUp() override {
        // One byte is enough, as these tests need files that exist, not pixels. The capital
        // letters of sky.EXR check that the file type is recognised regardless of case.
        for (const char* file : {"sky.EXR", "wood.png", "bumps.png", "lobby.hdr"}) folder.write(file, "x");
        scene("foreign_material owner Standard\n");
    }
    std::string file(const std::string& name) const { return folder / name; }

    // A new context on a fresh scene (what one translation sees).
    TranslationContext& freshContext() {
        // The context is built from result and colour, so both are renewed first. The colour space
        // is resolved here, so a script that changes the colour management has to run before this
        // call.
        result = Scene();
        colour = resolveRenderingColourSpace();
        translation = std::make_unique<TranslationContext>(context, 0, 1.0, colour, result, state);
        return *translation;
    }
    Mtl& owner() { return *host.scene().find<Mtl>("owner"); }
    Texmap& map(const std::string& name) { return *host.scene().find<Texmap>(name); }
    uint64_t texmap(const std::string& name, bool raw = false) {
        return translateTexmap(*translation, owner(), map(name), L"base_color", raw);
    }

    quorin::testing::TempFolder folder;
    TranslationState state;
    RenderingColourSpace colour;
    std::unique_ptr<TranslationContext> translation;
};

TEST_F(TextureTest, TheColourSpaceComesFromTheBitmapOrItsFile) {
    struct Case {
        std::string options;
        bool raw;
        uint32_t code;
        std::wstring description;
    };
    // The codes are 0 for raw, 1 for sRGB, 2 for linear sRGB and 3 for ACEScg. The raw flag beats
    // everything, then comes a known colour space name, then the gamma and last the file type. So
    // gamma 1.02 makes a .png linear (2 instead of 1), and gamma 2.2 makes an .EXR sRGB (1 instead
    // of 2). An unknown name goes straight to the file type, which is why lobby.hdr gets 2 despite
    // the default gamma.
    const Case cases[] = {
        {"file=" + file("sky.EXR") + " unloadable", false, 2, L"by file type"},
        {"file=" + file("wood.png") + " unloadable", false, 1, L"by file type"},
        {"file=" + file("wood.png") + " colour_space=\"Utility - Raw\"", false, 0, L"Max colour space 'Utility - Raw'"},
        {"file=" + file("wood.png") + " colour_space=ACEScg", false, 3, L"Max colour space 'ACEScg'"},
        {"file=" + file("wood.png") + " colour_space=\"Linear sRGB\"", false, 2, L"Max colour space 'Linear sRGB'"},
        {"file=" + file("sky.EXR") + " colour_space=\"sRGB - Texture\"", false, 1,
         L"Max colour space 'sRGB - Texture'"},
        {"file=" + file("wood.png") + " colour_space=\"Gamma 2.2 Rec.709\"", false, 1,
         L"Max colour space 'Gamma 2.2 Rec.709'"},
        {"file=" + file("lobby.hdr") + " colour_space=camera", false, 2,
         L"Max colour space 'camera' (unknown: by file type)"},
        {"file=" + file("wood.png") + " gamma=1.02", false, 2, L"Max gamma 1.020000"},
        {"file=" + file("sky.EXR") + " gamma=2.2", false, 1, L"Max gamma 2.200000"},
        {"file=" + file("sky.EXR"), false, 1, L"Max gamma 2.200000"},  // the host's default gamma
        {"file=" + file("wood.png") + " colour_space=ACEScg", true, 0, L"normal map: raw"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "map" + std::to_string(n++);
        scene("bitmap " + name + " " + c.options + "\n");
        freshContext();
        std::wstring description, ocioName, path;
        auto& bitmap = dynamic_cast<BitmapTex&>(map(name));
        // The path is an input of the next call, so the test stops here if there is none.
        ASSERT_TRUE(bitmap.GetMap().GetFullFilePath(path));
        EXPECT_EQ(textureColourSpace(*translation, bitmap, path, c.raw, description, ocioName), c.code) << c.options;
        EXPECT_EQ(description, c.description) << c.options;
        EXPECT_EQ(ocioName, L"") << c.options;
    }
}

TEST_F(TextureTest, WithoutAnyGammaTheFileTypeDecides) {
    // A default gamma of 0 and a bitmap gamma of -1 both count as no gamma, which leaves only the
    // file extension to decide.
    scene("colour_management off default_gamma=0\nbitmap sky file=" + file("sky.EXR") +
          "\nbitmap wood file=" + file("wood.png") + "\nbitmap unit file=" + file("wood.png") + " gamma=-1\n");
    for (const auto& [name, code] : {std::pair{"sky", 2u}, std::pair{"wood", 1u}, std::pair{"unit", 1u}}) {
        freshContext();
        std::wstring description, ocioName;
        auto& bitmap = dynamic_cast<BitmapTex&>(map(name));
        std::wstring path;
        ASSERT_TRUE(bitmap.GetMap().GetFullFilePath(path));
        EXPECT_EQ(textureColourSpace(*translation, bitmap, path, false, description, ocioName), code) << name;
        EXPECT_EQ(description, L"by file type") << name;
    }
}

TEST_F(TextureTest, AnUnloadedBitmapIsLoadedOnce) {
    scene("bitmap late file=" + file("wood.png") + " colour_space=ACEScg unloaded\n");
    freshContext();
    auto& bitmap = dynamic_cast<maxhost::FakeBitmapTex&>(map("late"));
    std::wstring description, ocioName;
    // Going by file type, the .png would give 1. The 3 of ACEScg shows that the bitmap was loaded
    // before its colour space was read.
    EXPECT_EQ(textureColourSpace(*translation, bitmap, L"wood.png", false, description, ocioName), 3u);
    EXPECT_EQ(bitmap.loadRequests, 1);
}

TEST_F(TextureTest, WithAnOcioConfigurationTheOcioNameComesAlong) {
    const std::string config = folder.write("config.ocio", "ocio_profile_version: 2\n");
    scene("colour_management rendering_space=ACEScg ocio_config=" + config +
          "\ncolour_file_rule .png \"sRGB - Texture\"\ncolour_file_rule .exr ACEScg\n"
          "bitmap named file=" +
          file("wood.png") +
          " colour_space=\"Utility - Linear - sRGB\"\n"
          "bitmap ruled file=" +
          file("wood.png") +
          " gamma=2.2\n"
          "bitmap typed file=" +
          file("sky.EXR") + " unloadable\n");
    // Three ways to a name: the bitmap's own colour space is passed on as it is, a bitmap with
    // only a gamma takes the rule for .png, and one that cannot be loaded takes the rule for .exr.
    const std::pair<const char*, const wchar_t*> cases[] = {{"named", L"Utility - Linear - sRGB"},
                                                            {"ruled", L"sRGB - Texture"},
                                                            {"typed", L"ACEScg"}};
    for (const auto& [name, ocio] : cases) {
        freshContext();
        std::wstring description, ocioName;
        auto& bitmap = dynamic_cast<BitmapTex&>(map(name));
        // The comparison goes through std::string because name is a plain pointer, and == on two
        // pointers would not compare the text.
        textureColourSpace(*translation, bitmap, toWide(file(name == std::string("typed") ? "sky.EXR" : "wood.png")),
                           false, description, ocioName);
        EXPECT_EQ(ocioName, ocio) << name;
    }
}

TEST_F(TextureTest, ABitmapBecomesATextureRecordOnce) {
    scene("bitmap wood file=" + file("wood.png") +
          " colour_space=sRGB channel=2 tiling=6 "
          "uv_transform=2,0,0,0,3,0,0,0,1,0.5,0.25,0\n");
    TranslationContext& c = freshContext();
    const uint64_t id = texmap("wood");
    // Ids start at 1, as 0 means that no texture is bound.
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(texmap("wood"), id) << "one texture per map and colour space in a translation";
    ASSERT_EQ(result.textures.size(), 1u);
    const Texture& t = result.textures[0];
    EXPECT_EQ(t.name, "wood");
    EXPECT_EQ(t.path, file("wood.png"));
    EXPECT_EQ(t.colourSpace, 1u);
    EXPECT_EQ(t.colourSpaceName, "");
    // Map channels count from 1 and UV sets from 0, so channel 2 becomes set 1.
    EXPECT_EQ(t.uvSet, 1u);
    EXPECT_EQ(t.wrap, 2u | (0u << 2)) << "u mirrored, v tiled";
    // The twelve numbers are four rows of three, the last one being the offset. What remains are
    // two rows, for u' = 2u + 0v + 0.5 and v' = 0u + 3v + 0.25.
    EXPECT_EQ(t.uvTransform, (std::array<float, 6>{2, 0, 0.5f, 0, 3, 0.25f}));
    EXPECT_EQ(t.pixelFormat, kPixelFormatNone);
    EXPECT_EQ(c.state->usedTexmaps.count(Animatable::GetHandleByAnim(&map("wood"))), 1u);
    // One line only: the repeated request above found the existing texture and logged nothing.
    EXPECT_EQ(log(), std::vector<std::string>{"info: Quorin: texture 1 '" + file("wood.png") +
                                              "': sRGB (Max colour space 'sRGB'), map channel 2, slot base_color of "
                                              "'owner'."});

    // The same file read raw is a second texture; both keep their ids in the next translation.
    EXPECT_EQ(texmap("wood", true), 2u);
    freshContext();
    // The raw texture is asked for first this time and still gets 2, so ids come from the kept
    // state and not from the order of use. Position and id therefore differ: textures[0] is now
    // the raw one.
    EXPECT_EQ(texmap("wood", true), 2u);
    EXPECT_EQ(texmap("wood"), 1u);
    EXPECT_EQ(result.textures[0].colourSpace, 0u);
}

TEST_F(TextureTest, TilingBecomesWrapModes) {
    // The low two bits of wrap are for u and the next two for v, with 0 tiled, 1 neither tiled nor
    // mirrored and 2 mirrored. In tiling, 1 and 2 tile u and v, 4 and 8 mirror them, and mirroring
    // wins where both are set. So 9 = 1 + 8 gives 0 | 2 << 2 = 8, and 15 gives the same as 12.
    const std::pair<int, uint32_t> cases[] = {{3, 0},           {0, 1 | 1 << 2},  {1, 0 | 1 << 2}, {2, 1 | 0 << 2},
                                              {12, 2 | 2 << 2}, {15, 2 | 2 << 2}, {9, 0 | 2 << 2}};
    for (const auto& [tiling, wrap] : cases) {
        scene("bitmap t" + std::to_string(tiling) + " file=" + file("wood.png") + " tiling=" + std::to_string(tiling) +
              "\n");
        freshContext();
        ASSERT_NE(texmap("t" + std::to_string(tiling)), 0u);
        EXPECT_EQ(result.textures.at(0).wrap, wrap) << tiling;
    }
}

TEST_F(TextureTest, WhatCannotBeReadIsReportedAndLeftUnbound) {
    struct Case {
        std::string statement;
        uint64_t id;
        std::vector<std::string> lines;
    };
    // In the first three cases nothing can be read: the id is 0 and one warning says that the
    // parameter value stays. The last one is read all the same, with a warning for each setting
    // that is replaced; channel 7 lies outside 1..4, so channel 1 and thus UV set 0 is used.
    const Case cases[] = {
        {"foreign_map m Checker",
         0,
         {"warning once: Quorin: texmap class 'Checker' is not translated (only the Max Bitmap): slot base_color of "
          "'owner' uses the parameter value."}},
        {"bitmap m file=" + file("gone.png"),
         0,
         {"warning once: Quorin: Bitmap 'm' (" + file("gone.png") +
          ") cannot be found: slot base_color of 'owner' uses the parameter value."}},
        {"bitmap m",
         0,
         {"warning once: Quorin: Bitmap 'm' (no file) cannot be found: slot base_color of 'owner' uses the "
          "parameter value."}},
        {"bitmap m file=" + file("wood.png") + " channel=7 uvw_source=1 gamma=2.2",
         1,
         {"warning once: Quorin: Bitmap 'm': only explicit map channels are supported (planar / environment mapping "
          "is read as map channel 1).",
          "warning once: Quorin: Bitmap 'm': map channel 7 is not supported (1..4); map channel 1 is used.",
          "info: Quorin: texture 1 '" + file("wood.png") +
              "': sRGB (Max gamma 2.200000), map channel 1, slot base_color of 'owner'."}},
    };
    for (const Case& c : cases) {
        scene(c.statement + "\n");
        freshContext();
        // Cleared after the context is built, so that only the lines of the translation itself are
        // compared.
        context.logger.messages.clear();
        EXPECT_EQ(texmap("m"), c.id) << c.statement;
        EXPECT_EQ(log(), c.lines);
        if (c.id) {
            EXPECT_EQ(result.textures.at(0).uvSet, 0u);
        }
    }
}

TEST_F(TextureTest, NormalBumpBindsItsNormalMapRaw) {
    struct Case {
        std::string options;
        int subMap;  // 13: the geometry's normal map, 14: the coat's
        std::vector<TextureBinding> bindings;
        float geometryStrength, coatStrength;
        std::vector<std::string> warnings;
    };
    // Sub-map 13 binds parameter 33 and sub-map 14 parameter 34, and Flip Green sets flag 0x100.
    // mult_spin becomes the strength of the slot in question while the other stays 1. With the map
    // switched off or absent there is no binding, and mult_spin is ignored too. Unsupported
    // settings only warn and the map is still bound. The last case has map2on=1 but no bump map,
    // so it has no warning about one.
    const Case cases[] = {
        {"normal=bumps flipgreen=1 mult_spin=0.6", 13, {{33, 0x100, 1}}, 0.6f, 1.0f, {}},
        {"normal=bumps mult_spin=0.25", 14, {{34, 0, 1}}, 1.0f, 0.25f, {}},
        {"normal=bumps map1on=0 mult_spin=0.5", 13, {}, 1.0f, 1.0f, {}},
        {"mult_spin=0.5", 13, {}, 1.0f, 1.0f, {}},
        {"normal=bumps bump=wood method=1 flipred=1 map2on=1",
         13,
         {{33, 0, 1}},
         1.0f,
         1.0f,
         {"warning once: Quorin: Normal Bump: only the Tangent method is supported ('owner', geometry_normal); the "
          "map is read as tangent space.",
          "warning once: Quorin: Normal Bump: Flip Red / Swap Red & Green are not supported ('owner').",
          "warning once: Quorin: Normal Bump: the Additional Bump map is ignored ('owner')."}},
        {"normal=bumps swap_rg=1 map2on=1",
         13,
         {{33, 0, 1}},
         1.0f,
         1.0f,
         {"warning once: Quorin: Normal Bump: Flip Red / Swap Red & Green are not supported ('owner')."}},
    };
    // The map is declared sRGB on purpose: the check for code 0 below shows that its use as a
    // normal map overrides this.
    scene("bitmap bumps file=" + file("bumps.png") + " colour_space=sRGB\nbitmap wood file=" + file("wood.png") + "\n");
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "nb" + std::to_string(n++);
        scene("normal_bump " + name + " " + c.options + "\n");
        freshContext();
        context.logger.messages.clear();
        Material material;
        translateNormalBump(*translation, owner(), map(name), materialMapSlot(c.subMap), material);
        // Has to stop the test on a mismatch, because the loop indexes both lists. When both are
        // empty the loop is skipped, so textures.at(0) is not touched where no texture was made.
        ASSERT_EQ(material.bindings.size(), c.bindings.size()) << c.options;
        for (size_t i = 0; i < c.bindings.size(); ++i) {
            EXPECT_EQ(material.bindings[i].param, c.bindings[i].param) << c.options;
            EXPECT_EQ(material.bindings[i].flags, c.bindings[i].flags) << c.options;
            EXPECT_EQ(material.bindings[i].textureId, result.textures.at(0).id) << c.options;
            EXPECT_EQ(result.textures.at(0).colourSpace, 0u) << "normal maps are raw";
        }
        EXPECT_EQ(material.geometry_normal_strength, c.geometryStrength) << c.options;
        EXPECT_EQ(material.geometry_coat_normal_strength, c.coatStrength) << c.options;
        // Only the warnings are compared, as a bound texture logs an info line as well.
        EXPECT_EQ(logWith("warning"), c.warnings) << c.options;
        // The Normal Bump map counts as used even when it led to no binding.
        EXPECT_EQ(state.usedTexmaps.count(Animatable::GetHandleByAnim(&map(name))), 1u);
    }

    // Any other map is the normal map itself.
    freshContext();
    Material material;
    // A bitmap put straight into the coat's slot is also read raw; without a Normal Bump around it
    // there are no flags and the strength stays 1.
    translateNormalBump(*translation, owner(), map("bumps"), materialMapSlot(14), material);
    ASSERT_EQ(material.bindings.size(), 1u);
    EXPECT_EQ(material.bindings[0].param, 34u);
    EXPECT_EQ(material.bindings[0].flags, 0u);
    EXPECT_EQ(result.textures.at(0).colourSpace, 0u);
    EXPECT_EQ(material.geometry_coat_normal_strength, 1.0f);
}

}  // namespace
}  // namespace quorin::max::testing
