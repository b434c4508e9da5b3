// Interactive sessions: what each host notification marks, how changes are recorded, what the
// session watches, and the record-by-record comparison of every translation with the live scene.
#include <cmath>
#include <limits>

#include "common/utf8.h"
#include "max/core/render_pause.h"
#include "max/ipr/live_scene.h"
#include "max/objects/material_params.h"
#include "max/tests/ipr_fixture.h"
#include "sdk/maxsdk/units.h"

namespace quorin::max::testing {
namespace {

using ipr::Dirty;
using ipr::NoteKind;
using ipr::PendingChanges;
using ipr::RecordKind;
using Kind = maxhost::FakeNotificationClient::Kind;

// Calls classifyNotification() directly, with no session and no scene. The event bits are read per
// notifier type: 0x8 is a light change for type 1 and a move for type 3. The watch test further
// down shows which nodes have which type: the box is watched with type 3 and the key light with
// type 1.
TEST(NotificationTable, EachNotifierAndEventMarksItsChange) {
    struct Case {
        int type;
        size_t bits;
        NoteKind kind;
        std::string reason;
        bool deleted;
    };
    // The rows fix two rules that are easy to break. A type 3 note is a move only if 0x8 is its
    // sole bit: 0x8 gives Move, while 0x8 | 0x1 = 0x9 gives Geometry. Bit 0x10 sets the deleted
    // flag for a light as well as for a node, but a deleted light keeps the reason "light".
    // Ignored types carry an empty reason, so they add nothing to a joined reason text.
    const Case cases[] = {
        {1, 0x8, NoteKind::Lights, "light", false},
        {1, 0x10, NoteKind::Lights, "light", true},
        {3, 0x8, NoteKind::Move, "move", false},
        {3, 0x8 | 0x1, NoteKind::Geometry, "geometry", false},  // a move with more is no pure move
        {3, 0x200, NoteKind::Geometry, "geometry", false},
        {3, 0x2000, NoteKind::Geometry, "geometry", false},
        {3, 0x80, NoteKind::NodeMaterial, "material", false},
        {3, 0x100, NoteKind::NodeMaterial, "material", false},
        {3, 0x10, NoteKind::Node, "node", true},
        {3, 0x20, NoteKind::Node, "node", false},
        {4, 0x1, NoteKind::MaterialOrMap, "material", false},
        {5, 0x4, NoteKind::MaterialOrMap, "material", false},
        {6, 0x1, NoteKind::Settings, "settings", false},
        {8, 0x2, NoteKind::Scene, "scene", false},
        {2, 0x8, NoteKind::Ignore, "", false},
        {7, 0x1, NoteKind::Ignore, "", false},
        {9, 0x1, NoteKind::Ignore, "", false},
    };
    for (const Case& c : cases) {
        // The type is written before std::hex switches the stream, so it prints in decimal and
        // only the bits in hex. The switch ends with this temporary Message.
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " bits 0x" << std::hex << c.bits);
        const ipr::NotificationNote note = ipr::classifyNotification(c.type, c.bits);
        EXPECT_EQ(note.kind, c.kind);
        EXPECT_EQ(std::string(note.reason), c.reason);
        EXPECT_EQ(note.nodeDeleted, c.deleted);
    }
}

// Runs the same classification end to end: a fired host event reaches the session through the
// watch placed by start(), and the result is read from the pending changes. No translation runs
// between the cases, so the live scene stays as start() left it while the box keeps its new
// position.
TEST_F(SessionTest, HostNotificationsMarkWhatChanged) {
    start(kIprStage);
    ASSERT_TRUE(session->translationOk()) << toUtf8(session->translationError());
    auto& client = context.notifications;
    maxhost::FakeNode& box = node(L"b");
    maxhost::FakeNode& light = node(L"key");
    const ULONG boxHandle = box.GetHandle();

    // fire raises one event and check looks at the Dirty it left. reason is compared in the loop
    // because each case must leave exactly one, with nothing joined from the case before.
    struct Case {
        std::string name;
        std::function<void()> fire;
        std::string reason;
        std::function<void(const Dirty&)> check;
    };
    const Case cases[] = {
        {"move",
         [&] {
             // The transform must be set before the event is fired, because the session reads it
             // while handling the event. Fired first, the event would record the old position.
             box.transform.SetTrans(Point3(2, 0, 0));
             client.fireNode(box, 0x8);
         },
         "move",
         [&](const Dirty& d) {
             // ASSERT_EQ leaves only this lambda when it fails, which is enough to keep at(1)
             // below from throwing on an empty map.
             ASSERT_EQ(d.movedInstances.size(), 1u) << "the transform is read when the move is notified";
             // Element 3 is the x translation of the 3x4 transform, so SetTrans(2, 0, 0) shows up
             // as 2. The key 1 is the id of the translated instance, not the node handle;
             // movedNodes, which holds handles, stays empty for a node whose instance is known.
             EXPECT_EQ(d.movedInstances.at(1)[3], 2.0f);
             EXPECT_TRUE(d.movedNodes.empty());
             EXPECT_FALSE(d.scene);
         }},
        {"geometry", [&] { client.fireNode(box, 0x200); }, "geometry",
         [&](const Dirty& d) { EXPECT_EQ(d.geometryNodes, (std::unordered_set<uint32_t>{uint32_t(boxHandle)})); }},
        {"material replaced", [&] { client.fireNode(box, 0x80); }, "material",
         [](const Dirty& d) { EXPECT_TRUE(d.scene); }},
        {"material edited", [&] { client.fireMaterial(*host.scene().find<Mtl>("paint"), 0x1); }, "material",
         [](const Dirty& d) { EXPECT_TRUE(d.scene); }},
        {"light", [&] { client.fireNode(light, 0x1); }, "light", [](const Dirty& d) { EXPECT_TRUE(d.lights); }},
        {"nodes added", [&] { client.fireScene(0x1); }, "scene", [](const Dirty& d) { EXPECT_TRUE(d.scene); }},
        {"scene container", [&] { context.sceneContainer().notifyNodesChanged(); }, "scene",
         [](const Dirty& d) { EXPECT_TRUE(d.scene); }},
        {"camera", [&] { context.cameraContainer().notifyCameraChanged(); }, "camera",
         [](const Dirty& d) {
             EXPECT_TRUE(d.view);
             EXPECT_FALSE(d.scene);
         }},
        {"region", [&] { session->requestViewUpdate("region"); }, "region",
         [](const Dirty& d) { EXPECT_TRUE(d.view); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Discards what the previous case left. Without it the reasons would be joined, for
        // example to "move+geometry", and the flags of earlier cases would still be set.
        session->takeDirty();
        EXPECT_TRUE(session->pendingDirtyCopy().empty());
        c.fire();
        const Dirty d = session->pendingDirtyCopy();
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_GE(d.firstNotifyMs, 0.0);
        // Pending changes alone make the session report that it is behind, before any update step
        // has looked at them.
        EXPECT_FALSE(session->IsInteractiveSessionUpToDate(0));
        c.check(d);
    }
}

// The handle leaves the monitored set while the event is handled, not at the next translation.
// There is no takeDirty() first, so the exact reason "node" also shows that start() leaves no
// older reason pending.
TEST_F(SessionTest, ADeletedNodeIsNoLongerCountedAsWatched) {
    start(kIprStage);
    const ULONG handle = node(L"b").GetHandle();
    EXPECT_EQ(session->monitoredGeometryNodes().count(handle), 1u);
    context.notifications.fireNode(node(L"b"), 0x10);
    EXPECT_EQ(session->monitoredGeometryNodes().count(handle), 0u);
    EXPECT_TRUE(session->pendingDirtyCopy().scene);
    EXPECT_EQ(session->pendingDirtyCopy().reason, "node");
}

// markDirty() applies the given function to the pending changes and appends its reason only if it
// is not there yet. The four calls move, move, geometry, move therefore give "move+geometry",
// while the sets still collect the contents of each call: nodes 7 and 8.
TEST_F(SessionTest, ReasonsAreJoinedOnceAndTheFirstNotifyTimeStays) {
    start(kIprStage);
    session->takeDirty();
    session->markDirty("move", [](Dirty& d) { d.movedNodes.insert(7); });
    const double first = session->pendingDirtyCopy().firstNotifyMs;
    session->markDirty("move", [](Dirty& d) { d.movedNodes.insert(8); });
    session->markDirty("geometry", [](Dirty& d) { d.geometryNodes.insert(7); });
    session->markDirty("move", [](Dirty&) {});
    const Dirty d = session->pendingDirtyCopy();
    EXPECT_EQ(d.reason, "move+geometry");
    // An exact comparison of doubles is right here: the time must be the stored value itself.
    // Later marks must not move it, since the latency is counted from the first notification.
    EXPECT_EQ(d.firstNotifyMs, first);
    EXPECT_EQ(d.movedNodes.size(), 2u);
}

// mergeBack() puts changes that were taken but not carried out back into the pending ones, which
// may have grown meanwhile. Sets and flags are united, the earlier time wins (10 over 30), and for
// an instance in both the pending transform stays because it is newer. The taken reasons come
// first, then those not yet named: "move+geometry" and "camera+move" give "move+geometry+camera".
TEST(DirtyMerge, TakenChangesGoBackInFrontOfNewerOnes) {
    Dirty taken;
    taken.movedInstances[1] = kIdentityTransform;
    taken.geometryNodes = {4};
    taken.firstNotifyMs = 10;
    taken.reason = "move+geometry";
    Dirty pending;
    pending.view = true;
    Transform3x4 later = kIdentityTransform;
    later[3] = 5;
    pending.movedInstances[1] = later;
    pending.firstNotifyMs = 30;
    pending.reason = "camera+move";
    ipr::mergeBack(pending, taken);
    EXPECT_TRUE(pending.view);
    EXPECT_EQ(pending.geometryNodes, (std::unordered_set<uint32_t>{4}));
    EXPECT_EQ(pending.movedInstances.at(1)[3], 5.0f) << "the newer transform wins";
    EXPECT_EQ(pending.firstNotifyMs, 10.0) << "the earlier change's time is kept";
    EXPECT_EQ(pending.reason, "move+geometry+camera");

    // An empty Dirty has no notification time of its own, so its initial value must not count as
    // the earlier one. The taken time 10 is adopted.
    Dirty empty;
    ipr::mergeBack(empty, taken);
    EXPECT_EQ(empty.firstNotifyMs, 10.0);
}

// One watch belongs to each translated node, one to the material and one to the scene: 2 + 1 + 1 =
// 4, the total checked after the second translation. The containers and the time callback are
// registered separately and do not count among the client's watches.
TEST_F(SessionTest, TheSessionWatchesWhatItTranslatedAndStopsAtTermination) {
    start(kIprStage);
    const auto& client = context.notifications;
    EXPECT_EQ(client.count(Kind::Node, &node(L"b")), 1u);
    EXPECT_EQ(client.count(Kind::Node, &node(L"key")), 1u);
    EXPECT_EQ(client.count(Kind::Material), 1u);
    EXPECT_EQ(client.count(Kind::Scene), 1u);
    for (const auto& watch : client.watches()) {
        // Only node watches carry the mask and type tested here. The stage has two of them, so a
        // target other than the box is the key light.
        if (watch.kind != Kind::Node) continue;
        EXPECT_EQ(watch.mask, 0xE7BBu);
        EXPECT_EQ(watch.type, watch.target == &node(L"b") ? 3 : 1);
    }
    EXPECT_EQ(context.cameraContainer().notifiers().size(), 1u);
    EXPECT_EQ(context.sceneContainer().notifiers().size(), 1u);
    EXPECT_EQ(host.timeChangeCallbacks().size(), 1u);

    // A second translation watches nothing twice.
    session->markDirty("scene", [](Dirty& d) { d.scene = true; });
    // These two calls do by hand what an update step does: the pending changes are taken and
    // handed over as the job's changes, then the translation works on that copy. A mark made in
    // between would stay pending for the next round.
    session->setJobDirty(session->takeDirty(), 0);
    session->translateChangesOnMainThread();
    EXPECT_EQ(client.watches().size(), 4u);

    end();
    EXPECT_TRUE(client.watches().empty());
    EXPECT_TRUE(context.cameraContainer().notifiers().empty());
    EXPECT_TRUE(context.sceneContainer().notifiers().empty());
    EXPECT_TRUE(host.timeChangeCallbacks().empty());
}

// Refusal does not fail the session; the watches are just missing. The second translation marks
// only the view, yet all four watches are placed, so the retry does not depend on the scene being
// translated again.
TEST_F(SessionTest, RefusedWatchesAreTriedAgainWithTheNextTranslation) {
    context.notifications.refuse = true;
    start(kIprStage);
    EXPECT_TRUE(context.notifications.watches().empty());
    context.notifications.refuse = false;
    session->setJobDirty(Dirty{.view = true}, 0);
    session->translateChangesOnMainThread();
    EXPECT_EQ(context.notifications.watches().size(), 4u);
}

TEST_F(SessionTest, ASessionDeletedWithoutTerminationLeavesNoCallbackBehind) {
    start(kIprStage);
    ASSERT_FALSE(context.notifications.watches().empty());
    // The destructor has to remove the watches, both container notifiers and the time callback
    // itself, because the host would otherwise call into freed memory.
    session.reset();  // the host deletes it without TerminateSession
    EXPECT_TRUE(context.notifications.watches().empty());
    EXPECT_TRUE(context.cameraContainer().notifiers().empty());
    EXPECT_TRUE(context.sceneContainer().notifiers().empty());
    EXPECT_TRUE(host.timeChangeCallbacks().empty());
    host.changeTime(160);  // would reach a deleted session otherwise
    // TerminateSession() did not run, so the end of the session is reported here. The count of
    // active sessions outlives the fixture and is seen by later tests.
    activeShadeEnded();
}

// The expected values are relative to the count found at the start, since it is shared by the
// tests of one process. Terminating twice lowers it twice: from 0 it goes 1, 0, 0 and from 2 it
// goes 3, 2, 1. The floor at zero matters only in the first case.
TEST_F(SessionTest, TheActiveShadeCountNeverGoesBelowZero) {
    const int before = activeShadeSessionCount();
    start(kIprStage);
    EXPECT_EQ(activeShadeSessionCount(), before + 1);
    session->TerminateSession();
    session->TerminateSession();
    EXPECT_EQ(activeShadeSessionCount(), std::max(before - 1, 0));
    session.reset();
}

// ---- The live-scene comparison

Instance instance(uint64_t id, float x, uint64_t material = 1) {
    // Two calls with equal arguments give records that sameInstance() takes as equal, so a test
    // controls the difference through x or the material alone. The name follows from the id and
    // the mesh is the same for all.
    Instance i;
    i.id = id;
    i.meshId = 1;
    i.name = "i" + std::to_string(id);
    i.transforms[0][3] = x;
    i.materialIds = {material};
    return i;
}

// diffRecords() matches by id and not by position, which is why the fresh list is shuffled.
// Instance 1 is equal and gets no mark, 2 has material 5 instead of 1 and is changed, 3 is missing
// and is removed, 4 is new and counts as changed. A new mark also cancels an opposite older one: 3
// leaves the changed set and 4 leaves the removed set, so no id is in both.
TEST(LiveSceneComparison, EachRecordIsUnchangedChangedAddedOrRemoved) {
    std::vector<Instance> live = {instance(1, 0), instance(2, 0), instance(3, 0)};
    PendingChanges pending;
    pending.markChanged(RecordKind::Instance, 3);  // changed before, removed now
    pending.markRemoved(RecordKind::Instance, 4);  // removed before, back now
    std::vector<Instance> fresh = {instance(4, 1), instance(2, 0, 5), instance(1, 0)};
    ipr::diffRecords<Instance>(live, fresh, RecordKind::Instance, pending, ipr::sameInstance);
    EXPECT_EQ(pending.changed[1], (std::set<uint64_t>{2, 4}));
    EXPECT_EQ(pending.removed[1], (std::set<uint64_t>{3}));
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].id, 4u) << "the live list takes the fresh order";
}

TEST(LiveSceneComparison, FloatsCompareByValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a, b;
        bool same;
    };
    // These rows rule out a bytewise comparison. 0.0f and -0.0f differ in their bits but are the
    // same value, while a NaN is unequal even to itself, so a record holding one counts as changed
    // at each comparison. There is no tolerance: 1 and 1.0001 differ.
    const Case cases[] = {{1, 1, true}, {0.0f, -0.0f, true}, {nan, nan, false}, {1, nan, false}, {1, 1.0001f, false}};
    for (const Case& c : cases) {
        Mesh a, b;
        a.positions = {c.a, 0, 0};
        b.positions = {c.b, 0, 0};
        EXPECT_EQ(ipr::sameMesh(a, b), c.same) << c.a << " vs " << c.b;
        Instance i = instance(1, c.a), j = instance(1, c.b);
        EXPECT_EQ(ipr::sameInstance(i, j), c.same);
    }
    // A differing name alone makes two meshes unequal, even with the same geometry.
    Mesh a, b;
    a.name = "a";
    b.name = "b";
    EXPECT_FALSE(ipr::sameMesh(a, b));
    Material m, n;
    n.base_color[1] = 0.5f;
    EXPECT_FALSE(ipr::sameMaterial(m, n));
    n = Material();
    EXPECT_TRUE(ipr::sameMaterial(m, n));
}

// The marks are set out of order on purpose: 3 before 1, and 9 before 4. The delta lists both
// kinds by ascending id, so its contents do not depend on the order in which edits were noticed.
TEST(LiveSceneComparison, TheDeltaHoldsTheChangedRecordsAndTheRemovedIdsAscending) {
    Scene live;
    live.instances = {instance(1, 0), instance(2, 0), instance(3, 0)};
    live.time = 2.5;
    PendingChanges pending;
    pending.markChanged(RecordKind::Instance, 3);
    pending.markChanged(RecordKind::Instance, 1);
    pending.markRemoved(RecordKind::Mesh, 9);
    pending.markRemoved(RecordKind::Mesh, 4);
    pending.environmentChanged = true;
    const SceneDelta delta = ipr::buildDelta(live, pending);
    ASSERT_EQ(delta.instances.size(), 2u);
    EXPECT_EQ(delta.instances[0]->id, 1u);
    EXPECT_EQ(delta.instances[1]->id, 3u);
    EXPECT_EQ(delta.removedMeshes, (std::vector<uint64_t>{4, 9}));
    // The delta points into the live scene instead of copying from it, so the scene must outlive
    // the delta and stay unmodified while it is in use. A part that was not marked, like the
    // colour, is a null pointer. The time needs no mark and is filled in regardless.
    EXPECT_EQ(delta.environment, &live.environment);
    EXPECT_EQ(delta.colour, nullptr);
    EXPECT_EQ(delta.time, 2.5);
}

// Translations after the first, compared with the live scene.
class LiveTranslationTest : public SessionTest {
protected:
    // Translates the noted changes as the main-thread job does and returns what became pending.
    PendingChanges translateChanges(Dirty dirty) {
        // The pending changes are returned as a copy, so a test can call forgetPending() and still
        // examine the result.
        session->setJobDirty(std::move(dirty), 0);
        session->translateChangesOnMainThread();
        return session->pending();
    }
    // Plays the part of a successful send, after which nothing is pending. Without it the marks of
    // earlier translations would add up with the new ones. The cast is needed because pending()
    // gives only const access.
    void forgetPending() { const_cast<PendingChanges&>(session->pending()) = PendingChanges(); }
};

TEST_F(LiveTranslationTest, TheFirstTranslationMarksEverythingAndAnUnchangedSceneNothing) {
    start(kIprStage);
    // This is a reference to the session's own record, so its checks have to come before
    // forgetPending() empties it.
    const PendingChanges& first = session->pending();
    EXPECT_EQ(first.changed[0], (std::set<uint64_t>{1}));
    EXPECT_EQ(first.changed[1], (std::set<uint64_t>{1}));
    EXPECT_EQ(first.changed[4], (std::set<uint64_t>{1}));
    EXPECT_TRUE(first.environmentChanged && first.colourChanged && first.jobChanged);
    forgetPending();
    const PendingChanges again = translateChanges(Dirty{.scene = true});
    // empty() speaks of scene data only and leaves jobChanged out, which is why it can be true
    // together with the next check.
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(again.jobChanged) << "no job stream was sent yet";
}

// The cases run in order on one session and build on each other: c is moved, d is added beside it,
// then c is deleted. Reordering them changes the expected ids. An edit returns the Dirty to
// translate and fires no event, so the tracking is bypassed.
TEST_F(LiveTranslationTest, EditsBecomeChangedAddedAndRemovedRecords) {
    start(kIprStage + std::string("node c box position=3,0,0\n"));
    forgetPending();
    struct Case {
        std::string name;
        std::function<Dirty()> edit;
        // Indexed by record kind like the arrays in PendingChanges: 1 holds instances, 2 materials
        // and 4 lights. An empty initializer means no change of any kind.
        std::array<std::set<uint64_t>, 5> changed, removed;
    };
    const Case cases[] = {
        {"a move and back",
         [&] {
             // The node is marked as moved, but its final position equals the live one, so the
             // comparison finds nothing to send.
             node(L"c").transform.SetTrans(Point3(4, 0, 0));
             node(L"c").transform.SetTrans(Point3(3, 0, 0));
             return Dirty{.movedNodes = {uint32_t(node(L"c").GetHandle())}};
         },
         {},
         {}},
        {"a move",
         [&] {
             // c is the second instance of the stage, hence id 2. Only its handle is given here;
             // the translation has to look up the transform itself.
             node(L"c").transform.SetTrans(Point3(5, 0, 0));
             return Dirty{.movedNodes = {uint32_t(node(L"c").GetHandle())}};
         },
         {{{}, {2}, {}, {}, {}}},
         {}},
        {"a new node of the same mesh",
         [&] {
             // The new node shares the object of b, so it brings one new instance with id 3 and no
             // new mesh.
             host.scene().addNode(L"d", node(L"b").object()).transform.SetTrans(Point3(0, 3, 0));
             return Dirty{.scene = true};
         },
         {{{}, {3}, {}, {}, {}}},
         {}},
        {"a recoloured material",
         [&] {
             host.scene().find<Mtl>("paint")->GetParamBlock(0)->SetValue(material_param::base_color, 0,
                                                                         Color(0.1f, 0.8f, 0.1f));
             return Dirty{.scene = true};
         },
         {{{}, {}, {2}, {}, {}}},
         {}},
        {"a deleted node",
         [&] {
             host.scene().deleteNode(node(L"c").GetHandle());
             return Dirty{.scene = true};
         },
         {},
         {{{}, {2}, {}, {}, {}}}},
        {"a light switched off",
         [&] {
             // Only the lights flag is set. Translating the lights alone must be enough to notice
             // that light 1 is gone.
             host.scene().deleteNode(node(L"key").GetHandle());
             return Dirty{.lights = true};
         },
         {},
         {{{}, {}, {}, {}, {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PendingChanges pending = translateChanges(c.edit());
        EXPECT_TRUE(session->translationOk()) << toUtf8(session->translationError());
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(pending.changed[size_t(k)], c.changed[size_t(k)]) << "changed kind " << k;
            EXPECT_EQ(pending.removed[size_t(k)], c.removed[size_t(k)]) << "removed kind " << k;
        }
        // Each case must see only its own marks, as if the previous result had been sent.
        forgetPending();
    }
}

TEST_F(LiveTranslationTest, AJobStreamLikeTheLastSentOneIsNoJobChange) {
    start(kIprStage);
    forgetPending();
    // What the update loop remembers after sending the job stream.
    PendingChanges p = translateChanges(Dirty{.view = true});
    EXPECT_TRUE(p.jobChanged) << "nothing was sent yet";
    EXPECT_TRUE(p.empty());

    // Only the view is marked afterwards, so the new field of view has to reach the live camera
    // without a translation of the scene.
    host.scene().view.fovRadians = 0.5f;
    forgetPending();
    p = translateChanges(Dirty{.view = true});
    EXPECT_TRUE(p.jobChanged);
    EXPECT_EQ(session->liveScene().camera.fov, 0.5f);
}

// Two different failures are tried. An invalid unit scale stops a translation of the lights, and a
// scene without geometry stops a full one. In both, the result must not be written to the live
// scene, because later deltas are built from comparisons with it.
TEST_F(LiveTranslationTest, FailedUpdatesLeaveTheLiveSceneAsItWas) {
    start(kIprStage);
    forgetPending();
    const size_t lights = session->liveScene().lights.size();
    host.scene().setSystemUnit(UNITS_METERS, 0.0);
    PendingChanges p = translateChanges(Dirty{.lights = true});
    EXPECT_FALSE(session->translationOk());
    EXPECT_EQ(session->translationError(), L"invalid system unit scale");
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(session->liveScene().lights.size(), lights);

    // The valid scale is restored first, so the second failure can come only from the missing
    // geometry.
    host.scene().setSystemUnit(UNITS_METERS, 1.0);
    host.scene().deleteNode(node(L"b").GetHandle());
    p = translateChanges(Dirty{.scene = true});
    EXPECT_FALSE(session->translationOk());
    EXPECT_TRUE(session->nothingRenderable());
    EXPECT_EQ(session->liveScene().instances.size(), 1u) << "the live scene keeps its last good state";
}

// The time callback records no change. The new time counts when the host passes it to
// UpdateSession(), which the update loop tests cover.
TEST_F(LiveTranslationTest, TimeChangesOnlyWakeTheSession) {
    start(kIprStage);
    session->takeDirty();
    host.changeTime(160);
    EXPECT_TRUE(session->pendingDirtyCopy().empty());
}

}  // namespace
}  // namespace quorin::max::testing
