// Writes the seed corpus of parse_message_fuzz: one message of every type with its record, a
// stream of several messages, a bad header, and a frame-section header page.
// Run: ipc_make_fuzz_seeds ipc/fuzz/corpus
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/frame_section.h"
#include "ipc/message.h"
#include "ipc/records.h"

using namespace quorin::ipc;

namespace {

// Each seed is built in memory with encodeMessage and written to its own file in the folder kept
// in g_dir. message() wraps the encoder for a record with an optional tail, textMessage() for
// plain text, and put() ends the process on the first failed write, so main carries no error
// checks. The lengths declared inside the records must be kept in step with the tails by hand.
std::string g_dir;

// Mode "wb" replaces an older seed of the same name, but the folder must exist already. The close
// is checked too, since buffered bytes may reach the disk only then.
void put(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = g_dir + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

template <class Record>
std::vector<uint8_t> message(uint32_t type, uint64_t id, const Record& record, const std::string& tail = "",
                             uint16_t flags = 0) {
    return encodeMessage(type, id, flags, &record, kWireBytes<Record>, tail.data(), tail.size());
}

std::vector<uint8_t> textMessage(uint32_t type, uint64_t id, const std::string& text, uint16_t flags) {
    return encodeMessage(type, id, flags, text.data(), text.size(), nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 1;
    }
    g_dir = argv[1];

    put("helo_request", message(kHelo, 0, HelloRequest{1, 4, 0, 7, 1234, 0}));
    HelloReply reply{};
    reply.protocolMajor = 1;
    reply.protocolMinor = 4;
    reply.sceneFormatMinor = 7;
    std::snprintf(reply.gpuName, sizeof reply.gpuName, "Quorin Software RTX (llvmpipe)");
    put("helo_reply", message(kHelo, 0, reply));

    LoadRequest load{};
    load.mode = kLoadDelta;
    // Must equal the length of the tail passed below: "/home/art" is 9 bytes.
    load.tailBytes = 9;
    load.sceneId = 11;
    load.sectionBytes = 4096;
    // The stream may be shorter than its section but not longer: 4000 of 4096 bytes here.
    load.streamBytes = 4000;
    setSectionName(load.sectionName, "quorin-100-1-5000-scene");
    load.baseSceneId = 10;
    put("load", message(kLoad, 1, load, "/home/art"));

    LoadStats stats{};
    stats.sceneId = 11;
    stats.changeBits = kChangeMeshRefitted | kChangeTlasRebuilt;
    put("lded", message(kLded, 1, stats));

    RenderRequest render{};
    render.sceneId = 11;
    render.width = 64;
    render.height = 48;
    render.flags = kRenderInteractive;
    // One 64 x 48 image is 49152 bytes, exactly 12 pages, so this is 4096 + 2 x 49152 = 102400.
    render.sectionBytes = frameSectionBytes(64, 48);
    render.jobStreamBytes = 12;
    setSectionName(render.sectionName, "quorin-100-2-5001-frame");
    put("rndr", message(kRndr, 2, render, "job stream!!"));

    UpdateRequest update{};
    update.jobId = 2;
    update.width = 64;
    update.height = 48;
    // Matches the 4 bytes of "SETT". The size equals the render seed's, so sectionBytes stays 0
    // and no new section is named.
    update.jobStreamBytes = 4;
    put("updt", message(kUpdt, 3, update, "SETT"));

    put("stop", message(kStop, 0, StopRequest{2}));
    put("bye", encodeMessage(kBye, 0, 0, nullptr, 0, nullptr, 0));
    // The values are positional, so reordering a record's fields changes what this seed means,
    // possibly without a compile error.
    put("fram", message(kFram, 2, FrameNotice{1, 16, 64, 4, 8, 2.0, 2, 0, 0, 0.0, -1.0f, 0}));
    put("done", message(kDone, 2, DoneReport{1, 1, 10, 64, 8, 1, 1, 2, 1, 1, 3, 0, -1.0, kEndStopped, 0, 0}));
    put("eror", message(kEror, 1, ErrorReply{kErrorLoadFailed, 0}, "scene validation failed:\nmesh 3", kFlagFatal));
    put("beat", message(kBeat, 0, Heartbeat{1500.0, kJobLoading, 0, 17}));
    put("logl", textMessage(kLogl, 1, "warning: texture t.png not found", kFlagWarning));

    // A conversation's worth of messages in one stream, the last one cut short.
    std::vector<uint8_t> stream;
    for (const std::vector<uint8_t>& part : {message(kBeat, 0, Heartbeat{}), textMessage(kLogl, 2, "pass 1", 0),
                                             message(kFram, 2, FrameNotice{}), message(kDone, 2, DoneReport{})})
        stream.insert(stream.end(), part.begin(), part.end());
    // The three messages before stay whole, so a parser has to take them and then hold an
    // unfinished one.
    stream.resize(stream.size() - 40);
    put("stream", stream);

    std::vector<uint8_t> bad = encodeMessage(kLoad, 1, 0, nullptr, 0, nullptr, 0);
    const uint64_t tooLong = kMaxPayloadBytes + 1;
    // Overwrites the payload length in the encoded header with one more than the limit.
    std::memcpy(bad.data() + 8, &tooLong, sizeof tooLong);
    put("bad_header", bad);

    FrameSectionHeader header{};
    std::memcpy(header.magic, kFrameMagic, 4);
    header.version = kFrameSectionVersion;
    header.width = 64;
    header.height = 48;
    header.pixelFormat = kPixelFormatRgbaF32;
    header.frameBytes = 64 * 48 * kBytesPerPixel;
    header.slotOffset[0] = kFrameHeaderBytes;
    // 4096 + 49152 = 53248 is on a page boundary only because this image fills whole pages;
    // another size would need rounding up.
    header.slotOffset[1] = kFrameHeaderBytes + header.frameBytes;
    std::vector<uint8_t> page(sizeof header);
    std::memcpy(page.data(), &header, sizeof header);
    put("frame_header", page);
    return 0;
}
