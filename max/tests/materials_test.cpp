// Host materials on nodes: Quorin Materials with their maps, the grey default for what the
// plug-in cannot translate, the material lists of multi-materials, and the material summary.
#include "common/scene/material_block.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/tests/translation_fixture.h"
#include "sdk/maxsdk/mtl.h"

namespace quorin::max::testing {
namespace {

class MaterialTest : public TranslationTest {
protected:
    // Each test's own scene text adds to this one, which is how tests can put materials on the
    // mesh 'box' without declaring it.
    void SetUp() override { scene(std::string(kStage) + "mesh box box\n"); }
    // One list for each instance, in the order of the result: a single id for a plain material,
    // several where a multi-material is spread over face IDs.
    std::vector<std::vector<uint64_t>> materialLists() const {
        std::vector<std::vector<uint64_t>> lists;
        for (const Instance& instance : result.instances) lists.push_back(instance.materialIds);
        return lists;
    }
};

TEST_F(MaterialTest, AForeignMaterialRendersGreyWithOneWarningForItsClass) {
    scene(
        "foreign_material wood Standard\nforeign_material steel \"Physical Material\"\n"
        "foreign_material brass Standard\n"
        "node a box material=wood\nnode b box material=wood\nnode c box material=wood\n"
        "node d box material=steel\nnode e box material=brass\nnode f box\n");
    ASSERT_TRUE(translate()) << toUtf8(error);
    // Id 1 is the grey default. All six nodes share it, whether their material is foreign or they
    // have none, so the result holds a single material.
    EXPECT_EQ(materialLists(), (std::vector<std::vector<uint64_t>>(6, {1})));
    EXPECT_EQ(result.materials.size(), 1u);
    // Materials are counted, not nodes: wood is on three nodes but counts once, and with brass
    // makes 2 for Standard. The classes come in alphabetical order, although Standard is met
    // first. The triangles are 6 * 12 = 72.
    EXPECT_EQ(logWith("material"),
              (std::vector<std::string>{
                  "warning: Quorin: material class 'Physical Material' is not a Quorin Material: 1 material(s) render "
                  "with the grey default (base_color 0.18, specular_roughness 0.5).",
                  "warning: Quorin: material class 'Standard' is not a Quorin Material: 2 material(s) render with the "
                  "grey default (base_color 0.18, specular_roughness 0.5).",
                  "info: Quorin: 1 object(s) without a material render with the grey default.",
                  "info: Quorin: translated 6 geometry node(s) -> 6 instance(s) of 1 unique mesh(es) (12 unique / 72 "
                  "instanced triangles; 0 empty skipped); 1 material(s) (1 grey default), 0 texture(s), 0 area "
                  "light(s), environment constant white; 1 m per system unit; camera '(viewport)', horizontal FOV "
                  "45.000 deg, 64x48, pixel aspect 1."}));

    // Quiet translations keep the summary to themselves.
    TranslationState quiet;
    // The foreign materials are still on the nodes, so the empty log shows that quiet holds back
    // the class warnings as well as the summary.
    quiet.quiet = true;
    ASSERT_TRUE(translate(0, &quiet));
    EXPECT_TRUE(log().empty());
}

TEST_F(MaterialTest, AMultiMaterialGivesOneEntryForEachFaceIdUpToTheLargest) {
    struct Case {
        std::string mesh;  // its mat_ids
        size_t length;
        bool capped;
    };
    // The length is the largest face ID plus one, at most 4096. IDs count from 0 in the mesh text,
    // so 4095 fills the list exactly without a warning, while 5000 would need 5001 entries and is
    // cut.
    const Case cases[] = {
        {"", 1, false},                 // every face ID 0
        {"mat_ids=4", 5, false},        // largest ID 4
        {"mat_ids=5000", 4096, true},   // past the cap
        {"mat_ids=4095", 4096, false},  // exactly the cap
    };
    int n = 0;
    for (const Case& c : cases) {
        // Without this the nodes of earlier cases would stay and the single instance expected
        // below would not hold.
        host.scene().clear();
        const std::string name = "p" + std::to_string(n++);
        scene("foreign_material m0 Standard\nmulti_material multi sub=m0,,m0\nmesh " + name + " plane " + c.mesh +
              "\nnode n " + name + " material=multi\n");
        ASSERT_TRUE(translate()) << toUtf8(error);
        ASSERT_EQ(result.instances.size(), 1u);
        // Both named slots hold a foreign material and the middle one is empty, so each entry is
        // the grey default and only the length varies.
        EXPECT_EQ(result.instances[0].materialIds, std::vector<uint64_t>(c.length, 1)) << c.mesh;
        EXPECT_EQ(logWith("face material IDs above").size(), c.capped ? 1u : 0u) << c.mesh;
        if (c.capped) {
            // The message counts IDs from 1, as the host's user does: its ID 4096 is the last
            // entry of the list, index 4095.
            EXPECT_EQ(logWith("face material IDs above")[0],
                      "warning once: Quorin: face material IDs above 4096 use the sub-material of ID 4096 "
                      "(Multi/Sub-Object 'multi').");
        }
        EXPECT_EQ(logWith("multi-material"),
                  std::vector<std::string>{"info: Quorin: 1 object(s) with a multi-material: sub-material = face "
                                           "material ID mod the sub-material count."});
        // The one Standard material behind the slots counts once.
        EXPECT_EQ(logWith("material class").size(), 1u);
        EXPECT_NE(logWith("material class")[0].find("'Standard' is not a Quorin Material: 1 material(s)"),
                  std::string::npos);
    }
}

TEST_F(MaterialTest, NestedAndEmptyMultiMaterialsRenderGrey) {
    // The mesh 'tri' has one face of ID 0 and one of ID 1, so node a reaches both slots of
    // 'outer': the nested 'inner' and the foreign 'std'.
    scene(
        "foreign_material std Standard\nmulti_material inner sub=std\nmulti_material outer sub=inner,std\n"
        "multi_material empty\n"
        "mesh tri triangles positions=0,0,0,1,0,0,0,1,0 faces=0,1,2,0,2,1 mat_ids=0,1\n"
        "node a tri material=outer\nnode b box material=empty\n");
    ASSERT_TRUE(translate()) << toUtf8(error);
    // Node a keeps one entry for each face ID although both are grey. The empty multi-material has
    // no slot to choose from and falls back to a single grey entry, as a plain foreign material
    // does.
    EXPECT_EQ(materialLists(), (std::vector<std::vector<uint64_t>>{{1, 1}, {1}}));
    EXPECT_EQ(logWith("nested"), std::vector<std::string>{"warning once: Quorin: nested multi-materials are not "
                                                          "translated: 'inner' renders grey."});
    // A multi-material nested or without sub-materials is a material the plug-in cannot
    // translate, counted under its class.
    EXPECT_NE(logWith("material class 'Multi/Sub-Object'").at(0).find(": 2 material(s)"), std::string::npos);
    // 'std' sits in 'inner' and in 'outer', and counts once. The call to at(0) throws if the line
    // is absent, which fails the test instead of reading past the end.
    EXPECT_NE(logWith("material class 'Standard'").at(0).find(": 1 material(s)"), std::string::npos);
    // A position of 0 means that the line starts with this text. Node b is not among the objects
    // counted, since its multi-material is empty.
    EXPECT_EQ(logWith("with a multi-material").at(0).find("info: Quorin: 1 object(s)"), 0u);
}

TEST_F(MaterialTest, TheTranslationNotesTheMaterialsItUsed) {
    scene(
        "foreign_material std Standard\nforeign_material spare Standard\nmulti_material multi sub=std\n"
        "node a box material=multi\n");
    TranslationState state;
    ASSERT_TRUE(translate(0, &state));
    // Materials are noted by their animatable handle. 'spare' is in the scene but on no node, so
    // it must not appear.
    const std::set<uint64_t> used = {Animatable::GetHandleByAnim(host.scene().find<Mtl>("multi"))};
    EXPECT_EQ(state.usedMaterials, used) << "the node's material; its sub-materials are the multi-material's";
}

TEST_F(MaterialTest, AQuorinMaterialIsOneSceneMaterialWithAnIdItKeeps) {
    scene(
        "units centimeters\n"
        "colour_management rendering_space=ACEScg parameter_space=sRGB\n"
        "colour_conversion sRGB ACEScg matrix=0.5,0,0,0,0.5,0,0,0,0.5\n"
        "material QuorinMaterial brick base_color=0.6,0.1,0 specular_roughness=0.4 transmission_depth=50 "
        "geometry_thin_walled=true\n"
        "material QuorinMaterial glass transmission_weight=1\n"
        "node a box material=brick\nnode b box material=brick\nnode c box material=glass\n");
    // The same state goes into both translations below; it is what carries the material ids from
    // one to the next.
    TranslationState state;
    ASSERT_TRUE(translate(0, &state)) << toUtf8(error);
    // Id 1 stays reserved for the grey default, which takes the first place in the materials even
    // though no node here uses it. Quorin Materials are numbered from 2 as they are met.
    EXPECT_EQ(materialLists(), (std::vector<std::vector<uint64_t>>{{2}, {2}, {3}}));
    ASSERT_EQ(result.materials.size(), 3u);
    const Material& brick = result.materials[1];
    EXPECT_EQ(brick.id, 2u);
    EXPECT_EQ(brick.name, "brick");
    EXPECT_EQ(brick.specular_roughness, 0.4f);
    EXPECT_FLOAT_EQ(brick.transmission_depth, 0.5f) << "50 cm in metres";
    EXPECT_EQ(brick.geometry_thin_walled, 1.0f);
    // The five colours come into the rendering space through the host's conversion (here
    // half of each value); the others stay as they are.
    EXPECT_EQ(brick.base_color, (Rgb{0.3f, 0.05f, 0.0f}));
    // This colour and the next three are not set in the scene, and are halved all the same: the
    // conversion applies to default values too, here from 1 to 0.5.
    EXPECT_EQ(brick.specular_color, (Rgb{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(brick.transmission_color, (Rgb{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(brick.coat_color, (Rgb{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(brick.emission_color, (Rgb{0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(brick.bindings.empty());
    EXPECT_EQ(result.materials[2].transmission_weight, 1.0f);
    EXPECT_TRUE(logWith("material class").empty());

    // In the next translation of the session the first node uses glass: it is met first but
    // keeps its id, as brick keeps its own.
    Mtl* glass = host.scene().find<Mtl>("glass");
    host.scene().nodes()[0]->setMaterial(glass);
    ASSERT_TRUE(translate(0, &state));
    EXPECT_EQ(materialLists(), (std::vector<std::vector<uint64_t>>{{3}, {2}, {3}}));
    ASSERT_EQ(result.materials.size(), 3u);
    // The order of the list follows the nodes, so glass now stands at index 1 with id 3. Code that
    // looks for a material has to go by its id, not by its position.
    EXPECT_EQ(result.materials[1].name, "glass");
    EXPECT_EQ(result.materials[1].id, 3u);
    EXPECT_EQ(result.materials[2].id, 2u);
    const std::set<uint64_t> used = {Animatable::GetHandleByAnim(glass),
                                     Animatable::GetHandleByAnim(host.scene().find<Mtl>("brick"))};
    EXPECT_EQ(state.usedMaterials, used);
}

TEST_F(MaterialTest, AMultiMaterialOfQuorinMaterialsRepeatsThemByFaceId) {
    scene(
        "material QuorinMaterial m0\nmaterial QuorinMaterial m1\nmaterial QuorinMaterial m2\n"
        "foreign_material std Standard\n"
        "multi_material multi sub=m0,m1,m2\nmulti_material mixed sub=m2,std,,m0\n"
        "mesh four plane mat_ids=4\nmesh flat plane\n"
        "node a four material=multi\nnode b flat material=multi\nnode c four material=mixed\n");
    // Entry i takes slot i mod the number of slots. With three slots and a largest ID of 4,
    // 'multi' repeats as 2, 3, 4, 2, 3; with four slots, entry 4 of 'mixed' wraps back to m2, id
    // 4. The mesh 'flat' has only face ID 0, so its list stops after m0.
    ASSERT_TRUE(translate()) << toUtf8(error);
    // m0, m1 and m2 become 2, 3 and 4 in the order they are met; the foreign material and the
    // empty slot render grey.
    EXPECT_EQ(materialLists(), (std::vector<std::vector<uint64_t>>{{2, 3, 4, 2, 3}, {2}, {4, 1, 1, 2, 4}}));
    // The grey default and the three Quorin Materials; m0 and m2 are used by both multi-materials
    // but stand here once.
    ASSERT_EQ(result.materials.size(), 4u);
    EXPECT_EQ(result.materials[1].name, "m0");
    EXPECT_EQ(result.materials[3].name, "m2");
}

TEST_F(MaterialTest, AQuorinMaterialsMapsBecomeTextureBindings) {
    quorin::testing::TempFolder folder;
    // The file has to exist, but its content is no image: translation gets by without decoding it.
    // 'lost.png' is named below and not written, which gives the case of a missing file.
    const std::string wood = folder.write("wood.png", "x");
    scene("bitmap wood file=" + wood + "\nbitmap lost file=" + (folder / "lost.png") +
          "\nforeign_map checks Checker\n"
          "normal_bump nb normal=wood flipgreen=1 mult_spin=0.6\n"
          "material QuorinMaterial m base_color_map=wood geometry_normal=nb geometry_coat_normal=wood "
          "specular_roughness_map=checks coat_color_map=lost emission_color_map=wood\n"
          "node a box material=m\n");
    ASSERT_TRUE(translate()) << toUtf8(error);
    // The file is one texture as colour (sRGB by the host's default gamma) and one as raw
    // normals, whichever slots use it.
    ASSERT_EQ(result.textures.size(), 2u);
    EXPECT_EQ(result.textures[0].colourSpace, 1u);
    EXPECT_EQ(result.textures[1].colourSpace, 0u);
    // One file makes two entries because the colour space is part of what sets a texture apart:
    // the same bytes are read as colour for one slot and as plain numbers for another.
    EXPECT_EQ(result.textures[0].path, result.textures[1].path);
    const Material& m = result.materials.at(1);
    // Each row is parameter, flags and texture id, where id 1 is textures[0]. Emission comes
    // before the normals although the scene names it last, so the order is not that of the scene
    // text. Of the two normal slots, only the one that goes through 'nb', with its flipped green,
    // carries a flag. The slots with the maps 'checks' and 'lost' have no row.
    const std::vector<std::array<uint64_t, 3>> expected = {{kWordBaseColor, 0, 1},
                                                           {kWordEmissionColor, 0, 1},
                                                           {kWordGeometryNormal, 0x100, 2},
                                                           {kWordGeometryCoatNormal, 0, 2}};
    std::vector<std::array<uint64_t, 3>> bindings;
    for (const TextureBinding& b : m.bindings) bindings.push_back({b.param, b.flags, b.textureId});
    EXPECT_EQ(bindings, expected);
    // The strength comes from the multiplier of 'nb'. The coat normal uses the bitmap directly,
    // with no multiplier between, and stays at 1.
    EXPECT_EQ(m.geometry_normal_strength, 0.6f);
    EXPECT_EQ(m.geometry_coat_normal_strength, 1.0f);
    // The slots whose map cannot be read keep their values, and say why.
    EXPECT_EQ(logWith("warning"),
              (std::vector<std::string>{
                  "warning once: Quorin: texmap class 'Checker' is not translated (only the Max Bitmap): slot "
                  "specular_roughness of 'm' uses the parameter value.",
                  "warning once: Quorin: Bitmap 'lost' (" + (folder / "lost.png") +
                      ") cannot be found: slot coat_color of 'm' uses the parameter value."}));
}

}  // namespace
}  // namespace quorin::max::testing
