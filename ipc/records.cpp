/*
 * Turns received payloads into typed records and makes text from the other end printable. The
 * readers share a few helpers: readRecord() copies what is there over zeros, readAtLeast() adds a
 * minimum length, and payloadTail() finds variable data at the end of the payload. A size field
 * taken from a record is checked against the real payload length before it is used to slice. Error
 * and log texts then pass through printablePeerText(), which decodes them one UTF-8 character at a
 * time.
 */
#include <algorithm>
#include <cstdio>

#include "ipc/record_readers.h"
#include "ipc/records.h"

namespace quorin::ipc {

const char* endReasonName(uint32_t reason) {
    // The range check also guards the array index below. Unknown values give "none" here, whereas
    // endReasonOf() turns them into kEndStopped.
    if (reason == kEndNone || reason > kEndStopped) return "none";
    return kStopReasonLogNames[reason];
}

void setSectionName(char (&field)[kSectionNameBytes], const std::string& name) {
    // snprintf leaves the bytes after the NUL as they were, so the field is cleared first to keep
    // old memory out of the record that is sent.
    std::memset(field, 0, sizeof field);
    std::snprintf(field, sizeof field, "%s", name.c_str());
}

std::string sectionNameOf(const char (&field)[kSectionNameBytes]) {
    return std::string(field, strnlen(field, kSectionNameBytes - 1));
}

namespace {

// The last `bytes` of the payload, or an empty span when they do not fit after `recordBytes`.
std::span<const uint8_t> payloadTail(const Message& message, size_t recordBytes, uint64_t bytes, bool& fits) {
    const size_t size = message.payload.size();
    // Written as a subtraction because recordBytes + bytes could overflow with a huge size from
    // the peer; the first test keeps the subtraction from wrapping. Bytes between record and tail
    // are allowed: with a payload of 210, a record of 136 and a tail of 64, the tail starts at
    // 146.
    fits = size >= recordBytes && size - recordBytes >= bytes;
    if (!fits) return {};
    return std::span<const uint8_t>(message.payload).subspan(size - static_cast<size_t>(bytes));
}

// Between minBytes and the full record, the missing fields read as zero: a DONE of 24 bytes has
// its slot, sequence, sample and pass counts, but all its timings are 0.
template <class Record>
std::optional<Record> readAtLeast(const Message& message, size_t minBytes) {
    if (message.payload.size() < minBytes) return std::nullopt;
    return readRecord<Record>(message);
}

// RNDR and UPDT: a whole record, then the job stream at the end of the payload.
template <class JobMessage>
JobMessage readJobRequest(const Message& message) {
    using Request = decltype(JobMessage::request);
    JobMessage job;
    job.request = readRecord<Request>(message);
    // The record must be read first, as it holds the stream's length. The span points into the
    // message's payload, so the message must outlive the job's use of it.
    job.jobStream = payloadTail(message, sizeof(Request), job.request.jobStreamBytes, job.sizesValid);
    job.sectionName = sectionNameOf(job.request.sectionName);
    return job;
}

}  // namespace

HelloRequest readHelloRequest(const Message& message) {
    // Without both version numbers a HELO names no version at all.
    if (message.payload.size() < offsetof(HelloRequest, sceneFormatMajor)) return HelloRequest{};
    return readRecord<HelloRequest>(message);
}

std::optional<HelloReply> readHelloReply(const Message& message) {
    auto reply = readAtLeast<HelloReply>(message, kHelloReplyMinBytes);
    if (reply) reply->gpuName[sizeof reply->gpuName - 1] = '\0';
    return reply;
}

LoadMessage readLoadRequest(const Message& message) {
    LoadMessage load;
    load.request = readRecord<LoadRequest>(message);
    LoadRequest& request = load.request;
    bool tailFits = false;
    const std::span<const uint8_t> tail = payloadTail(message, kLoadRequestMinBytes, request.tailBytes, tailFits);
    // A payload may omit baseSceneId, and then the tail starts where that field would be. With 128
    // bytes and a folder of 20, readRecord() has taken the folder's first 8 characters as the id;
    // 148 - 20 = 128 is less than 136, so the id is reset. With 156 bytes, 136 remain and it is
    // kept. tailFits is tested first so that the subtraction cannot wrap.
    if (!tailFits || message.payload.size() - request.tailBytes < sizeof(LoadRequest)) request.baseSceneId = 0;
    load.sizesValid = tailFits && request.streamBytes >= kMinStreamBytes && request.streamBytes <= request.sectionBytes;
    load.sectionName = sectionNameOf(request.sectionName);
    if (load.sizesValid) load.baseFolder.assign(tail.begin(), tail.end());
    return load;
}

RenderMessage readRenderRequest(const Message& message) { return readJobRequest<RenderMessage>(message); }

UpdateMessage readUpdateRequest(const Message& message) { return readJobRequest<UpdateMessage>(message); }

std::optional<uint64_t> readStopRequest(const Message& message) {
    const auto stop = readAtLeast<StopRequest>(message, sizeof(StopRequest));
    if (!stop) return std::nullopt;
    return stop->requestId;
}

std::optional<LoadStats> readLoadStats(const Message& message) {
    // readRecord() stops at the wire size, so even a longer payload cannot fill the client's own
    // two fields.
    return readAtLeast<LoadStats>(message, sizeof(uint64_t));
}

std::optional<FrameNotice> readFrameNotice(const Message& message) {
    return readAtLeast<FrameNotice>(message, kFrameNoticeMinBytes);
}

std::optional<DoneReport> readDoneReport(const Message& message) {
    return readAtLeast<DoneReport>(message, kDoneReportMinBytes);
}

ErrorMessage readErrorReply(const Message& message) {
    ErrorMessage error;
    error.code = readRecord<ErrorReply>(message).code;
    error.fatal = (message.header.flags & kFlagFatal) != 0;
    // A payload of exactly 8 bytes has an empty text, not "(no message)"; one of 4 bytes still
    // yields its code.
    if (message.payload.size() < sizeof(ErrorReply)) {
        error.text = "(no message)";
    } else {
        const std::string_view text(reinterpret_cast<const char*>(message.payload.data()) + sizeof(ErrorReply),
                                    message.payload.size() - sizeof(ErrorReply));
        error.text = printablePeerText(text, kMaxErrorTextBytes);
    }
    return error;
}

std::optional<Heartbeat> readHeartbeat(const Message& message) {
    return readAtLeast<Heartbeat>(message, sizeof(Heartbeat));
}

LogLine readLogLine(const Message& message) {
    const std::string_view text(reinterpret_cast<const char*>(message.payload.data()), message.payload.size());
    return {printablePeerText(text, kMaxLogLineBytes), (message.header.flags & kFlagWarning) != 0};
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 character at the front of `bytes` (no overlong form, no
// surrogate, nothing beyond U+10FFFF), or 0; `code` is its code point.
size_t utf8Character(std::string_view bytes, uint32_t& code) {
    // char may be signed, and then bytes from 0x80 up would compare as negative numbers.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t first = byte(0);
    size_t length;
    uint32_t least;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2, least = 0x80, code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, least = 0x800, code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, least = 0x10000, code = first & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82 and then 0x20AC.
        code = code << 6 | (byte(i) & 0x3F);
    }
    // least catches overlong forms the first byte lets through: E0 80 80 decodes to 0, below
    // 0x800. F4 90 80 80 decodes to 0x110000 and fails the upper limit.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Takes the decoded code point, not a byte, because 0x80 to 0x9F also occur as continuation bytes
// of ordinary characters.
bool isControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

std::string printablePeerText(std::string_view bytes, size_t maxBytes) {
    std::string shown;
    shown.reserve(std::min(bytes.size(), maxBytes));
    size_t at = 0;
    while (at < bytes.size()) {
        uint32_t code = 0;
        size_t length = utf8Character(bytes.substr(at), code);
        std::string_view piece;
        if (length == 0) {
            length = 1;  // one U+FFFD for each byte that starts no character
            piece = kReplacement;
        } else if (code == '\n') {
            const bool indented = bytes.substr(at + 1, 2) == "  " || at + 1 == bytes.size();
            piece = indented ? "\n" : "\n  ";
        } else if (isControl(code) && code != '\t') {
            piece = kReplacement;
        } else {
            piece = bytes.substr(at, length);
        }
        // Pieces are added whole or not at all, and the limit counts output bytes. With maxBytes
        // 4, "ab", a control byte and "c" stop after "ab", since U+FFFD needs 3 bytes; the note
        // then reports 2 more bytes, counted in the input.
        if (shown.size() + piece.size() > maxBytes) {
            // A line break whose indented line was cut off goes too: the note follows the text.
            if (!shown.empty() && shown.back() == '\n') {
                shown.pop_back();
                // Puts the removed line break back among the bytes the note counts as not shown.
                at -= 1;
            }
            break;
        }
        shown += piece;
        at += length;
    }
    if (at < bytes.size()) shown += " ... (" + std::to_string(bytes.size() - at) + " more bytes)";
    return shown;
}

}  // namespace quorin::ipc
