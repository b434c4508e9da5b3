// The pieces of ipc-interactive that need no server: the percentile of the latency summaries,
// the scene bounds and the grid of extra instances, and the camera turn of the navigation.

#include <gtest/gtest.h>

#include "cli/interactive_harness.h"
#include "cli/scripted_edits.h"

namespace quorin {
namespace {

TEST(InteractiveHarness, PercentilePicksTheRoundedIndex) {
    EXPECT_EQ(percentile({}, 0.5), -1.0);
    for (double p : {0.0, 0.5, 0.9, 1.0}) EXPECT_EQ(percentile({7.5}, p), 7.5);
    const std::vector<double> values = {40, 10, 30, 20};
    EXPECT_EQ(percentile(values, 0.5), 30.0);
    EXPECT_EQ(percentile(values, 0.9), 40.0);
    EXPECT_EQ(percentile(values, 1.0), 40.0);
    EXPECT_EQ(percentile(values, 0.0), 10.0);
}

Scene oneBox() {
    Scene scene;
    Mesh mesh;
    mesh.id = 1;
    mesh.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 2, -1, 1, 2};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    scene.meshes.push_back(mesh);
    Instance instance;
    instance.id = 5;
    instance.meshId = 1;
    instance.transforms = {{2, 0, 0, 10, 0, 2, 0, 0, 0, 0, 1, 0}};
    scene.instances.push_back(instance);
    return scene;
}

TEST(ScriptedEdits, BoundsAreTheInstancesBoxesInTheWorld) {
    const Bounds bounds = sceneBounds(oneBox());
    EXPECT_EQ(bounds, (Bounds{8, -2, 0, 12, 2, 2}));
    Scene empty;
    EXPECT_EQ(sceneBounds(empty), (Bounds{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f}));
}

TEST(ScriptedEdits, GrowthFillsAGridOfShrunkCopiesOnTheFloor) {
    Scene scene = oneBox();
    const Bounds bounds = sceneBounds(scene);
    growInstances(scene, 10, bounds);
    ASSERT_EQ(scene.instances.size(), 10u);
    for (size_t k = 0; k < 9; ++k) {
        const Instance& copy = scene.instances[1 + k];
        SCOPED_TRACE(k);
        EXPECT_EQ(copy.id, 6 + k);
        EXPECT_EQ(copy.name, "grid_" + std::to_string(k));
        const Transform3x4& t = copy.transforms[0];
        EXPECT_FLOAT_EQ(t[0], 0.08f);  // 2 x 0.04
        EXPECT_FLOAT_EQ(t[10], 0.04f);
        // A 3 x 3 grid over x 8..12 and y -2..2; z 2 % up the scene's height.
        EXPECT_FLOAT_EQ(t[3], (float(k % 3) + 0.5f) * (4.0f / 3.0f) + 8.0f);
        EXPECT_FLOAT_EQ(t[7], (float(k / 3) + 0.5f) * (4.0f / 3.0f) - 2.0f);
        EXPECT_FLOAT_EQ(t[11], 0.04f);
    }
    growInstances(scene, 4, bounds);  // fewer than held: nothing
    EXPECT_EQ(scene.instances.size(), 10u);
}

}  // namespace
}  // namespace quorin
