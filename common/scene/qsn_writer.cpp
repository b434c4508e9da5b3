/*
 * Turns a scene, part of one, or a delta into one .qsn byte stream held in memory. The public
 * calls first gather pointers into a SceneView, which owns no scene data, and writeSceneChunks
 * does the rest: it interns the names, works out the exact stream length, reserves that much, then
 * appends the header and chunks in order. The string table goes out before the records that index
 * it, so buildStringTable must have met each name the write functions look up later. ChunkOut
 * keeps chunks aligned and fills in their sizes, and Watch passes finished bytes on while later
 * ones are still being written. The layout lives in two places, the write functions and
 * streamBytes, which have to change together.
 */
#include "common/scene/qsn_writer.h"

#include <algorithm>

#include "common/huge_pages.h"
#include "common/scene/material_block.h"
#include "common/scene/qsn_fields.h"
#include "common/scene/qsn_format.h"
#include "common/scene/scene_ids.h"

namespace quorin {

using namespace qsn;

// Hashes the bytes of the string alone, so equal strings hash alike in each table and each run.
size_t FnvStringHash::operator()(const std::string& s) const {
    return static_cast<size_t>(fnv1a64(s.data(), s.size()));
}

// Entry 0 is the empty string from the start, so interning an empty name gives 0 and the first
// other text gets 1.
StringTable::StringTable() {
    strings.emplace_back();
    index.emplace(std::string(), 0u);
}

// Returns the index of the text, adding it when new. The next index is read from the vector before
// the insertion, so map and vector stay in step: interning "a", "b", "a" into a new table gives 1,
// 2, 1 and stores two texts.
uint32_t internString(StringTable& table, const std::string& text) {
    auto [it, inserted] = table.index.try_emplace(text, static_cast<uint32_t>(table.strings.size()));
    if (inserted) table.strings.push_back(text);
    return it->second;
}

// Pads the payload with zeros to the alignment, appends the bytes and returns where they begin,
// counted from the start of the payload. The padding is added even when there are no bytes, in
// which case data may be null. The source must not lie inside the payload, since growing it can
// move the storage.
uint64_t appendAligned(std::vector<uint8_t>& payload, const void* data, size_t bytes) {
    payload.resize(alignUp(payload.size()));
    uint64_t offset = payload.size();
    const auto* p = static_cast<const uint8_t*>(data);
    if (bytes) payload.insert(payload.end(), p, p + bytes);
    return offset;
}

namespace {

void writeChunkHeader(uint8_t* h, const char tag[4], uint16_t kind, uint64_t payloadBytes, uint64_t value,
                      uint32_t count, uint16_t version) {
    // Clearing first makes header bytes that no field covers zero, so equal input gives equal
    // streams. The tag is copied as four characters without a terminator.
    std::memset(h, 0, kChunkHeaderBytes);
    std::memcpy(h + kChkTag, tag, 4);
    store<uint16_t>(h + kChkVersion, version);
    store<uint16_t>(h + kChkKind, kind);
    store<uint64_t>(h + kChkPayload, payloadBytes);
    store<uint64_t>(h + kChkValue, value);
    store<uint32_t>(h + kChkCount, count);
}

// One chunk built in place at the end of the stream: the payload is appended straight into
// the stream (one copy of every array) and the header's size is filled in by finish().
class ChunkOut {
public:
    // `payloadBytes`, when known in advance, goes into the header at once, so that the
    // chunk's bytes are final as they are written (see Watch).
    ChunkOut(std::vector<uint8_t>& stream, const char tag[4], uint16_t kind, uint64_t value, uint32_t count,
             uint16_t version, uint64_t payloadBytes = 0)
        : s_(stream), header_(stream.size()) {
        // The header is kept as an offset because each growth of the stream may move its storage.
        // Room is made before the pointer is taken, and the payload base is read only once the
        // header is in place.
        s_.resize(header_ + kChunkHeaderBytes);
        writeChunkHeader(s_.data() + header_, tag, kind, payloadBytes, value, count, version);
        base_ = s_.size();
    }
    // Counts the payload so far, including alignment gaps between its arrays but not the chunk
    // header.
    uint64_t size() const { return s_.size() - base_; }
    // Valid until the payload grows again.
    uint8_t* at(uint64_t offset) { return s_.data() + base_ + offset; }
    // Reserves zeroed room to be filled in through at(), and returns its offset within the
    // payload. Bytes the caller doesn't store into stay zero.
    uint64_t zeros(size_t bytes) {
        uint64_t offset = size();
        s_.resize(s_.size() + bytes);
        return offset;
    }
    void append(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        if (bytes) s_.insert(s_.end(), p, p + bytes);
    }
    // The payload starts 64-aligned in the stream, so aligning the stream aligns the payload.
    uint64_t appendAligned(const void* data, size_t bytes) {
        // With no bytes to append this only pads and reports the next aligned offset, which is how
        // callers mark the start of an array they append in several steps.
        s_.resize(alignUp(s_.size()));
        uint64_t offset = size();
        append(data, bytes);
        return offset;
    }
    void finish() {
        // The size is stored before the padding is added, so it names the real payload length.
        // With 64-byte alignment, a payload of 70 bytes is recorded as 70 and takes up 128 in the
        // stream. The padding also puts the next chunk's header on an aligned offset, so a chunk
        // has to be finished before another is begun on the same stream.
        store<uint64_t>(s_.data() + header_ + kChkPayload, size());
        s_.resize(alignUp(s_.size()));
    }

private:
    std::vector<uint8_t>& s_;
    size_t header_;
    size_t base_ = 0;
};

// Shows a StreamWatcher the stream's bytes in order, each once, up to where they are final.
struct Watch {
    const StreamWatcher* watcher = nullptr;
    size_t shown = 0;

    // Whatever has been shown must not change afterwards, so this is called only where no earlier
    // byte is still to be filled in. Without a watcher the position still advances and nothing
    // else happens. The pointer handed over points into the stream, which may move at its next
    // growth.
    void upTo(const std::vector<uint8_t>& stream) {
        if (watcher && stream.size() > shown) (*watcher)(stream.data() + shown, stream.size() - shown);
        shown = stream.size();
    }
};

template <class T>
void putArray(uint8_t* p, const T& values) {
    // Copies the whole container in its memory layout, so its element type and length must match
    // the field exactly; nothing here limits the copy to the field's size.
    std::memcpy(p, values.data(), sizeof(values[0]) * values.size());
}

void writeStrings(std::vector<uint8_t>& out, const StringTable& table) {
    ChunkOut c(out, "STRT", kChunkRecords, 0, static_cast<uint32_t>(table.strings.size()), 0);
    // The first word is 0 here, where the texture, light and AOV chunks put their record size,
    // because strings vary in length. Each one is a 4-byte length and its bytes, unpadded and
    // unterminated: a table of "" and "ab" makes a payload of 8 + 4 + 4 + 2 = 18 bytes.
    uint32_t head[2] = {0, static_cast<uint32_t>(table.strings.size())};
    c.append(head, sizeof head);
    for (const std::string& s : table.strings) {
        uint32_t length = static_cast<uint32_t>(s.size());
        c.append(&length, 4);
        c.append(s.data(), s.size());
    }
    c.finish();
}

void writeRemovals(std::vector<uint8_t>& out, const char* tag, const std::vector<uint64_t>* ids) {
    // An absent list and an empty one both write nothing. Otherwise the chunk carries the same tag
    // as the records of that type, and only its kind marks the ids as removals.
    if (!ids || ids->empty()) return;
    ChunkOut c(out, tag, kChunkRemovals, 0, static_cast<uint32_t>(ids->size()), 0);
    c.append(ids->data(), ids->size() * 8);
    c.finish();
}

void writeTextures(std::vector<uint8_t>& out, const SceneView& v, StringTable& st) {
    if (v.textures.empty()) return;
    const size_t n = v.textures.size();
    ChunkOut c(out, "TEXR", kChunkRecords, 0, static_cast<uint32_t>(n), kTexrVersion);
    uint32_t head[2] = {kTexrRecordBytes, 0};
    c.append(head, sizeof head);
    // The full record table is reserved before any pixels, so records sit at fixed steps and the
    // pixel blocks follow them, each aligned.
    c.zeros(n * kTexrRecordBytes);
    for (size_t i = 0; i < n; ++i) {
        const Texture& t = *v.textures[i];
        uint64_t pixelOffset = 0, pixelBytes = 0;
        // A texture without a pixel format keeps offset and size 0, and its pixel vector isn't
        // looked at. streamBytes makes the same test, so both agree on which textures add pixels.
        if (t.pixelFormat != kPixelFormatNone) {
            pixelOffset = c.appendAligned(t.pixels.data(), t.pixels.size());
            pixelBytes = t.pixels.size();
        }
        // The record pointer is taken only after the pixels are in, because appending them may
        // have moved the stream. The interning below grows the string table at most, never the
        // stream, so the pointer holds for the rest of the pass.
        uint8_t* r = c.at(kRecordTableOffset + i * kTexrRecordBytes);
        store<uint64_t>(r + texr::kId, t.id);
        store<uint32_t>(r + texr::kName, internString(st, t.name));
        store<uint32_t>(r + texr::kPath, internString(st, t.path));
        store<uint32_t>(r + texr::kColourSpace, t.colourSpace);
        store<uint32_t>(r + texr::kUvSet, t.uvSet);
        store<uint32_t>(r + texr::kWrap, t.wrap);
        store<uint32_t>(r + texr::kPixelFormat, t.pixelFormat);
        store<uint32_t>(r + texr::kWidth, t.width);
        store<uint32_t>(r + texr::kHeight, t.height);
        putArray(r + texr::kUvTransform, t.uvTransform);
        store<uint64_t>(r + texr::kReservedId, t.reservedId);
        store<uint64_t>(r + texr::kPixelOffset, pixelOffset);
        store<uint64_t>(r + texr::kPixelBytes, pixelBytes);
        store<uint32_t>(r + texr::kColourSpaceName, internString(st, t.colourSpaceName));
    }
    c.finish();
}

void writeMaterials(std::vector<uint8_t>& out, const SceneView& v, StringTable& st) {
    if (v.materials.empty()) return;
    ChunkOut c(out, "MATL", kChunkRecords, 0, static_cast<uint32_t>(v.materials.size()), kMatlVersion);
    for (const Material* m : v.materials) {
        // Materials have no record table: each is a head, a parameter block and its bindings,
        // packed one after another, and the binding count in the head tells where the next begins.
        // The whole record is reserved in one step, so p and b stay valid until the next material.
        uint64_t at = c.zeros(kMatlHeadBytes + kMaterialBlockBytes + kBindingBytes * m->bindings.size());
        uint8_t* p = c.at(at);
        store<uint64_t>(p + matl::kId, m->id);
        store<uint32_t>(p + matl::kName, internString(st, m->name));
        store<uint32_t>(p + matl::kReservedWord, m->reservedWord);
        store<uint32_t>(p + matl::kWordCount, kMaterialBlockWords);
        store<uint32_t>(p + matl::kBindingCount, static_cast<uint32_t>(m->bindings.size()));
        packMaterialBlock(*m, p + kMatlHeadBytes);
        uint8_t* b = p + kMatlHeadBytes + kMaterialBlockBytes;
        for (const TextureBinding& tb : m->bindings) {
            store<uint32_t>(b + binding::kParam, tb.param);
            store<uint32_t>(b + binding::kFlags, tb.flags);
            store<uint64_t>(b + binding::kTextureId, tb.textureId);
            b += kBindingBytes;
        }
    }
    c.finish();
}

// Borrows one array of a mesh; the mesh must outlive it and stay unchanged meanwhile.
struct MeshArray {
    uint32_t kind;
    uint32_t elementBytes;
    const void* data;
    uint64_t bytes;
};

template <class V>
MeshArray meshArray(uint32_t kind, uint32_t elementBytes, const V& values) {
    // The byte count comes from the actual storage. The element size is only recorded in the
    // descriptor and covers a whole element, such as the three values of a position, not a single
    // value.
    return {kind, elementBytes, values.data(), values.size() * sizeof(values[0])};
}

// The arrays a mesh chunk holds, in the order they are written.
std::vector<MeshArray> meshArrays(const Mesh& m) {
    std::vector<MeshArray> arrays;
    // Positions and indices are listed even when empty; the other arrays appear only when they
    // hold something. writeMesh and streamBytes both take their arrays from here, so the two can't
    // disagree on which are present.
    arrays.push_back(meshArray(kArrayPositions, 12, m.positions));
    if (!m.normals.empty()) arrays.push_back(meshArray(kArrayNormals, 4, m.normals));
    // The kind follows the set number rather than the position in the list, so a mesh with only
    // set 2 writes one array of kind kArrayUv0 + 2 and the gap is preserved.
    for (uint32_t set = 0; set < 4; ++set)
        if (!m.uvs[set].empty()) arrays.push_back(meshArray(kArrayUv0 + set, 8, m.uvs[set]));
    if (!m.tangents.empty()) arrays.push_back(meshArray(kArrayTangents, 16, m.tangents));
    arrays.push_back(meshArray(kArrayIndices, 12, m.indices));
    if (!m.triSlots.empty()) arrays.push_back(meshArray(kArrayTriSlots, 2, m.triSlots));
    return arrays;
}

// Where each array goes in a MESH payload, and the payload's size: the arrays follow the head
// and their descriptors, each 64-aligned.
std::vector<uint64_t> meshArrayOffsets(const std::vector<MeshArray>& arrays, uint64_t& payloadBytes) {
    std::vector<uint64_t> offsets;
    // Offsets count from the payload's start. If head and descriptors took 112 bytes, arrays of
    // 100 and 24 bytes would go to 128 and 256, and the payload would be 280 bytes: the gaps
    // count, the padding after the last array doesn't, just as finish() measures it.
    uint64_t at = kMeshHeadBytes + uint64_t(kMeshArrayDescBytes) * arrays.size();
    for (const MeshArray& a : arrays) {
        at = alignUp(at);
        offsets.push_back(at);
        at += a.bytes;
    }
    payloadBytes = at;
    return offsets;
}

// The head and descriptors are written first with their final values, then the arrays in
// pieces small enough to stay in the cache, each shown to the watcher as soon as it is in.
void writeMesh(std::vector<uint8_t>& out, const Mesh& m, StringTable& st, Watch& watch) {
    constexpr size_t kPiece = 256u << 10;
    const std::vector<MeshArray> arrays = meshArrays(m);
    uint64_t payloadBytes = 0;
    const std::vector<uint64_t> offsets = meshArrayOffsets(arrays, payloadBytes);
    // The size must be right from the outset, since the header is shown to the watcher before any
    // array is in. The chunk's value carries the mesh id, so the head has no field for it.
    ChunkOut c(out, "MESH", kChunkRecords, m.id, 1, 0, payloadBytes);
    c.zeros(kMeshHeadBytes + kMeshArrayDescBytes * arrays.size());
    uint8_t* h = c.at(0);
    store<uint32_t>(h + mesh::kName, internString(st, m.name));
    // Both arrays are flat, with three values to a vertex and three indices to a triangle, so the
    // counts are a third of their lengths.
    store<uint64_t>(h + mesh::kVertexCount, m.positions.size() / 3);
    store<uint64_t>(h + mesh::kTriangleCount, m.indices.size() / 3);
    store<uint32_t>(h + mesh::kArrayCount, static_cast<uint32_t>(arrays.size()));
    for (size_t i = 0; i < arrays.size(); ++i) {
        uint8_t* d = c.at(kMeshHeadBytes + i * kMeshArrayDescBytes);
        store<uint32_t>(d + mesh_array::kKind, arrays[i].kind);
        store<uint32_t>(d + mesh_array::kElementBytes, arrays[i].elementBytes);
        store<uint64_t>(d + mesh_array::kOffset, offsets[i]);
        store<uint64_t>(d + mesh_array::kBytes, arrays[i].bytes);
    }
    // Head and descriptors are complete here and aren't written to again, which is what allows
    // them to be shown before the arrays.
    watch.upTo(out);
    for (size_t i = 0; i < arrays.size(); ++i) {
        // Pads up to the offset already promised in the descriptor. It runs for an empty array
        // too, as meshArrayOffsets aligns for those as well.
        c.appendAligned(nullptr, 0);
        const auto* data = static_cast<const uint8_t*>(arrays[i].data);
        for (uint64_t done = 0; done < arrays[i].bytes; done += kPiece) {
            // The last piece is whatever remains: an array of 600 KiB goes in as 256, 256 and 88
            // KiB.
            c.append(data + done, size_t(std::min<uint64_t>(kPiece, arrays[i].bytes - done)));
            watch.upTo(out);
        }
    }
    // Stores the same size the constructor was given, so bytes already shown don't change. The
    // padding added here is shown by the caller.
    c.finish();
}

void writeInstances(std::vector<uint8_t>& out, const SceneView& v, StringTable& st) {
    if (v.instances.empty()) return;
    const size_t n = v.instances.size();
    // Instances differ in how many materials and transforms they have, so those go into two shared
    // arrays after the fixed-size records. Each record holds a start and a count into them.
    uint64_t materialTotal = 0, transformTotal = 0;
    for (const Instance* inst : v.instances) {
        materialTotal += inst->materialIds.size();
        transformTotal += inst->transforms.size();
    }
    ChunkOut c(out, "INST", kChunkRecords, 0, static_cast<uint32_t>(n), 0);
    c.zeros(kInstHeadBytes);
    uint64_t recordsAt = c.appendAligned(nullptr, 0);
    c.zeros(n * kInstRecordBytes);
    // Running starts, counted in entries rather than bytes. Instances with 2, 0 and 3 materials
    // start at 0, 2 and 2, and the total is 5.
    uint64_t firstMaterial = 0, firstTransform = 0;
    for (size_t i = 0; i < n; ++i) {
        const Instance& inst = *v.instances[i];
        uint8_t* r = c.at(recordsAt + i * kInstRecordBytes);
        store<uint64_t>(r + inst::kId, inst.id);
        store<uint64_t>(r + inst::kMeshId, inst.meshId);
        store<uint32_t>(r + inst::kName, internString(st, inst.name));
        store<uint32_t>(r + inst::kFlags, inst.flags);
        store<uint32_t>(r + inst::kFirstMaterial, static_cast<uint32_t>(firstMaterial));
        store<uint32_t>(r + inst::kMaterialCount, static_cast<uint32_t>(inst.materialIds.size()));
        store<uint32_t>(r + inst::kFirstTransform, static_cast<uint32_t>(firstTransform));
        store<uint32_t>(r + inst::kTransformCount, static_cast<uint32_t>(inst.transforms.size()));
        store<uint64_t>(r + inst::kReservedId, inst.reservedId);
        store<uint32_t>(r + inst::kReservedWord, inst.reservedWord);
        store<uint32_t>(r + inst::kUserId, inst.userId);
        store<uint32_t>(r + inst::kRandomSeed, inst.randomSeed);
        firstMaterial += inst.materialIds.size();
        firstTransform += inst.transforms.size();
    }
    // The ids, and then the transforms, must be appended in the same instance order as the
    // records, or the starts stored above would point at another instance's entries.
    uint64_t materialsAt = c.appendAligned(nullptr, 0);
    for (const Instance* inst : v.instances) c.append(inst->materialIds.data(), 8 * inst->materialIds.size());
    uint64_t transformsAt = c.appendAligned(nullptr, 0);
    for (const Instance* inst : v.instances)
        c.append(inst->transforms.data(), kTransformBytes * inst->transforms.size());
    // The head is filled in last, when the offsets of all three arrays are known, through a
    // pointer taken after the final growth.
    uint8_t* h = c.at(0);
    store<uint32_t>(h + inst_head::kRecordBytes, kInstRecordBytes);
    store<uint64_t>(h + inst_head::kMaterialCount, materialTotal);
    store<uint64_t>(h + inst_head::kTransformCount, transformTotal);
    store<uint64_t>(h + inst_head::kRecordsAt, recordsAt);
    store<uint64_t>(h + inst_head::kMaterialsAt, materialsAt);
    store<uint64_t>(h + inst_head::kTransformsAt, transformsAt);
    c.finish();
}

void writeLights(std::vector<uint8_t>& out, const SceneView& v, StringTable& st) {
    if (v.lights.empty()) return;
    const size_t n = v.lights.size();
    ChunkOut c(out, "LGHT", kChunkRecords, 0, static_cast<uint32_t>(n), 0);
    uint32_t head[2] = {kLghtRecordBytes, 0};
    c.append(head, sizeof head);
    // Nothing is appended after the table is reserved, so the light records can be filled in place
    // without the stream moving.
    c.zeros(n * kLghtRecordBytes);
    for (size_t i = 0; i < n; ++i) {
        const Light& l = *v.lights[i];
        uint8_t* r = c.at(kRecordTableOffset + i * kLghtRecordBytes);
        store<uint64_t>(r + lght::kId, l.id);
        store<uint32_t>(r + lght::kName, internString(st, l.name));
        store<uint32_t>(r + lght::kType, l.type);
        store<uint32_t>(r + lght::kFlags, l.flags);
        store<uint32_t>(r + lght::kUnits, l.units);
        putArray(r + lght::kTransform, l.transform);
        putArray(r + lght::kSize, l.size);
        putArray(r + lght::kColour, l.colour);
        store<float>(r + lght::kIntensity, l.intensity);
        store<uint64_t>(r + lght::kReservedId, l.reservedId);
        store<float>(r + lght::kTemperature, l.temperature);
        store<uint32_t>(r + lght::kLightGroup, l.lightGroup);
    }
    c.finish();
}

// A chunk holding one record whose first u32 is its own size.
void writeSingle(std::vector<uint8_t>& out, const char tag[4], const uint8_t* record, uint32_t bytes) {
    ChunkOut c(out, tag, kChunkRecords, 0, 1, 0);
    c.append(record, bytes);
    c.finish();
}

void writeCamera(std::vector<uint8_t>& out, const Camera& cam) {
    // The record is built zeroed on the stack, so bytes without a field are the same in each
    // stream. The other single-record functions below do likewise.
    uint8_t r[kCamrRecordBytes] = {};
    store<uint32_t>(r + kRecordBytesField, kCamrRecordBytes);
    putArray(r + camr::kTransform, cam.transform);
    store<float>(r + camr::kFov, cam.fov);
    store<uint32_t>(r + camr::kFovIsVertical, cam.fovIsVertical);
    putArray(r + camr::kReserved, cam.reserved);
    store<float>(r + camr::kPixelAspect, cam.pixelAspect);
    writeSingle(out, "CAMR", r, sizeof r);
}

void writeEnvironment(std::vector<uint8_t>& out, const Environment& e) {
    uint8_t r[kEnvrRecordBytes] = {};
    store<uint32_t>(r + kRecordBytesField, kEnvrRecordBytes);
    store<uint32_t>(r + envr::kType, e.type);
    putArray(r + envr::kColour, e.colour);
    store<float>(r + envr::kIntensity, e.intensity);
    store<uint64_t>(r + envr::kDomeTexture, e.domeTexture);
    store<float>(r + envr::kRotation, e.rotation);
    store<uint32_t>(r + envr::kVisibleToCamera, e.visibleToCamera);
    writeSingle(out, "ENVR", r, sizeof r);
}

void writeSettings(std::vector<uint8_t>& out, const JobSettings& s) {
    // The job's AOV list isn't part of this record; writeAovs puts it in a chunk of its own.
    uint8_t r[kSettRecordBytes] = {};
    store<uint32_t>(r + kRecordBytesField, kSettRecordBytes);
    store<uint32_t>(r + sett::kWidth, s.width);
    store<uint32_t>(r + sett::kHeight, s.height);
    store<uint32_t>(r + sett::kSamples, s.samples);
    store<uint32_t>(r + sett::kMaxDepth, s.maxDepth);
    store<uint32_t>(r + sett::kRrDepth, s.rrDepth);
    store<uint32_t>(r + sett::kSeed, s.seed);
    store<float>(r + sett::kIndirectClamp, s.indirectClamp);
    store<uint32_t>(r + sett::kLodMode, s.lodMode);
    store<uint32_t>(r + sett::kDomeSampling, s.domeSampling);
    store<float>(r + sett::kNoiseThreshold, s.noiseThreshold);
    store<float>(r + sett::kTimeLimit, s.timeLimit);
    store<uint32_t>(r + sett::kRegionX0, s.regionX0);
    store<uint32_t>(r + sett::kRegionY0, s.regionY0);
    store<uint32_t>(r + sett::kRegionX1, s.regionX1);
    store<uint32_t>(r + sett::kRegionY1, s.regionY1);
    store<float>(r + sett::kNoiseScale, s.noiseScale);
    writeSingle(out, "SETT", r, sizeof r);
}

void writeAovs(std::vector<uint8_t>& out, const std::vector<Aov>& list, StringTable& st) {
    // An empty list would still make a chunk with no records here; writeSceneChunks keeps that
    // from happening by testing the list first.
    ChunkOut c(out, "AOVS", kChunkRecords, 0, static_cast<uint32_t>(list.size()), kAovsVersion);
    uint32_t head[2] = {kAovsRecordBytes, 0};
    c.append(head, sizeof head);
    for (const Aov& a : list) {
        uint8_t r[kAovsRecordBytes] = {};
        store<uint32_t>(r + aovs::kType, a.type);
        store<uint32_t>(r + aovs::kName, internString(st, a.name));
        store<uint32_t>(r + aovs::kReserved0, a.reserved0);
        store<uint32_t>(r + aovs::kReserved1, a.reserved1);
        c.append(r, sizeof r);
    }
    c.finish();
}

void writeColour(std::vector<uint8_t>& out, const ColourSettings& cs, StringTable& st) {
    uint8_t r[kColrRecordBytes] = {};
    store<uint32_t>(r + kRecordBytesField, kColrRecordBytes);
    store<uint32_t>(r + colr::kBuiltinSpace, cs.builtinSpace);
    // These names were interned by buildStringTable, so the calls only look up indices in the
    // table already written.
    store<uint32_t>(r + colr::kOcioConfig, internString(st, cs.ocioConfig));
    store<float>(r + colr::kNitsPerUnit, cs.nitsPerUnit);
    store<uint32_t>(r + colr::kRenderingSpaceName, internString(st, cs.renderingSpaceName));
    store<uint32_t>(r + colr::kInputSpaceName, internString(st, cs.inputSpaceName));
    writeSingle(out, "COLR", r, sizeof r);
}

void writeCommit(std::vector<uint8_t>& out, const SceneView& v) {
    uint8_t r[kCmitRecordBytes] = {};
    store<uint32_t>(r + kRecordBytesField, kCmitRecordBytes);
    // Frame and time repeat what the stream header holds; the commit value is stored only here.
    store<uint32_t>(r + cmit::kFrame, v.frame);
    store<double>(r + cmit::kTime, v.time);
    store<uint64_t>(r + cmit::kValue, v.commitValue);
    writeSingle(out, "CMIT", r, sizeof r);
}

// Interned up front and in a fixed order, so the table (written first) fixes every index.
StringTable buildStringTable(const SceneView& v) {
    // Any string field added to a write function has to be interned here too. Left out, it would
    // get an index past the end of the table in the stream, because the table is written before
    // the records. The order decides the numbering, and a text used twice keeps the index of its
    // first use.
    StringTable st;
    for (const Mesh* m : v.meshes) internString(st, m->name);
    for (const Instance* i : v.instances) internString(st, i->name);
    for (const Material* m : v.materials) internString(st, m->name);
    for (const Light* l : v.lights) internString(st, l->name);
    for (const Texture* t : v.textures) {
        internString(st, t->name);
        internString(st, t->path);
        internString(st, t->colourSpaceName);
    }
    if (v.colour) {
        internString(st, v.colour->ocioConfig);
        internString(st, v.colour->renderingSpaceName);
        internString(st, v.colour->inputSpaceName);
    }
    if (v.aovs)
        for (const Aov& a : *v.aovs) internString(st, a.name);
    return st;
}

// The exact length of the stream writeSceneChunks builds from the view, so its output is
// allocated once, at its final size, and every array is copied into it once. Follows the
// layout the write functions above produce.
uint64_t streamBytes(const SceneView& v, const StringTable& st) {
    // A chunk takes its header plus the padded payload, so with 64-byte alignment 70 bytes of
    // payload count as the header and 128. An estimate that falls short would still give a correct
    // stream, but the vector would have to move while growing, and serializedBytes would report
    // the wrong length.
    auto chunk = [](uint64_t payload) { return kChunkHeaderBytes + alignUp(payload); };
    uint64_t bytes = kHeaderBytes;

    uint64_t strings = kRecordTableOffset;
    for (const std::string& text : st.strings) strings += 4 + text.size();
    bytes += chunk(strings);
    for (const std::vector<uint64_t>* removed : v.removed)
        if (removed && !removed->empty()) bytes += chunk(8 * removed->size());

    if (!v.textures.empty()) {
        uint64_t payload = kRecordTableOffset + uint64_t(kTexrRecordBytes) * v.textures.size();
        // Aligning before each pixel block, not after, repeats what appendAligned does: the gap
        // counts only when a block follows it, and the last block ends the payload unpadded.
        for (const Texture* t : v.textures)
            if (t->pixelFormat != kPixelFormatNone) payload = alignUp(payload) + t->pixels.size();
        bytes += chunk(payload);
    }
    if (!v.materials.empty()) {
        uint64_t payload = 0;
        for (const Material* m : v.materials)
            payload += kMatlHeadBytes + kMaterialBlockBytes + uint64_t(kBindingBytes) * m->bindings.size();
        bytes += chunk(payload);
    }
    for (const Mesh* m : v.meshes) {
        const std::vector<MeshArray> arrays = meshArrays(*m);
        uint64_t payload = kMeshHeadBytes + uint64_t(kMeshArrayDescBytes) * arrays.size();
        // The same sum as in meshArrayOffsets, without keeping the offsets.
        for (const MeshArray& a : arrays) payload = alignUp(payload) + a.bytes;
        bytes += chunk(payload);
    }
    if (!v.instances.empty()) {
        uint64_t materialIds = 0, transforms = 0;
        for (const Instance* inst : v.instances) {
            materialIds += inst->materialIds.size();
            transforms += inst->transforms.size();
        }
        // Three aligned starts, for the records, the material ids and the transforms, as
        // writeInstances lays them out. Each alignment applies even when the array after it is
        // empty.
        uint64_t payload = alignUp(kInstHeadBytes) + uint64_t(kInstRecordBytes) * v.instances.size();
        payload = alignUp(payload) + 8 * materialIds;
        payload = alignUp(payload) + uint64_t(kTransformBytes) * transforms;
        bytes += chunk(payload);
    }
    // The conditions from here on must match those in writeSceneChunks, so that a chunk is counted
    // exactly when it is written.
    if (!v.lights.empty()) bytes += chunk(kRecordTableOffset + uint64_t(kLghtRecordBytes) * v.lights.size());
    if (v.camera) bytes += chunk(kCamrRecordBytes);
    if (v.environment) bytes += chunk(kEnvrRecordBytes);
    if (v.settings) bytes += chunk(kSettRecordBytes);
    if (v.aovs && !v.aovs->empty()) bytes += chunk(kRecordTableOffset + uint64_t(kAovsRecordBytes) * v.aovs->size());
    if (v.colour) bytes += chunk(kColrRecordBytes);
    // The commit chunk has no condition: even an empty view gives a header, a string table and a
    // commit.
    return bytes + chunk(kCmitRecordBytes);
}

}  // namespace

void writeChunk(std::vector<uint8_t>& stream, const char tag[4], uint16_t kind, uint64_t value, uint32_t count,
                const std::vector<uint8_t>& payload, uint16_t recordVersion) {
    // Wraps a payload built beforehand, such as with appendAligned. Offsets inside it stay aligned
    // in the stream only if the stream's length is aligned on entry. The payload must be a
    // different vector from the stream.
    ChunkOut c(stream, tag, kind, value, count, recordVersion);
    c.append(payload.data(), payload.size());
    c.finish();
}

std::vector<uint8_t> writeSceneChunks(const SceneView& v, uint64_t* cmitOffset) {
    std::vector<uint8_t> out;
    writeSceneChunks(v, out, cmitOffset);
    return out;
}

void writeSceneChunks(const SceneView& v, std::vector<uint8_t>& out, uint64_t* cmitOffset) {
    writeSceneChunks(v, out, cmitOffset, nullptr);
}

void writeSceneChunks(const SceneView& v, std::vector<uint8_t>& out, uint64_t* cmitOffset,
                      const StreamWatcher* watcher) {
    StringTable st = buildStringTable(v);
    const uint64_t total = streamBytes(v, st);
    // Clearing keeps the capacity, so a caller that passes the same buffer again avoids a new
    // allocation while the stream still fits.
    out.clear();
    if (out.capacity() < total) {
        std::vector<uint8_t>().swap(out);  // never the old and the new storage at once
        out.reserve(total);
        // The advice comes while the new storage is reserved but unwritten, before the writes
        // below touch its pages.
        adviseHugePages(out.data(), total);
    }
    out.resize(kHeaderBytes);
    uint8_t* h = out.data();
    std::memcpy(h + kHdrMagic, kMagic, 4);
    store<uint16_t>(h + kHdrMajor, kMajor);
    store<uint16_t>(h + kHdrMinor, kMinor);
    store<uint32_t>(h + kHdrBytes, kHeaderBytes);
    store<uint32_t>(h + kHdrEndian, kEndianTag);
    store<double>(h + kHdrMetresPerUnit, v.metresPerUnit);
    store<double>(h + kHdrTime, v.time);
    store<uint32_t>(h + kHdrFrame, v.frame);

    // Every chunk is final once written; a mesh shows its bytes as they come in.
    Watch watch{watcher};
    watch.upTo(out);
    writeStrings(out, st);
    // Users are removed before what they use: instances before the materials and meshes they name,
    // and materials before the textures they bind.
    writeRemovals(out, "INST", v.removed[size_t(ChunkKind::INST)]);
    writeRemovals(out, "LGHT", v.removed[size_t(ChunkKind::LGHT)]);
    writeRemovals(out, "MATL", v.removed[size_t(ChunkKind::MATL)]);
    writeRemovals(out, "TEXR", v.removed[size_t(ChunkKind::TEXR)]);
    writeRemovals(out, "MESH", v.removed[size_t(ChunkKind::MESH)]);
    // Records go the other way round from removals, with textures before the materials that bind
    // them, and materials and meshes before the instances that name them.
    writeTextures(out, v, st);
    writeMaterials(out, v, st);
    watch.upTo(out);
    for (const Mesh* m : v.meshes) {
        writeMesh(out, *m, st, watch);
        // Shows the padding that finish() added after the last array.
        watch.upTo(out);
    }
    writeInstances(out, v, st);
    writeLights(out, v, st);
    if (v.camera) writeCamera(out, *v.camera);
    if (v.environment) writeEnvironment(out, *v.environment);
    if (v.settings) writeSettings(out, *v.settings);
    if (v.aovs && !v.aovs->empty()) writeAovs(out, *v.aovs, st);
    if (v.colour) writeColour(out, *v.colour, st);
    // This is where the commit chunk's header begins, not its payload, and equally the length of
    // all that comes before the commit.
    if (cmitOffset) *cmitOffset = out.size();
    // The commit goes last, so it follows all the changes in the stream.
    writeCommit(out, v);
    watch.upTo(out);
}

namespace {

// Collects pointers into the scene for the parts asked for. The scene must outlive the view and
// its vectors must not be resized meanwhile. The parts are bits, so both can be taken at once. No
// removals are set, since a plain scene has none to report.
SceneView sceneView(const Scene& scene, uint32_t parts) {
    SceneView v;
    if (parts & kSceneStream) {
        for (const Texture& t : scene.textures) v.textures.push_back(&t);
        for (const Material& m : scene.materials) v.materials.push_back(&m);
        for (const Mesh& m : scene.meshes) v.meshes.push_back(&m);
        for (const Instance& i : scene.instances) v.instances.push_back(&i);
        for (const Light& l : scene.lights) v.lights.push_back(&l);
        if (scene.hasEnvironment) v.environment = &scene.environment;
        // Colour has no presence flag, unlike the environment, so each scene stream carries a
        // colour chunk.
        v.colour = &scene.colour;
    }
    if (parts & kJobStream) {
        if (scene.hasCamera) v.camera = &scene.camera;
        if (scene.hasSettings) v.settings = &scene.settings;
        // Set even when the list is empty or the scene has no settings; writeSceneChunks leaves
        // out an empty list, and a filled one is written without a settings chunk.
        v.aovs = &scene.settings.aovs;
    }
    v.metresPerUnit = scene.metresPerUnit;
    v.time = scene.time;
    v.frame = scene.frame;
    return v;
}

}  // namespace

std::vector<uint8_t> serializeScene(const Scene& scene, uint32_t parts, uint64_t* cmitOffset) {
    return writeSceneChunks(sceneView(scene, parts), cmitOffset);
}

void serializeScene(const Scene& scene, uint32_t parts, std::vector<uint8_t>& out) {
    writeSceneChunks(sceneView(scene, parts), out);
}

// The watcher is called during this call, on the calling thread, and together its pieces make up
// the whole stream in order. It is borrowed only until the call returns.
void serializeScene(const Scene& scene, uint32_t parts, std::vector<uint8_t>& out, const StreamWatcher& watcher) {
    writeSceneChunks(sceneView(scene, parts), out, nullptr, &watcher);
}

// Gives the length serializeScene would produce for the same parts without building the stream.
// The names are still interned, because a repeated one counts only once.
uint64_t serializedBytes(const Scene& scene, uint32_t parts) {
    const SceneView v = sceneView(scene, parts);
    return streamBytes(v, buildStringTable(v));
}

std::vector<uint8_t> serializeDelta(const SceneDelta& d) {
    SceneView v;
    v.textures = d.textures;
    v.materials = d.materials;
    v.meshes = d.meshes;
    v.instances = d.instances;
    v.lights = d.lights;
    v.environment = d.environment;
    v.colour = d.colour;
    // The removal lists are borrowed from the delta, so their pointers are never null and an empty
    // list is what keeps a chunk out. Each goes in the slot of its own kind, from which
    // writeSceneChunks picks it up by name.
    v.removed[size_t(ChunkKind::MESH)] = &d.removedMeshes;
    v.removed[size_t(ChunkKind::INST)] = &d.removedInstances;
    v.removed[size_t(ChunkKind::MATL)] = &d.removedMaterials;
    v.removed[size_t(ChunkKind::TEXR)] = &d.removedTextures;
    v.removed[size_t(ChunkKind::LGHT)] = &d.removedLights;
    // The header gets a fixed 1.0 here rather than the scale of the scene the delta belongs to.
    // Camera, settings and AOVs aren't set, so a delta stream has no chunks for them.
    v.metresPerUnit = 1.0;
    v.time = d.time;
    v.frame = d.frame;
    v.commitValue = d.commitValue;
    return writeSceneChunks(v, nullptr);
}

void writeSceneFile(const std::string& utf8Path, const Scene& scene) {
    // The stream is complete in memory before the file is touched, so a failure while building it
    // leaves an existing file as it was.
    std::vector<uint8_t> bytes = serializeScene(scene, kWholeScene);
    writeFileBytes(utf8Path, bytes.data(), bytes.size());
}

}  // namespace quorin
