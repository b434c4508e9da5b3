// Fuzz target: any bytes arriving on the pipe are framed the same whether they come at once or
// in pieces; a bad header stops the stream and leaves the buffer as it was; every record reader
// takes every message without reading outside its payload and keeps its own rules; and any
// first page of a frame section passes the header check only when its slots lie inside.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipc/frame_section.h"
#include "ipc/message.h"
#include "ipc/record_readers.h"

using namespace quorin::ipc;

namespace {

// Each input is framed by two ReceiveBuffers, once whole and once in pieces, and the messages,
// error and leftover bytes are compared. Each message of the whole run then goes through the
// record readers whatever its type, because a reader has to cope with any payload, and is encoded
// and parsed once more. Last, the same raw bytes are taken as a frame section header. A broken
// rule ends in an abort, which the fuzzer records as a crash, and nothing is kept between inputs.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "parse_message_fuzz: %s\n", what);
    std::abort();
}

// Unlike assert, this stays active in release builds, and its condition is evaluated every time,
// so it may contain calls with effects such as parseMessage.
void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The outcome of one way of feeding the bytes. badHeader stays set once raised, so later drain()
// calls on the same Framed take nothing more.
struct Framed {
    std::vector<Message> messages;
    bool badHeader = false;
    std::string error;
};

// Takes every whole message off the buffer.
void drain(ReceiveBuffer& buffer, Framed& framed) {
    while (!framed.badHeader) {
        Message message;
        const size_t before = buffer.size();
        if (!buffer.parseMessage(message, framed.error, framed.badHeader)) {
            // A refusal means either an unfinished message or a bad header; in both cases the
            // bytes must still be there, for the next piece or for the final size comparison.
            check(buffer.size() == before, "a refused parse changed the buffer");
            return;
        }
        check(isValidHeader(message.header), "a message with a bad header was taken");
        check(message.payload.size() == message.header.payloadBytes, "payload size differs from the header");
        check(buffer.size() == before - kMessageHeaderBytes - message.payload.size(), "bytes lost or kept twice");
        framed.messages.push_back(std::move(message));
    }
}

// A peer's text as the readers hand it on: already printable (making it so again changes
// nothing), and at most `limit` bytes before the note on what was cut.
void checkPrintable(const std::string& text, size_t limit, const char* what) {
    // SIZE_MAX turns the length limit off, so only the replacement of unprintable bytes is tested.
    check(printablePeerText(text, SIZE_MAX) == text, what);
    // The last match is used because the peer's own text may contain the same characters earlier.
    const size_t cut = text.rfind(" ... (");
    check((cut == std::string::npos ? text.size() : cut) <= limit, what);
}

// An empty span passes whatever its pointer is, since a reader may return a default one.
bool within(std::span<const uint8_t> part, const std::vector<uint8_t>& whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void readEveryRecord(const Message& message) {
    const HelloRequest hello = readHelloRequest(message);
    // The two version numbers take the first 4 bytes; a shorter payload must give 0.0 rather than
    // a half-read version.
    if (message.payload.size() < 4)
        check(hello.protocolMajor == 0 && hello.protocolMinor == 0, "short HELO has a version");
    if (const auto reply = readHelloReply(message))
        check(std::strlen(reply->gpuName) < sizeof reply->gpuName, "GPU name unterminated");

    const LoadMessage load = readLoadRequest(message);
    check(load.sectionName.size() < kSectionNameBytes, "LOAD section name too long");
    // Once the reader calls the sizes valid, its callers rely on them without checking again, so
    // each relation is tested here. With invalid sizes the tail must be empty.
    if (load.sizesValid) {
        check(load.request.streamBytes >= kMinStreamBytes && load.request.streamBytes <= load.request.sectionBytes,
              "LOAD stream outside its section");
        check(load.baseFolder.size() == load.request.tailBytes, "LOAD tail size");
        check(message.payload.size() >= kLoadRequestMinBytes + load.request.tailBytes, "LOAD tail overlaps the record");
    } else {
        check(load.baseFolder.empty(), "invalid LOAD has a folder");
    }
    // The base id lies behind the minimum record and may be absent. It must then be 0, not bytes
    // borrowed from the tail.
    if (message.payload.size() < kLoadRequestMinBytes + sizeof(uint64_t))
        check(load.request.baseSceneId == 0, "LOAD base id from nowhere");

    const RenderMessage render = readRenderRequest(message);
    check(within(render.jobStream, message.payload), "RNDR job stream outside the payload");
    if (render.sizesValid) check(render.jobStream.size() == render.request.jobStreamBytes, "RNDR job stream size");
    else check(render.jobStream.empty(), "invalid RNDR has a job stream");

    const UpdateMessage update = readUpdateRequest(message);
    check(within(update.jobStream, message.payload), "UPDT job stream outside the payload");
    if (update.sizesValid) check(update.jobStream.size() == update.request.jobStreamBytes, "UPDT job stream size");
    else check(update.jobStream.empty(), "invalid UPDT has a job stream");

    // Equality tests both directions: a payload that is long enough must be accepted and a shorter
    // one refused. The FRAM, DONE and BEAT checks work the same way.
    check(readStopRequest(message).has_value() == (message.payload.size() >= 8), "STOP minimum");
    // These two times belong to the client, so values a peer puts there must not come through.
    if (const auto stats = readLoadStats(message))
        check(stats->clientMs == 0 && stats->sectionMs == 0, "LDED filled client fields");
    check(readFrameNotice(message).has_value() == (message.payload.size() >= kFrameNoticeMinBytes), "FRAM minimum");
    check(readDoneReport(message).has_value() == (message.payload.size() >= kDoneReportMinBytes), "DONE minimum");
    const ErrorMessage error = readErrorReply(message);
    if (message.payload.size() >= sizeof(ErrorReply)) checkPrintable(error.text, kMaxErrorTextBytes, "EROR text");
    check(readHeartbeat(message).has_value() == (message.payload.size() >= sizeof(Heartbeat)), "BEAT minimum");
    checkPrintable(readLogLine(message).text, kMaxLogLineBytes, "LOGL text");

    // Sending what was received gives the same bytes back.
    const std::vector<uint8_t> again =
        encodeMessage(message.header.type, message.header.requestId, message.header.flags, message.payload.data(),
                      message.payload.size(), nullptr, 0);
    ReceiveBuffer buffer;
    buffer.append(again.data(), again.size());
    Message reread;
    std::string text;
    bool bad = false;
    // The parse comes first in the chain, so reread is compared only after it was filled.
    check(buffer.parseMessage(reread, text, bad) && reread.payload == message.payload &&
              reread.header.requestId == message.header.requestId && reread.header.flags == message.header.flags,
          "a message does not survive being sent again");
}

// A short input leaves the rest of the header zero. The header's own width and height are passed
// as the job's size, so a size mismatch cannot be the reason for a refusal and the other rules get
// tested.
void checkFrameHeader(const uint8_t* data, size_t size) {
    FrameSectionHeader header{};
    std::memcpy(&header, data, std::min(size, sizeof header));
    uint64_t sectionBytes = frameSectionBytes(header.width, header.height);
    // By default the section has the size its header calls for; 8 bytes after the page, if
    // present, let the input choose any other size.
    if (size >= sizeof header + sizeof(uint64_t)) std::memcpy(&sectionBytes, data + sizeof header, sizeof sectionBytes);
    std::string error;
    if (!checkFrameHeaderBytes(header, sectionBytes, header.width, header.height, error)) return;
    // The offset is compared with sectionBytes before the subtraction, which would otherwise wrap.
    // For 64 x 48, slot 1 at 53248 in 102400 bytes leaves exactly the 49152 needed.
    for (const uint64_t offset : header.slotOffset)
        check(offset >= kFrameHeaderBytes && offset <= sectionBytes && sectionBytes - offset >= header.frameBytes,
              "an accepted frame header has a slot outside its section");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Framed whole;
    ReceiveBuffer all;
    all.append(data, size);
    drain(all, whole);

    // The same bytes in pieces of 1 to 64 bytes, each piece's size taken from the bytes.
    Framed pieces;
    ReceiveBuffer buffer;
    for (size_t at = 0; at < size;) {
        // A byte of 0 gives a piece of 1, 63 gives 64, and 64 gives 1 again. A piece is never
        // empty, so the loop ends, and the last is clipped to what remains.
        const size_t piece = std::min<size_t>(size - at, data[at] % 64 + 1);
        buffer.append(data + at, piece);
        at += piece;
        drain(buffer, pieces);
    }
    // After a bad header the pieces are still appended but not parsed, so the leftover sizes must
    // agree in that case too. The equal message counts also make the indexing below valid.
    check(pieces.messages.size() == whole.messages.size() && pieces.badHeader == whole.badHeader &&
              pieces.error == whole.error && buffer.size() == all.size(),
          "framing depends on how the bytes arrived");
    for (size_t i = 0; i < whole.messages.size(); ++i) {
        check(pieces.messages[i].payload == whole.messages[i].payload &&
                  std::memcmp(&pieces.messages[i].header, &whole.messages[i].header, kMessageHeaderBytes) == 0,
              "framing depends on how the bytes arrived");
        // Reading the messages of one run is enough, as the other run's were just shown to be
        // identical.
        readEveryRecord(whole.messages[i]);
    }

    checkFrameHeader(data, size);
    return 0;
}
