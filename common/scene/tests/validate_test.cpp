/*
 * Pins down the scene validator by the exact text it throws. A table of small edits, each applied
 * to a fresh valid scene, covers the accepted and rejected values, and the whole report is
 * compared, so an unexpected extra problem fails a case as surely as a missing one. Further tests
 * cover duplicate ids, the order and cap of the problem list, that validation leaves the scene
 * alone, and the standalone resolution check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "common/error.h"
#include "common/scene/tests/qsn_test_scenes.h"
#include "common/scene/validate.h"

namespace quorin {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The baseline for the table must pass validation, since a case expects exactly its own problem.
// Naming the instance "i" fixes the text that the instance messages quote.
Scene validScene() {
    Scene s = testing::triangleScene();
    s.instances[0].name = "i";
    return s;
}

// The thrown message, or "" when validation passed.
std::string validationMessage(const Scene& s) {
    // Returning an empty string for success is unambiguous, because a report starts with its
    // header line. Other exception types are not caught here and fail the test.
    try {
        validateScene(s);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// The path is enough for a texture without pixels to pass. The validator checks that it is
// non-empty and does not open the file, so none has to exist.
Texture pathTexture(uint64_t id) {
    Texture t;
    t.id = id;
    t.name = "t";
    t.path = "a.exr";
    return t;
}

// One row of the table: a label shown on failure, an edit to the valid scene, and the single
// problem expected after the header.
struct Case {
    const char* what;
    std::function<void(Scene&)> edit;
    const char* problem;  // nullptr: passes
};

// Edits are chosen to cause one problem each. Setting the mesh id to 0 also clears the instances,
// which would otherwise report a missing mesh. Adding a tenth position float still leaves 10 / 3 =
// 3 vertices, so the indices stay in range. The index case holds both 3 and 4 against 3 vertices
// and expects the first bad one, 3, to be named.
TEST(ValidateScene, EveryCheck) {
    // clang-format off
    const Case cases[] = {
        {"valid", [](Scene&) {}, nullptr},
        {"empty scene", [](Scene& s) { s = Scene{}; }, nullptr},
        // meshes
        {"mesh id 0", [](Scene& s) { s.meshes[0].id = 0; s.instances.clear(); },
         "mesh 0 'tri': id is 0 or duplicated"},
        {"mesh positions", [](Scene& s) { s.meshes[0].positions.push_back(0); },
         "mesh 1 'tri': positions / indices are not multiples of 3"},
        {"mesh no triangles", [](Scene& s) { s.meshes[0].indices.clear(); },
         "mesh 1 'tri': no triangles"},
        {"mesh non-finite", [](Scene& s) { s.meshes[0].positions[4] = NAN; },
         "mesh 1 'tri': non-finite position"},
        {"mesh normals", [](Scene& s) { s.meshes[0].normals = {0, 0}; },
         "mesh 1 'tri': normals count != vertex count"},
        {"mesh uvs", [](Scene& s) { s.meshes[0].uvs[2] = {0, 0}; },
         "mesh 1 'tri': uv count != vertex count"},
        {"mesh tangents", [](Scene& s) { s.meshes[0].tangents.assign(8, 0); },
         "mesh 1 'tri': tangent count != vertex count"},
        {"mesh triSlots", [](Scene& s) { s.meshes[0].triSlots = {0, 0}; },
         "mesh 1 'tri': triSlot count != triangle count"},
        {"mesh index", [](Scene& s) { s.meshes[0].indices = {0, 3, 4}; },
         "mesh 1 'tri': index 3 out of range (3 vertices)"},
        // textures
        {"texture id", [](Scene& s) { s.textures = {pathTexture(2), pathTexture(2)}; },
         "texture 2 't': id is 0 or duplicated"},
        {"texture uv set", [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].uvSet = 4; },
         "texture 2 't': bad uv channel, colour space or uv transform"},
        {"texture colour space",
         [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].colourSpace = 4; },
         "texture 2 't': bad uv channel, colour space or uv transform"},
        {"texture uv transform",
         [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].uvTransform[5] = kInf; },
         "texture 2 't': bad uv channel, colour space or uv transform"},
        {"texture format",
         [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].pixelFormat = 3;
                        // The 1x1 size is within limits; format 3 is the fault, as it has 0 bytes
                        // per texel.
                        s.textures[0].width = s.textures[0].height = 1; },
         "texture 2 't': bad format 3 or size 1x1"},
        {"texture size",
         [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].pixelFormat = 2;
                        // One past the largest side of 32768, with a known format, so the width
                        // alone is enough to reject it.
                        s.textures[0].width = 32769; s.textures[0].height = 1; },
         "texture 2 't': bad format 2 or size 32769x1"},
        {"texture bytes",
         [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].pixelFormat = 1;
                        s.textures[0].width = 2; s.textures[0].height = 1;
                        // 2 x 1 texels of 4 bytes need 8 bytes, so 7 is one short. The message
                        // shows format and size, not the byte count.
                        s.textures[0].pixels.resize(7); },
         "texture 2 't': bad format 1 or size 2x1"},
        {"texture pixels ok",
         [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].pixelFormat = 2;
                        s.textures[0].width = 2; s.textures[0].height = 1;
                        // 2 x 1 texels of 16 bytes are exactly 32 bytes, and the length has to
                        // match exactly.
                        s.textures[0].pixels.resize(32); },
         nullptr},
        {"texture no path", [](Scene& s) { s.textures = {pathTexture(2)}; s.textures[0].path = ""; },
         "texture 2 't': no pixels and no path"},
        // materials
        {"material id", [](Scene& s) { s.materials.resize(1); s.materials[0].name = "m"; },
         "material 0 'm': id is 0 or duplicated"},
        {"material round edges",
         [](Scene& s) { s.materials.resize(1); s.materials[0].id = 3;
                        // The material keeps its empty name, which is why the message quotes ''.
                        s.materials[0].round_edges_radius = -1; },
         "material 3 '': round_edges_radius must be finite and >= 0"},
        {"material binding param",
         [](Scene& s) { s.textures = {pathTexture(2)}; s.materials.resize(1);
                        // Texture 2 exists here, so the parameter number 60 is what puts the
                        // binding out of range.
                        s.materials[0].id = 3; s.materials[0].bindings = {{60, 0, 2}}; },
         "material 3 '': texture ref (param 60, texture 2) is out of range or missing"},
        {"material binding texture",
         [](Scene& s) { s.materials.resize(1); s.materials[0].id = 3;
                        // Texture 0 is never a registered id, so a binding to it is reported. This
                        // differs from an instance's material 0 and the environment's dome texture
                        // 0, which are both accepted.
                        s.materials[0].bindings = {{1, 0, 0}}; },
         "material 3 '': texture ref (param 1, texture 0) is out of range or missing"},
        // instances
        {"instance id", [](Scene& s) { s.instances.push_back(s.instances[0]); },
         "instance 1 'i': id is 0 or duplicated"},
        {"instance mesh", [](Scene& s) { s.instances[0].meshId = 9; },
         "instance 1 'i': mesh 9 not found"},
        {"instance transform", [](Scene& s) { s.instances[0].transforms.clear(); },
         "instance 1 'i': no transform"},
        {"instance non-finite",
         [](Scene& s) { s.instances[0].transforms.assign(2, kIdentityTransform);
                        // Both transforms are bad, yet one message is expected: the check stops at
                        // the first bad transform of an instance.
                        s.instances[0].transforms[0][3] = NAN; s.instances[0].transforms[1][3] = NAN; },
         "instance 1 'i': non-finite transform"},
        {"instance material",
         [](Scene& s) { s.materials.resize(1); s.materials[0].id = 3;
                        // Slot value 0 is skipped, 3 is found and 4 is missing, so only 4 is
                        // reported.
                        s.instances[0].materialIds = {0, 3, 4}; },
         "instance 1 'i': material 4 not found"},
        // lights
        {"light id", [](Scene& s) { s.lights.resize(1); }, "light 0: id is 0 or duplicated"},
        {"light type", [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].type = 2; },
         "light 5: unknown type 2 (0 rect, 1 disk)"},
        {"light size", [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].size[1] = 0; },
         "light 5: bad transform or size"},
        {"light transform",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].transform[0] = kInf; },
         "light 5: bad transform or size"},
        {"light units", [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].units = 5; },
         "light 5: unknown units 5 (0 image, 1 nits, 2 lumens, 3 watts, 4 candela)"},
        {"light colour",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].colour[1] = -0.5f; },
         "light 5: colour and intensity must be finite and >= 0"},
        {"light intensity",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].intensity = NAN; },
         "light 5: colour and intensity must be finite and >= 0"},
        {"light group",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].lightGroup = 65536; },
         "light 5: light group 65536 outside 0..65535"},
        {"light temperature 999",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].temperature = 999; },
         "light 5: temperature 999 K outside 1000..40000 (0 = off)"},
        {"light temperature NaN",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].temperature = NAN; },
         "light 5: temperature nan K outside 1000..40000 (0 = off)"},
        {"light temperature 1000",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].temperature = 1000; },
         nullptr},
        {"light temperature 40000",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].temperature = 40000; },
         nullptr},
        // A light whose node was scaled 0: its quad spans nothing.
        {"light scaled 0",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].name = "key";
                        // The fourth value of each row is the translation (1, 2, 3); the rest is
                        // zero. The values are finite and the size is positive, so the area check
                        // is the one that has to catch it.
                        s.lights[0].transform = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}; },
         "light 5 'key': zero area under its transform (size 1 x 1, area 0 m^2)"},
        {"disk light flattened to a line",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].name = "rim";
                        s.lights[0].type = kLightDisk; s.lights[0].size = {2, 3};
                        // The first two columns are both (1, 0, 0). Neither is zero, but they are
                        // parallel, so the disk's two axes span a line and the area is 0.
                        s.lights[0].transform = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}; },
         "light 5 'rim': zero area under its transform (size 2 x 3, area 0 m^2)"},
        {"light scaled below any float area",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5; s.lights[0].name = "dust";
                        // 1e-20 squared is 1e-40, which is above zero but below the smallest
                        // normal float of about 1.2e-38. It must count as no area, while the
                        // message still prints the tiny value.
                        s.lights[0].transform = {1e-20f, 0, 0, 0, 0, 1e-20f, 0, 0, 0, 0, 1, 0}; },
         "light 5 'dust': zero area under its transform (size 1 x 1, area 1e-40 m^2)"},
        {"light scaled small",
         [](Scene& s) { s.lights.resize(1); s.lights[0].id = 5;
                        // Here the area is 1e-3 x 1e-3 = 1e-6 m^2, small but usable, so the light
                        // must pass.
                        s.lights[0].transform = {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1, 0}; },
         nullptr},
        // environment
        {"environment type", [](Scene& s) { s.environment.type = 3; },
         "environment: unknown type 3"},
        {"environment dome", [](Scene& s) { s.environment.type = 2; s.environment.domeTexture = 8; },
         "environment: dome texture 8 not found"},
        {"environment dome 0", [](Scene& s) { s.environment.type = 2; }, nullptr},
        {"environment rotation", [](Scene& s) { s.environment.rotation = NAN; },
         "environment: non-finite colour, intensity or rotation"},
        // colour
        {"colour nits 0", [](Scene& s) { s.colour.nitsPerUnit = 0; },
         "colour: nitsPerUnit must be > 0"},
        {"colour nits inf", [](Scene& s) { s.colour.nitsPerUnit = kInf; },
         "colour: nitsPerUnit must be > 0"},
        // camera
        {"camera fov 3.14", [](Scene& s) { s.camera.fov = 3.14f; }, "camera: fov out of range"},
        {"camera fov 3.13", [](Scene& s) { s.camera.fov = 3.13f; }, nullptr},
        {"camera fov 0", [](Scene& s) { s.camera.fov = 0; }, "camera: fov out of range"},
        {"camera aspect", [](Scene& s) { s.camera.pixelAspect = 100; },
         "camera: pixel aspect out of range (0.01..100)"},
        {"camera transform", [](Scene& s) { s.camera.transform[11] = NAN; },
         "camera: non-finite transform"},
        // settings
        {"settings clamp", [](Scene& s) { s.settings.indirectClamp = -1; },
         "settings: indirect clamp must be finite and >= 0"},
        {"settings resolution", [](Scene& s) { s.settings.width = 0; },
         "settings: resolution 0x480 is out of range (each side must be 1..32768)"},
        {"settings noise scale", [](Scene& s) { s.settings.noiseScale = 0; },
         "settings: noise threshold / time limit must be finite and >= 0, noise scale > 0"},
        {"settings time limit", [](Scene& s) { s.settings.timeLimit = -1; },
         "settings: noise threshold / time limit must be finite and >= 0, noise scale > 0"},
        {"settings region whole frame",
         [](Scene& s) { s.settings.regionX1 = 640; s.settings.regionY1 = 480; }, nullptr},
        {"settings region outside",
         [](Scene& s) { s.settings.regionX0 = 1; s.settings.regionY0 = 2;
                        // The right edge 641 is one past the 640 wide frame. The bottom edge 480
                        // is fine, because region ends are exclusive. The message prints the x
                        // range first, then the y range.
                        s.settings.regionX1 = 641; s.settings.regionY1 = 480; },
         "settings: region [1,641)-[2,480) is empty or outside the 640x480 frame"},
        {"settings region empty", [](Scene& s) { s.settings.regionX0 = 5; s.settings.regionX1 = 5;
                                                 // With an exclusive end, [5,5) holds no pixel. The y
                                                 // range [0,5) is valid, so the empty x range alone
                                                 // triggers the report.
                                                 s.settings.regionY1 = 5; },
         "settings: region [5,5)-[0,5) is empty or outside the 640x480 frame"},
        {"settings aovs", [](Scene& s) { s.settings.aovs.resize(65); },
         "settings: 65 AOVs (at most 64)"},
        {"settings aovs 64", [](Scene& s) { s.settings.aovs.resize(64); }, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new scene for each case keeps one edit from leaking into the next.
        Scene s = validScene();
        c.edit(s);
        // A null problem expects the empty string; otherwise the full report with this single
        // problem is expected.
        std::string expected = c.problem ? std::string("scene validation failed:\n  ") + c.problem : "";
        EXPECT_EQ(validationMessage(s), expected) << c.what;
    }
}

// The second mesh to use an id is the one reported, here 'copy'. The id itself stays registered
// from the first mesh, so the instance pointing at 5 adds no "not found" problem.
TEST(ValidateScene, DuplicateMeshIdReportsSecondAndReferencesResolveToFirst) {
    Scene s = validScene();
    Mesh second = s.meshes[0];
    second.name = "copy";
    s.meshes[0].id = 5;
    second.id = 5;
    s.meshes.push_back(second);
    s.instances[0].meshId = 5;
    EXPECT_EQ(validationMessage(s), "scene validation failed:\n  mesh 5 'copy': id is 0 or duplicated");
}

// Problems come out in the order of the validator's passes: meshes, then camera, then settings.
// The second half goes past the cap on the list.
TEST(ValidateScene, ProblemsInCheckOrderAndCappedAtTwenty) {
    Scene s = validScene();
    s.meshes[0].indices.clear();  // no triangles
    s.camera.fov = 4;
    s.settings.aovs.resize(65);
    EXPECT_EQ(validationMessage(s),
              "scene validation failed:\n  mesh 1 'tri': no triangles\n  camera: fov out of range"
              "\n  settings: 65 AOVs (at most 64)");

    Scene many;
    // Each of these 25 meshes has a unique non-zero id and empty arrays, so it contributes exactly
    // one problem, "no triangles".
    for (uint64_t i = 1; i <= 25; ++i) {
        Mesh m;
        m.id = i;
        many.meshes.push_back(m);
    }
    std::string message = validationMessage(many);
    // The report puts a newline before each problem and none after the last, so 20 newlines mean
    // 20 problems.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 20);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(message.rfind("scene validation failed:\n  mesh 1 '': no triangles\n", 0), 0u);
    EXPECT_NE(message.find("mesh 20 '': no triangles"), std::string::npos);
    // Mesh 21 would be the first problem beyond the cap: the earliest problems are kept and later
    // ones dropped.
    EXPECT_EQ(message.find("mesh 21 ''"), std::string::npos);
}

// The scene is made invalid on purpose, so that the path that throws is the one tested for side
// effects.
TEST(ValidateScene, DoesNotModifyTheScene) {
    Scene s = validScene();
    s.meshes[0].indices.clear();
    Scene before = s;
    EXPECT_THROW(validateScene(s), Error);
    EXPECT_EQ(s.meshes[0].positions, before.meshes[0].positions);
    EXPECT_EQ(s.instances.size(), 1u);
}

// Both limits are inclusive: 1 and 32768 pass, while 0 and 32769 throw. The caller's label becomes
// the prefix of the message.
TEST(CheckResolution, Range) {
    EXPECT_NO_THROW(checkResolution(1, 1, "render"));
    EXPECT_NO_THROW(checkResolution(32768, 32768, "render"));
    try {
        checkResolution(0, 10, "render");
        // Reached only if nothing was thrown; FAIL ends the test, so a missing exception cannot go
        // unnoticed.
        FAIL() << "no throw";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "render: resolution 0x10 is out of range (each side must be 1..32768)");
    }
    EXPECT_THROW(checkResolution(10, 32769, "render"), Error);
}

}  // namespace
}  // namespace quorin
