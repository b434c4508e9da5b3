// The Quorin Area Light and Dome Light as host objects: creation with the mouse, gizmos, boxes
// and picking in a viewport, the viewport light state, rollouts, change messages and scene files.
#include <cmath>

#include "max/objects/light_params.h"
#include "max/tests/plugin_objects.h"
#include "sdk/maxsdk/host_setup.h"
#include "standin/maxhost/fake_panels.h"
#include "standin/maxhost/fake_scene.h"
#include "standin/maxhost/fake_viewport.h"

namespace quorin::max {
namespace {

using maxhost::FakeNode;
using maxhost::FakeViewport;
using Line = maxhost::RecordingGraphicsWindow::Line;
using testing::create;
using testing::Owned;

// Each axis may differ by 1e-5, which absorbs float rounding; `what` names the failing case in the
// output.
void expectPoint(const Point3& actual, const Point3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5) << what;
}

class QuorinLightObjects : public testing::PluginObjectsTest {
protected:
    // A node at `position` that holds the light (and ends it with itself).
    FakeNode& place(LightObject* light, Point3 position = Point3()) {
        // The fixture has a single node, so a second call puts the new light in the old one's
        // place. Tests that loop over cases depend on this.
        node->setObject(light);
        // Only the translation is set; rotation and scale stay as they were.
        node->transform.SetTrans(position);
        return *node;
    }
    // FALSE means the object is not being made for a file load, so it gets its parameter block at
    // once. With TRUE, GetParamBlock(0) is null.
    QuorinAreaLight* newArea() { return dynamic_cast<QuorinAreaLight*>(areaLightDesc.Create(FALSE)); }
    QuorinDomeLight* newDome() { return dynamic_cast<QuorinDomeLight*>(domeLightDesc.Create(FALSE)); }

    // Drags in the viewport from `from` to `to` (construction-plane points) as the host feeds a
    // creation procedure; the results of the messages.
    std::vector<int> drag(Object& object, FakeViewport& viewport, Point3 from, Point3 to) {
        // Fetching the procedure also ties it to this object, so it is fetched again for each
        // drag.
        CreateMouseCallBack* procedure = object.GetCreateMouseCallBack();
        std::vector<int> results;
        // The node's transform goes in by reference with each message, and the procedure places
        // the light by writing to it. The fourth argument of proc is the flags; the third is the
        // number of the point, 0 for the first click and 1 from then on.
        results.push_back(procedure->proc(&viewport, MOUSE_FREEMOVE, 0, 0, viewport.toPixel(from), node->transform));
        results.push_back(procedure->proc(&viewport, MOUSE_POINT, 0, 0, viewport.toPixel(from), node->transform));
        results.push_back(procedure->proc(&viewport, MOUSE_MOVE, 1, 0, viewport.toPixel(to), node->transform));
        results.push_back(procedure->proc(&viewport, MOUSE_POINT, 1, 0, viewport.toPixel(to), node->transform));
        return results;
    }

    // The viewport scale of a node in the default viewport: 8 units across, / 360.
    static constexpr float kScale = 8.0f / 360.0f;

    Owned<FakeNode> node{new FakeNode(0, L"light node")};
};

TEST_F(QuorinLightObjects, DraggingAnAreaLightGivesItsSizeAndPlace) {
    struct Case {
        const char* what;
        int method;
        Point3 from, to;
        float width, length;
        Point3 position;
    };
    // A corner drag spans the two points, so (0,0) to (4,2) gives 4 by 2 around the midpoint
    // (2,1). A centre drag doubles the offset to 8 by 4 and stays at the start. Dragging back from
    // (1,1) to (-2,0.5) still gives positive sizes, 3 and 0.5. When either side is zero, both keep
    // the default 1: the last case would otherwise be 4 wide.
    const Case cases[] = {
        {"corner", kCreateCorner, Point3(0, 0, 0), Point3(4, 2, 0), 4, 2, Point3(2, 1, 0)},
        {"center", kCreateCenter, Point3(0, 0, 0), Point3(4, 2, 0), 8, 4, Point3(0, 0, 0)},
        {"corner, dragged back", kCreateCorner, Point3(1, 1, 0), Point3(-2, 0.5f, 0), 3, 0.5f, Point3(-0.5f, 0.75f, 0)},
        {"a click without a drag", kCreateCorner, Point3(1.5f, -1, 0), Point3(1.5f, -1, 0), 1, 1, Point3(1.5f, -1, 0)},
        {"a drag along one axis only", kCreateCenter, Point3(0, 0, 0), Point3(2, 0, 0), 1, 1, Point3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // The creation method belongs to the class and not to a light, so it is set before the
        // drag and holds for lights made later too.
        creationParamBlockDesc.SetValue(creation_param::creation_method, 0, c.method);
        FakeViewport viewport;
        QuorinAreaLight* light = newArea();
        // The node starts away from every expected position, so a procedure that wrote no
        // position, or left z alone, would fail.
        place(light, Point3(9, 9, 9));
        EXPECT_EQ(drag(*light, viewport, c.from, c.to),
                  (std::vector<int>{CREATE_CONTINUE, CREATE_CONTINUE, CREATE_CONTINUE, CREATE_STOP}))
            << c.what;
        // A drag sends one free move, hence one snap preview.
        EXPECT_EQ(viewport.snapPreviews, 1) << c.what;
        IParamBlock2& block = *light->GetParamBlock(0);
        EXPECT_FLOAT_EQ(block.GetFloat(area_param::width), c.width) << c.what;
        EXPECT_FLOAT_EQ(block.GetFloat(area_param::length), c.length) << c.what;
        expectPoint(node->transform.GetTrans(), c.position, c.what);
    }
    // Puts the class-wide method back to corner, which other tests count on for their sizes.
    creationParamBlockDesc.SetValue(creation_param::creation_method, 0, kCreateCorner);
}

TEST_F(QuorinLightObjects, ADragBelowATenThousandthKeepsTheDefaultSize) {
    FakeViewport::Setup fine;
    fine.pixelsPerUnit = 1e6f;  // a pixel is a millionth of a unit
    FakeViewport viewport(fine);
    QuorinAreaLight* light = newArea();
    place(light);
    // The width of 0.00005 is below the limit of 0.0001, so the width keeps its default 1 although
    // the length of 0.3 is well above it.
    drag(*light, viewport, Point3(0, 0, 0), Point3(0.00005f, 0.3f, 0));
    EXPECT_FLOAT_EQ(light->GetParamBlock(0)->GetFloat(area_param::width), 1.0f);
    // Both sides are now above the limit, so the size is taken. The 0.0002 is right for the corner
    // method only; the centre method would double it to 0.0004.
    drag(*light, viewport, Point3(0, 0, 0), Point3(0.0002f, 0.0003f, 0));
    EXPECT_NEAR(light->GetParamBlock(0)->GetFloat(area_param::width), 0.0002f, 1e-7);
}

TEST_F(QuorinLightObjects, CreationAbortsWithoutALiveViewportOrALightBeingMade) {
    QuorinAreaLight* light = newArea();
    place(light);
    Matrix3 tm;
    FakeViewport::Setup dead;
    dead.alive = false;
    FakeViewport deadViewport(dead), viewport;
    CreateMouseCallBack* area = light->GetCreateMouseCallBack();
    // A dead viewport aborts the creation, and the abort also drops the light from the procedure.
    // That is why the same click in a live viewport aborts on the next line.
    EXPECT_EQ(area->proc(&deadViewport, MOUSE_POINT, 0, 0, {400, 300}, tm), CREATE_ABORT);
    EXPECT_EQ(area->proc(&viewport, MOUSE_POINT, 0, 0, {400, 300}, tm), CREATE_ABORT);  // it forgot the light
    // Ties the light to the procedure again; `area` still points to the same procedure. Without
    // this, the following aborts would come from the missing light and not from the condition
    // under test.
    light->GetCreateMouseCallBack();
    EXPECT_EQ(area->proc(nullptr, MOUSE_MOVE, 1, 0, {400, 300}, tm), CREATE_ABORT);
    light->GetCreateMouseCallBack();
    EXPECT_EQ(area->proc(&viewport, MOUSE_ABORT, 1, 0, {400, 300}, tm), CREATE_ABORT);
    light->GetCreateMouseCallBack();
    // A message that plays no part in the creation lets it go on and does not abort.
    EXPECT_EQ(area->proc(&viewport, MOUSE_DBLCLICK, 0, 0, {400, 300}, tm), CREATE_CONTINUE);

    Owned<QuorinDomeLight> dome(newDome());
    CreateMouseCallBack* domeProcedure = dome->GetCreateMouseCallBack();
    EXPECT_EQ(domeProcedure->proc(&deadViewport, MOUSE_POINT, 0, 0, {400, 300}, tm), CREATE_ABORT);
    EXPECT_EQ(domeProcedure->proc(&viewport, MOUSE_ABORT, 0, 0, {400, 300}, tm), CREATE_ABORT);
    // The dome's procedure is not fetched again after the two aborts, yet an idle message still
    // answers continue.
    EXPECT_EQ(domeProcedure->proc(&viewport, MOUSE_IDLE, 0, 0, {400, 300}, tm), CREATE_CONTINUE);
}

TEST_F(QuorinLightObjects, OneClickPlacesADomeLight) {
    FakeViewport::Setup grid;
    grid.gridSpacing = 0.5f;
    FakeViewport viewport(grid);
    QuorinDomeLight* dome = newDome();
    place(dome);
    // The dome answers the same four messages in the same way as the area light, ending at the
    // second point.
    EXPECT_EQ(drag(*dome, viewport, Point3(1.1f, -2.2f, 0), Point3(3.1f, 1.4f, 0)),
              (std::vector<int>{CREATE_CONTINUE, CREATE_CONTINUE, CREATE_CONTINUE, CREATE_STOP}));
    // The position follows the drag to its end: (3.1, 1.4) snaps on the 0.5 grid to (3.0, 1.5).
    // The first click would have given (1.0, -2.0).
    expectPoint(node->transform.GetTrans(), Point3(3.0f, 1.5f, 0), "snapped to the grid");
}

TEST_F(QuorinLightObjects, TheRollupsOfCreationShowOnlyWhileCreating) {
    QuorinAreaLight* light = newArea();
    place(light);
    maxhost::RecordingObjParam panel;
    // Reads the panel anew at each call, so the same lambda serves before and after rollups come
    // and go.
    const auto dialogs = [&] {
        std::vector<int> ids;
        for (const maxhost::RollupPage& page : panel.pages) ids.push_back(page.dialogId);
        return ids;
    };
    // Sets the creating flag by hand, in the host's role; ending the edit must clear it again, as
    // checked below.
    light->SetAFlag(A_OBJ_CREATING);
    light->BeginEditParams(&panel, BEGIN_EDIT_CREATE, nullptr);
    // 107 is the light's own rollup and 110 the creation method's, in that order; outside creation
    // only 107 remains.
    EXPECT_EQ(dialogs(), (std::vector<int>{107, 110}));
    EXPECT_EQ(panel.pages[1].title, L"Creation Method");
    light->EndEditParams(&panel, BEGIN_EDIT_CREATE, nullptr);
    EXPECT_TRUE(panel.pages.empty());
    EXPECT_FALSE(light->TestAFlag(A_OBJ_CREATING));
    light->BeginEditParams(&panel, 0, nullptr);
    EXPECT_EQ(dialogs(), (std::vector<int>{107}));
    EXPECT_EQ(panel.pages[0].title, L"Quorin Area Light");
    light->EndEditParams(&panel, 0, nullptr);

    Owned<QuorinDomeLight> dome(newDome());
    dome->BeginEditParams(&panel, BEGIN_EDIT_CREATE, nullptr);
    // The dome has no creation method to choose, so even while creating it shows a single rollup.
    EXPECT_EQ(dialogs(), (std::vector<int>{108}));
    dome->EndEditParams(&panel, BEGIN_EDIT_CREATE, nullptr);
}

TEST_F(QuorinLightObjects, ARectangleLightDrawsItsOutlineDiagonalsAndArrow) {
    QuorinAreaLight* light = newArea();
    light->GetParamBlock(0)->SetValue(area_param::width, 0, 4.0f);
    light->GetParamBlock(0)->SetValue(area_param::length, 0, 2.0f);
    // The colour is laid out as 0x00BBGGRR, so red is the low byte 0x99 and blue is 0x33. The
    // check at the end of the test expects them in that order.
    place(light, Point3(1, 2, 3)).wireColor = 0x00336699;
    FakeViewport viewport;
    EXPECT_EQ(light->Display(0, node.get(), &viewport, 0), 0);

    const std::vector<Line>& lines = viewport.window().lines;
    // Eight lines: the outline, two diagonals, the arrow's shaft and four strokes for its head.
    ASSERT_EQ(lines.size(), 8u);
    // Half of width 4 and half of length 2 give corners at x = ±2 and y = ±1. They are in the
    // light's own space, without the node's position.
    const std::vector<Point3> rectangle = {Point3(-2, -1, 0), Point3(2, -1, 0), Point3(2, 1, 0), Point3(-2, 1, 0)};
    EXPECT_EQ(lines[0].points, rectangle);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_EQ(lines[1].points, (std::vector<Point3>{Point3(-2, -1, 0), Point3(2, 1, 0)}));
    EXPECT_EQ(lines[2].points, (std::vector<Point3>{Point3(2, -1, 0), Point3(-2, 1, 0)}));
    // The arrow: as long as the larger half side (2), its head 0.15 of that.
    const Point3 tip(0, 0, -2);
    EXPECT_EQ(lines[3].points, (std::vector<Point3>{Point3(0, 0, 0), tip}));
    // Each stroke runs from the tip 0.3 sideways and 0.3 back, as 0.15 x 2 = 0.3, so it ends at z
    // = -2 + 0.3 = -1.7.
    const Point3 heads[] = {Point3(0.3f, 0, -1.7f), Point3(-0.3f, 0, -1.7f), Point3(0, 0.3f, -1.7f),
                            Point3(0, -0.3f, -1.7f)};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(lines[size_t(4 + i)].points.size(), 2u);
        EXPECT_EQ(lines[size_t(4 + i)].points[0], tip);
        expectPoint(lines[size_t(4 + i)].points[1], heads[i], "arrow head");
        EXPECT_FALSE(lines[size_t(4 + i)].closed);
    }
    for (const Line& line : lines) {
        // The node's position reaches the window through the transform set for drawing, not
        // through the points.
        EXPECT_EQ(line.transform.GetTrans(), Point3(1, 2, 3));
        expectPoint(line.colour, Point3(0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f), "wire colour");
    }
}

TEST_F(QuorinLightObjects, ADiskLightDrawsAnEllipseAndATwoSidedOneTwoArrows) {
    QuorinAreaLight* light = newArea();
    IParamBlock2& block = *light->GetParamBlock(0);
    block.SetValue(area_param::shape, 0, kAreaShapeDisk);
    block.SetValue(area_param::width, 0, 4.0f);
    block.SetValue(area_param::length, 0, 2.0f);
    place(light);
    FakeViewport viewport;
    light->Display(0, node.get(), &viewport, 0);
    // One ellipse, one shaft and four head strokes; a disk has no diagonals.
    ASSERT_EQ(viewport.window().lines.size(), 6u);
    const Line& ellipse = viewport.window().lines[0];
    // The line is closed, so the first point is not repeated at the end.
    ASSERT_EQ(ellipse.points.size(), 48u);
    EXPECT_TRUE(ellipse.closed);
    for (size_t i = 0; i < 48; ++i) {
        // The half axes are 2 and 1, and the points start on +x and go round towards +y.
        const double a = double(i) * 2 * M_PI / 48;
        expectPoint(ellipse.points[i], Point3(float(2 * std::cos(a)), float(std::sin(a)), 0),
                    "ellipse point " + std::to_string(i));
    }

    // A small light's arrow keeps 8 times the viewport scale; two sides, one arrow each way.
    block.SetValue(area_param::width, 0, 0.1f);
    // The larger half side is now 0.05, less than 8 x 8 / 360 = 0.178, so the arrow takes the
    // minimum length.
    block.SetValue(area_param::length, 0, 0.05f);
    block.SetValue(area_param::two_sided, 0, 1);
    // The window collects lines over successive calls, so the first drawing's lines must go before
    // the second is counted.
    viewport.window().lines.clear();
    light->Display(0, node.get(), &viewport, 0);
    const std::vector<Line>& lines = viewport.window().lines;
    ASSERT_EQ(lines.size(), 11u);
    expectPoint(lines[1].points[1], Point3(0, 0, -8 * kScale), "the arrow below");
    expectPoint(lines[6].points[1], Point3(0, 0, 8 * kScale), "the arrow above");
    expectPoint(lines[7].points[1], Point3(0.15f * 8 * kScale, 0, 0.85f * 8 * kScale), "its head");
}

TEST_F(QuorinLightObjects, TheGizmoTakesTheSelectionOrFreezeColour) {
    host.setUIColor(COLOR_SELECTION, Point3(1, 1, 1));
    host.setUIColor(COLOR_FREEZE, Point3(0.5f, 0.5f, 0.5f));
    place(newDome()).wireColor = 0x000000ff;
    struct Case {
        bool selected, frozen;
        Point3 colour;
    };
    // The second case is both selected and frozen and expects white, so selection wins over
    // freezing. The first falls back to the wire colour, where 0x000000ff is red.
    for (const Case c : {Case{false, false, Point3(1, 0, 0)}, Case{true, true, Point3(1, 1, 1)},
                         Case{false, true, Point3(0.5f, 0.5f, 0.5f)}}) {
        node->selected = c.selected;
        node->frozen = c.frozen;
        FakeViewport viewport;
        node->GetObjectRef()->Display(0, node.get(), &viewport, 0);
        ASSERT_FALSE(viewport.window().lines.empty());
        EXPECT_EQ(viewport.window().lines[0].colour, c.colour);
    }
}

TEST_F(QuorinLightObjects, ADomeLightDrawsThreeCirclesAndItsRotation) {
    QuorinDomeLight* dome = newDome();
    // The rotation is kept in radians, so this is a quarter turn.
    dome->GetParamBlock(0)->SetValue(dome_param::hdri_rotation, 0, float(M_PI / 2));
    place(dome, Point3(5, 0, 0));
    FakeViewport::Setup wide;
    wide.nonScalingObjectSize = 2;  // scale 2 x 8 / 360
    FakeViewport viewport(wide);
    dome->Display(0, node.get(), &viewport, 0);
    const std::vector<Line>& lines = viewport.window().lines;
    // Three circles and the line that marks the rotation.
    ASSERT_EQ(lines.size(), 4u);
    // The radius comes from the viewport's scale alone: 12 x 2 x 8 / 360 = 0.533 units.
    const float r = 12 * 2 * kScale;
    // Each pair spans one circle's plane: XY, XZ and YZ. A circle starts on the first axis, and
    // point 12 of 48, a quarter round, lies on the second.
    const Point3 axes[3][2] = {{Point3(1, 0, 0), Point3(0, 1, 0)},
                               {Point3(1, 0, 0), Point3(0, 0, 1)},
                               {Point3(0, 1, 0), Point3(0, 0, 1)}};
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(lines[size_t(c)].points.size(), 48u);
        EXPECT_TRUE(lines[size_t(c)].closed);
        expectPoint(lines[size_t(c)].points[0], axes[c][0] * r, "circle start");
        expectPoint(lines[size_t(c)].points[12], axes[c][1] * r, "a quarter round");
    }
    EXPECT_EQ(lines[3].points[0], Point3(0, 0, 0));
    // The mark is 1.6 radii long, and with the quarter turn it points to -x.
    expectPoint(lines[3].points[1], Point3(-1.6f * r, 0, 0), "rotation mark");
    EXPECT_FALSE(lines[3].closed);
}

TEST_F(QuorinLightObjects, BoundingBoxesSpanTheGizmo) {
    QuorinAreaLight* light = newArea();
    light->GetParamBlock(0)->SetValue(area_param::width, 0, 4.0f);
    light->GetParamBlock(0)->SetValue(area_param::length, 0, 2.0f);
    place(light, Point3(10, 0, 0));
    FakeViewport viewport;
    Box3 local, world;
    light->GetLocalBoundBox(0, node.get(), &viewport, local);
    // Each side is padded by one viewport scale, 0.0222. In z the box reaches the arrow's length,
    // 2, both above and below even for a one-sided light, so switching to two sides changes
    // nothing.
    expectPoint(local.pmin, Point3(-2 - kScale, -1 - kScale, -2 - kScale), "local min");
    expectPoint(local.pmax, Point3(2 + kScale, 1 + kScale, 2 + kScale), "local max");
    light->GetParamBlock(0)->SetValue(area_param::two_sided, 0, 1);  // the same box
    light->GetWorldBoundBox(0, node.get(), &viewport, world);
    // The node at x = 10 moves the span of -2 to 2 to 8 to 12, with the same padding.
    expectPoint(world.pmin, Point3(8 - kScale, -1 - kScale, -2 - kScale), "world min");
    expectPoint(world.pmax, Point3(12 + kScale, 1 + kScale, 2 + kScale), "world max");

    Owned<QuorinDomeLight> dome(newDome());
    dome->GetLocalBoundBox(0, node.get(), &viewport, local);
    // With no size of its own, the dome's box is 16 viewport scales each way, about 0.356 units
    // here.
    expectPoint(local.pmax, Point3(16 * kScale, 16 * kScale, 16 * kScale), "dome");
    expectPoint(local.pmin, Point3(-16 * kScale, -16 * kScale, -16 * kScale), "dome");

    FakeViewport::Setup dead;
    dead.alive = false;
    FakeViewport deadViewport(dead);
    // `world` still holds the box from the call above, so an empty result shows that the call
    // resets it even when the viewport is dead. The local box is checked in the same way, for a
    // missing node.
    light->GetWorldBoundBox(0, node.get(), &deadViewport, world);
    EXPECT_TRUE(world.IsEmpty());
    light->GetLocalBoundBox(0, nullptr, &viewport, local);
    EXPECT_TRUE(local.IsEmpty());
    light->Display(0, node.get(), &deadViewport, 0);
    EXPECT_TRUE(deadViewport.window().lines.empty());
}

TEST_F(QuorinLightObjects, PickingHitsTheGizmoAndRestoresTheWindow) {
    QuorinAreaLight* light = newArea();
    light->GetParamBlock(0)->SetValue(area_param::width, 0, 4.0f);
    light->GetParamBlock(0)->SetValue(area_param::length, 0, 2.0f);
    place(light, Point3(1, 0, 0));
    FakeViewport viewport;
    struct Case {
        const char* what;
        Point3 at;  // where the mouse is, in the construction plane
        int hit;
    };
    // With the node at x = 1 the outline covers x from -1 to 3 and y from -1 to 1. The diagonal at
    // x = 2 is at y = -1 + 3/4 x 2 = 0.5. A unit is 100 pixels, so 1.03 and 1.06 are 3 and 6
    // pixels off the edge, and the pick distance must lie between them.
    const Case cases[] = {
        {"on the right edge", Point3(3, 0.5f, 0), 1},
        {"3 pixels off the top edge", Point3(0, 1.03f, 0), 1},
        {"on a diagonal", Point3(2, 0.5f, 0), 1},
        {"inside, off every line", Point3(2.5f, 0.2f, 0), 0},
        {"6 pixels off the top edge", Point3(0, 1.06f, 0), 0},
        {"far away", Point3(-3, -2, 0), 0},
    };
    for (const Case& c : cases) {
        IPoint2 mouse = viewport.toPixel(c.at);
        // A point region reads one mouse position, so the address of a single point is enough; the
        // box regions below pass two corners.
        EXPECT_EQ(light->HitTest(0, node.get(), POINT_RGN, TRUE, 0, &mouse, &viewport), c.hit) << c.what;
        // Picking must leave the window's drawing limits as they were, on a miss as well as on a
        // hit, or later drawing would use the wrong mode.
        EXPECT_EQ(viewport.window().getRndLimits(), GW_WIREFRAME | GW_ILLUM) << c.what;
    }
    EXPECT_TRUE(viewport.window().lines.empty());  // picking draws nothing

    // Boxes: crossing ones need to touch a line; window ones to hold the whole gizmo.
    struct BoxCase {
        const char* what;
        Point3 corner0, corner1;
        int crossing, hit;
    };
    // The first box spans x = 2.5 to 3.5 and so meets the edge at x = 3; the second stops at 2.8
    // and stays clear of the diagonals, which are at y = ±0.75 for x = 2.5. The last box also
    // crosses lines, but a window selection starting at x = 0.5 leaves out the left part and must
    // miss.
    const BoxCase boxes[] = {
        {"crossing the right edge", Point3(2.5f, 0.2f, 0), Point3(3.5f, 0.4f, 0), TRUE, 1},
        {"crossing nothing", Point3(2.5f, 0.2f, 0), Point3(2.8f, 0.4f, 0), TRUE, 0},
        {"a window around all of it", Point3(-1.5f, -1.5f, 0), Point3(3.5f, 1.5f, 0), FALSE, 1},
        {"a window around half of it", Point3(0.5f, -1.5f, 0), Point3(3.5f, 1.5f, 0), FALSE, 0},
    };
    for (const BoxCase& c : boxes) {
        IPoint2 corners[2] = {viewport.toPixel(c.corner0), viewport.toPixel(c.corner1)};
        EXPECT_EQ(light->HitTest(0, node.get(), RECT_RGN, c.crossing, 0, corners, &viewport), c.hit) << c.what;
    }
    FakeViewport::Setup dead;
    dead.alive = false;
    FakeViewport deadViewport(dead);
    IPoint2 onEdge = deadViewport.toPixel(Point3(3, 0.5f, 0));
    // The same spot is a hit in a live viewport, so the miss is due to the dead one.
    EXPECT_EQ(light->HitTest(0, node.get(), POINT_RGN, TRUE, 0, &onEdge, &deadViewport), 0);
}

TEST_F(QuorinLightObjects, TheViewportsLightState) {
    // The components go above 1 and below 0 on purpose, so both the normalising and the cut-off at
    // zero are exercised.
    host.colourPipeline().temperatures[3000] = Color(2.0f, 1.0f, -0.5f);
    struct Case {
        const char* what;
        bool enabled, useKelvin;
        float kelvin;
        Color colour, expected;
    };
    // In the tinted case (2, 1, -0.5) is divided by its largest component, 2, and its negative
    // part becomes 0, giving (1, 0.5, 0). Times (0.5, 0.6, 0.8) that is (0.5, 0.3, 0).
    const Case cases[] = {
        {"plain", true, false, 3000, Color(0.5f, 0.6f, 0.7f), Color(0.5f, 0.6f, 0.7f)},
        {"tinted by the normalised temperature", true, true, 3000, Color(0.5f, 0.6f, 0.8f), Color(0.5f, 0.3f, 0)},
        {"off", false, false, 3000, Color(1, 1, 1), Color(1, 1, 1)},
    };
    Owned<QuorinAreaLight> light(newArea());
    IParamBlock2& block = *light->GetParamBlock(0);
    for (const Case& c : cases) {
        // The block is shared by the cases, so each one writes all four values and nothing carries
        // over from the one before.
        block.SetValue(area_param::enabled, 0, int(c.enabled));
        block.SetValue(area_param::use_kelvin, 0, int(c.useKelvin));
        block.SetValue(area_param::kelvin, 0, c.kelvin);
        block.SetValue(area_param::color, 0, c.colour);
        LightState ls;
        // A finite interval shows whether the light narrows the caller's validity; it must come
        // back as it went in.
        Interval valid(0, 100);
        EXPECT_EQ(light->EvalLightState(0, valid, &ls), REF_SUCCEED);
        EXPECT_EQ(ls.type, OMNI_LGT) << c.what;
        EXPECT_EQ(ls.color, c.expected) << c.what;
        EXPECT_EQ(ls.on, c.enabled) << c.what;
        EXPECT_EQ(ls.intens, 1.0f);
        EXPECT_TRUE(ls.affectDiffuse && ls.affectSpecular && !ls.shadow && !ls.ambientOnly) << c.what;
        EXPECT_EQ(valid, Interval(0, 100));
    }

    Owned<QuorinDomeLight> dome(newDome());
    // Intensity 0.5 gives grey 0.2, but 10 gives 0.4 and not 4, so a strong dome does not wash out
    // the viewport.
    for (const auto& [intensity, grey] : {std::pair{10.0f, 0.4f}, std::pair{0.5f, 0.2f}}) {
        dome->GetParamBlock(0)->SetValue(dome_param::intensity, 0, intensity);
        LightState ls;
        Interval valid = FOREVER;
        dome->EvalLightState(0, valid, &ls);
        EXPECT_EQ(ls.type, AMBIENT_LGT);
        EXPECT_FLOAT_EQ(ls.color.g, grey);
        // The dome acts as ambient light only: it adds to diffuse shading and gives no highlights.
        EXPECT_TRUE(ls.on && ls.affectDiffuse && !ls.affectSpecular && ls.ambientOnly);
    }
}

TEST_F(QuorinLightObjects, WithoutAColourPipelineTheTemperatureIsNotApplied) {
    // Taken away before the light is evaluated, since that is when the temperature is turned into
    // a colour. The light must then keep its plain colour and not turn black.
    maxsdk_host::setColorPipelineMgr(nullptr);
    Owned<QuorinAreaLight> light(newArea());
    light->GetParamBlock(0)->SetValue(area_param::use_kelvin, 0, 1);
    light->GetParamBlock(0)->SetValue(area_param::color, 0, Color(0.2f, 0.4f, 0.6f));
    LightState ls;
    Interval valid = FOREVER;
    light->EvalLightState(0, valid, &ls);
    EXPECT_EQ(ls.color, Color(0.2f, 0.4f, 0.6f));
}

TEST_F(QuorinLightObjects, WithoutABlockALightIsOffAndDrawsItsSmallestGizmo) {
    // TRUE makes the objects as a file load does, before any block is attached.
    Owned<QuorinAreaLight> area(dynamic_cast<QuorinAreaLight*>(areaLightDesc.Create(TRUE)));
    Owned<QuorinDomeLight> dome(dynamic_cast<QuorinDomeLight*>(domeLightDesc.Create(TRUE)));
    ASSERT_EQ(area->GetParamBlock(0), nullptr);
    LightState ls;
    Interval valid = FOREVER;
    // Each kind has its own fallback without a block: the area light reports white and the dome
    // black, both switched off.
    area->EvalLightState(0, valid, &ls);
    EXPECT_FALSE(ls.on);
    EXPECT_EQ(ls.color, Color(1, 1, 1));
    dome->EvalLightState(0, valid, &ls);
    EXPECT_FALSE(ls.on);
    EXPECT_EQ(ls.color, Color(0, 0, 0));
    // Without a block GetUseLight answers true, although the evaluated state above is off.
    EXPECT_TRUE(area->GetUseLight());
    area->SetUseLight(0);  // nothing to write

    Box3 box;
    FakeViewport viewport;
    area->GetLocalBoundBox(0, node.get(), &viewport, box);
    // With no width or length only the padding of one scale is left in x and y. In z the arrow's
    // minimum of 8 scales plus the padding makes 9, or 0.2 units.
    expectPoint(box.pmax, Point3(kScale, kScale, 9 * kScale), "the arrow's length alone");
}

TEST_F(QuorinLightObjects, UseLightWritesAndReadsOn) {
    Owned<QuorinAreaLight> area(newArea());
    Owned<QuorinDomeLight> dome(newDome());
    // The casts give the list one common element type, which it needs because the two pointers
    // have different classes.
    for (LightObject* light : {static_cast<LightObject*>(area.get()), static_cast<LightObject*>(dome.get())}) {
        light->SetUseLight(0);
        // Both classes are read through parameter id 0, so the on switch must keep that id in both
        // blocks.
        EXPECT_EQ(light->GetParamBlock(0)->GetInt(0), 0);
        EXPECT_FALSE(light->GetUseLight());
        light->SetUseLight(5);
        // Any nonzero argument is stored as 1, here from 5.
        EXPECT_EQ(light->GetParamBlock(0)->GetInt(0), 1);
        EXPECT_TRUE(light->GetUseLight());
    }
}

TEST_F(QuorinLightObjects, AChangeOfTheBlockRefreshesItsControlAndADeletedBlockIsForgotten) {
    Owned<QuorinAreaLight> light(newArea());
    light->GetParamBlock(0)->SetValue(area_param::kelvin, 0, 4000.0f);
    // The record belongs to the class descriptor, not to the light, and holds the latest change.
    // The index of -1 goes with a parameter that is not a table entry.
    const ClassDesc2::UiInvalidation& last = areaLightDesc.LastUiInvalidation();
    EXPECT_EQ(last.desc, &areaLightParamBlockDesc);
    EXPECT_EQ(last.id, area_param::kelvin);
    EXPECT_EQ(last.tabIndex, -1);
    light->GetParamBlock(0)->DeleteMe();
    // The light drops its pointer when the block is deleted, so later calls cannot reach freed
    // memory. Validity then has no parameters to ask and is forever.
    EXPECT_EQ(light->GetParamBlock(0), nullptr);
    EXPECT_EQ(light->ObjectValidity(0), FOREVER);
}

TEST_F(QuorinLightObjects, SavingAndLoadingKeepsEveryValueAndClonesAreTheirOwn) {
    Owned<QuorinAreaLight> area(newArea());
    IParamBlock2& a = *area->GetParamBlock(0);
    // A parameter left at its default would pass below even if saving lost it, so a new parameter
    // needs a line here with a different value.
    a.SetValue(area_param::enabled, 0, 0);
    a.SetValue(area_param::shape, 0, 1);
    a.SetValue(area_param::width, 0, 3.5f);
    a.SetValue(area_param::length, 0, 0.25f);
    a.SetValue(area_param::intensity, 0, 42.0f);
    a.SetValue(area_param::units, 0, 4);
    a.SetValue(area_param::color, 0, Color(0.1f, 0.2f, 0.3f));
    a.SetValue(area_param::use_kelvin, 0, 1);
    a.SetValue(area_param::kelvin, 0, 2700.0f);
    a.SetValue(area_param::two_sided, 0, 1);
    a.SetValue(area_param::visible_to_camera, 0, 0);
    Owned<QuorinDomeLight> dome(newDome());
    IParamBlock2& d = *dome->GetParamBlock(0);
    d.SetValue(dome_param::enabled, 0, 0);
    // The accented letters check that text outside ASCII survives the file.
    d.SetValue(dome_param::hdri_file, 0, L"/maps/sky \u00e9t\u00e9.exr");
    d.SetValue(dome_param::intensity, 0, 2.5f);
    d.SetValue(dome_param::hdri_rotation, 0, -1.25f);
    d.SetValue(dome_param::visible_to_camera, 0, 0);

    for (LightObject* original : {static_cast<LightObject*>(area.get()), static_cast<LightObject*>(dome.get())}) {
        // Both ways of copying go through the same checks: a round trip through a scene file and a
        // direct clone.
        Owned<LightObject> loaded = savedAndLoaded(*original);
        RemapDir remap;
        Owned<LightObject> clone(dynamic_cast<LightObject*>(original->Clone(remap)));
        for (LightObject* copy : {loaded.get(), clone.get()}) {
            // Guards the uses below, since the cast of the clone gives null for an object of
            // another class.
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->ClassID(), original->ClassID());
            IParamBlock2& from = *original->GetParamBlock(0);
            IParamBlock2& to = *copy->GetParamBlock(0);
            // A block shared between original and copy would make every comparison below pass
            // without proving anything.
            ASSERT_NE(&from, &to);
            for (int i = 0; i < from.NumParams(); ++i) {
                // Goes by position and looks up the id, so the ids need not be consecutive and a
                // new parameter is compared without a change here.
                const ParamID id = from.IndextoID(i);
                // Each parameter is read through all four getters whatever its type, which avoids
                // a switch on types. Values must match exactly, as saving may not round them.
                EXPECT_EQ(to.GetInt(id), from.GetInt(id)) << i;
                EXPECT_EQ(to.GetFloat(id), from.GetFloat(id)) << i;
                EXPECT_EQ(to.GetColor(id), from.GetColor(id)) << i;
                // Compares the characters and not the pointers, and counts two null strings as
                // equal.
                EXPECT_STREQ(to.GetStr(id), from.GetStr(id)) << i;
            }
        }
    }
}

}  // namespace
}  // namespace quorin::max
