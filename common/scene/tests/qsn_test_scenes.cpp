/*
 * Supplies the scenes and raw streams that the reader and writer tests share. The scene functions
 * build fixed values in memory, and goldenRichScenePath locates the stored bytes of the larger
 * one. StreamBuilder assembles a stream by hand: its constructor lays down the file header, then
 * each chained call appends a chunk through writeChunk, with payloads usually built by Bytes. It
 * adds no string table or commit on its own, so a test has to ask for them.
 */
#include "common/scene/tests/qsn_test_scenes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/scene/material_block.h"
#include "common/scene/qsn_writer.h"

namespace quorin::testing {

// The golden file and many literals in the tests repeat these values, so changing one field here
// breaks them. Ids come from a separate range per kind (textures 10, materials 20, meshes 30,
// instances 40, lights 50), so an id taken from the wrong kind stands out.
Scene richScene() {
    Scene s;
    s.metresPerUnit = 0.01;
    s.frame = 12;
    s.time = 0.5;

    Texture path;
    path.id = 10;
    path.name = "wood";
    path.path = "tex/wood.exr";
    path.colourSpace = 2;
    path.colourSpaceName = "ACEScg";
    path.uvSet = 1;
    path.wrap = 5;
    path.uvTransform = {2, 0.5f, 0.25f, -0.5f, 2, 0.75f};
    path.reservedId = 77;
    Texture rgba8;
    rgba8.id = 11;
    rgba8.name = "tiny";
    rgba8.pixelFormat = kPixelFormatRgba8;
    rgba8.width = 3;
    rgba8.height = 2;
    // 3 by 2 texels of 4 bytes make 24. The largest value is 23 * 9 = 207, so nothing wraps and
    // all the bytes differ.
    for (int i = 0; i < 24; ++i) rgba8.pixels.push_back(uint8_t(i * 9));
    Texture rgba32f;
    rgba32f.id = 12;
    rgba32f.name = "sky";
    rgba32f.colourSpace = 0;
    rgba32f.pixelFormat = kPixelFormatRgba32f;
    rgba32f.width = 2;
    rgba32f.height = 2;
    // 2 by 2 texels with four 4-byte floats each make 64 bytes, filled below as 16 floats.
    rgba32f.pixels.resize(64);
    for (size_t i = 0; i < 16; ++i) {
        float f = 0.1f * float(i);
        std::memcpy(&rgba32f.pixels[4 * i], &f, 4);
    }
    s.textures = {path, rgba8, rgba32f};

    Material red;
    red.id = 20;
    red.name = "red";
    red.reservedWord = 3;
    red.base_color = {0.8f, 0.1f, 0.1f};
    red.coat_weight = 0.5f;
    red.reserved50 = 7.0f;
    red.round_edges_radius = 0.002f;
    // Each binding is parameter, flags, texture id. The second has a flag above the low byte, so a
    // narrowed field would lose it.
    red.bindings = {{1, 0, 11}, {33, 0x100, 10}};
    // The name is left as makeDefaultMaterial() sets it; the reader test expects
    // "quorin_default_grey".
    Material grey = makeDefaultMaterial();
    grey.id = 21;
    s.materials = {red, grey};

    Mesh quad;
    quad.id = 30;
    quad.name = "quad";
    quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.normals.assign(4, packOctahedral(0, 0, 1));
    quad.uvs[0] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Sets 1 and 2 stay empty, so the set number has to survive apart from the position in the
    // array list.
    quad.uvs[3] = {0, 0, 2, 0, 2, 2, 0, 2};
    // Four floats per vertex; the last one ends in -1 so that a lost sign is seen.
    quad.tangents = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, -1};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.triSlots = {0, 1};
    Mesh tri;
    tri.id = 31;
    tri.name = "red";  // shares the material's string
    tri.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    tri.indices = {0, 1, 2};
    s.meshes = {quad, tri};

    Instance a;
    a.id = 40;
    a.meshId = 30;
    a.name = "floor";
    a.flags = 5;
    a.transforms = {kIdentityTransform, kIdentityTransform, kIdentityTransform};
    // The second and third transforms each differ from identity in one element, so a swapped or
    // repeated entry is noticed.
    a.transforms[1][3] = 2.0f;
    a.transforms[2][7] = -1.0f;
    a.materialIds = {20, 21};
    a.reservedId = 1234;
    a.reservedWord = 9;
    a.userId = 5;
    a.randomSeed = 0xDEADBEEF;
    Instance b;
    b.id = 41;
    b.meshId = 31;
    b.name = "tri";
    b.materialIds = {0};
    s.instances = {a, b};

    Light rect;
    rect.id = 50;
    rect.name = "key";
    rect.flags = 3;
    rect.transform[3] = 1.5f;
    rect.size = {2.0f, 0.5f};
    rect.colour = {1.0f, 0.9f, 0.8f};
    rect.intensity = 25.0f;
    rect.units = kLightUnitsWatts;
    rect.temperature = 5600.0f;
    rect.reservedId = 8;
    rect.lightGroup = 3;
    Light disk;
    disk.id = 51;
    disk.name = "fill";
    disk.type = kLightDisk;
    s.lights = {rect, disk};

    s.hasCamera = true;
    s.camera.transform[11] = 5.0f;
    s.camera.fov = 0.6f;
    s.camera.fovIsVertical = 1;
    s.camera.reserved[0] = 42;
    s.camera.pixelAspect = 1.25f;

    s.hasEnvironment = true;
    s.environment.type = kEnvDome;
    s.environment.colour = {0.5f, 0.6f, 0.7f};
    s.environment.intensity = 2.0f;
    // Id of the "sky" texture above.
    s.environment.domeTexture = 12;
    s.environment.rotation = 0.3f;
    s.environment.visibleToCamera = 0;

    s.hasSettings = true;
    JobSettings& js = s.settings;
    js.width = 320;
    js.height = 240;
    js.samples = 16;
    js.maxDepth = 8;
    js.rrDepth = 2;
    js.seed = 99;
    js.indirectClamp = 4.0f;
    js.lodMode = 1;
    js.domeSampling = 2;
    js.noiseThreshold = 0.01f;
    js.timeLimit = 30.0f;
    js.regionX0 = 10;
    js.regionY0 = 20;
    js.regionX1 = 300;
    js.regionY1 = 200;
    js.noiseScale = 0.5f;
    js.aovs = {{0, "beauty", 0, 0}, {7, "reserved_type_7", 3, 9}};

    s.colour.builtinSpace = 1;
    s.colour.ocioConfig = "/configs/studio.ocio";
    s.colour.renderingSpaceName = "ACEScg";
    s.colour.inputSpaceName = "sRGB";
    s.colour.nitsPerUnit = 100.0f;
    return s;
}

// Without QUORIN_SOURCE_DIR the path is relative to the working directory, so the tests must then
// run from the source root.
std::string goldenRichScenePath() {
    const char* source = std::getenv("QUORIN_SOURCE_DIR");
    return std::string(source ? source : ".") + "/common/scene/tests/golden/rich_scene.qsn";
}

// Mesh and instance share id 1, as ids need to be unique only within a kind. The instance stays
// unnamed, and the validation message in the reader test shows that as ''.
Scene triangleScene() {
    Scene s;
    Mesh m;
    m.id = 1;
    m.name = "tri";
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.indices = {0, 1, 2};
    s.meshes.push_back(m);
    Instance i;
    i.id = 1;
    i.meshId = 1;
    s.instances.push_back(i);
    return s;
}

StreamBuilder::StreamBuilder(uint16_t major, uint16_t minor, uint32_t headerBytes) {
    Bytes h;
    h.v = {'Q', 'S', 'N', '0'};
    // Shifts put the low byte first, so the last word lands as 04 03 02 01. The scale, time and
    // frame further on stay zero.
    h.u16(major).u16(minor).u32(headerBytes).u32(0x01020304u);
    h.padTo(64);
    bytes = h.v;
    // Chunks start at the header size rounded up to 64 (at least 64 here).
    bytes.resize(std::max<size_t>(64, (headerBytes + 63) / 64 * 64));
}

// The count is taken as given and never checked against the payload, so a test can make the two
// disagree. Note that writeChunk takes kind and value before count.
StreamBuilder& StreamBuilder::chunk(const char tag[4], const std::vector<uint8_t>& payload, uint32_t count,
                                    uint16_t kind, uint64_t value) {
    writeChunk(bytes, tag, kind, value, count, payload, 0);
    return *this;
}

// Entries are a length and the raw characters, with no terminator or padding: {"", "x"} takes 8 +
// 4 + 4 + 1 = 17 bytes.
StreamBuilder& StreamBuilder::strings(const std::vector<std::string>& table, uint32_t first) {
    Bytes p;
    p.u32(first).u32(uint32_t(table.size()));
    for (const std::string& s : table) {
        p.u32(uint32_t(s.size()));
        p.v.insert(p.v.end(), s.begin(), s.end());
    }
    return chunk("STRT", p, uint32_t(table.size()));
}

// The record is its own size, then frame, time and commit value, all zero.
StreamBuilder& StreamBuilder::commit() { return chunk("CMIT", Bytes().u32(24).u32(0).u64(0).u64(0)); }

Bytes& Bytes::u16(uint16_t x) {
    v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    return *this;
}
Bytes& Bytes::u32(uint32_t x) {
    u16(uint16_t(x));
    return u16(uint16_t(x >> 16));
}
Bytes& Bytes::u64(uint64_t x) {
    u32(uint32_t(x));
    return u32(uint32_t(x >> 32));
}
// Copies the bits instead of converting the value, so NaNs and negative zero pass through
// unchanged.
Bytes& Bytes::f32(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return u32(b);
}
Bytes& Bytes::zeros(size_t n) {
    v.resize(v.size() + n);
    return *this;
}
// n is a total length, not a multiple to round up to; a payload already that long is left as it
// is.
Bytes& Bytes::padTo(size_t n) {
    if (v.size() < n) v.resize(n);
    return *this;
}

}  // namespace quorin::testing
