// Geometry nodes as meshes and instances: instancing pools, mesh collection, flags and the
// mesh cache of live translations.
#include "max/translate/geometry.h"
#include "common/utf8.h"
#include "max/tests/translation_fixture.h"

namespace quorin::max::testing {
namespace {

// Tests take one of two ways: collected() calls collectMesh on a single node, and translate() runs
// the whole translation into `result`, with a TranslationState where ids or cached meshes must
// last. scene() adds to the nodes already there, so a test can grow its scene between
// translations.
class GeometryTest : public TranslationTest {
protected:
    // The mesh collected from the node named `name`.
    Mesh collected(const std::wstring& name, uint32_t* largest = nullptr) {
        // FakeNodePtr is declared further down; that works because member function bodies are
        // compiled once the class is complete.
        for (FakeNodePtr node : host.scene().nodes()) {
            if (node->GetName() != name) continue;
            Mesh mesh;
            // The return value is the largest face material id of the mesh, handed out only to
            // callers that ask for it.
            const uint32_t id = collectMesh(*node, View(), 0, mesh);
            if (largest) *largest = id;
            return mesh;
        }
        // An unknown name fails the test but still returns an empty mesh, so the checks after it
        // run.
        ADD_FAILURE() << "no node " << toUtf8(name);
        return {};
    }
    using FakeNodePtr = maxhost::FakeNode*;
};

TEST_F(GeometryTest, TenInstancesOfOneBoxShareOneMesh) {
    std::string script = kStage + std::string("mesh box box\n");
    for (int i = 0; i < 10; ++i)
        script += "node box" + std::to_string(i) + " box position=" + std::to_string(3 * i) + ",0,0\n";
    scene(script);
    ASSERT_TRUE(translate()) << toUtf8(error);
    ASSERT_EQ(result.meshes.size(), 1u);
    EXPECT_EQ(result.meshes[0].id, 1u);
    // The pool's mesh takes its name from the first node that uses it.
    EXPECT_EQ(result.meshes[0].name, "box0");
    EXPECT_EQ(result.meshes[0].triangleCount(), 12u);
    ASSERT_EQ(result.instances.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(result.instances[i].id, i + 1);
        EXPECT_EQ(result.instances[i].meshId, 1u);
        EXPECT_EQ(result.instances[i].name, "box" + std::to_string(i));
        // Transforms are rows of four, so element 3 is the x translation: box9 stands at 27.
        EXPECT_EQ(result.instances[i].transforms.at(0)[3], float(3 * i));
        EXPECT_EQ(result.instances[i].flags, 7u);
    }
    // 10 instances of 12 triangles make the 120.
    EXPECT_NE(logWith("translated")[0].find("10 instance(s) of 1 unique mesh(es) (12 unique / 120 instanced triangles"),
              std::string::npos);
    EXPECT_EQ(context.renderBegun.size(), 10u) << "every node is told a render begins";
}

TEST_F(GeometryTest, TheBoxKeepsItsSideNormalsAndItsMapChannelsOneToFour) {
    scene(
        "mesh box box channels=1,2,7\nnode b box\n"
        "mesh bare triangles positions=0,0,0,1,0,0,1,1,0,0,1,0 faces=0,1,2,0,2,3\nnode t bare\n");
    // Channel 7 lies outside 1 to 4 and is dropped; channels 1 and 2 become sets 0 and 1.
    const Mesh box = collected(L"b");
    // 6 sides of 4 corners are 24 vertices, because a corner needs another normal on each of its
    // three sides. Each uv set then has 24 * 2 = 48 floats.
    EXPECT_EQ(box.vertexCount(), 24u) << "each corner once per side it belongs to";
    EXPECT_EQ(box.triangleCount(), 12u);
    EXPECT_EQ(box.normals.size(), 24u);
    EXPECT_EQ(box.uvs[0].size(), 48u);
    EXPECT_EQ(box.uvs[1], box.uvs[0]);
    EXPECT_TRUE(box.uvs[2].empty());
    EXPECT_TRUE(box.uvs[3].empty());
    EXPECT_TRUE(box.tangents.empty());
    EXPECT_TRUE(box.triSlots.empty());
    EXPECT_EQ(packOctahedral(0, 0, 1), box.normals[0]) << "the top comes first";

    // Without normals or maps nothing splits a vertex, so positions and indices come through as
    // they were given.
    const Mesh bare = collected(L"t");
    EXPECT_EQ(bare.positions, (BulkArray<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(bare.indices, (BulkArray<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(bare.normals.empty());
    for (const auto& uv : bare.uvs) EXPECT_TRUE(uv.empty());
}

// A normal or map list is used only when its faces match the mesh's: two triangles need 6 entries.
// A list that does not fit is dropped alone, and the mesh keeps both of its triangles.
TEST_F(GeometryTest, ListsWhoseFacesDoNotMatchTheMeshAreLeftOut) {
    const std::string quad = "positions=0,0,0,1,0,0,1,1,0,0,1,0 faces=0,1,2,0,2,3 ";
    struct Case {
        std::string options;
        size_t vertices;
        bool normals;
        std::array<bool, 4> sets;
    };
    // The map4 case has 6 vertices since a vertex is a distinct pair of position and map index:
    // the first face makes 0/0, 1/0 and 2/0, the second 0/1, 2/1 and 3/1. Set s holds channel s +
    // 1, so channels 0 and 5 have no set to go to.
    const Case cases[] = {
        {"normals=0,0,1 normal_faces=0,0,0,0,0,0", 4, true, {false, false, false, false}},
        {"normals=0,0,1 normal_faces=0,0,0", 4, false, {false, false, false, false}},
        {"map2=0,0,1,0,1,1,0,1 map2_faces=0,1,2,0,2,3", 4, false, {false, true, false, false}},
        {"map3=0,0,1,1 map3_faces=0,1,1", 4, false, {false, false, false, false}},
        {"map4=0,0,1,1 map4_faces=0,0,0,1,1,1", 6, false, {false, false, false, true}},
        {"map0=0,0 map0_faces=0,0,0,0,0,0 map5=0,0 map5_faces=0,0,0,0,0,0", 4, false, {false, false, false, false}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The cases pile up in one scene and collected() takes the first node of a name, so each
        // case needs a name of its own.
        const std::string name = "m" + std::to_string(n++);
        scene("mesh " + name + " triangles " + quad + c.options + "\nnode " + name + " " + name + "\n");
        const Mesh mesh = collected(toWide(name));
        EXPECT_EQ(mesh.vertexCount(), c.vertices) << c.options;
        EXPECT_EQ(mesh.triangleCount(), 2u) << c.options;
        EXPECT_EQ(!mesh.normals.empty(), c.normals) << c.options;
        for (size_t s = 0; s < 4; ++s) EXPECT_EQ(!mesh.uvs[s].empty(), c.sets[s]) << c.options << " set " << s;
    }
}

TEST_F(GeometryTest, FacesWithIndicesOutOfRangeAreSkipped) {
    scene(
        "mesh m triangles positions=0,0,0,1,0,0,1,1,0 faces=0,1,2,0,1,3,2,1,0 normals=0,0,1,0,1,0 "
        "normal_faces=0,0,0,0,0,0,1,1,2 mat_ids=1,2,3\nnode m m\n");
    uint32_t largest = 0;
    const Mesh mesh = collected(L"m", &largest);
    // The second face names position 3, the third normal 2: only the first is left.
    EXPECT_EQ(mesh.indices, (BulkArray<uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh.triSlots, (BulkArray<uint16_t>{1}));
    // Ids 2 and 3 belong to skipped faces and do not count towards the largest.
    EXPECT_EQ(largest, 1u);
    // The third face's first two corners made vertices before its bad corner was met.
    EXPECT_EQ(mesh.vertexCount(), 5u);
}

TEST_F(GeometryTest, FaceMaterialIdsBecomeSlotsOnlyWhenOneIsNotZero) {
    struct Case {
        const char* ids;
        uint32_t largest;
        BulkArray<uint16_t> slots;
    };
    // The plane has two triangles. A list shorter than the faces is filled up with 0, so "5" gives
    // 5 and 0; when no id differs from 0 the slots stay empty.
    const Case cases[] = {
        {"", 0, {}},
        {"mat_ids=0,0", 0, {}},
        {"mat_ids=5", 5, {5, 0}},
        {"mat_ids=0,2", 2, {0, 2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(n++);
        scene("mesh " + name + " plane " + c.ids + "\nnode " + name + " " + name + "\n");
        // No case expects 99, so a value that was never written would show.
        uint32_t largest = 99;
        const Mesh mesh = collected(toWide(name), &largest);
        EXPECT_EQ(largest, c.largest) << c.ids;
        EXPECT_EQ(mesh.triSlots, c.slots) << c.ids;
    }
}

TEST_F(GeometryTest, VisibilityAndShadowsBecomeInstanceFlags) {
    scene(std::string(kStage) +
          "mesh box box\n"
          "node all box\nnode hidden box primary=0\nnode noshadow box shadows=false\n"
          "node none box primary=0 secondary=0 shadows=0\nnode indirect box secondary=0\n");
    ASSERT_TRUE(translate());
    std::vector<uint32_t> flags;
    for (const Instance& instance : result.instances) flags.push_back(instance.flags);
    // Bit 1 is primary visibility, bit 2 shadows and bit 4 secondary visibility: without primary 7
    // becomes 6, without shadows 5, without secondary 3. A node with no flag left is still an
    // instance.
    EXPECT_EQ(flags, (std::vector<uint32_t>{7, 6, 5, 0, 3}));
}

TEST_F(GeometryTest, AnEmptyNodeIsCountedAndLeftOut) {
    // Mesh e has a position but no faces, which makes it empty.
    scene(std::string(kStage) + "mesh e triangles positions=0,0,0\nmesh box box\nnode e e\nnode b box\nnode e2 e\n");
    ASSERT_TRUE(translate());
    ASSERT_EQ(result.instances.size(), 1u);
    EXPECT_EQ(result.instances[0].name, "b");
    // Empty nodes use up no id: b is the second node and still gets instance 1.
    EXPECT_EQ(result.instances[0].id, 1u);
    EXPECT_NE(logWith("translated")[0].find("3 geometry node(s) -> 1 instance(s) of 1 unique mesh(es) (12 unique / 12 "
                                            "instanced triangles; 2 empty skipped)"),
              std::string::npos);
}

TEST_F(GeometryTest, IdsStayWithTheirNodesAcrossTranslations) {
    scene(std::string(kStage) + "mesh box box\nmesh p plane\nnode a box\nnode b p\n");
    TranslationState state;
    // Reads `result` at the time of the call, so it shows the latest translation.
    const auto ids = [&] {
        std::vector<std::pair<uint64_t, uint64_t>> list;
        for (const Instance& instance : result.instances) list.emplace_back(instance.id, instance.meshId);
        return list;
    };
    using Ids = std::vector<std::pair<uint64_t, uint64_t>>;
    ASSERT_TRUE(translate(0, &state));
    EXPECT_EQ(ids(), (Ids{{1, 1}, {2, 2}}));
    // Adds node c beside a and b, whose ids must not move.
    scene("mesh s sphere segments=8\nnode c s\n");
    ASSERT_TRUE(translate(0, &state));
    EXPECT_EQ(ids(), (Ids{{1, 1}, {2, 2}, {3, 3}}));
    // These are node handles, not instance ids. Clearing the scene does not restart them, so the
    // nodes made below get 4 and 5.
    EXPECT_EQ(state.geometryNodes, (std::vector<uint32_t>{1, 2, 3}));

    // New nodes of the same names are other nodes (new handles): they get new ids, and the
    // ids of the old ones are never given again.
    host.scene().clear();
    scene("mesh box box\nmesh p plane\nnode a box\nnode b p\n");
    ASSERT_TRUE(translate(0, &state));
    EXPECT_EQ(ids(), (Ids{{4, 4}, {5, 5}}));
    EXPECT_EQ(state.geometryNodes, (std::vector<uint32_t>{4, 5}));
    // A fresh state starts from 1 again.
    ASSERT_TRUE(translate());
    EXPECT_EQ(ids(), (Ids{{1, 1}, {2, 2}}));
}

TEST_F(GeometryTest, LiveTranslationsCollectOnlyDirtyOrNewMeshes) {
    scene(std::string(kStage) + "mesh box box\nmesh p plane\nnode a box\nnode b box\nnode c p\n");
    TranslationState state;
    state.live = true;
    ASSERT_TRUE(translate(0, &state));
    EXPECT_EQ(result.meshes.size(), 2u);
    EXPECT_EQ(state.meshesInUse, (std::vector<uint64_t>{1, 2}));

    // A move: nothing is collected, the instance has the old mesh and the new transform.
    host.scene().nodes()[1]->transform.SetTrans({5, 0, 0});
    ASSERT_TRUE(translate(0, &state));
    // Only meshes collected by this translation are in the result, while the instances are listed
    // in full; meshesInUse tells which of the earlier meshes are still needed.
    EXPECT_TRUE(result.meshes.empty());
    ASSERT_EQ(result.instances.size(), 3u);
    EXPECT_EQ(result.instances[1].meshId, 1u);
    EXPECT_EQ(result.instances[1].transforms.at(0)[3], 5.0f);
    EXPECT_EQ(state.meshesInUse, (std::vector<uint64_t>{1, 2}));
    EXPECT_NE(logWith("translated")[0].find("of 2 unique mesh(es)"), std::string::npos);

    // A geometry change of b collects b's pool (represented by a) again, under its old id.
    state.dirtyNodes = {2};
    ASSERT_TRUE(translate(0, &state));
    ASSERT_EQ(result.meshes.size(), 1u);
    EXPECT_EQ(result.meshes[0].id, 1u);
    EXPECT_EQ(result.meshes[0].name, "a");
    EXPECT_TRUE(state.dirtyNodes.empty());

    // Representatives that are gone leave the cache; a new one is collected.
    EXPECT_EQ(state.meshCache.size(), 2u);
    host.scene().clear();
    scene("mesh box box\nnode a box\n");
    ASSERT_TRUE(translate(0, &state));
    ASSERT_EQ(state.meshCache.size(), 1u);
    // The cache is keyed by the handle of the pool's representative: after 1 to 3 the new node a
    // has handle 4.
    EXPECT_EQ(state.meshCache.count(4), 1u);
    ASSERT_EQ(result.meshes.size(), 1u);
    // Ids 1 and 2 were given to the earlier meshes and are not used again, although their nodes
    // are gone.
    EXPECT_EQ(result.meshes[0].id, 3u);
}

TEST_F(GeometryTest, LiveModeRemembersEmptyMeshes) {
    scene(std::string(kStage) + "mesh box box\nmesh e triangles\nnode b box\nnode e e\n");
    TranslationState state;
    state.live = true;
    ASSERT_TRUE(translate(0, &state));
    // Checked before the entry is read, because operator[] would add a missing one.
    ASSERT_EQ(state.meshCache.count(2), 1u);
    // Mesh id 0 marks a mesh known to be empty; it has a cache entry but does not appear among the
    // meshes in use.
    EXPECT_EQ(state.meshCache[2].meshId, 0u);
    EXPECT_EQ(state.meshCache[2].triangles, 0u);
    EXPECT_EQ(state.meshesInUse, (std::vector<uint64_t>{1}));
}

TEST_F(GeometryTest, CollectInstancesReadsTheTransformsOfKnownNodes) {
    scene("units centimeters\nmesh box box\nnode a box position=100,0,0\nnode b box position=0,200,0\n");
    // Maps node handles to instance ids. Handle 3 is not in the map and 7 has no node in the
    // scene, so both are left out; the others come back in the order asked for, 2 before 1.
    const std::unordered_map<uint32_t, uint64_t> ids = {{1, 11}, {2, 12}, {7, 17}};
    const auto moved = collectInstances(0, ids, {2, 3, 7, 1});
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].first, 12u);
    // Element 7 is the y translation, in metres: 200 cm become 2. The unit scale of 0.01 is also
    // in the matrix itself, as element 0 shows.
    EXPECT_FLOAT_EQ(moved[0].second[7], 2.0f);
    EXPECT_FLOAT_EQ(moved[0].second[0], 0.01f);
    EXPECT_EQ(moved[1].first, 11u);
    EXPECT_FLOAT_EQ(moved[1].second[3], 1.0f);
}

}  // namespace
}  // namespace quorin::max::testing
