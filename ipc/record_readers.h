#pragma once

// How a receiver reads each message's payload: the record is copied over zeros (a short payload
// reads as zeros in the missing fields, a long one is cut), then the minimum lengths and the
// size rules of each record are applied. Readers never fail on any payload; what they refuse
// they report in their result, and the caller decides what to answer.

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/message.h"
#include "ipc/records.h"

namespace quorin::ipc {

// At most the record's wire size, from the front of the payload, over a zeroed record.
template <class Record>
Record readRecord(const Message& message) {
    static_assert(kIsWireRecord<Record>);
    Record record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const size_t bytes = message.payload.size() < kWireBytes<Record> ? message.payload.size() : kWireBytes<Record>;
    if (bytes) std::memcpy(static_cast<void*>(&record), message.payload.data(), bytes);
    return record;
}

// HELO from a client: always read; a payload without both protocol numbers (under 4 bytes)
// reads as all zeros, so as protocol 0.0.
HelloRequest readHelloRequest(const Message& message);

// HELO from a server: needs 16 bytes (the versions, the pid and the GPU index); the name's last
// byte is forced to NUL.
inline constexpr size_t kHelloReplyMinBytes = 16;
std::optional<HelloReply> readHelloReply(const Message& message);

struct LoadMessage {
    LoadRequest request;  // base scene id 0 unless the payload without the tail holds it
    // The payload holds the 128-byte record and the tail; the stream is 64 bytes or more and
    // lies inside the section. (The mode is the caller's to check.)
    bool sizesValid = false;
    std::string sectionName;
    std::string baseFolder;  // the tail; empty when the sizes are invalid
};
LoadMessage readLoadRequest(const Message& message);

struct RenderMessage {
    RenderRequest request;
    bool sizesValid = false;  // the whole record and the job stream after it
    std::string sectionName;
    std::span<const uint8_t> jobStream;  // the payload's last jobStreamBytes; empty when invalid
};
RenderMessage readRenderRequest(const Message& message);

struct UpdateMessage {
    UpdateRequest request;
    bool sizesValid = false;             // the whole record and the job stream after it
    std::string sectionName;             // empty when the job keeps its section
    std::span<const uint8_t> jobStream;  // the payload's last jobStreamBytes; empty when invalid
};
UpdateMessage readUpdateRequest(const Message& message);

// STOP: the request id to stop; none when the payload is shorter than 8 bytes.
std::optional<uint64_t> readStopRequest(const Message& message);

// LDED: needs the scene id (8 bytes); the client's own fields read 0.
std::optional<LoadStats> readLoadStats(const Message& message);

// FRAM: needs the slot and sample counts (16 bytes), else the frame is ignored.
std::optional<FrameNotice> readFrameNotice(const Message& message);

// DONE: needs the slot and its sequence (24 bytes); a shorter one is a protocol error.
std::optional<DoneReport> readDoneReport(const Message& message);

// A text from the other end, fit to be shown or logged: every control character but tab and
// line break, and every byte that is no part of a well-formed UTF-8 character, becomes U+FFFD;
// a line after a line break is indented by two spaces (unless it is already), so it cannot pass
// for a line of the reader's own log; at most maxBytes bytes of it are shown, cut between
// characters and followed by " ... (N more bytes)".
std::string printablePeerText(std::string_view bytes, size_t maxBytes);

struct ErrorMessage {
    uint32_t code = 0;
    // "(no message)" when the payload holds no text part; else printablePeerText of it, at most
    // kMaxErrorTextBytes.
    std::string text;
    bool fatal = false;
};
ErrorMessage readErrorReply(const Message& message);

// BEAT: counted only when the whole record (24 bytes) is there.
std::optional<Heartbeat> readHeartbeat(const Message& message);

struct LogLine {
    std::string text;  // printablePeerText of the payload, at most kMaxLogLineBytes
    bool warning = false;
};
LogLine readLogLine(const Message& message);

}  // namespace quorin::ipc
