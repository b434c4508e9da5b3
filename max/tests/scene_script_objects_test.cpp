// Scene scripts that give the host the plug-in's materials and lights.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/testing/error_of.h"
#include "max/objects/light_params.h"
#include "max/objects/material_params.h"
#include "max/tests/plugin_objects.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max {
namespace {

using quorin::testing::errorOf;

// Runs short scene scripts against the fixture's host and checks what they leave in its scene. The
// first test looks the created objects up by name and type and reads their parameters back, the
// second compares the exact error text of scripts that must fail, and the third feeds stored
// object files to the host's loader instead of a script.
class SceneScriptObjects : public testing::PluginObjectsTest {};

TEST_F(SceneScriptObjects, MaterialsAndLightsAreKeptByName) {
    // Both spellings of a class are accepted, QuorinMaterial and the quoted "Quorin Material".
    // Names and values with a space in them need the quotes.
    maxhost::runSceneScript(
        "material QuorinMaterial \"red brick\" base_color=0.6,0.1,0 geometry_thin_walled=true\n"
        "material \"Quorin Material\" old loaded coat_weight=0.5\n"
        "light QuorinAreaLight key width=2.5 units=4 color=1,0.5,0.25\n"
        "light \"Quorin Dome Light\" sky hdri_file=\"/maps/sky 1.exr\" hdri_rotation=0.5\n"
        "light QuorinAreaLight key width=3\n",
        "objects.txt", host);
    auto* red = host.scene().find<QuorinMaterial>("red brick");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetName(), L"red brick");
    Material m;
    readMaterialParams(red, 0, 1.0, m);
    EXPECT_EQ(m.base_color, (Rgb{0.6f, 0.1f, 0.0f}));
    EXPECT_EQ(m.geometry_thin_walled, 1.0f);
    auto* old = host.scene().find<QuorinMaterial>("old");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetParamBlock(0)->GetFloat(material_param::coat_weight), 0.5f);

    // A second statement of a name replaces the object.
    auto* key = host.scene().find<QuorinAreaLight>("key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetParamBlock(0)->GetFloat(area_param::width), 3.0f);
    // The first statement of key had units=4 and the second leaves units out, so 2 shows that
    // nothing of the replaced object is carried over.
    EXPECT_EQ(key->GetParamBlock(0)->GetInt(area_param::units), 2);
    auto* sky = host.scene().find<QuorinDomeLight>("sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_STREQ(sky->GetParamBlock(0)->GetStr(dome_param::hdri_file), L"/maps/sky 1.exr");
    // An unknown name gives null, not an error.
    EXPECT_EQ(host.scene().target("none"), nullptr);
}

TEST_F(SceneScriptObjects, ErrorsNameTheStatement) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Each error begins with the script name handed to the runner and the line of the statement,
    // here "s:1:". The cases go from the form of the statement over the class and the parameter's
    // name to its value.
    const Case cases[] = {
        {"material QuorinMaterial", "s:1: expected: material <class> <name> [loaded] [name=value ...]"},
        {"material Standard m", "s:1: no material class 'Standard'"},
        {"light QuorinMaterial m", "s:1: no light class 'QuorinMaterial'"},
        {"light QuorinDomeLight d width=2", "s:1: the light 'd' has no parameter 'width'"},
        {"material QuorinMaterial m base_color=1", "s:1: parameter base_color: '1' is not a colour r,g,b"},
        {"material QuorinMaterial m base_color_map=x", "s:1: parameter base_color_map: no map 'x'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { maxhost::runSceneScript(c.script, "s", host); }), c.error) << c.script;
}

// The seeds of the object-loading fuzzer are whole objects, but the one kept to be refused.
TEST_F(SceneScriptObjects, TheSeedsOfTheLoadingFuzzerAreObjects) {
    // QUORIN_SOURCE_DIR has to be set when this runs, because a std::string cannot be built from a
    // null pointer.
    const std::string corpus = std::string(std::getenv("QUORIN_SOURCE_DIR")) + "/max/fuzz/object_corpus/";
    const auto load = [&](const char* file) {
        std::ifstream in(corpus + file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return testing::Owned<ReferenceTarget>(maxhost::loadObject(bytes.data(), bytes.size(), host));
    };
    const auto material = load("material.bin");
    ASSERT_TRUE(isQuorinMaterial(material.get()));
    // A sub-map that is not null shows that the material's references were loaded along with it.
    EXPECT_NE(static_cast<QuorinMaterial*>(material.get())->GetSubTexmap(1), nullptr);
    EXPECT_EQ(load("area_light.bin")->ClassID(), kQuorinAreaLightClassId);
    EXPECT_EQ(load("dome_light.bin")->ClassID(), kQuorinDomeLightClassId);
    // errorOf gives "(no error)" when nothing is thrown, so any other text means the file was
    // refused.
    EXPECT_NE(errorOf([&] { load("reject_truncated_material.bin"); }), "(no error)");
}

}  // namespace
}  // namespace quorin::max
