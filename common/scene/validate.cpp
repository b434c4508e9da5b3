/*
 * Checks a whole scene and throws one error that lists the problems found, rather than stopping at
 * the first. The passes share a problem list and pass id sets along: meshes, textures and
 * materials register their ids, and later passes look references up in those sets, so the order of
 * the passes matters. The two long scans over mesh positions and indices can be replaced by
 * results the caller computed earlier, which are used only if they describe the same arrays.
 */
#include "common/scene/validate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "common/format.h"
#include "common/scene/scene_ids.h"

namespace quorin {
namespace {

using IdSet = std::unordered_set<uint64_t, IdHash>;

// Problem list capped at kMaxValidationProblems; formatting is skipped once it is full, so
// scenes with millions of bad records cost no more than the checks themselves.
class Problems {
public:
    // The format attribute counts the implicit object as argument 1, so the format string is 2 and
    // the variadic arguments start at 3. The return on a full list comes before va_start, so it
    // needs no va_end.
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (list_.size() >= kMaxValidationProblems) return;
        va_list args;
        va_start(args, fmt);
        list_.push_back(formatv(fmt, args));
        va_end(args);
    }
    bool empty() const { return list_.empty(); }
    // The header has no trailing newline; each problem brings its own newline and a two-space
    // indent.
    std::string report() const {
        std::string text = "scene validation failed:";
        for (const std::string& p : list_) text += "\n  " + p;
        return text;
    }

private:
    std::vector<std::string> list_;
};

using ull = unsigned long long;

// The passes over a mesh's millions of values go in blocks of a fixed size without an early
// exit, which the compiler turns into vector instructions.
constexpr size_t kBlock = 16;

// A float is infinite or NaN exactly when all its exponent bits are set. For example 1.0f is
// 0x3F800000 and fails the test, while infinity, 0x7F800000, meets it. Plain integer operations
// suit the block loops below.
bool isNonFinite(float v) { return (std::bit_cast<uint32_t>(v) & 0x7f800000u) == 0x7f800000u; }

// Accepts a container that stores its floats contiguously, such as the transform and colour
// arrays.
template <class Range>
bool allFinite(const Range& values) {
    return !anyNonFinite(values.data(), values.size());
}

// Adds the id to the set; false when it is 0 or already there.
bool claimId(IdSet& ids, uint64_t id) { return id != 0 && ids.insert(id).second; }

// Shared by the settings check and checkResolution, so that both accept the same range, ends
// included.
bool inResolution(uint32_t width, uint32_t height) {
    return width >= 1 && width <= kMaxImageSide && height >= 1 && height <= kMaxImageSide;
}

// The scan of the mesh's own arrays, or null.
const MeshArrayScan* scanOf(const Mesh& m, const IdMap<MeshArrayScan>* scans) {
    if (!scans) return nullptr;
    const auto it = scans->find(m.id);
    if (it == scans->end()) return nullptr;
    const MeshArrayScan& s = it->second;
    // An id match is not enough: two meshes may carry the same id, or an array may have changed
    // since the scan. Comparing addresses and sizes ties the result to these arrays; on a mismatch
    // the caller gets null and scans the arrays itself.
    const bool same = s.positions == m.positions.data() && s.positionCount == m.positions.size() &&
                      s.indices == m.indices.data() && s.indexCount == m.indices.size() &&
                      s.vertexCount == m.positions.size() / 3;
    return same ? &s : nullptr;
}

// A failed check does not end the work on a mesh, so one mesh can add several problems. The ids
// gathered in meshIds are what checkInstances resolves against.
void checkMeshes(const Scene& scene, const IdMap<MeshArrayScan>* scans, IdSet& meshIds, Problems& p) {
    for (const Mesh& m : scene.meshes) {
        const ull id = m.id;
        const char* name = m.name.c_str();
        if (!claimId(meshIds, m.id)) p.add("mesh %llu '%s': id is 0 or duplicated", id, name);
        if (m.positions.size() % 3 != 0 || m.indices.size() % 3 != 0)
            p.add("mesh %llu '%s': positions / indices are not multiples of 3", id, name);
        const uint64_t triangles = m.indices.size() / 3;
        const uint64_t vertices = m.positions.size() / 3;
        const MeshArrayScan* scan = scanOf(m, scans);
        if (triangles == 0) p.add("mesh %llu '%s': no triangles", id, name);
        // Indices are 32 bits wide. For larger meshes anyIndexOutOfRange returns false, so this
        // message is the one that reports them.
        if (vertices > 0xFFFFFFFFull) p.add("mesh %llu '%s': more than 2^32 vertices", id, name);
        if (scan ? scan->nonFinitePosition : anyNonFinite(m.positions.data(), m.positions.size()))
            p.add("mesh %llu '%s': non-finite position", id, name);
        // Normals, uvs, tangents and triSlots are optional: an empty array passes, a filled one
        // must match the count exactly.
        if (!m.normals.empty() && m.normals.size() != vertices)
            p.add("mesh %llu '%s': normals count != vertex count", id, name);
        // Two floats per vertex, so a 3-vertex mesh needs 6. Each uv set is checked by itself and
        // may add its own message.
        for (const auto& uv : m.uvs)
            if (!uv.empty() && uv.size() != 2 * vertices) p.add("mesh %llu '%s': uv count != vertex count", id, name);
        if (!m.tangents.empty() && m.tangents.size() != 4 * vertices)
            p.add("mesh %llu '%s': tangent count != vertex count", id, name);
        if (!m.triSlots.empty() && m.triSlots.size() != triangles)
            p.add("mesh %llu '%s': triSlot count != triangle count", id, name);
        // One vectorised pass; only a mesh that fails is searched for its first bad index.
        if (scan ? scan->indexOutOfRange : anyIndexOutOfRange(m.indices.data(), m.indices.size(), vertices)) {
            // The dereference relies on the condition above: at least one index is known to be out
            // of range, so the search finds it before the end.
            const uint32_t first = *std::find_if(m.indices.begin(), m.indices.end(),
                                                 [vertices](uint32_t index) { return index >= vertices; });
            p.add("mesh %llu '%s': index %u out of range (%zu vertices)", id, name, first,
                  static_cast<size_t>(vertices));
        }
    }
}

// Fills textureIds, which both the material and the environment checks need.
void checkTextures(const Scene& scene, IdSet& textureIds, Problems& p) {
    for (const Texture& t : scene.textures) {
        const ull id = t.id;
        const char* name = t.name.c_str();
        if (!claimId(textureIds, t.id)) p.add("texture %llu '%s': id is 0 or duplicated", id, name);
        if (t.uvSet > 3 || t.colourSpace > 3 || !allFinite(t.uvTransform))
            p.add("texture %llu '%s': bad uv channel, colour space or uv transform", id, name);
        if (t.pixelFormat != kPixelFormatNone) {
            // An unknown format gives 0 bytes, which fails the test below. Being 64 bits wide,
            // this factor also makes the whole size product 64-bit. A 2x1 texture with 4-byte
            // texels must hold exactly 8 bytes.
            const uint64_t texel = pixelFormatBytes(t.pixelFormat);
            // Sides are at most 2^15 and texels 16 bytes, so the product stays below 2^35.
            bool ok = texel != 0 && t.width >= 1 && t.width <= kMaxImageSide && t.height >= 1 &&
                      t.height <= kMaxImageSide && uint64_t(t.pixels.size()) == texel * t.width * t.height;
            if (!ok)
                p.add("texture %llu '%s': bad format %u or size %ux%u", id, name, t.pixelFormat, t.width, t.height);
        } else if (t.path.empty()) {
            p.add("texture %llu '%s': no pixels and no path", id, name);
        }
    }
}

// Runs after checkTextures, whose ids must be complete before bindings are looked up. Id 0 is
// never in the set, so a binding to texture 0 is reported as well.
void checkMaterials(const Scene& scene, const IdSet& textureIds, IdSet& materialIds, Problems& p) {
    for (const Material& m : scene.materials) {
        const ull id = m.id;
        const char* name = m.name.c_str();
        if (!claimId(materialIds, m.id)) p.add("material %llu '%s': id is 0 or duplicated", id, name);
        // The isfinite test is needed beside the comparison, because NaN < 0 is false and NaN
        // would slip through.
        if (!std::isfinite(m.round_edges_radius) || m.round_edges_radius < 0.0f)
            p.add("material %llu '%s': round_edges_radius must be finite and >= 0", id, name);
        for (const TextureBinding& b : m.bindings)
            if (b.param >= kMaterialBlockWords || !textureIds.count(b.textureId))
                p.add(
                    "material %llu '%s': texture ref (param %u, texture %llu) is out of range "
                    "or missing",
                    id, name, b.param, ull(b.textureId));
    }
}

// Needs the mesh and material ids from the earlier passes. An id counts as found if any record
// claimed it, even when a later duplicate was reported.
void checkInstances(const Scene& scene, const IdSet& meshIds, const IdSet& materialIds, IdSet& instanceIds,
                    Problems& p) {
    for (const Instance& inst : scene.instances) {
        const ull id = inst.id;
        const char* name = inst.name.c_str();
        if (!claimId(instanceIds, inst.id)) p.add("instance %llu '%s': id is 0 or duplicated", id, name);
        if (!meshIds.count(inst.meshId)) p.add("instance %llu '%s': mesh %llu not found", id, name, ull(inst.meshId));
        if (inst.transforms.empty()) p.add("instance %llu '%s': no transform", id, name);
        for (const Transform3x4& x : inst.transforms) {
            if (!allFinite(x)) {
                p.add("instance %llu '%s': non-finite transform", id, name);
                // One message per instance is enough, however many of its transforms are bad.
                break;
            }
        }
        // Material id 0 is accepted without a lookup. Unlike the transforms, each missing material
        // gets its own message, since the message names it.
        for (uint64_t materialId : inst.materialIds)
            if (materialId != 0 && !materialIds.count(materialId))
                p.add("instance %llu '%s': material %llu not found", id, name, ull(materialId));
    }
}

void checkLights(const Scene& scene, IdSet& lightIds, Problems& p) {
    for (const Light& l : scene.lights) {
        const ull id = l.id;
        if (!claimId(lightIds, l.id)) p.add("light %llu: id is 0 or duplicated", id);
        if (l.type != kLightRect && l.type != kLightDisk)
            p.add("light %llu: unknown type %u (0 rect, 1 disk)", id, l.type);
        // Written as !(size > 0) so that NaN is rejected too. The area test is an else branch: it
        // runs only on a finite transform and positive sizes, and a light gets at most one of the
        // two messages.
        if (!allFinite(l.transform) || !(l.size[0] > 0.0f) || !(l.size[1] > 0.0f))
            p.add("light %llu: bad transform or size", id);
        else if (!hasEmittingArea(l))
            p.add("light %llu '%s': zero area under its transform (size %g x %g, area %g m^2)", id, l.name.c_str(),
                  double(l.size[0]), double(l.size[1]), lightArea(l));
        if (l.units > kLightUnitsCandela)
            p.add("light %llu: unknown units %u (0 image, 1 nits, 2 lumens, 3 watts, 4 candela)", id, l.units);
        // Intensity and the colour channels are folded into one flag, so several bad values still
        // give a single message.
        bool colourOk = std::isfinite(l.intensity) && l.intensity >= 0.0f;
        for (float c : l.colour) colourOk = colourOk && std::isfinite(c) && c >= 0.0f;
        if (!colourOk) p.add("light %llu: colour and intensity must be finite and >= 0", id);
        if (l.lightGroup > 65535) p.add("light %llu: light group %u outside 0..65535", id, l.lightGroup);
        // 0 switches the temperature off and skips the range. NaN differs from 0 and fails the
        // range comparison, so it is reported; 999 is rejected, 1000 and 40000 are accepted.
        if (l.temperature != 0.0f && !(l.temperature >= 1000.0f && l.temperature <= 40000.0f))
            p.add("light %llu: temperature %g K outside 1000..40000 (0 = off)", id, double(l.temperature));
    }
}

void checkEnvironment(const Scene& scene, const IdSet& textureIds, Problems& p) {
    const Environment& e = scene.environment;
    if (e.type > kEnvDome) p.add("environment: unknown type %u", e.type);
    // The dome texture matters only for the dome type, and 0 there is accepted as no texture.
    if (e.type == kEnvDome && e.domeTexture != 0 && !textureIds.count(e.domeTexture))
        p.add("environment: dome texture %llu not found", ull(e.domeTexture));
    if (!allFinite(e.colour) || !std::isfinite(e.intensity) || !std::isfinite(e.rotation))
        p.add("environment: non-finite colour, intensity or rotation");
}

void checkCamera(const Scene& scene, Problems& p) {
    const Camera& c = scene.camera;
    // Both ends are excluded: 3.14 is rejected and 3.13 passes. The negated form also catches NaN,
    // for which each comparison is false.
    if (!(c.fov > 0.0f && c.fov < 3.14f)) p.add("camera: fov out of range");
    if (!(c.pixelAspect > 0.01f && c.pixelAspect < 100.0f)) p.add("camera: pixel aspect out of range (0.01..100)");
    if (!allFinite(c.transform)) p.add("camera: non-finite transform");
}

void checkSettings(const Scene& scene, Problems& p) {
    const JobSettings& s = scene.settings;
    if (!std::isfinite(s.indirectClamp) || s.indirectClamp < 0.0f)
        p.add("settings: indirect clamp must be finite and >= 0");
    if (!inResolution(s.width, s.height))
        p.add("settings: resolution %ux%u is out of range (each side must be 1..%u)", s.width, s.height, kMaxImageSide);
    // The three values share one message, but their limits differ: threshold and time limit may be
    // 0, the noise scale must be above 0.
    bool stopOk = std::isfinite(s.noiseThreshold) && s.noiseThreshold >= 0.0f && std::isfinite(s.timeLimit) &&
                  s.timeLimit >= 0.0f && std::isfinite(s.noiseScale) && s.noiseScale > 0.0f;
    if (!stopOk) p.add("settings: noise threshold / time limit must be finite and >= 0, noise scale > 0");
    // Four zeros mean that no region is set. One non-zero value turns the check on, so setting
    // just regionX1 leaves the y range [0,0) and is reported as empty.
    bool hasRegion = s.regionX0 || s.regionY0 || s.regionX1 || s.regionY1;
    // Ends are exclusive and may equal the frame size: 0..640 by 0..480 covers a whole 640x480
    // frame.
    if (hasRegion &&
        !(s.regionX0 < s.regionX1 && s.regionY0 < s.regionY1 && s.regionX1 <= s.width && s.regionY1 <= s.height))
        p.add("settings: region [%u,%u)-[%u,%u) is empty or outside the %ux%u frame", s.regionX0, s.regionX1,
              s.regionY0, s.regionY1, s.width, s.height);
    if (s.aovs.size() > kMaxAovs) p.add("settings: %zu AOVs (at most %u)", s.aovs.size(), kMaxAovs);
}

// Both public overloads end up here; scans may be null, in which case the mesh arrays are read
// directly. Calling order is fixed by the id sets: textures before materials and environment,
// meshes and materials before instances. It also sets the order of problems in the report.
void validate(const Scene& scene, const IdMap<MeshArrayScan>* scans) {
    Problems problems;
    IdSet meshIds, textureIds, materialIds, instanceIds, lightIds;
    checkMeshes(scene, scans, meshIds, problems);
    checkTextures(scene, textureIds, problems);
    checkMaterials(scene, textureIds, materialIds, problems);
    checkInstances(scene, meshIds, materialIds, instanceIds, problems);
    checkLights(scene, lightIds, problems);
    checkEnvironment(scene, textureIds, problems);
    // The comparison catches zero, negative values and NaN; isfinite is there for infinity, which
    // is greater than 0.
    if (!(scene.colour.nitsPerUnit > 0.0f) || !std::isfinite(scene.colour.nitsPerUnit))
        problems.add("colour: nitsPerUnit must be > 0");
    checkCamera(scene, problems);
    checkSettings(scene, problems);
    // Thrown once, after the last pass, so the report covers the scene as a whole up to the cap.
    if (!problems.empty()) throwError(problems.report());
}

}  // namespace

// Full blocks of 16 come first, then the remainder one by one: 20 values are one block and 4
// singles. With n of 0 neither loop runs, so v is not read and the result is false.
bool anyNonFinite(const float* v, size_t n) {
    size_t i = 0;
    bool nonFinite = false;
    for (; i + kBlock <= n; i += kBlock) {
        uint32_t block = 0;
        // Results are OR-ed together without a branch; an exit inside this loop would stop it from
        // being vectorised.
        for (size_t k = 0; k < kBlock; ++k) block |= isNonFinite(v[i + k]);
        nonFinite |= block != 0;
    }
    for (; i < n; ++i) nonFinite |= isNonFinite(v[i]);
    return nonFinite;
}

bool anyIndexOutOfRange(const uint32_t* v, size_t n, uint64_t vertices) {
    // Above this count no 32-bit index can be out of range. Returning here also keeps the
    // narrowing below from cutting the value off.
    if (vertices > UINT32_MAX) return false;
    const uint32_t limit = uint32_t(vertices);
    size_t i = 0;
    bool outside = false;
    for (; i + kBlock <= n; i += kBlock) {
        uint32_t block = 0;
        // With a limit of 0 each index counts as outside, so a mesh that has indices but no
        // vertices is caught.
        for (size_t k = 0; k < kBlock; ++k) block |= v[i + k] >= limit;
        outside |= block != 0;
    }
    for (; i < n; ++i) outside |= v[i] >= limit;
    return outside;
}

void validateScene(const Scene& scene) { validate(scene, nullptr); }

// The scans are keyed by mesh id and are optional per mesh: one without a matching entry is
// scanned during validation.
void validateScene(const Scene& scene, const IdMap<MeshArrayScan>& scans) { validate(scene, &scans); }

// Throws at once instead of collecting problems. The text matches the settings message, with the
// caller's label in front, as in "render: resolution 0x10 ...".
void checkResolution(uint32_t width, uint32_t height, const char* what) {
    if (!inResolution(width, height))
        throwError(format("%s: resolution %ux%u is out of range (each side must be 1..%u)", what, width, height,
                          kMaxImageSide));
}

}  // namespace quorin
