/*
 * Carries out the statements that describe the scene: units, output, views, meshes, nodes,
 * materials, maps and lights. A handler receives the split words with the statement name at index
 * 0, checks the fixed words, reads the rest through ScriptOptions and then changes the FakeHost's
 * scene. Objects are stored under their script names and found again by name and type, so a
 * material, map or mesh has to be defined before the statement that refers to it. Most handlers
 * finish reading options before they add anything to the scene; until then a new object is held by
 * a pointer that deletes it if an error is thrown.
 */
#include "standin/maxhost/scene_statements.h"

#include <charconv>
#include <memory>
#include <numbers>

#include "common/error.h"
#include "common/utf8.h"
#include "sdk/maxsdk/units.h"
#include "standin/maxhost/fake_materials.h"
#include "standin/maxhost/mesh_shapes.h"
#include "standin/maxhost/script_options.h"

namespace quorin::maxhost {

namespace {

// Radians in one degree; the default field of view of 45 becomes about 0.785.
constexpr float kDegrees = float(std::numbers::pi / 180.0);

// `count` includes the statement name, so a form with one required argument asks for 2.
void expectAtLeast(const ScriptWords& words, size_t count, const char* form) {
    if (words.size() < count) throwError(std::string("expected: ") + form);
}

// Takes the indices three at a time: 0,1,2,0,2,3 makes two faces. An empty list makes no faces,
// and one or two indices left at the end make none either.
std::vector<MeshFace> facesOf(const std::vector<int>& indices) {
    std::vector<MeshFace> faces;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        faces.push_back({DWORD(indices[i]), DWORD(indices[i + 1]), DWORD(indices[i + 2])});
    return faces;
}

// `stride` is 2 or 3 numbers a point. With 2 the third coordinate is 0, so 0,0,1,0 becomes (0,0,0)
// and (1,0,0). The loop condition tests the last number of a point, so an incomplete one is never
// read.
std::vector<Point3> pointsOf(const std::vector<float>& values, size_t stride) {
    std::vector<Point3> points;
    for (size_t i = 0; i + stride - 1 < values.size(); i += stride)
        points.push_back({values[i], values[i + 1], stride == 3 ? values[i + 2] : 0.0f});
    return points;
}

// mesh NAME triangles positions=... faces=... [normals=... normal_faces=...]
//   [mapN=u,v,... mapN_faces=...]: map values are two numbers each
Mesh triangleList(ScriptOptions& options) {
    Mesh mesh;
    mesh.verts = pointsOf(options.numbers("positions", 0, 3), 3);
    mesh.faces = facesOf(options.integers("faces", 3));
    mesh.normals = pointsOf(options.numbers("normals", 0, 3), 3);
    mesh.normalFaces = facesOf(options.integers("normal_faces", 3));
    // Options are asked for by name, so the channels in use are found by trying map0 to map99 in
    // turn. Channels therefore come out in ascending order, whatever their order in the script.
    for (int channel = 0; channel <= 99; ++channel) {
        const std::string name = "map" + std::to_string(channel);
        std::vector<float> values = options.numbers(name, 0, 2);
        std::vector<int> faces = options.integers(name + "_faces", 3);
        // A channel is skipped only when both of its lists are absent; one list alone still adds a
        // map, with the other part empty.
        if (values.empty() && faces.empty()) continue;
        mesh.maps.push_back({channel, pointsOf(values, 2), facesOf(faces)});
    }
    return mesh;
}

// The view a camera or viewport statement describes, from the options after its fixed words.
FakeView viewOf(ScriptOptions& options) {
    FakeView view;
    const std::optional<Point3> target = options.point("target");
    // With a target the view looks from `position`, or from the origin without one, towards it,
    // and transformOption is not consulted. Without a target the general transform options decide.
    if (target) view.transform = lookAt(options.point("position").value_or(Point3()), *target);
    else view.transform = transformOption(options);
    // Scripts give the angle in degrees, the view stores radians.
    view.fovRadians = options.number("fov", 45.0f) * kDegrees;
    view.orthographic = options.flag("orthographic");
    options.finish();
    return view;
}

// A new host object that ends through DeleteThis (letting go of what it refers to) when a
// statement fails before the scene takes it.
struct DeleteThis {
    // Host objects end through their own DeleteThis and not a plain delete, so unique_ptr needs
    // this deleter.
    void operator()(Animatable* object) const { object->DeleteThis(); }
};
// The caller keeps the pointer while statements can still fail and calls release() in the
// addObject call, from which point the deleter no longer runs.
template <typename Object, typename... Args>
std::unique_ptr<Object, DeleteThis> makeHostObject(Args&&... args) {
    return std::unique_ptr<Object, DeleteThis>(new Object(std::forward<Args>(args)...));
}

// The lookup is by name and type, so an object of another kind under the same name counts as
// missing. The result is not null, and it stays the scene's object; callers do not delete it.
Mtl* namedMaterial(FakeHost& host, const std::string& name) {
    Mtl* material = host.scene().find<Mtl>(name);
    if (!material) throwError("no material '" + name + "'");
    return material;
}

Texmap* namedMap(FakeHost& host, const std::string& name) {
    Texmap* map = host.scene().find<Texmap>(name);
    if (!map) throwError("no map '" + name + "'");
    return map;
}

// One half of a Class_ID: a 32-bit unsigned number, decimal or hexadecimal after "0x".
ULONG classIdPart(const std::string& text) {
    // The length test demands a digit place after the prefix: a bare "0x" is read as decimal,
    // stops at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    // Parsing into an unsigned 32-bit type makes from_chars refuse a minus sign and report
    // anything above 4294967295 as out of range.
    uint32_t value = 0;
    const auto result = std::from_chars(first, last, value, hex ? 16 : 10);
    // The end check refuses trailing characters, as in "12z". Empty text, which "class_id=5,"
    // gives for its second half, fails as well.
    if (result.ec != std::errc() || result.ptr != last || first == last)
        throwError("option class_id: '" + text + "' is not a 32-bit number");
    return ULONG(value);
}

// The class of a host material, map or light: its name and class_id=a,b (default 0,0).
HostClass hostClass(const std::string& name, ScriptOptions& options) {
    const std::optional<std::string> text = options.text("class_id");
    if (!text) return {toWide(name), Class_ID()};
    const size_t comma = text->find(',');
    // Requires exactly one comma, so "5" and "1,2,3" are both refused before the halves are
    // parsed.
    if (comma == std::string::npos || text->find(',', comma + 1) != std::string::npos)
        throwError("option class_id needs 2 integers");
    return {toWide(name), Class_ID(classIdPart(text->substr(0, comma)), classIdPart(text->substr(comma + 1)))};
}

}  // namespace

// units TYPE [COUNT]: one system unit is COUNT units of TYPE.
void unitsStatement(const ScriptWords& words, FakeHost& host) {
    if (words.size() != 2 && words.size() != 3) throwError("expected: units <type> [count]");
    static const std::pair<const char*, int> types[] = {
        {"inches", UNITS_INCHES},
        {"feet", UNITS_FEET},
        {"miles", UNITS_MILES},
        {"millimeters", UNITS_MILLIMETERS},
        {"centimeters", UNITS_CENTIMETERS},
        {"meters", UNITS_METERS},
        {"kilometers", UNITS_KILOMETERS},
    };
    // Stays -1 when no name matches; the test below relies on the unit codes not being negative.
    int type = -1;
    for (const auto& [name, code] : types)
        if (words[1] == name) type = code;
    if (type < 0)
        throwError("unknown unit '" + words[1] +
                   "' (inches, feet, miles, millimeters, centimeters, meters, kilometers)");
    // "units meters 2.5" makes one system unit two and a half metres; without the count it is one
    // metre.
    const double count = words.size() == 3 ? parseScriptFloat(words[2], "units count") : 1.0;
    host.scene().setSystemUnit(type, count);
}

// frame_rate FPS
void frameRateStatement(const ScriptWords& words, FakeHost& host) {
    if (words.size() != 2) throwError("expected: frame_rate <frames a second>");
    const int fps = parseScriptInt(words[1], "frame_rate");
    // Host time runs at 4800 ticks a second, so 30 frames a second are 160 ticks a frame, and a
    // higher rate than 4800 would make a frame shorter than one tick.
    if (fps < 1 || fps > TIME_TICKSPERSEC) throwError("frame_rate must be 1 to 4800");
    host.scene().setFrameRate(fps);
}

// output [width=] [height=] [pixel_aspect=] [region=left,top,right,bottom] [image_plane_offset=x,y]
//   [file=PATH]
void outputStatement(const ScriptWords& words, FakeHost& host) {
    ScriptOptions options(words, 1);
    // A reference to the scene's settings, with their current values as the defaults below: a
    // second output statement changes just what it names. Since the fields are written as they are
    // read, an error further on leaves the earlier ones changed.
    FakeOutput& output = host.scene().output;
    output.width = options.integer("width", output.width);
    output.height = options.integer("height", output.height);
    output.pixelAspect = options.number("pixel_aspect", output.pixelAspect);
    const std::vector<int> region = options.integers("region");
    // An absent region keeps the one already set.
    if (!region.empty()) {
        if (region.size() != 4) throwError("option region needs 4 integers: left,top,right,bottom");
        output.region = Box2(region[0], region[1], region[2], region[3]);
    }
    const std::vector<float> offset = options.numbers("image_plane_offset", 2);
    if (!offset.empty()) output.imagePlaneOffset = Point2(offset[0], offset[1]);
    if (const std::optional<std::string> file = options.text("file")) output.file.SetName(toWide(*file).c_str());
    options.finish();
}

// camera NAME [position=x,y,z target=x,y,z | transform=... | position= rotation= scale=]
//   [fov=degrees] [orthographic]: a camera node, the view renders see
void cameraStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 2, "camera <name> [options]");
    ScriptOptions options(words, 2);
    // Reads and checks the options before anything is created, so a bad option leaves neither an
    // object nor a node behind.
    FakeView view = viewOf(options);
    auto* camera = new FakeCameraObject();
    // The object goes straight from new to the scene with nothing in between that could throw, so
    // it needs no guarding pointer. The same name serves the object and its node.
    host.scene().addObject(words[1], camera);
    FakeNode& node = host.scene().addNode(toWide(words[1]), camera);
    node.transform = view.transform;
    // The handle exists only once the node does, so the view is completed here and stored last. It
    // replaces the current view: of several camera and viewport statements, the last one counts.
    view.cameraNode = node.GetHandle();
    host.scene().view = view;
}

// viewport [options as camera]: a view without a camera node
void viewportStatement(const ScriptWords& words, FakeHost& host) {
    ScriptOptions options(words, 1);
    // Replaces the whole view, including the link to the node of an earlier camera statement.
    host.scene().view = viewOf(options);
}

// mesh NAME box [width= length= height=] | plane [width= length=] | sphere [radius= segments=]
//   | triangles ...; every form also takes mat_ids=... (one a face) and the shapes
//   channels=... (the map channels that get the shape's texture coordinates; default 1)
void meshStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 3, "mesh <name> box|plane|sphere|triangles [options]");
    ScriptOptions options(words, 3);
    // Made before the options are read because the shape is built directly in the object's mesh;
    // if a later option is bad, the pointer deletes it.
    auto object = makeHostObject<TriObject>();
    Mesh& mesh = object->GetMesh();
    const std::string& shape = words[2];
    if (shape == "box")
        mesh = boxMesh(options.number("width", 10), options.number("length", 10), options.number("height", 10));
    else if (shape == "plane") mesh = planeMesh(options.number("width", 10), options.number("length", 10));
    else if (shape == "sphere") {
        const int segments = options.integer("segments", 32);
        // Checked before sphereMesh runs, so the mesh size stays bounded.
        if (segments < 4 || segments > 1024) throwError("option segments must be 4 to 1024");
        mesh = sphereMesh(options.number("radius", 5), segments);
    } else if (shape == "triangles") mesh = triangleList(options);
    else throwError("unknown mesh shape '" + shape + "' (box, plane, sphere or triangles)");
    // A triangles mesh brings its texture coordinates in its own mapN options, so `channels` is
    // read for the built-in shapes only.
    if (shape != "triangles") {
        const std::vector<int> channels = options.integers("channels");
        // Without the option the shape keeps the channels its builder gave it.
        if (!channels.empty()) setMapChannels(mesh, channels);
    }
    for (int id : options.integers("mat_ids")) {
        // A material ID has 16 bits; without this check the cast below would turn 65536 into 0.
        if (id < 0 || id > 65535) throwError("option mat_ids: " + std::to_string(id) + " is not 0 to 65535");
        mesh.faceMtlIds.push_back(MtlID(id));
    }
    options.finish();
    host.scene().addObject(words[1], object.release());
}

// node NAME OBJECT [transform=... | position= rotation= scale=] [material=NAME] [primary=0]
//   [secondary=0] [shadows=0]
void nodeStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 3, "node <name> <object> [options]");
    // The node refers to the object found and makes no copy, so two node statements naming one
    // mesh share it.
    Object* object = host.scene().find<Object>(words[2]);
    if (!object) throwError("no object '" + words[2] + "'");
    ScriptOptions options(words, 3);
    const Matrix3 transform = transformOption(options);
    // Null, for a node without the option, means no material.
    Mtl* material = nullptr;
    if (const std::optional<std::string> name = options.text("material")) material = namedMaterial(host, *name);
    const bool primary = options.boolean("primary", true);
    const bool secondary = options.boolean("secondary", true);
    const bool shadows = options.boolean("shadows", true);
    // All options, and the material lookup with them, come before addNode, so an error cannot
    // leave a node in the scene with half its settings.
    options.finish();
    FakeNode& node = host.scene().addNode(toWide(words[1]), object);
    node.transform = transform;
    node.setMaterial(material);
    node.primaryVisibility = primary;
    node.secondaryVisibility = secondary;
    node.castShadows = shadows;
}

// foreign_material NAME CLASS [class_id=a,b]: a material of one of the host's other classes
void foreignMaterialStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 3, "foreign_material <name> <class> [class_id=a,b]");
    ScriptOptions options(words, 3);
    // hostClass reads class_id from the options, so it has to run before finish().
    auto material = makeHostObject<FakeMaterial>(hostClass(words[2], options));
    options.finish();
    material->SetName(toWide(words[1]));
    host.scene().addObject(words[1], material.release());
}

// multi_material NAME [sub=A,B,,D]: a Multi/Sub-Object material; an empty entry is an empty slot
void multiMaterialStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 2, "multi_material <name> [sub=a,b,,d]");
    ScriptOptions options(words, 2);
    std::vector<std::string> subs;
    if (const std::optional<std::string> list = options.text("sub")) {
        // Splits at commas and keeps empty entries, because a position is a slot number: "A,B,,D"
        // gives four entries with the third empty. An empty value still gives one empty entry;
        // without the option there are no slots.
        size_t start = 0;
        for (;;) {
            const size_t comma = list->find(',', start);
            // For the last entry `comma` is npos and the count is far too large, which substr cuts
            // to what is left.
            subs.push_back(list->substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    options.finish();
    auto multi = makeHostObject<FakeMultiMaterial>(subs.size());
    multi->SetName(toWide(words[1]));
    // Empty entries are passed over without shifting the others, so D in "A,B,,D" goes to slot 3.
    // A name that is not found throws, and the pointer then deletes the material with the slots
    // filled so far.
    for (size_t i = 0; i < subs.size(); ++i)
        if (!subs[i].empty()) multi->setSubMtl(int(i), namedMaterial(host, subs[i]));
    host.scene().addObject(words[1], multi.release());
}

// foreign_map NAME CLASS [class_id=a,b]: a map of one of the host's other classes
void foreignMapStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 3, "foreign_map <name> <class> [class_id=a,b]");
    ScriptOptions options(words, 3);
    auto map = makeHostObject<FakeTexmap>(hostClass(words[2], options));
    options.finish();
    map->SetName(toWide(words[1]));
    host.scene().addObject(words[1], map.release());
}

// bitmap NAME [file=PATH] [colour_space=NAME] [gamma=G] [unloaded | unloadable] [channel=N]
//   [uvw_source=N] [tiling=FLAGS] [uv_transform=12 numbers]
void bitmapStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 2, "bitmap <name> [options]");
    ScriptOptions options(words, 2);
    auto map = makeHostObject<FakeBitmapTex>();
    map->SetName(toWide(words[1]));
    // Without a file the map still gets an asset, one with an empty name.
    map->asset = MaxSDK::AssetManagement::AssetUser(toWide(options.text("file").value_or("")));
    map->bitmap = FakeBitmap(toWide(options.text("colour_space").value_or("")), options.number("gamma", 0.0f));
    map->loadable = !options.flag("unloadable");
    // An unloadable bitmap is not loaded either. The && asks for `unloaded` only when the bitmap
    // is loadable, as the two words are alternatives.
    map->loaded = map->loadable && !options.flag("unloaded");
    // Channel, source and tiling fall back to the values the new map starts with.
    map->mapChannel = options.integer("channel", map->mapChannel);
    map->uvwSource = options.integer("uvw_source", map->uvwSource);
    map->tiling = options.integer("tiling", map->tiling);
    const std::vector<float> uv = options.numbers("uv_transform", 12);
    // The twelve numbers are four rows of three, so row 1 takes numbers 3 to 5, and the last row
    // is the translation. Without the option the list is empty and the map keeps its own
    // transform.
    for (int row = 0; row < 4 && !uv.empty(); ++row)
        map->uvTransform.SetRow(row, {uv[size_t(3 * row)], uv[size_t(3 * row + 1)], uv[size_t(3 * row + 2)]});
    options.finish();
    host.scene().addObject(words[1], map.release());
}

// normal_bump NAME [normal=MAP] [bump=MAP] [mult_spin=S] [map1on=] [map2on=] [method=]
//   [flipred=] [flipgreen=] [swap_rg=]
void normalBumpStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 2, "normal_bump <name> [options]");
    ScriptOptions options(words, 2);
    auto map = makeHostObject<FakeNormalBump>();
    map->SetName(toWide(words[1]));
    // Slot 0 holds the normal map and slot 1 the bump map. Both must name maps defined earlier; an
    // option left out leaves its slot as it was.
    if (const std::optional<std::string> name = options.text("normal")) map->SetSubTexmap(0, namedMap(host, *name));
    if (const std::optional<std::string> name = options.text("bump")) map->SetSubTexmap(1, namedMap(host, *name));
    IParamBlock2& block = *map->GetParamBlock(0);
    const ParamBlockDesc2& desc = FakeNormalBump::blockDesc();
    // The option names come from the block's description, so a parameter added there can be set
    // from scripts without a change here.
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        const std::string name = toUtf8(def.internalName);
        // The block's present value is the fallback, so a parameter not named is written back
        // unchanged. Types other than TYPE_FLOAT go through the integer calls, which suits the
        // block only while it holds no other kinds.
        if (def.type == TYPE_FLOAT) block.SetValue(def.id, 0, options.number(name, block.GetFloat(def.id)));
        else block.SetValue(def.id, 0, options.integer(name, block.GetInt(def.id)));
    }
    options.finish();
    host.scene().addObject(words[1], map.release());
}

// foreign_light NAME CLASS [class_id=a,b] [unlisted]: a light object of one of the host's own
//   classes, which the host's class directory lists unless `unlisted`
void foreignLightStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 3, "foreign_light <name> <class> [class_id=a,b] [unlisted]");
    ScriptOptions options(words, 3);
    const HostClass lightClass = hostClass(words[2], options);
    const bool listed = !options.flag("unlisted");
    options.finish();
    // Comes after finish(), so a bad option does not add a class to the directory. An unlisted
    // light still reaches the scene with its class ID; just the directory entry is missing.
    if (listed) host.hostClass(lightClass.name, LIGHT_CLASS_ID, lightClass.id);
    host.scene().addObject(words[1], makeHostObject<FakeLightObject>(lightClass.id).release());
}

// environment_map MAP [off]: the Environment dialog's map, used unless `off`
void environmentMapStatement(const ScriptWords& words, FakeHost& host) {
    expectAtLeast(words, 2, "environment_map <map> [off]");
    ScriptOptions options(words, 2);
    const bool off = options.flag("off");
    options.finish();
    // If the map is not found this throws before either field is written, so the previous
    // environment stays in force.
    host.scene().environmentMap = namedMap(host, words[1]);
    // With `off` the map stays assigned but is not used.
    host.scene().useEnvironmentMap = !off;
}

}  // namespace quorin::maxhost
