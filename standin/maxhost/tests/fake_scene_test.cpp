// The stand-in host's scene as scene scripts describe it, seen through the SDK's queries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/testing/error_of.h"
#include "sdk/maxsdk/bitmap_tex.h"
#include "sdk/maxsdk/colour_pipeline.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/units.h"
#include "standin/maxhost/fake_render_ui.h"
#include "standin/maxhost/mesh_shapes.h"
#include "standin/maxhost/scene_script.h"
#include "standin/maxhost/script_options.h"

namespace quorin::maxhost::testing {
namespace {

using quorin::testing::errorOf;

// Each test gets a new host, but the scripts run within one test add to the same host. The context
// is built from host.scene(), so host has to be declared before it. The queries take valid as an
// interval they may narrow.
class FakeSceneTest : public ::testing::Test {
protected:
    // The name "s.txt" is what error messages start with, followed by the line number;
    // BadStatementsSayWhatIsWrong relies on it.
    void run(const std::string& script) { runSceneScript(script, "s.txt", host); }
    FakeHost host;
    FakeSessionContext context{host.scene()};
    Interval valid = FOREVER;
};

// The tolerance is needed because the cosine of 90 degrees, computed from a rounded pi, is not
// exactly 0.
void expectNear(const Point3& a, const Point3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-6f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-6f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-6f) << what;
}

Point3 minus(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST_F(FakeSceneTest, UnitsAndFrameRateAnswerTheGlobalQueries) {
    struct Case {
        const char* script;
        int type;
        double scale;
        int ticksPerFrame;
    };
    const Case cases[] = {
        {"", UNITS_METERS, 0.0254, 160},  // 3ds Max's factory setting: inches, 30 frames a second
        {"units centimeters\nframe_rate 24", UNITS_METERS, 0.01, 200},
        {"units centimeters", UNITS_MILLIMETERS, 10.0, 200},
        {"units feet 2\nframe_rate 25", UNITS_INCHES, 24.0, 192},
        {"units meters 0", UNITS_METERS, 0.0, 192},
    };
    // The rows share one host and depend on their order. The third gives no frame rate and still
    // expects the 200 ticks set by the second, and the last keeps the 192 of the fourth.
    for (const Case& c : cases) {
        run(std::string(c.script) + "\n");
        EXPECT_NEAR(GetSystemUnitScale(c.type), c.scale, 1e-12) << c.script;
        EXPECT_EQ(GetTicksPerFrame(), c.ticksPerFrame) << c.script;
    }
    EXPECT_EQ(GetSystemUnitScale(42), 0.0) << "an unknown unit type";
}

TEST_F(FakeSceneTest, TheCameraContainerAnswersWithTheViewAndOutput) {
    const auto& camera = context.GetCamera();
    // Before any script has run the view belongs to no node and the output has its default size.
    // The region's right and bottom are inclusive, hence 639 and 479 for 640 by 480.
    EXPECT_EQ(camera.GetCameraNode(), nullptr);
    EXPECT_EQ(camera.GetResolution(), IPoint2(640, 480));
    EXPECT_EQ(camera.GetRegion(), Box2(0, 0, 639, 479));
    EXPECT_FLOAT_EQ(camera.GetPerspectiveFOVRadians(0, valid), float(M_PI / 4));
    Interface& core = *GetCOREInterface();
    EXPECT_EQ(core.GetRendWidth(), 640);
    EXPECT_EQ(core.GetRendHeight(), 480);
    EXPECT_STREQ(core.GetRendFileBI().Name(), L"");

    // The quotes keep the file name, which contains a space, in one word. The region is given as
    // left, top, right, bottom.
    run("output width=320 height=200 pixel_aspect=1.5 region=10,20,30,40 image_plane_offset=2,-3 "
        "file=\"/renders/shot 1.exr\"\n"
        "camera Cam01 position=0,-10,0 target=0,0,0 fov=90\n");
    EXPECT_EQ(core.GetRendWidth(), 320);
    EXPECT_EQ(core.GetRendHeight(), 200);
    EXPECT_STREQ(core.GetRendFileBI().Name(), L"/renders/shot 1.exr");
    INode* node = camera.GetCameraNode();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), L"Cam01");
    EXPECT_EQ(GetCOREInterface()->GetINodeByHandle(node->GetHandle()), node);
    EXPECT_EQ(camera.GetResolution(), IPoint2(320, 200));
    EXPECT_EQ(camera.GetPixelAspectRatio(), 1.5f);
    EXPECT_EQ(camera.GetRegion(), Box2(10, 20, 30, 40));
    EXPECT_EQ(camera.GetImagePlaneOffset(0, valid), Point2(2, -3));
    EXPECT_EQ(camera.GetProjectionType(0, valid), MaxSDK::RenderingAPI::ICameraContainer::ProjectionType::Perspective);
    const Matrix3 tm = camera.GetCameraTransform(0, valid);
    // Looking along +y from y = -10: -z is the view direction, x points right, y up.
    expectNear(tm.GetRow(0), {1, 0, 0}, "right");
    expectNear(tm.GetRow(1), {0, 0, 1}, "up");
    expectNear(tm.GetRow(2), {0, -1, 0}, "back");
    expectNear(tm.GetTrans(), {0, -10, 0}, "position");
    const View view = camera.GetView(0, valid);
    // affineTM goes from world to camera, the inverse of the camera's own transform. The origin
    // lies 10 units ahead of the camera, and ahead is -z, so it lands at (0, 0, -10).
    expectNear(view.affineTM.GetTrans(), {0, 0, -10}, "the world origin seen from the camera");
    EXPECT_TRUE(context.GetScene().GetGeometricNodes(0, valid).empty()) << "a camera is no geometry";

    // The viewport takes over from the camera, so the node is null again. The last three of the
    // twelve numbers are the translation.
    run("viewport orthographic transform=1,0,0,0,1,0,0,0,1,1,2,3\n");
    EXPECT_EQ(camera.GetCameraNode(), nullptr);
    EXPECT_EQ(camera.GetProjectionType(0, valid), MaxSDK::RenderingAPI::ICameraContainer::ProjectionType::Orthographic);
    expectNear(camera.GetCameraTransform(0, valid).GetTrans(), {1, 2, 3}, "viewport position");
}

TEST_F(FakeSceneTest, TransformsComposeScaleRotationAndPosition) {
    // Row 0 starts as the scaled x axis (2, 0, 0), and the turn by 90 degrees about z takes it to
    // (0, 2, 0). The position comes through unscaled and unturned.
    const Matrix3 m = composeTransform({2, 2, 2}, {0, 0, 90}, {1, 2, 3});
    expectNear(m.GetRow(0), {0, 2, 0}, "x turns to y");
    expectNear(m.GetRow(1), {-2, 0, 0}, "y turns to -x");
    expectNear(m.GetRow(2), {0, 0, 2}, "z stays");
    expectNear(m.GetTrans(), {1, 2, 3}, "translation");
    const Matrix3 x = composeTransform({1, 1, 1}, {90, 0, 0}, {});
    expectNear(x.GetRow(1), {0, 0, 1}, "about x, y turns to z");
    const Matrix3 y = composeTransform({1, 1, 1}, {0, 90, 0}, {});
    expectNear(y.GetRow(2), {1, 0, 0}, "about y, z turns to x");
    // The view runs along z, so lookAt has to fall back to the y axis to find right. Row 2 is the
    // reverse of the view direction (0, 0, -1).
    const Matrix3 down = lookAt({0, 0, 10}, {0, 0, 0});
    expectNear(down.GetRow(2), {0, 0, 1}, "looking straight down");
    // Rows 0 and 1 are tested just for being perpendicular, because looking straight down leaves
    // the roll about the view axis open. A zero row would pass this line too.
    EXPECT_NEAR(dot(down.GetRow(0), down.GetRow(1)), 0.0f, 1e-6f);
}

TEST_F(FakeSceneTest, NodesOfOneObjectShareAPoolRepresentedByTheFirst) {
    // Nodes a and c use the same mesh object and so belong to one pool. primary=0 and shadows=0 on
    // c must not touch its secondary visibility, which keeps its default of true.
    run("mesh box box\nmesh ball sphere\nnode a box\nnode b ball\nnode c box position=1,2,3 primary=0 shadows=0\n");
    const std::vector<INode*> nodes = context.GetScene().GetGeometricNodes(0, valid);
    ASSERT_EQ(nodes.size(), 3u);
    // Handles follow the order in which the script creates the nodes, and the meshes defined
    // before them use up none.
    EXPECT_EQ(nodes[0]->GetHandle(), 1u);
    EXPECT_EQ(nodes[2]->GetHandle(), 3u);
    EXPECT_FALSE(nodes[2]->GetPrimaryVisibility());
    EXPECT_TRUE(nodes[2]->GetSecondaryVisibility());
    EXPECT_FALSE(nodes[2]->CastShadows());
    EXPECT_EQ(nodes[2]->GetObjTMAfterWSM(0).GetTrans(), Point3(1, 2, 3));
    EXPECT_TRUE(context.GetScene().GetLightNodes(0, valid).empty());

    auto& pools = context.GetNodeInstancingManager();
    // The pool is asked for through c, the later node, and still names a as its representative.
    const auto boxPool = pools.GetPoolFromNode(*nodes[2], 0, 3);
    ASSERT_NE(boxPool, nullptr);
    EXPECT_EQ(boxPool->GetRepresentativeNode(), nodes[0]);
    EXPECT_EQ(boxPool->GetSize(), 2u);
    EXPECT_EQ(pools.GetPoolFromNode(*nodes[0], 0, 3), boxPool) << "one pool while it is held";
    const auto ballPool = pools.GetPoolFromNode(*nodes[1], 0, 3);
    EXPECT_EQ(ballPool->GetRepresentativeNode(), nodes[1]);
    EXPECT_EQ(ballPool->GetSize(), 1u);

    context.CallRenderBegin(*nodes[1], 0);
    // Calls are recorded by node handle, and b, the second node, has handle 2.
    EXPECT_EQ(context.renderBegun, std::vector<ULONG>{2});
}

// For each triangle the winding and the three corner normals have to agree on which side is out,
// and the normal and map faces have to match the mesh faces in number. The box has 12 faces, two
// triangles on each of its six sides.
TEST_F(FakeSceneTest, ShapesFaceOutwardWithMatchingNormals) {
    struct Case {
        const char* name;
        Mesh mesh;
        size_t faces;
    };
    const Case cases[] = {
        {"box", boxMesh(2, 3, 4), 12},
        {"plane", planeMesh(2, 3), 2},
        {"sphere", sphereMesh(1, 8), 48},
    };
    for (const Case& c : cases) {
        const Mesh& m = c.mesh;
        ASSERT_EQ(m.faces.size(), c.faces) << c.name;
        ASSERT_EQ(m.normalFaces.size(), c.faces) << c.name;
        ASSERT_EQ(m.maps.size(), 1u) << c.name;
        EXPECT_EQ(m.maps[0].channel, 1) << c.name;
        EXPECT_EQ(m.maps[0].faces.size(), c.faces) << c.name;
        for (size_t f = 0; f < m.faces.size(); ++f) {
            const Point3 a = m.verts[m.faces[f][0]], b = m.verts[m.faces[f][1]], cc = m.verts[m.faces[f][2]];
            // The product of two edges points to the side from which the corners run
            // counter-clockwise, and its length is twice the triangle's area. Requiring a dot
            // product above 0 therefore also refuses a triangle collapsed to a line or a point.
            const Point3 winding = cross(minus(b, a), minus(cc, a));
            for (int k = 0; k < 3; ++k)
                EXPECT_GT(dot(winding, m.normals[m.normalFaces[f][k]]), 0.0f) << c.name << " face " << f;
        }
    }
    Mesh box = boxMesh(1, 1, 1);
    // The list replaces the box's own channel 1: two channels remain, not three, and the values of
    // channel 7 equal those the box was built with.
    setMapChannels(box, {2, 7});
    ASSERT_EQ(box.maps.size(), 2u);
    EXPECT_EQ(box.maps[1].channel, 7);
    EXPECT_EQ(box.maps[1].values, boxMesh(1, 1, 1).maps[0].values);
}

TEST_F(FakeSceneTest, TheColourPipelineAnswersWithWhatTheScriptGave) {
    using namespace MaxSDK::ColorManagement;
    IColorPipelineMgr* manager = IColorPipelineMgr::GetInstance();
    ASSERT_EQ(manager, &host.colourPipeline());
    EXPECT_EQ(manager->GetCurrentConfiguration(), nullptr);
    EXPECT_EQ(manager->CreateColorConverter(), nullptr);
    EXPECT_EQ(manager->GetViewingPipeline(2, 0, 0), nullptr);
    // This conversion is stored even though no converter can be had yet. The converter asked for
    // after the next script uses its matrix.
    run("colour_conversion sRGB ACEScg matrix=1,0,0,0,1,0,0,0,2\n");
    EXPECT_EQ(manager->CreateColorConverter(L"sRGB", L"ACEScg"), nullptr) << "converters need a configuration";

    // Two rules cover the same ending in different case. Sky.EXR expects ACEScg, so endings are
    // compared without regard to case and the earlier rule wins, even though the later one matches
    // letter for letter.
    run("colour_management rendering_space=ACEScg ocio_config=/c/config.ocio parameter_space=sRGB default_gamma=1.8\n"
        "colour_conversion ACEScg xyz matrix=2,0,0,0,1,0,0,0,1 curve=square\n"
        "colour_file_rule .exr ACEScg\ncolour_file_rule .EXR other\ncolour_file_rule .png \"sRGB - Texture\"\n");
    // The pointer is kept and used again at the end of the test, after another colour_management
    // statement, so the configuration object has to stay in place while its contents change.
    const auto* config = manager->GetCurrentConfiguration();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->IsColorManaged());
    EXPECT_EQ(config->GetRenderingColorSpaceName(), L"ACEScg");
    EXPECT_EQ(config->GetOCIOConfigPath(), L"/c/config.ocio");
    EXPECT_EQ(config->GetParameterColorSpaceName(), L"sRGB");
    EXPECT_EQ(config->GetColorSpaceFromFileRules(L"/maps/Sky.EXR"), L"ACEScg");
    EXPECT_EQ(config->GetColorSpaceFromFileRules(L"wood.png"), L"sRGB - Texture");
    EXPECT_EQ(config->GetColorSpaceFromFileRules(L"wood.jpg"), L"");
    EXPECT_EQ(manager->GetDefaultGamma(), 1.8f);

    // The configuration's converter goes from the parameter space into the rendering space.
    const auto converter = manager->CreateColorConverter();
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->GetConversion(3, 2, nullptr), nullptr) << "only the (3, 3) conversion";
    const auto* conversion = converter->GetConversion(3, 3, nullptr);
    ASSERT_NE(conversion, nullptr);
    float rgb[3] = {0.5f, 0.25f, 1.0f};
    // Source and destination are the same array, so a converter must read a whole pixel before it
    // writes one.
    conversion->ConvertPixels(rgb, rgb, 1);
    EXPECT_EQ(rgb[2], 2.0f);

    const auto named = manager->CreateColorConverter(L"ACEScg", L"xyz");
    ASSERT_NE(named, nullptr);
    // The matrix comes before the curve. Red 0.5 doubles to 1 and squares to 1; squaring first
    // would give 0.5. In the second pixel -1 becomes -2 and then 4.
    float pixels[6] = {0.5f, 0.25f, 1.0f, -1.0f, 0.0f, 3.0f};
    named->GetConversion(3, 3, nullptr)->ConvertPixels(pixels, pixels, 2);
    EXPECT_EQ(std::vector<float>(pixels, pixels + 6), (std::vector<float>{1, 0.0625f, 1, 4, 0, 9})) << "squared";
    EXPECT_EQ(manager->CreateColorConverter(L"xyz", L"ACEScg"), nullptr) << "no conversion was given that way";

    // Here too the matrix comes first, and gamma 2 then takes the square root. Red 1 becomes 4 and
    // then 2, green 0.25 becomes 0.5, the negative blue ends at 0, and the fourth value, 0.5,
    // passes through unchanged.
    run("viewing_pipeline gamma=2 matrix=4,0,0,0,1,0,0,0,1\n");
    EXPECT_EQ(manager->GetViewingPipeline(1, 0, 0), nullptr) << "only the frame buffer has one";
    const auto viewing = manager->GetViewingPipeline(2, 0, 0);
    ASSERT_NE(viewing, nullptr);
    EXPECT_EQ(viewing->GetPixelConverter(3, 3, 1), nullptr);
    const auto pixelConverter = viewing->GetPixelConverter(3, 3, 0);
    ASSERT_NE(pixelConverter, nullptr);
    // Two pixels of four floats, 16 bytes each; the check below looks at the first.
    const float in[8] = {1, 0.25f, -1, 0.5f, 0, 0, 0, 1};
    float out[8] = {};
    ASSERT_TRUE(pixelConverter->ConvertPixels(in, 4, 3, 3, 16, 0, out, 4, 3, 3, 16, 0, 2, 1));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2, 0.5f, 0, 0.5f}));
    EXPECT_FALSE(pixelConverter->ConvertPixels(in, 4, 2, 3, 16, 0, out, 4, 3, 3, 16, 0, 2, 1)) << "half floats";
    // With converter=0 the pipeline still exists but hands out no pixel converter, while none
    // removes the pipeline itself. A caller has to test for null at both steps.
    run("viewing_pipeline converter=0\n");
    EXPECT_EQ(manager->GetViewingPipeline(2, 0, 0)->GetPixelConverter(3, 3, 0), nullptr);
    run("viewing_pipeline none\n");
    EXPECT_EQ(manager->GetViewingPipeline(2, 0, 0), nullptr);

    run("colour_management off\n");
    // Read through the pointer obtained earlier: the change reaches a caller that already holds
    // the configuration.
    EXPECT_FALSE(config->IsColorManaged());
    EXPECT_EQ(config->GetRenderingColorSpaceName(), L"") << "a statement replaces the whole configuration";
}

TEST_F(FakeSceneTest, MaterialsAndMapsHoldWhatTheScriptGave) {
    // References go by name and point back to earlier lines: the materials come before multi, and
    // the maps before nb. The gap in sub=wood,,wood is a slot without a material, and it still
    // counts, so there are three slots.
    run("foreign_material wood \"Physical Material\" class_id=7,9\nmulti_material multi sub=wood,,wood\n"
        "foreign_map checks Checker\n"
        "bitmap planks file=/nowhere/planks.png colour_space=ACEScg gamma=1.5 unloaded channel=3 uvw_source=1 "
        "tiling=5 uv_transform=2,0,0,0,2,0,0,0,1,0.5,0,0\n"
        "normal_bump nb normal=planks bump=checks mult_spin=0.5 flipgreen=1\n"
        "mesh box box\nnode a box material=multi\n");
    auto* multi = host.scene().find<Mtl>("multi");
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(context.GetScene().GetGeometricNodes(0, valid).at(0)->GetMtl(), multi);
    EXPECT_TRUE(multi->IsMultiMtl());
    ASSERT_EQ(multi->NumSubMtls(), 3);
    auto* wood = host.scene().find<Mtl>("wood");
    EXPECT_EQ(multi->GetSubMtl(0), wood);
    EXPECT_EQ(multi->GetSubMtl(1), nullptr);
    EXPECT_EQ(multi->GetSubMtl(2), wood);
    EXPECT_EQ(wood->ClassID(), Class_ID(7, 9));
    EXPECT_EQ(wood->GetName(), L"wood");
    // The class name is the quoted word of the script, separate from the material's own name.
    MSTR className;
    wood->GetClassName(className, false);
    EXPECT_EQ(className, L"Physical Material");
    EXPECT_FALSE(wood->IsMultiMtl());

    auto* planks = host.scene().find<BitmapTex>("planks");
    ASSERT_NE(planks, nullptr);
    EXPECT_EQ(planks->ClassID(), BMTEX_CLASS_ID);
    EXPECT_STREQ(planks->GetMapName(), L"/nowhere/planks.png");
    MSTR path;
    // The file does not exist, yet LoadMapFiles below succeeds and supplies a bitmap with the
    // colour space and gamma from the script. A scene can thus name maps that are not on disk.
    EXPECT_FALSE(planks->GetMap().GetFullFilePath(path)) << "no such file";
    // Because of the word unloaded there is no bitmap until LoadMapFiles has been called, so this
    // check has to come before that call.
    EXPECT_EQ(planks->GetBitmap(0), nullptr);
    EXPECT_TRUE(planks->LoadMapFiles(0));
    ASSERT_NE(planks->GetBitmap(0), nullptr);
    EXPECT_STREQ(planks->GetBitmap(0)->GetBitmapInfo().ColorSpace(), L"ACEScg");
    EXPECT_EQ(planks->GetBitmap(0)->Gamma(), 1.5f);
    EXPECT_EQ(planks->GetMapChannel(), 3);
    EXPECT_EQ(planks->GetUVWSource(), UVWSRC_OBJXYZ);
    // The script's 5 is the bit for U_WRAP, 1, plus the bit for U_MIRROR, 4.
    EXPECT_EQ(planks->GetTextureTiling(), U_WRAP | U_MIRROR);
    Matrix3 uv;
    planks->GetUVTransform(uv);
    EXPECT_EQ(uv.GetTrans(), Point3(0.5f, 0, 0));

    auto* nb = host.scene().find<Texmap>("nb");
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->ClassID(), GNORMAL_CLASS_ID);
    // Slot 0 is the normal map and slot 1 the bump map, whatever names the maps have.
    EXPECT_EQ(nb->GetSubTexmap(0), planks);
    EXPECT_EQ(nb->GetSubTexmap(1), host.scene().find<Texmap>("checks"));
    IParamBlock2* block = nb->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    // Parameters are looked up by name. The name gives an index, which has to be turned into the
    // parameter's id before GetFloat or GetInt can use it.
    const auto byName = [&](const wchar_t* name) { return block->IndextoID(block->GetDesc()->NameToIndex(name)); };
    EXPECT_EQ(block->GetFloat(byName(L"mult_spin")), 0.5f);
    EXPECT_EQ(block->GetInt(byName(L"flipgreen")), 1);
    // The script does not mention map1on, so this is its default.
    EXPECT_EQ(block->GetInt(byName(L"map1on")), 1);
    EXPECT_NE(Animatable::GetHandleByAnim(nb), Animatable::GetHandleByAnim(planks));
    EXPECT_EQ(Animatable::GetHandleByAnim(nullptr), 0u);
}

TEST_F(FakeSceneTest, HostLightsAndTheEnvironmentMapHoldWhatTheScriptGave) {
    // p and q give the same class id, with the hex digits once in upper and once in lower case.
    // Both count as one class, so the second is no clash. No node uses q, so it does not appear
    // among the lights.
    run("foreign_light p \"Target Light\" class_id=0x658d4f97,0xF2CD4259\nforeign_light q \"Target Light\" "
        "class_id=0x658d4f97,0xf2cd4259\nforeign_light odd Mystery class_id=7,7 unlisted\n"
        "foreign_map sky Checker\nenvironment_map sky\nmesh box box\n"
        "node a p\nnode b box\nnode c odd\n");
    const std::vector<INode*> lights = context.GetScene().GetLightNodes(0, valid);
    // Nodes a and c; b holds a mesh and is left out. The class of c is missing from the directory,
    // but that does not stop its node from being a light.
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(std::wstring(lights[1]->GetName()), L"c");
    Object* p = lights[0]->EvalWorldState(0).obj;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->SuperClassID(), LIGHT_CLASS_ID);
    EXPECT_EQ(p->ClassID(), Class_ID(0x658d4f97, 0xf2cd4259));
    EXPECT_EQ(p->GetParamBlock(0), nullptr);

    // The class directory lists a class once, and not at all when the script says so.
    ClassDirectory& classes = GetCOREInterface()->GetDllDir().ClassDir();
    ClassDesc* target = classes.FindClass(LIGHT_CLASS_ID, p->ClassID());
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->ClassName(), L"Target Light");
    // p and q share one entry, and Mystery is unlisted.
    EXPECT_EQ(host.classes().size(), 1u);
    EXPECT_EQ(classes.FindClass(LIGHT_CLASS_ID, Class_ID(7, 7)), nullptr);
    // The super class is part of the key: the same class id looked up as a material finds nothing.
    EXPECT_EQ(classes.FindClass(MATERIAL_CLASS_ID, p->ClassID()), nullptr) << "another super class";

    EXPECT_EQ(GetCOREInterface()->GetEnvironmentMap(), host.scene().find<Texmap>("sky"));
    EXPECT_TRUE(GetCOREInterface()->GetUseEnvironmentMap());
    // The map is named again, and off changes just whether it is used.
    run("environment_map sky off\n");
    EXPECT_FALSE(GetCOREInterface()->GetUseEnvironmentMap());
    // The map belongs to the scene, so clearing the scene must also reset the environment map;
    // otherwise the host would return a pointer to something that is gone.
    host.scene().clear();
    EXPECT_EQ(GetCOREInterface()->GetEnvironmentMap(), nullptr);
}

// Compares whole messages, including the file name and line number, so a change of wording in a
// statement or in ScriptOptions has to be made here as well.
TEST_F(FakeSceneTest, BadStatementsSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* error;
    };
    // Rows with two lines expect "s.txt:2", which shows that the first line was accepted and that
    // lines count from 1. An "unknown option" message comes from ScriptOptions::finish(): the bare
    // word on is left unread by colour_management, and so is gamma once viewing_pipeline has seen
    // none. 0x100000000 is one more than 32 bits can hold.
    const Case cases[] = {
        {"units parsecs",
         "s.txt:1: unknown unit 'parsecs' (inches, feet, miles, millimeters, centimeters, meters, kilometers)"},
        {"units meters x", "s.txt:1: units count: 'x' is not a number"},
        {"frame_rate 0", "s.txt:1: frame_rate must be 1 to 4800"},
        {"output width=wide", "s.txt:1: option width: 'wide' is not an integer"},
        {"output region=1,2,3", "s.txt:1: option region needs 4 integers: left,top,right,bottom"},
        {"output depth=3", "s.txt:1: unknown option 'depth'"},
        {"viewport fov=30 fov=40", "s.txt:1: option fov is given twice"},
        {"viewport orthographic=1", "s.txt:1: option orthographic takes no value"},
        {"camera", "s.txt:1: expected: camera <name> [options]"},
        {"camera c position=1,2", "s.txt:1: option position needs 3 numbers, not 2"},
        {"mesh m cone", "s.txt:1: unknown mesh shape 'cone' (box, plane, sphere or triangles)"},
        {"mesh m triangles positions=0,0", "s.txt:1: option positions needs a multiple of 3 numbers, not 2"},
        {"mesh m plane mat_ids=70000", "s.txt:1: option mat_ids: 70000 is not 0 to 65535"},
        {"mesh m sphere segments=100000", "s.txt:1: option segments must be 4 to 1024"},
        {"node n nothing", "s.txt:1: no object 'nothing'"},
        {"mesh m box\nnode n m transform=1,2,3", "s.txt:2: option transform needs 12 numbers, not 3"},
        {"mesh m box\nnode n m scale=1,2", "s.txt:2: option scale needs 1 or 3 numbers, not 2"},
        {"mesh m box\nnode n m primary=maybe", "s.txt:2: option primary: 'maybe' is not 1, 0, true or false"},
        {"colour_management on", "s.txt:1: unknown option 'on'"},
        {"colour_conversion sRGB ACEScg", "s.txt:1: colour_conversion needs matrix=a,b,c,d,e,f,g,h,i"},
        {"colour_conversion sRGB ACEScg matrix=1,0,0", "s.txt:1: option matrix needs 9 numbers, not 3"},
        {"colour_conversion sRGB ACEScg matrix=1,0,0,0,1,0,0,0,1 curve=cube",
         "s.txt:1: option curve: 'cube' is not none or square"},
        {"viewing_pipeline gamma=0", "s.txt:1: a viewing pipeline's gamma is above 0"},
        {"viewing_pipeline none gamma=2", "s.txt:1: unknown option 'gamma'"},
        {"colour_file_rule .exr", "s.txt:1: expected: colour_file_rule <file-name ending> <colour space>"},
        {"mesh m box\nnode n m material=none", "s.txt:2: no material 'none'"},
        {"multi_material m sub=a,,b", "s.txt:1: no material 'a'"},
        {"foreign_material m", "s.txt:1: expected: foreign_material <name> <class> [class_id=a,b]"},
        {"foreign_map m Checker class_id=1", "s.txt:1: option class_id needs 2 integers"},
        {"bitmap b unloaded=1", "s.txt:1: option unloaded takes no value"},
        {"normal_bump n normal=b", "s.txt:1: no map 'b'"},
        {"normal_bump n mult_spin=strong", "s.txt:1: option mult_spin: 'strong' is not a number"},
        {"foreign_light l", "s.txt:1: expected: foreign_light <name> <class> [class_id=a,b] [unlisted]"},
        {"foreign_light l Omni class_id=0x1g,0", "s.txt:1: option class_id: '0x1g' is not a 32-bit number"},
        {"foreign_light l Omni class_id=0x100000000,0",
         "s.txt:1: option class_id: '0x100000000' is not a 32-bit number"},
        {"foreign_light l Omni class_id=-1,0", "s.txt:1: option class_id: '-1' is not a 32-bit number"},
        {"foreign_light l Omni class_id=1,2\nforeign_light m Spot class_id=1,2",
         "s.txt:2: the class id 1,2 is already "
         "the class 'Omni'"},
        {"environment_map", "s.txt:1: expected: environment_map <map> [off]"},
        {"environment_map none", "s.txt:1: no map 'none'"},
    };
    // The rows share one host, so a row also runs after whatever the accepted lines of earlier
    // rows have set up. The script line is printed with a failure to tell the rows apart.
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { run(c.line); }), c.error) << c.line;
}

}  // namespace
}  // namespace quorin::maxhost::testing
