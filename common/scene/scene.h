#pragma once

// The in-memory scene shared by every program: plain value records that the reader fills,
// validation checks, the writer serialises and the engine uploads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/no_init_allocator.h"
#include "common/scene/material_fields.h"

namespace quorin {

// The bulk arrays of meshes. Growing one leaves the new elements unset, so that
// a reader fills it straight from a file without clearing it first: give a value where zeros
// are meant (resize(n, 0)).
template <class T>
using BulkArray = std::vector<T, NoInitAllocator<T>>;

// 12 f32, row-major rows (m0, m1, m2, t): object space to world space.
using Transform3x4 = std::array<float, 12>;
using Rgb = std::array<float, 3>;

inline constexpr Transform3x4 kIdentityTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Largest texture or output side, in pixels.
inline constexpr uint32_t kMaxImageSide = 32768;
// Largest number of requested outputs.
inline constexpr uint32_t kMaxAovs = 64;

struct Mesh {
    uint64_t id = 0;
    std::string name;
    BulkArray<float> positions;           // 3 per vertex
    BulkArray<uint32_t> normals;          // empty or one octahedral word per vertex
    std::array<BulkArray<float>, 4> uvs;  // each empty or 2 per vertex
    BulkArray<float> tangents;            // empty or 4 per vertex (xyz, bitangent sign)
    BulkArray<uint32_t> indices;          // 3 per triangle
    BulkArray<uint16_t> triSlots;         // empty or one material slot per triangle

    uint64_t vertexCount() const { return positions.size() / 3; }
    uint64_t triangleCount() const { return indices.size() / 3; }
};

// Visibility bits of Instance::flags.
enum InstanceFlags : uint32_t {
    kInstanceCameraVisible = 1u << 0,
    kInstanceCastsShadows = 1u << 1,
    kInstanceIndirectVisible = 1u << 2,
};

struct Instance {
    uint64_t id = 0;
    uint64_t meshId = 0;
    std::string name;
    uint32_t flags = 7;
    std::vector<Transform3x4> transforms{kIdentityTransform};
    std::vector<uint64_t> materialIds;
    uint64_t reservedId = 0xFFFFFFFFFFFFFFFFull;
    uint32_t reservedWord = 0;
    uint32_t userId = 0;
    uint32_t randomSeed = 0;
};

struct TextureBinding {
    uint32_t param = 0;  // material block word index (a colour is bound by its first word)
    uint32_t flags = 0;  // kBinding* bits
    uint64_t textureId = 0;
};

inline constexpr uint32_t kMaterialBlockBytes = kMaterialBlockWords * 4;

// A layered surface. Its parameter fields, named and ordered as in the block (word 31 has no
// field), come from common/scene/material_fields.h; the reserved words mean nothing here but are
// kept and passed on unchanged.
struct Material {
    uint64_t id = 0;
    std::string name;
    uint32_t reservedWord = 0;

#define QR_MATERIAL_MEMBER(Type, field, word, ...) Type field = {__VA_ARGS__};
#define QR_MATERIAL_RESERVED_MEMBER(word, value) float reserved##word = value;
    QUORIN_MATERIAL_FIELDS(QR_MATERIAL_MEMBER, QR_MATERIAL_RESERVED_MEMBER)
#undef QR_MATERIAL_MEMBER
#undef QR_MATERIAL_RESERVED_MEMBER

    std::vector<TextureBinding> bindings;
};

// Texel formats of Texture::pixelFormat.
enum PixelFormat : uint32_t {
    kPixelFormatNone = 0,     // no pixels in memory: decode `path`
    kPixelFormatRgba8 = 1,    // four 8-bit channels
    kPixelFormatRgba32f = 2,  // four 32-bit float channels
};

struct Texture {
    uint64_t id = 0;
    std::string name;
    std::string path;
    uint32_t colourSpace = 1;  // 0 raw data, 1..3 colour-space codes
    std::string colourSpaceName;
    uint32_t uvSet = 0;
    uint32_t wrap = 0;  // u = bits & 3, v = (bits >> 2) & 3
    std::array<float, 6> uvTransform = {1, 0, 0, 0, 1, 0};
    uint64_t reservedId = 0;
    uint32_t pixelFormat = kPixelFormatNone;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Bytes per texel: 4 for RGBA8, 16 for RGBA32F, 0 for anything else.
uint32_t pixelFormatBytes(uint32_t format);

enum LightType : uint32_t { kLightRect = 0, kLightDisk = 1 };
enum LightFlags : uint32_t { kLightTwoSided = 1u << 0, kLightCameraVisible = 1u << 1 };
enum LightUnits : uint32_t {
    kLightUnitsImage = 0,
    kLightUnitsNits = 1,
    kLightUnitsLumens = 2,
    kLightUnitsWatts = 3,
    kLightUnitsCandela = 4,
};

// An area light (rectangle or the disk inscribed in it) emitting towards its local -z.
struct Light {
    uint64_t id = 0;
    std::string name;
    uint32_t type = kLightRect;
    uint32_t flags = kLightCameraVisible;  // one-sided, visible to the camera
    Transform3x4 transform = kIdentityTransform;
    std::array<float, 2> size = {1.0f, 1.0f};
    Rgb colour = {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    uint32_t units = kLightUnitsImage;
    float temperature = 0.0f;  // kelvin; 0 = off
    uint64_t reservedId = 0;
    uint32_t lightGroup = 0;
};

// The area a light emits from: the parallelogram its size spans under the linear part of its
// transform (a disk is pi/4 of it), in double precision.
double lightArea(const Light& light);
// Whether that area is one a renderer can emit from: a finite, normal single-precision number.
// A light scaled to nothing (a node scaled 0, say) has none: its radiance per unit area would
// be infinite.
bool hasEmittingArea(const Light& light);

struct Camera {
    // Camera to world: right, up, backwards (the camera looks along -column 2), position.
    Transform3x4 transform = kIdentityTransform;
    float fov = 0.785398f;  // full angle in radians (bits 0x3F490FD8)
    uint32_t fovIsVertical = 0;
    // Carried by the format only; the fourth holds the float 1e30.
    std::array<uint32_t, 9> reserved = {0, 0, 0, 0x7149F2CAu, 0, 0, 0, 0, 0};
    float pixelAspect = 1.0f;
};

enum EnvironmentType : uint32_t { kEnvNone = 0, kEnvConstant = 1, kEnvDome = 2 };

struct Environment {
    uint32_t type = kEnvNone;
    Rgb colour = {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    uint64_t domeTexture = 0;
    float rotation = 0.0f;  // radians about the vertical axis
    uint32_t visibleToCamera = 1;
};

// One requested output; only the beauty image is produced, the list is carried and counted.
struct Aov {
    uint32_t type = 0;
    std::string name;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
};

struct JobSettings {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t samples = 64;
    uint32_t maxDepth = 16;
    uint32_t rrDepth = 3;
    uint32_t seed = 0;
    float indirectClamp = 10.0f;  // 0 = off
    uint32_t lodMode = 0;         // 0 ray cones, 1 mip 0 only, 2 one level blurrier
    uint32_t domeSampling = 0;    // 0 importance, 1 uniform sphere, 2 cosine
    std::vector<Aov> aovs;
    float noiseThreshold = 0.0f;  // 0 = off
    float timeLimit = 0.0f;       // seconds; 0 = off
    uint32_t regionX0 = 0;        // [x0, x1) x [y0, y1); all 0 = whole frame
    uint32_t regionY0 = 0;
    uint32_t regionX1 = 0;
    uint32_t regionY1 = 0;
    float noiseScale = 1.0f;
};

struct ColourSettings {
    uint32_t builtinSpace = 0;  // 0 linear Rec.709, 1 ACEScg
    std::string ocioConfig;     // empty = built-in space
    std::string renderingSpaceName;
    std::string inputSpaceName;
    float nitsPerUnit = 1.0f;
};

struct Scene {
    double metresPerUnit = 1.0;
    uint32_t frame = 0;
    double time = 0.0;
    std::vector<Mesh> meshes;
    std::vector<Instance> instances;
    std::vector<Material> materials;
    std::vector<Texture> textures;
    std::vector<Light> lights;
    Camera camera;
    Environment environment;
    JobSettings settings;
    ColourSettings colour;
    bool hasCamera = false;
    bool hasEnvironment = false;
    bool hasSettings = false;

    // Sum of the meshes' triangles.
    uint64_t triangleCount() const;
    // Triangles as placed: each instance adds its mesh's triangles once (0 for an unknown mesh).
    uint64_t instancedTriangleCount() const;
};

// The kinds of scene data; the names are the chunk tags of the file format.
enum class ChunkKind : uint8_t {
    MESH = 0,
    INST = 1,
    MATL = 2,
    TEXR = 3,
    LGHT = 4,
    CAMR = 5,
    ENVR = 6,
    SETT = 7,
    AOVS = 8,
    COLR = 9,
};

// The four-letter tag of a kind ("MESH" ...).
const char* chunkKindTag(ChunkKind kind);

// One entry of what a load or a delta changed.
struct SceneChange {
    ChunkKind kind = ChunkKind::MESH;
    uint8_t removed = 0;  // 1: the id came from a removal list
    uint64_t id = 0;      // 0 for CAMR, ENVR, SETT, AOVS and COLR

    bool operator==(const SceneChange&) const = default;
};

// A live edit of a loaded scene, sent as a delta stream. It points at records owned elsewhere.
// Camera, settings and outputs never travel in a delta: they go in the job stream.
struct SceneDelta {
    std::vector<const Mesh*> meshes;
    std::vector<const Instance*> instances;
    std::vector<const Material*> materials;
    std::vector<const Texture*> textures;
    std::vector<const Light*> lights;
    const Environment* environment = nullptr;
    const ColourSettings* colour = nullptr;
    std::vector<uint64_t> removedMeshes;
    std::vector<uint64_t> removedInstances;
    std::vector<uint64_t> removedMaterials;
    std::vector<uint64_t> removedTextures;
    std::vector<uint64_t> removedLights;
    double time = 0.0;
    uint32_t frame = 0;
    uint64_t commitValue = 0;
};

// Octahedral encoding of a direction: u in the low 16 bits, v in the high, each a signed
// 16-bit value in [-32767, 32767].
uint32_t packOctahedral(float x, float y, float z);

}  // namespace quorin
