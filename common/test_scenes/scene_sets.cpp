/*
 * Maps the name of a scene set to its list of named scenes, and answers what a caller needs to
 * know about the width beforehand. The set names are compared in several functions here, so a new
 * set has to be added to the name check and to the builder, and to the width functions if it takes
 * a size. The builder constructs the whole set in memory before returning, and an unknown name
 * throws.
 */
#include "common/test_scenes/scene_sets.h"

#include "common/error.h"
#include "common/test_scenes/m1_scenes.h"
#include "common/test_scenes/m2_light_scenes.h"
#include "common/test_scenes/m2_material_scenes.h"
#include "common/test_scenes/m2_texture_scenes.h"

namespace quorin {

bool isTestSceneSet(const std::string& set) {
    for (const char* name : {"m1", "m2", "m2b", "mem", "tex", "mip"})
        if (set == name) return true;
    return false;
}

bool testSceneSetTakesWidth(const std::string& set) { return set == "mip" || set == "mem"; }

// A name other than mem gets 10000, whether or not its set uses a width.
uint32_t defaultTestSceneWidth(const std::string& set) { return set == "mem" ? 8192 : 10000; }

// For mip, a width of 1 gives 9 >> 4 = 0 rows, while 2 gives 18 >> 4 = 1.
uint32_t minTestSceneWidth(const std::string& set) { return set == "mip" ? 2 : 1; }

std::vector<NamedScene> makeTestSceneSet(const std::string& set, uint32_t width) {
    std::vector<NamedScene> scenes;
    if (set == "m1") return makeM1Scenes();
    if (set == "m2") {
        for (const std::string& lobe : m2LobeNames()) scenes.push_back({"m2_" + lobe, makeLobeScene(lobe)});
        // These names must be ones that makeLobeMaterial knows, since an unknown one throws and
        // the whole set is lost.
        for (const char* lobe : {"glossy", "coat", "glass", "thin", "opacity"})
            scenes.push_back({std::string("m2_furnace_") + lobe, makeLobeFurnace(lobe)});
        scenes.push_back({"m2_furnace_concave", makeConcaveFurnace()});
        scenes.push_back({"m2_normalmap", makeNormalMapScene(0)});
        scenes.push_back({"m2_normalmap_displaced", makeNormalMapScene(1)});
        scenes.push_back({"m2_normalmap_flat", makeNormalMapScene(2)});
        scenes.push_back({"m2_textured", makeTexturedScene()});
    } else if (set == "m2b") {
        for (const std::string& kind : m2LightKinds()) scenes.push_back({"m2_light_" + kind, makeLightScene(kind)});
        // The dome image is not generated; it has to be placed beside the scene files.
        scenes.push_back({"m2_dome", makeDomeScene("m2_dome_sky.exr")});
    } else if (set == "mem") {
        // The scene's name is fixed and does not follow the width; the same holds for the mip
        // scene.
        scenes.push_back({"m2_mem_8k", makeMemScene(width)});
    } else if (set == "tex") {
        scenes.push_back({"m2_textured", makeTexturedScene()});
    } else if (set == "mip") {
        scenes.push_back({"m2_mip_10k", makeMipScene(width)});
    } else {
        throwError("--set must be m1, m2, m2b, tex, mip or mem");
    }
    return scenes;
}

}  // namespace quorin
