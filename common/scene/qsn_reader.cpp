/*
 * Turns a .qsn byte stream, held in memory or read from a file, into a Scene. Reader walks the
 * chunks once in stream order, wraps each payload in a bounds-checked view and hands it to the
 * method for its tag, which writes straight into the scene. A string table, filled by STRT chunks
 * and consulted by later ones, and one id index per record kind carry state from chunk to chunk.
 * The small parts of a chunk are reached by pointer, while large mesh and texture arrays are
 * copied from the stream into their final vectors. The entry points at the end choose the stream
 * and whether the result is validated.
 */
#include "common/scene/qsn_reader.h"

#include <algorithm>
#include <unordered_set>

#include "common/error.h"
#include "common/format.h"
#include "common/huge_pages.h"
#include "common/input_file.h"
#include "common/log.h"
#include "common/scene/material_block.h"
#include "common/scene/qsn_fields.h"
#include "common/scene/qsn_format.h"
#include "common/scene/scene_ids.h"
#include "common/scene/validate.h"

namespace quorin {

using namespace qsn;

namespace {

using ull = unsigned long long;

constexpr InputFileTexts kSceneFileTexts{"cannot open scene file ", "read error on "};

// Shared instances may reference overlapping slices of the id and transform arrays; the
// copies they expand to are capped at this multiple of the chunk's size, so a small crafted
// chunk cannot demand gigabytes.
constexpr uint64_t kMaxInstanceExpansion = 64;

// Copies a range of the stream, given by its offset in the stream, straight to where it goes.
class StreamCopier {
public:
    // Does no bounds check of its own: the range must have been checked against the payload, as
    // Payload::copyOut() does before it calls this.
    virtual void copy(void* out, uint64_t offset, uint64_t bytes) = 0;

protected:
    // Protected and not virtual, so no stream can be deleted through this base. The streams here
    // are local objects of the entry points and are only borrowed by reference.
    ~StreamCopier() = default;
};

// Bounds-checked view of one chunk's payload. Its first `resident` bytes are in memory
// (at(), get(), image()); the rest, the large arrays of MESH and TEXR chunks, is copied
// from the stream straight into the arrays (copyOut()). Every check is written so that it
// cannot wrap.
class Payload {
public:
    // Keeps references to `context` and `stream` and a pointer into the stream's window, so all
    // three must outlive this view. Reader::run makes a new one for each chunk and drops it before
    // it asks the stream for the next range.
    Payload(const uint8_t* data, uint64_t resident, uint64_t size, const std::string& context, StreamCopier& stream,
            uint64_t streamOffset)
        : data_(data), resident_(resident), size_(size), context_(context), stream_(stream),
          streamOffset_(streamOffset) {}

    uint64_t size() const { return size_; }
    const std::string& context() const { return context_; }
    // Unchecked: call need() or needArray() for the range first.
    const uint8_t* at(uint64_t offset) const { return data_ + offset; }

    // need() and needArray() check a range that at() then reads: it lies in the resident part,
    // which is all of the payload or (for MESH and TEXR chunks) every byte their records take.
    void need(uint64_t offset, uint64_t bytes) const { needIn(resident_, offset, bytes); }
    // Dividing the room that is left avoids the product count * elementBytes, which could wrap.
    // With 100 resident bytes, offset 8 and elements of 24 bytes, 92 / 24 gives 3, so a count of 4
    // is refused. An element size of 0 lets any count pass, which is why the record readers refuse
    // too small a record size whenever count is not 0.
    void needArray(uint64_t offset, uint64_t count, uint64_t elementBytes) const {
        if (offset > resident_ || (elementBytes != 0 && count > (resident_ - offset) / elementBytes))
            throwError(
                format("%s: truncated or inconsistent sizes (%llu elements of %llu bytes at "
                       "%llu, have %llu bytes)",
                       context_.c_str(), ull(count), ull(elementBytes), ull(offset), ull(resident_)));
    }
    template <class T>
    T get(uint64_t offset) const {
        need(offset, sizeof(T));
        return load<T>(data_ + offset);
    }
    // A record image: `defaults` overwritten by the first min(stated, image) bytes at offset
    // (the caller has checked that the stated bytes lie in the payload).
    template <size_t N>
    void image(std::array<uint8_t, N>& img, uint64_t offset, uint64_t stated) const {
        // A shorter record leaves the defaults in its missing tail, and a longer one has its extra
        // bytes ignored. This is how records of other sizes than the one known here are read: with
        // N = 96 and 80 stated bytes, bytes 80 to 95 keep their defaults.
        std::memcpy(img.data(), data_ + offset, std::min<uint64_t>(stated, N));
    }
    // Checks a range of the whole payload, for copyOut().
    void needInPayload(uint64_t offset, uint64_t bytes) const { needIn(size_, offset, bytes); }
    // Copies a range of the whole payload, which it must lie in.
    void copyOut(void* out, uint64_t offset, uint64_t bytes) const {
        needInPayload(offset, bytes);
        // An empty array is done once its range is checked; its vector may have no storage, and
        // memcpy must not be given a null pointer even for 0 bytes.
        if (bytes == 0) return;
        // Only a range that lies wholly in the resident part is copied from memory. One that
        // starts there and runs past its end goes to the stream as a whole, which can serve any
        // offset. Testing bytes first keeps the subtraction from wrapping.
        if (bytes <= resident_ && offset <= resident_ - bytes) std::memcpy(out, data_ + offset, bytes);
        else stream_.copy(out, streamOffset_ + offset, bytes);
    }

private:
    void needIn(uint64_t have, uint64_t offset, uint64_t bytes) const {
        // Compares with what is left after offset instead of adding, since offset + bytes could
        // wrap to a small number. With have 100 and offset 90, a request for 20 bytes exceeds the
        // 10 that remain and throws. A range of 0 bytes at offset 100 passes.
        if (offset > have || bytes > have - offset)
            throwError(format("%s: truncated or inconsistent sizes (need %llu bytes at %llu, have %llu)",
                              context_.c_str(), ull(bytes), ull(offset), ull(have)));
    }

    const uint8_t* data_;
    uint64_t resident_;
    uint64_t size_;
    // A reference to the string that run() builds for the chunk, not a copy.
    const std::string& context_;
    StreamCopier& stream_;
    uint64_t streamOffset_;  // where the payload starts in the stream
};

// Multiplies two sizes taken from the stream, or throws. A wrapped product could match a small
// byte count and let an array through whose length disagrees with its stated element count.
uint64_t checkedMul(uint64_t a, uint64_t b, const std::string& context) {
    if (a != 0 && b > UINT64_MAX / a)
        throwError(format("%s: size overflow (%llu x %llu)", context.c_str(), ull(a), ull(b)));
    return a * b;
}

// Sizes an array whose every element is about to be written: the elements of a BulkArray are
// left unset, those of another vector cleared.
template <class T, class Allocator>
T* sizedForOverwrite(std::vector<T, Allocator>& out, size_t count) {
    // Emptied first, so that if the storage has to grow no old elements are moved along.
    out.clear();
    if constexpr (!std::is_same_v<Allocator, NoInitAllocator<T>>) {
        // Reserve, advise, then resize: the advice has to reach the memory before resize() clears
        // the elements, because that first write is what makes the system back the pages.
        out.reserve(count);
        adviseHugePages(out.data(), count * sizeof(T));
    }
    out.resize(count);
    return out.data();
}

// The array sized once and filled with one copy from the stream.
template <class T, class Allocator>
void copyArray(std::vector<T, Allocator>& out, const Payload& p, uint64_t offset, uint64_t bytes) {
    p.copyOut(sizedForOverwrite(out, bytes / sizeof(T)), offset, bytes);
}

// The same in pieces small enough to stay in the cache, each handed to `inspect` (values,
// count) as soon as it arrived: a check of every value then costs no second pass over memory.
template <class T, class Allocator, class Inspect>
void copyArray(std::vector<T, Allocator>& out, const Payload& p, uint64_t offset, uint64_t bytes, Inspect&& inspect) {
    // Rounded down to whole elements, so no value is split between two pieces. For 4-byte values
    // it is 262144 bytes, or 65536 values; an array of 300000 bytes then arrives as pieces of
    // 262144 and 37856 bytes.
    constexpr uint64_t kPiece = (256u << 10) / sizeof(T) * sizeof(T);
    // Checks the whole range before the vector is sized, so a false length throws before any
    // memory is asked for.
    p.needInPayload(offset, bytes);
    T* values = sizedForOverwrite(out, bytes / sizeof(T));
    for (uint64_t done = 0; done < bytes; done += kPiece) {
        const uint64_t piece = std::min(kPiece, bytes - done);
        p.copyOut(values + done / sizeof(T), offset + done, piece);
        inspect(values + done / sizeof(T), size_t(piece / sizeof(T)));
    }
}

// The four tag bytes as text; bytes that are not printable show as '?'.
std::string tagText(const uint8_t* tag) {
    // Used in error messages, where raw bytes of a damaged chunk could garble the text.
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i)
        if (tag[i] >= 0x20 && tag[i] < 0x7F) s[i] = char(tag[i]);
    return s;
}

// The record kinds that a removal chunk can name.
bool recordKindOfTag(const uint8_t* tag, ChunkKind& kind) {
    // Leaves `kind` unset when it returns false, so the caller must test the result before using
    // it. Chunks that hold a single record for the scene, such as CAMR or SETT, cannot be named by
    // a removal.
    for (ChunkKind k : {ChunkKind::MESH, ChunkKind::INST, ChunkKind::MATL, ChunkKind::TEXR, ChunkKind::LGHT})
        if (std::memcmp(tag, chunkKindTag(k), 4) == 0) {
            kind = k;
            return true;
        }
    return false;
}

// Where the chunk walk gets its bytes. at(offset, length) points at that range of the stream
// (the caller has checked that it lies in the stream); the pointer stays valid until the next
// call to at(). The walk asks for ranges at increasing offsets only. copy() serves the large
// arrays, at any offset.
class MemoryStream final : public StreamCopier {
public:
    explicit MemoryStream(const uint8_t* data) : data_(data) {}
    // The length is not needed because the whole stream is in memory already. Pointers stay good
    // as long as the caller's buffer does, but the walk must not rely on that, since FileStream
    // gives less.
    const uint8_t* at(uint64_t offset, uint64_t) const { return data_ + offset; }
    void copy(void* out, uint64_t offset, uint64_t bytes) override { std::memcpy(out, data_ + offset, bytes); }

private:
    const uint8_t* data_;
};

// A scene file read through a window that moves along it. Chunk headers and records pass
// through the window; the large arrays of meshes and textures are read from the file
// straight into their own storage, so each of their bytes is copied once and the window
// stays small.
class FileStream final : public StreamCopier {
public:
    // Expects a file from which nothing has been read yet: the empty window at offset 0 stands for
    // a read position of 0.
    explicit FileStream(InputFile& file) : file_(file) {}

    // Example: the first call, at(0, 64), reads 65600 bytes of a large file, and at(64, 64) is
    // then served from the window. A later at(65580, 64) finds 20 of its bytes there, moves them
    // to the front and reads on from offset 65600. Going back before start_ is not supported,
    // because those bytes are gone and the file is only read forwards here.
    const uint8_t* at(uint64_t offset, uint64_t length) {
        const uint64_t filled = start_ + window_.size();  // the file's read position
        if (offset >= start_ && offset <= filled && length <= filled - offset)
            return window_.data() + (offset - start_);
        // Keep what the window already holds of the range, read the rest and what comes next.
        const uint64_t kept = offset < filled ? filled - offset : 0;
        // The kept bytes can overlap the place they move to, hence memmove.
        if (kept > 0) std::memmove(window_.data(), window_.data() + (offset - start_), kept);
        // A large array that copy() fetched, or a chunk that was skipped, lies between the window
        // and the new range. Skipping it keeps the read position in step with the window.
        if (offset > filled) file_.skip(offset - filled);
        start_ = offset;
        // Limited to the end of the file. As the caller has checked the range against the stream
        // size, this never falls below length.
        const uint64_t wanted = std::min(length + kReadAhead, file_.size() - offset);
        // Grown through a second buffer so that just the kept bytes are carried over, not the old
        // window contents that resize() would copy.
        if (window_.capacity() < wanted) {
            FileBytes larger;
            larger.reserve(wanted);
            larger.assign(window_.begin(), window_.begin() + ptrdiff_t(kept));
            window_.swap(larger);
        }
        window_.resize(kept);
        window_.resize(wanted);  // uninitialised: the read fills it
        file_.read(window_.data() + kept, wanted - kept);
        return window_.data();
    }

    // The first bytes of an array often sit in the window through read-ahead, so they are taken
    // from there and only the rest is read. With the window ending at 65600, a copy of 100000
    // bytes from 65000 takes 600 from memory and 99400 from the file. The window and start_ stay
    // as they are, and at() goes on treating the window's end as the sequential read position, so
    // readAt() must not move that position.
    void copy(void* out, uint64_t offset, uint64_t bytes) override {
        auto* to = static_cast<uint8_t*>(out);
        const uint64_t filled = start_ + window_.size();
        if (offset >= start_ && offset < filled) {  // the part the window holds
            const uint64_t held = std::min(bytes, filled - offset);
            std::memcpy(to, window_.data() + (offset - start_), held);
            to += held;
            offset += held;
            bytes -= held;
        }
        if (bytes > 0) file_.readAt(to, bytes, offset);
    }

private:
    // Read past each range asked for, so that a run of small chunks takes few reads; small
    // beside the arrays that follow a mesh's head, which it copies a second time.
    static constexpr uint64_t kReadAhead = 64u << 10;

    InputFile& file_;
    FileBytes window_;
    uint64_t start_ = 0;  // the file offset of window_[0]
};

// How much of a records chunk's payload the walk holds in memory: all of it, except for MESH
// and TEXR chunks, whose arrays are copied from the stream into their own storage: of those,
// the bytes their head and records take (at most the payload).
template <class Stream>
uint64_t residentBytes(Stream& stream, uint64_t chunkAt, uint64_t payloadBytes) {
    // Asks for the chunk header and up to 32 payload bytes, enough for the counts that size the
    // head. This call to at() may move the window, so a pointer to the chunk header obtained
    // earlier is stale afterwards.
    const uint8_t* h = stream.at(chunkAt, kChunkHeaderBytes + std::min<uint64_t>(payloadBytes, kMeshHeadBytes));
    const uint8_t* payload = h + kChunkHeaderBytes;
    // Kept when a MESH or TEXR payload is too short to hold its counts; the readers' own checks
    // then throw. For a mesh with 5 arrays the head is 32 + 5 * 24 = 152 bytes.
    uint64_t head = payloadBytes;
    if (std::memcmp(h + kChkTag, "MESH", 4) == 0 && payloadBytes >= kMeshHeadBytes)
        head = kMeshHeadBytes + uint64_t(kMeshArrayDescBytes) * load<uint32_t>(payload + mesh::kArrayCount);
    else if (std::memcmp(h + kChkTag, "TEXR", 4) == 0 && payloadBytes >= 4)
        head = kRecordTableOffset + uint64_t(load<uint32_t>(h + kChkCount)) * load<uint32_t>(payload);  // < 2^64
    // A count too large for the payload is cut down here rather than refused. The reader's
    // needArray() then finds the records running past the resident part and throws with the
    // chunk's name.
    return std::min(head, payloadBytes);
}

// Lives for one run over one stream. It refers to the caller's scene, name, change list and scan
// map, which must outlive it. Records are merged by id through the indexes, so a stream can be
// applied to a scene that already has content, and chunks take effect in the order they appear.
class Reader {
public:
    // `scans`, when given, receives what readMesh learnt of each mesh's arrays for validation.
    Reader(Scene& out, const std::string& name, std::vector<SceneChange>* changes,
           IdMap<MeshArrayScan>* scans = nullptr)
        : scene_(out), name_(name), changes_(changes), scans_(scans), meshes_(out.meshes), instances_(out.instances),
          materials_(out.materials), textures_(out.textures), lights_(out.lights) {}

    template <class Stream>
    void run(Stream& stream, uint64_t size, SceneFileInfo* info);

private:
    // An index past the table gives an empty name instead of an error. The lookup happens when the
    // record is read, so a STRT chunk must come before the chunks that use its strings.
    const std::string& str(uint32_t index) const {
        static const std::string empty;
        return index < strings_.size() ? strings_[index] : empty;
    }
    // Changes are recorded in stream order, and an id that occurs twice is listed twice. Chunks
    // that describe the scene as a whole report id 0.
    void changed(ChunkKind kind, uint64_t id, bool removed = false) {
        if (changes_) changes_->push_back({kind, uint8_t(removed ? 1 : 0), id});
    }

    void readChunk(const uint8_t* tag, const Payload& p, uint32_t count, uint64_t value, SceneFileInfo& info);
    void readStrings(const Payload& p);
    void readTextures(const Payload& p, uint32_t count);
    void readMaterials(const Payload& p, uint32_t count);
    void readMesh(const Payload& p, uint64_t id);
    void readInstances(const Payload& p, uint32_t count);
    void readLights(const Payload& p, uint32_t count);
    void readCamera(const Payload& p);
    void readEnvironment(const Payload& p);
    void readSettings(const Payload& p);
    void readAovs(const Payload& p, uint32_t count);
    void readColour(const Payload& p);
    void readRemovals(const uint8_t* tag, const Payload& p, uint32_t count);

    // The u32 size that begins a single-record chunk, checked to lie in the payload.
    uint32_t singleRecordBytes(const Payload& p) const {
        // get() has already made sure that the size word itself is there, so an empty payload
        // throws. The size counts from the payload's start and includes this word, which is why
        // the callers lay the record image over offset 0.
        uint32_t r = p.get<uint32_t>(0);
        p.need(0, r);
        return r;
    }

    Scene& scene_;
    const std::string& name_;
    std::vector<SceneChange>* changes_;
    IdMap<MeshArrayScan>* scans_;
    std::vector<std::string> strings_;
    // Set once from the header's minor version and consulted by readMaterials().
    bool legacy_ = false;
    IdIndex<Mesh> meshes_;
    IdIndex<Instance> instances_;
    IdIndex<Material> materials_;
    IdIndex<Texture> textures_;
    IdIndex<Light> lights_;
};

template <class Stream>
void Reader::run(Stream& stream, uint64_t size, SceneFileInfo* infoOut) {
    const char* name = name_.c_str();
    // Fewer than 64 bytes may come back for a short stream; checkSceneHeader() gets the true size
    // and refuses it before it reads any field.
    const uint8_t* header = stream.at(0, std::min<uint64_t>(size, kHeaderBytes));
    checkSceneHeader(header, size, name_);
    SceneFileInfo info;
    info.major = load<uint16_t>(header + kHdrMajor);
    info.minor = load<uint16_t>(header + kHdrMinor);
    info.byteSize = size;
    const uint32_t headerBytes = load<uint32_t>(header + kHdrBytes);
    scene_.metresPerUnit = load<double>(header + kHdrMetresPerUnit);
    scene_.time = load<double>(header + kHdrTime);
    scene_.frame = load<uint32_t>(header + kHdrFrame);
    legacy_ = info.minor < kFirstCurrentMaterialMinor;

    const uint64_t total = size;
    // Chunks begin after the header size the stream states, not after the 64 bytes known here, so
    // a longer header is stepped over. A stated size of 80 puts the first chunk at 128.
    uint64_t c = alignUp(headerBytes);
    // Rounding up can carry c past the end, so that is tested before the subtraction. Fewer than
    // 64 bytes left over cannot hold a chunk header and are ignored.
    while (c <= total && total - c >= kChunkHeaderBytes) {
        const uint8_t* h = stream.at(c, kChunkHeaderBytes);
        const uint64_t payloadBytes = load<uint64_t>(h + kChkPayload);
        const uint64_t payloadAt = c + kChunkHeaderBytes;
        // total - payloadAt cannot wrap, because the loop condition leaves room for the chunk
        // header. From here on the payload is known to lie inside the stream.
        if (payloadBytes > total - payloadAt)
            throwError(format("%s: truncated or inconsistent sizes (need %llu bytes at %llu, have %llu)", name,
                              ull(payloadBytes), ull(payloadAt), ull(total)));
        // The header and the resident payload in one range, so both stay valid while the
        // chunk is read.
        const uint16_t kind = load<uint16_t>(h + kChkKind);
        // The kind and payload size were copied out of h beforehand because residentBytes() may
        // move the window under it.
        const uint64_t resident = kind == kChunkRecords ? residentBytes(stream, c, payloadBytes) : payloadBytes;
        // Fetched again, as the calls to at() since the first one may have made h invalid.
        h = stream.at(c, kChunkHeaderBytes + resident);
        const std::string context = format("%s: chunk %s at %llu", name, tagText(h).c_str(), ull(c));
        const Payload p(h + kChunkHeaderBytes, resident, payloadBytes, context, stream, payloadAt);
        const uint32_t count = load<uint32_t>(h + kChkCount);
        if (kind == kChunkRemovals) readRemovals(h + kChkTag, p, count);
        else if (kind != kChunkRecords) ++info.skippedCount;
        else readChunk(h + kChkTag, p, count, load<uint64_t>(h + kChkValue), info);
        ++info.chunkCount;
        // The payload ends inside the stream, so this cannot wrap.
        c = alignUp(payloadAt + payloadBytes);
    }
    if (info.commitCount == 0) log("warning: %s has no CMIT chunk (incomplete snapshot?)", name);
    // Filled in only after the walk has finished; when a chunk throws, the caller's info is left
    // untouched.
    if (infoOut) *infoOut = info;
}

// Tags are compared as four raw bytes. An unknown one is counted and passed over, so a stream with
// additional chunk types still loads. CMIT is only counted, and its payload is not looked at.
void Reader::readChunk(const uint8_t* tag, const Payload& p, uint32_t count, uint64_t value, SceneFileInfo& info) {
    auto is = [tag](const char* t) { return std::memcmp(tag, t, 4) == 0; };
    if (is("STRT")) readStrings(p);
    else if (is("TEXR")) readTextures(p, count);
    else if (is("MATL")) readMaterials(p, count);
    else if (is("MESH")) readMesh(p, value);
    else if (is("INST")) readInstances(p, count);
    else if (is("LGHT")) readLights(p, count);
    else if (is("CAMR")) readCamera(p);
    else if (is("ENVR")) readEnvironment(p);
    else if (is("SETT")) readSettings(p);
    else if (is("AOVS")) readAovs(p, count);
    else if (is("COLR")) readColour(p);
    else if (is("CMIT")) ++info.commitCount;
    else ++info.skippedCount;
}

void Reader::readStrings(const Payload& p) {
    const uint32_t first = p.get<uint32_t>(strt::kFirst);
    const uint32_t n = p.get<uint32_t>(strt::kCount);
    // Each string takes at least its 4-byte length, so this bounds n by the payload before the
    // table is resized.
    p.needArray(strt::kStrings, n, 4);
    if (strings_.size() < first)
        throwError(format("%s: STRT first index %u leaves a gap (the table has %zu strings)", p.context().c_str(),
                          first, strings_.size()));
    const uint64_t end = uint64_t(first) + n;
    // A chunk may extend the table, replace entries, or both. With 10 strings present, first 8 and
    // n 5, entries 8 and 9 are replaced and 10 to 12 added. Names already given to earlier records
    // do not change.
    if (strings_.size() < end) strings_.resize(end);
    uint64_t offset = strt::kStrings;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t length = p.get<uint32_t>(offset);
        p.need(offset + 4, length);
        strings_[first + i].assign(reinterpret_cast<const char*>(p.at(offset + 4)), length);
        // Strings follow one another without padding, so each length can lie at an odd offset;
        // get() copies it out instead of reading it in place.
        offset += 4 + uint64_t(length);
    }
}

void Reader::readTextures(const Payload& p, uint32_t count) {
    const char* ctx = p.context().c_str();
    const uint32_t r = p.get<uint32_t>(0);
    // A table without records may state any record size. Otherwise a tiny one, above all 0, would
    // let a huge count pass needArray().
    if (count != 0 && r < 16) throwError(format("%s: TEXR recordBytes %u is too small", ctx, r));
    p.needArray(kRecordTableOffset, count, r);
    for (uint32_t i = 0; i < count; ++i) {
        std::array<uint8_t, kTexrRecordBytes> img{};
        // The default values come first and the stored bytes over them, so a record too short for
        // these fields still gets colour space 1 and an identity UV transform.
        store<uint32_t>(&img[texr::kColourSpace], 1);
        store<float>(&img[texr::kUvTransform], 1.0f);       // a
        store<float>(&img[texr::kUvTransform + 16], 1.0f);  // e
        p.image(img, kRecordTableOffset + uint64_t(i) * r, r);
        const uint8_t* m = img.data();

        Texture t;
        t.id = load<uint64_t>(m + texr::kId);
        t.name = str(load<uint32_t>(m + texr::kName));
        t.path = str(load<uint32_t>(m + texr::kPath));
        t.colourSpace = load<uint32_t>(m + texr::kColourSpace);
        t.uvSet = load<uint32_t>(m + texr::kUvSet);
        t.wrap = load<uint32_t>(m + texr::kWrap);
        t.pixelFormat = load<uint32_t>(m + texr::kPixelFormat);
        const uint32_t width = load<uint32_t>(m + texr::kWidth);
        const uint32_t height = load<uint32_t>(m + texr::kHeight);
        std::memcpy(t.uvTransform.data(), m + texr::kUvTransform, 24);
        t.reservedId = load<uint64_t>(m + texr::kReservedId);
        const uint64_t pixelOffset = load<uint64_t>(m + texr::kPixelOffset);
        const uint64_t pixelBytes = load<uint64_t>(m + texr::kPixelBytes);
        t.colourSpaceName = str(load<uint32_t>(m + texr::kColourSpaceName));

        // Width and height are taken over only along with pixels. A texture without a pixel format
        // keeps the defaults of Texture for both, whatever the record says.
        if (t.pixelFormat != kPixelFormatNone) {
            const uint32_t texel = pixelFormatBytes(t.pixelFormat);
            if (texel == 0) throwError(format("%s: texture %u has an unknown pixel format %u", ctx, i, t.pixelFormat));
            if (width == 0 || width > kMaxImageSide || height == 0 || height > kMaxImageSide)
                throwError(
                    format("%s: texture %u size %ux%u is out of range (1..%u)", ctx, i, width, height, kMaxImageSide));
            // The size has to match exactly: 256 x 128 pixels of 4 bytes need 131072. The sides
            // were limited above, and checkedMul() also covers the product with the texel size.
            const uint64_t expected = checkedMul(checkedMul(width, height, p.context()), texel, p.context());
            if (pixelBytes != expected)
                throwError(format("%s: texture %u has %llu data bytes, expected %llu for %ux%u", ctx, i,
                                  ull(pixelBytes), ull(expected), width, height));
            t.width = width;
            t.height = height;
            // pixelOffset counts from the start of the payload, not from the record or the file.
            copyArray(t.pixels, p, pixelOffset, pixelBytes);
        } else if (pixelBytes != 0) {
            throwError(format("%s: texture %u has %llu data bytes but no pixel format", ctx, i, ull(pixelBytes)));
        }
        changed(ChunkKind::TEXR, t.id);
        textures_.upsert(std::move(t));
    }
}

void Reader::readMaterials(const Payload& p, uint32_t count) {
    // An early lower bound: each material takes at least its head, so an absurd count fails here
    // before anything is stored. The exact extents are checked record by record below, since their
    // sizes vary.
    p.needArray(0, count, kMatlHeadBytes);
    uint64_t k = 0;
    for (uint32_t i = 0; i < count; ++i) {
        p.need(k, kMatlHeadBytes);
        const uint8_t* h = p.at(k);
        const uint32_t words = load<uint32_t>(h + matl::kWordCount);
        const uint32_t bindings = load<uint32_t>(h + matl::kBindingCount);
        const uint64_t wordsAt = k + kMatlHeadBytes;
        p.needArray(wordsAt, words, 4);
        const uint64_t bindingsAt = wordsAt + 4 * uint64_t(words);

        Material m;
        m.id = load<uint64_t>(h + matl::kId);
        m.name = str(load<uint32_t>(h + matl::kName));
        m.reservedWord = load<uint32_t>(h + matl::kReservedWord);
        unpackMaterialBlock(m, p.at(wordsAt), words);
        // Streams with a minor version below 3 have their materials converted once the words are
        // unpacked. Their stored bindings are not read, but the step to the next record still
        // passes over them.
        if (legacy_) {
            upgradeLegacyMaterial(m);
        } else {
            p.needArray(bindingsAt, bindings, kBindingBytes);
            m.bindings.resize(bindings);
            for (uint32_t b = 0; b < bindings; ++b) {
                const uint8_t* e = p.at(bindingsAt + uint64_t(b) * kBindingBytes);
                m.bindings[b] = {load<uint32_t>(e + binding::kParam), load<uint32_t>(e + binding::kFlags),
                                 load<uint64_t>(e + binding::kTextureId)};
            }
        }
        // Records are packed back to back. One with 10 words and 2 bindings takes 24 + 40 + 32 =
        // 96 bytes, so the next starts 96 bytes further on. The counts are 32-bit and widened
        // before the multiplication, so k cannot wrap, and the next round's need() catches one
        // that lies past the end.
        k = bindingsAt + kBindingBytes * uint64_t(bindings);
        changed(ChunkKind::MATL, m.id);
        materials_.upsert(std::move(m));
    }
}

// The mesh id comes from the chunk header's value field, not from the payload. The array
// descriptors lie in the resident head, while the arrays they point to may lie anywhere in the
// payload and are copied out one by one.
void Reader::readMesh(const Payload& p, uint64_t id) {
    const std::string& ctx = p.context();
    p.need(0, kMeshHeadBytes);
    const uint8_t* h = p.at(0);
    const uint64_t vertices = load<uint64_t>(h + mesh::kVertexCount);
    const uint64_t triangles = load<uint64_t>(h + mesh::kTriangleCount);
    const uint32_t arrays = load<uint32_t>(h + mesh::kArrayCount);
    p.needArray(kMeshHeadBytes, arrays, kMeshArrayDescBytes);

    Mesh m;
    m.id = id;
    m.name = str(load<uint32_t>(h + mesh::kName));
    MeshArrayScan scan;
    for (uint32_t a = 0; a < arrays; ++a) {
        const uint8_t* d = p.at(kMeshHeadBytes + uint64_t(a) * kMeshArrayDescBytes);
        const uint32_t kind = load<uint32_t>(d + mesh_array::kKind);
        const uint64_t offset = load<uint64_t>(d + mesh_array::kOffset);
        const uint64_t bytes = load<uint64_t>(d + mesh_array::kBytes);
        // Done for unknown kinds as well, so a descriptor that points outside the payload is an
        // error even if its array would be skipped.
        p.needInPayload(offset, bytes);
        uint64_t elements = vertices, components = 0, elementBytes = 4;
        switch (kind) {
        case kArrayPositions: components = 3; break;
        // One 4-byte word per vertex, unlike the three floats of a position.
        case kArrayNormals: components = 1; break;
        case kArrayUv0:
        case kArrayUv0 + 1:
        case kArrayUv0 + 2:
        case kArrayUv0 + 3: components = 2; break;
        case kArrayIndices:
            elements = triangles;
            components = 3;
            break;
        case kArrayTriSlots:
            elements = triangles;
            components = 1;
            elementBytes = 2;
            break;
        case kArrayTangents: components = 4; break;
        // Goes on with the next descriptor of the enclosing loop, past the size check, as no
        // expected size is known.
        default: continue;  // unknown array kinds are skipped
        }
        // For 1000 vertices, positions must take 1000 * 3 * 4 = 12000 bytes; for 500 triangles,
        // the slots take 500 * 1 * 2 = 1000.
        const uint64_t expected = checkedMul(checkedMul(elements, components, ctx), elementBytes, ctx);
        if (bytes != expected)
            throwError(format("%s: array kind %u has %llu bytes, expected %llu", ctx.c_str(), kind, ull(bytes),
                              ull(expected)));
        switch (kind) {
        case kArrayPositions:
            // Cleared before the copy and then only ever set, so one bad piece is enough. If a
            // mesh lists positions twice, the second array replaces the first and its findings
            // start afresh. A bad value does not throw here; the finding is passed on through the
            // scan.
            scan.nonFinitePosition = false;
            copyArray(m.positions, p, offset, bytes,
                      [&](const float* values, size_t n) { scan.nonFinitePosition |= anyNonFinite(values, n); });
            break;
        case kArrayNormals: copyArray(m.normals, p, offset, bytes); break;
        case kArrayIndices:
            scan.indexOutOfRange = false;
            copyArray(m.indices, p, offset, bytes, [&](const uint32_t* values, size_t n) {
                // Compared with the vertex count in the mesh head, so it works even if the index
                // array is listed before the positions.
                scan.indexOutOfRange |= anyIndexOutOfRange(values, n, vertices);
            });
            break;
        case kArrayTriSlots: copyArray(m.triSlots, p, offset, bytes); break;
        case kArrayTangents: copyArray(m.tangents, p, offset, bytes); break;
        // Only UV kinds arrive here, the first switch having filtered the others: kind 5 goes to
        // uvs[2].
        default: copyArray(m.uvs[kind - kArrayUv0], p, offset, bytes); break;
        }
    }
    // Must be done before m is moved from below. The pointers refer to the arrays' heap storage
    // and not to m, so they still hold once the mesh sits in the scene. An id that occurs again
    // overwrites the earlier scan.
    if (scans_) {
        scan.positions = m.positions.data();
        scan.positionCount = m.positions.size();
        scan.indices = m.indices.data();
        scan.indexCount = m.indices.size();
        scan.vertexCount = vertices;
        (*scans_)[m.id] = scan;
    }
    changed(ChunkKind::MESH, m.id);
    meshes_.upsert(std::move(m));  // the arrays keep their storage
}

void Reader::readInstances(const Payload& p, uint32_t count) {
    const char* ctx = p.context().c_str();
    p.need(0, kInstHeadBytes);
    const uint8_t* h = p.at(0);
    const uint32_t r = load<uint32_t>(h + inst_head::kRecordBytes);
    const uint64_t materialTotal = load<uint64_t>(h + inst_head::kMaterialCount);
    const uint64_t transformTotal = load<uint64_t>(h + inst_head::kTransformCount);
    const uint64_t recordsAt = load<uint64_t>(h + inst_head::kRecordsAt);
    const uint64_t materialsAt = load<uint64_t>(h + inst_head::kMaterialsAt);
    const uint64_t transformsAt = load<uint64_t>(h + inst_head::kTransformsAt);
    // All three array offsets count from the payload's start. The id and transform arrays are
    // checked whole here, so that the loop only has to compare each record's slice with the
    // totals.
    p.needArray(materialsAt, materialTotal, 8);
    p.needArray(transformsAt, transformTotal, kTransformBytes);
    if (count != 0 && r < 16) throwError(format("%s: INST recordBytes %u is too small", ctx, r));
    p.needArray(recordsAt, count, r);

    // A payload of 1000 bytes may expand to 64000 bytes at most, taken over all its records
    // together.
    const uint64_t expansionLimit = kMaxInstanceExpansion * p.size();
    uint64_t expandedBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::array<uint8_t, kInstRecordBytes> img{};
        p.image(img, recordsAt + uint64_t(i) * r, r);
        const uint8_t* m = img.data();
        // These fields are 32-bit and widened to 64, so the sums compared below cannot wrap.
        const uint64_t firstMaterial = load<uint32_t>(m + inst::kFirstMaterial);
        const uint64_t materialCount = load<uint32_t>(m + inst::kMaterialCount);
        const uint64_t firstTransform = load<uint32_t>(m + inst::kFirstTransform);
        const uint64_t transformCount = load<uint32_t>(m + inst::kTransformCount);
        if (firstMaterial + materialCount > materialTotal || firstTransform + transformCount > transformTotal)
            throwError(p.context() + ": instance record references past its arrays");
        // Counted and tested before the record's arrays are copied, so the limit stops the memory
        // from being requested. A record with 2 materials and 10 transforms adds 16 + 480 = 496
        // bytes.
        expandedBytes += 8 * materialCount + kTransformBytes * transformCount;
        if (expandedBytes > expansionLimit)
            throwError(
                format("%s: instance records expand to more than %llu bytes of material ids "
                       "and transforms (%llu times the chunk)",
                       ctx, ull(expansionLimit), ull(kMaxInstanceExpansion)));

        Instance inst;
        inst.id = load<uint64_t>(m + inst::kId);
        inst.meshId = load<uint64_t>(m + inst::kMeshId);
        inst.name = str(load<uint32_t>(m + inst::kName));
        inst.flags = load<uint32_t>(m + inst::kFlags);
        inst.reservedId = load<uint64_t>(m + inst::kReservedId);
        inst.reservedWord = load<uint32_t>(m + inst::kReservedWord);
        inst.userId = load<uint32_t>(m + inst::kUserId);
        inst.randomSeed = load<uint32_t>(m + inst::kRandomSeed);
        // Every instance gets its own copy of its slice, even where several records name the same
        // one.
        copyArray(inst.materialIds, p, materialsAt + 8 * firstMaterial, 8 * materialCount);
        copyArray(inst.transforms, p, transformsAt + kTransformBytes * firstTransform,
                  kTransformBytes * transformCount);
        changed(ChunkKind::INST, inst.id);
        instances_.upsert(std::move(inst));
    }
}

void Reader::readLights(const Payload& p, uint32_t count) {
    const uint32_t r = p.get<uint32_t>(0);
    // Eight bytes are the least a record may have, enough for its id; everything after that falls
    // back to zero, except the intensity of 1 set below.
    if (count != 0 && r < 8) throwError(format("%s: LGHT recordBytes %u is too small", p.context().c_str(), r));
    p.needArray(kRecordTableOffset, count, r);
    for (uint32_t i = 0; i < count; ++i) {
        std::array<uint8_t, kLghtRecordBytes> img{};
        store<float>(&img[lght::kIntensity], 1.0f);
        p.image(img, kRecordTableOffset + uint64_t(i) * r, r);
        const uint8_t* m = img.data();
        Light l;
        l.id = load<uint64_t>(m + lght::kId);
        l.name = str(load<uint32_t>(m + lght::kName));
        l.type = load<uint32_t>(m + lght::kType);
        l.flags = load<uint32_t>(m + lght::kFlags);
        l.units = load<uint32_t>(m + lght::kUnits);
        std::memcpy(l.transform.data(), m + lght::kTransform, 48);
        std::memcpy(l.size.data(), m + lght::kSize, 8);
        std::memcpy(l.colour.data(), m + lght::kColour, 12);
        l.intensity = load<float>(m + lght::kIntensity);
        l.reservedId = load<uint64_t>(m + lght::kReservedId);
        l.temperature = load<float>(m + lght::kTemperature);
        l.lightGroup = load<uint32_t>(m + lght::kLightGroup);
        changed(ChunkKind::LGHT, l.id);
        lights_.upsert(std::move(l));
    }
}

void Reader::readCamera(const Payload& p) {
    const uint32_t r = singleRecordBytes(p);
    std::array<uint8_t, kCamrRecordBytes> img{};
    // Missing fields are zero except for these two, and a camera chunk always replaces all camera
    // fields. Nothing is inherited from a camera the scene already had.
    store<float>(&img[camr::kReserved + 12], 1e30f);  // the fourth reserved word
    store<float>(&img[camr::kPixelAspect], 1.0f);
    p.image(img, 0, r);
    const uint8_t* m = img.data();
    Camera& cam = scene_.camera;
    std::memcpy(cam.transform.data(), m + camr::kTransform, 48);
    cam.fov = load<float>(m + camr::kFov);
    cam.fovIsVertical = load<uint32_t>(m + camr::kFovIsVertical);
    std::memcpy(cam.reserved.data(), m + camr::kReserved, 36);
    cam.pixelAspect = load<float>(m + camr::kPixelAspect);
    scene_.hasCamera = true;
    changed(ChunkKind::CAMR, 0);
}

void Reader::readEnvironment(const Payload& p) {
    // The size is checked before the scene is touched, so a truncated chunk leaves the previous
    // environment as it was.
    const uint32_t r = singleRecordBytes(p);
    std::array<uint8_t, kEnvrRecordBytes> img{};
    store<float>(&img[envr::kIntensity], 1.0f);
    store<uint32_t>(&img[envr::kVisibleToCamera], 1);
    p.image(img, 0, r);
    const uint8_t* m = img.data();
    Environment& e = scene_.environment;
    e.type = load<uint32_t>(m + envr::kType);
    std::memcpy(e.colour.data(), m + envr::kColour, 12);
    e.intensity = load<float>(m + envr::kIntensity);
    e.domeTexture = load<uint64_t>(m + envr::kDomeTexture);
    e.rotation = load<float>(m + envr::kRotation);
    e.visibleToCamera = load<uint32_t>(m + envr::kVisibleToCamera);
    scene_.hasEnvironment = true;
    changed(ChunkKind::ENVR, 0);
}

void Reader::readSettings(const Payload& p) {
    const uint32_t r = singleRecordBytes(p);
    // Supplies the values for fields that a shorter record lacks. They are the defaults of
    // JobSettings, not the settings the scene holds at this moment.
    const JobSettings d;
    std::array<uint8_t, kSettRecordBytes> img{};
    // The order must follow the byte layout of the record: word i stands at offset 4 * i, and the
    // 17 words fill the 68 bytes of the image. The first is the record size, and bit_cast stores
    // floats by their bits.
    const uint32_t words[17] = {kSettRecordBytes,
                                d.width,
                                d.height,
                                d.samples,
                                d.maxDepth,
                                d.rrDepth,
                                d.seed,
                                std::bit_cast<uint32_t>(d.indirectClamp),
                                d.lodMode,
                                d.domeSampling,
                                std::bit_cast<uint32_t>(d.noiseThreshold),
                                std::bit_cast<uint32_t>(d.timeLimit),
                                d.regionX0,
                                d.regionY0,
                                d.regionX1,
                                d.regionY1,
                                std::bit_cast<uint32_t>(d.noiseScale)};
    std::memcpy(img.data(), words, sizeof words);
    p.image(img, 0, r);
    const uint8_t* m = img.data();
    // Assigned field by field, so the AOV list, which is part of the settings but comes from its
    // own chunk, survives a SETT chunk in either order.
    JobSettings& s = scene_.settings;
    s.width = load<uint32_t>(m + sett::kWidth);
    s.height = load<uint32_t>(m + sett::kHeight);
    s.samples = load<uint32_t>(m + sett::kSamples);
    s.maxDepth = load<uint32_t>(m + sett::kMaxDepth);
    s.rrDepth = load<uint32_t>(m + sett::kRrDepth);
    s.seed = load<uint32_t>(m + sett::kSeed);
    s.indirectClamp = load<float>(m + sett::kIndirectClamp);
    s.lodMode = load<uint32_t>(m + sett::kLodMode);
    s.domeSampling = load<uint32_t>(m + sett::kDomeSampling);
    s.noiseThreshold = load<float>(m + sett::kNoiseThreshold);
    s.timeLimit = load<float>(m + sett::kTimeLimit);
    s.regionX0 = load<uint32_t>(m + sett::kRegionX0);
    s.regionY0 = load<uint32_t>(m + sett::kRegionY0);
    s.regionX1 = load<uint32_t>(m + sett::kRegionX1);
    s.regionY1 = load<uint32_t>(m + sett::kRegionY1);
    s.noiseScale = load<float>(m + sett::kNoiseScale);
    scene_.hasSettings = true;
    changed(ChunkKind::SETT, 0);
}

void Reader::readAovs(const Payload& p, uint32_t count) {
    const char* ctx = p.context().c_str();
    const uint32_t r = p.get<uint32_t>(0);
    if (count != 0 && r < 4) throwError(format("%s: AOVS recordBytes %u is too small", ctx, r));
    // Tested before the list is allocated.
    if (count > kMaxAovs) throwError(format("%s: %u AOVs (at most %u)", ctx, count, kMaxAovs));
    p.needArray(kRecordTableOffset, count, r);
    std::vector<Aov> list(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::array<uint8_t, kAovsRecordBytes> img{};
        p.image(img, kRecordTableOffset + uint64_t(i) * r, r);
        list[i].type = load<uint32_t>(&img[aovs::kType]);
        list[i].name = str(load<uint32_t>(&img[aovs::kName]));
        list[i].reserved0 = load<uint32_t>(&img[aovs::kReserved0]);
        list[i].reserved1 = load<uint32_t>(&img[aovs::kReserved1]);
    }
    // Replaces the whole list rather than merging into it, so a chunk with count 0 clears it. The
    // list is built aside first, and the old one stays if a check throws.
    scene_.settings.aovs = std::move(list);
    changed(ChunkKind::AOVS, 0);
}

void Reader::readColour(const Payload& p) {
    const uint32_t r = singleRecordBytes(p);
    std::array<uint8_t, kColrRecordBytes> img{};
    // The other fields default to 0; for the three name fields that means string 0 of the table,
    // or an empty name if there are no strings yet.
    store<float>(&img[colr::kNitsPerUnit], 1.0f);
    p.image(img, 0, r);
    const uint8_t* m = img.data();
    ColourSettings& cs = scene_.colour;
    cs.builtinSpace = load<uint32_t>(m + colr::kBuiltinSpace);
    cs.ocioConfig = str(load<uint32_t>(m + colr::kOcioConfig));
    cs.nitsPerUnit = load<float>(m + colr::kNitsPerUnit);
    cs.renderingSpaceName = str(load<uint32_t>(m + colr::kRenderingSpaceName));
    cs.inputSpaceName = str(load<uint32_t>(m + colr::kInputSpaceName));
    changed(ChunkKind::COLR, 0);
}

// Tells whether anything was erased. Erasing shifts the records behind, which upsets positions an
// index may remember, so the caller invalidates the index in that case only.
template <class Record>
bool removeIds(std::vector<Record>& records, const std::unordered_set<uint64_t, IdHash>& ids) {
    const size_t before = records.size();
    std::erase_if(records, [&](const Record& r) { return ids.count(r.id) != 0; });
    return records.size() != before;
}

void Reader::readRemovals(const uint8_t* tag, const Payload& p, uint32_t count) {
    // Each id is checked on its own, so a short list names the first id that is missing.
    std::vector<uint64_t> ids;
    // Bounded by the number of ids the payload can hold, so a false count does not reserve
    // gigabytes before the loop finds an id missing and throws.
    ids.reserve(std::min<uint64_t>(count, p.size() / 8));
    for (uint32_t i = 0; i < count; ++i) ids.push_back(p.get<uint64_t>(8 * uint64_t(i)));
    ChunkKind kind;
    // The ids are read before this test, so a truncated list is an error even for a tag that names
    // no removable kind.
    if (!recordKindOfTag(tag, kind)) return;  // read, and without effect
    const std::unordered_set<uint64_t, IdHash> set(ids.begin(), ids.end());
    switch (kind) {
    case ChunkKind::MESH:
        if (removeIds(scene_.meshes, set)) meshes_.invalidate();
        break;
    case ChunkKind::INST:
        if (removeIds(scene_.instances, set)) instances_.invalidate();
        break;
    case ChunkKind::MATL:
        if (removeIds(scene_.materials, set)) materials_.invalidate();
        break;
    case ChunkKind::TEXR:
        if (removeIds(scene_.textures, set)) textures_.invalidate();
        break;
    // Lights: recordKindOfTag() yields just the four kinds above and LGHT.
    default:
        if (removeIds(scene_.lights, set)) lights_.invalidate();
        break;
    }
    // Each listed id is reported, including ids the scene did not contain and repeated ones.
    for (uint64_t id : ids) changed(kind, id, true);
}

}  // namespace

// `data` needs to hold only the first min(size, 64) bytes. A short size is refused before any byte
// is read, since the test on size comes first and ends the condition. The tag, version and header
// size are looked at only once the magic fits.
void checkSceneHeader(const uint8_t* data, size_t size, const std::string& name) {
    if (size < kHeaderBytes || std::memcmp(data + kHdrMagic, kMagic, 4) != 0)
        throwError(name + ": not a .qsn file (shorter than the 64-byte header or bad magic)");
    if (load<uint32_t>(data + kHdrEndian) != kEndianTag)
        throwError(name + ": bad endian tag (qsn files are little-endian)");
    const uint16_t major = load<uint16_t>(data + kHdrMajor);
    const uint16_t minor = load<uint16_t>(data + kHdrMinor);
    // A different major version is refused, while any minor version is accepted: additions there
    // show up as longer records or unknown chunks, which the reader passes over.
    if (major != kMajor)
        throwError(format("%s: qsn version %u.%u is newer than this reader (%u.%u); update quorin", name.c_str(), major,
                          minor, kMajor, kMinor));
    if (load<uint32_t>(data + kHdrBytes) < kHeaderBytes) throwError(name + ": bad header size");
}

// Applies the stream to `out` as it stands, so it serves updates as well as full scenes, and lists
// what it touched in `changes` if given. It does not call validateScene(). Chunks read before one
// that throws have already taken effect in `out`.
void parseScene(Scene& out, const uint8_t* data, size_t size, const std::string& name, SceneFileInfo* info,
                std::vector<SceneChange>* changes) {
    MemoryStream stream(data);
    Reader(out, name, changes).run(stream, size, info);
}

Scene parseSceneBytes(const uint8_t* data, size_t size, const std::string& name, SceneFileInfo* info) {
    Scene scene;
    IdMap<MeshArrayScan> scans;
    MemoryStream stream(data);
    // Collects scans while the arrays are copied, so that validateScene() can use what was learnt
    // of them. The scans point into the scene's arrays and must be used while these are unchanged.
    Reader(scene, name, nullptr, &scans).run(stream, size, info);
    validateScene(scene, scans);
    return scene;
}

Scene loadSceneFile(const std::string& utf8Path, SceneFileInfo* info) {
    Scene scene;
    IdMap<MeshArrayScan> scans;
    {
        // The inner block ends the life of the file and the window before validation, which needs
        // only the scene and the scans.
        InputFile file(utf8Path, kSceneFileTexts);
        FileStream stream(file);
        Reader(scene, utf8Path, nullptr, &scans).run(stream, file.size(), info);
    }
    validateScene(scene, scans);
    return scene;
}

FileBytes readFileBytes(const std::string& utf8Path) { return readWholeFile(utf8Path, kSceneFileTexts); }

}  // namespace quorin
