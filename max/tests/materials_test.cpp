// Host materials on nodes: the grey default for what the plug-in cannot translate, the
// material lists of multi-materials, and the material summary.
#include "max/tests/translation_fixture.h"
#include "platform/maxsdk/mtl.h"

namespace quorin::max::testing {
namespace {

class MaterialTest : public TranslationTest {
protected:
    void SetUp() override { scene(std::string(kStage) + "mesh box box\n"); }
    std::vector<std::vector<uint64_t>> materialLists() const {
        std::vector<std::vector<uint64_t>> lists;
        for (const Instance& instance : result.instances) lists.push_back(instance.materialIds);
        return lists;
    }
};

TEST_F(MaterialTest, AForeignMaterialRendersGreyWithOneWarningForItsClass) {
    scene("foreign_material wood Standard\nforeign_material steel \"Physical Material\"\n"
          "foreign_material brass Standard\n"
          "node a box material=wood\nnode b box material=wood\nnode c box material=wood\n"
          "node d box material=steel\nnode e box material=brass\nnode f box\n");
    ASSERT_TRUE(translate()) << ipc::toUtf8(error);
    EXPECT_EQ(materialLists(), (std::vector<std::vector<uint64_t>>(6, {1})));
    EXPECT_EQ(result.materials.size(), 1u);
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
    const Case cases[] = {
        {"", 1, false},                        // every face ID 0
        {"mat_ids=4", 5, false},               // largest ID 4
        {"mat_ids=5000", 4096, true},          // past the cap
        {"mat_ids=4095", 4096, false},         // exactly the cap
    };
    int n = 0;
    for (const Case& c : cases) {
        host.scene().clear();
        const std::string name = "p" + std::to_string(n++);
        scene("foreign_material m0 Standard\nmulti_material multi sub=m0,,m0\nmesh " + name + " plane " + c.mesh +
              "\nnode n " + name + " material=multi\n");
        ASSERT_TRUE(translate()) << ipc::toUtf8(error);
        ASSERT_EQ(result.instances.size(), 1u);
        EXPECT_EQ(result.instances[0].materialIds, std::vector<uint64_t>(c.length, 1)) << c.mesh;
        EXPECT_EQ(logWith("face material IDs above").size(), c.capped ? 1u : 0u) << c.mesh;
        if (c.capped) {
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
    scene("foreign_material std Standard\nmulti_material inner sub=std\nmulti_material outer sub=inner,std\n"
          "multi_material empty\n"
          "mesh tri triangles positions=0,0,0,1,0,0,0,1,0 faces=0,1,2,0,2,1 mat_ids=0,1\n"
          "node a tri material=outer\nnode b box material=empty\n");
    ASSERT_TRUE(translate()) << ipc::toUtf8(error);
    EXPECT_EQ(materialLists(), (std::vector<std::vector<uint64_t>>{{1, 1}, {1}}));
    EXPECT_EQ(logWith("nested"), std::vector<std::string>{"warning once: Quorin: nested multi-materials are not "
                                                           "translated: 'inner' renders grey."});
    // A multi-material nested or without sub-materials is a material the plug-in cannot
    // translate, counted under its class.
    EXPECT_NE(logWith("material class 'Multi/Sub-Object'").at(0).find(": 2 material(s)"), std::string::npos);
    EXPECT_NE(logWith("material class 'Standard'").at(0).find(": 1 material(s)"), std::string::npos);
    EXPECT_EQ(logWith("with a multi-material").at(0).find("info: Quorin: 1 object(s)"), 0u);
}

TEST_F(MaterialTest, TheTranslationNotesTheMaterialsItUsed) {
    scene("foreign_material std Standard\nforeign_material spare Standard\nmulti_material multi sub=std\n"
          "node a box material=multi\n");
    TranslationState state;
    ASSERT_TRUE(translate(0, &state));
    const std::set<uint64_t> used = {Animatable::GetHandleByAnim(host.scene().find<Mtl>("multi"))};
    EXPECT_EQ(state.usedMaterials, used) << "the node's material; its sub-materials are the multi-material's";
}

}  // namespace
}  // namespace quorin::max::testing
