#pragma once

// The framing of every message on the pipe: a 64-byte header, then a payload of at most 1 MiB.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorin::ipc {

static_assert(std::endian::native == std::endian::little, "records are sent as they lie in memory");

inline constexpr size_t kMessageHeaderBytes = 64;
inline constexpr uint64_t kMaxPayloadBytes = 1048576;
inline constexpr uint16_t kHeaderVersion = 1;
inline constexpr uint32_t kHeaderMarker = 1;  // the word at offset 24 of every header

// A four-character code as a message type: the first character in the lowest byte, so the bytes
// on the wire spell the code.
constexpr uint32_t fourcc(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// Every message type there is.
enum MessageType : uint32_t {
    kHelo = fourcc("HELO"),  // handshake, both directions
    kLoad = fourcc("LOAD"),  // client: a scene or delta waits in a scene section
    kLded = fourcc("LDED"),  // server: the scene is loaded
    kRndr = fourcc("RNDR"),  // client: start a render job
    kUpdt = fourcc("UPDT"),  // client: new settings for the running interactive job
    kStop = fourcc("STOP"),  // client: end a LOAD or a job
    kBye = fourcc("BYE_"),   // client: the session ends
    kFram = fourcc("FRAM"),  // server: a progressive frame is in a slot
    kDone = fourcc("DONE"),  // server: a job ended
    kEror = fourcc("EROR"),  // server: a request failed
    kBeat = fourcc("BEAT"),  // server: heartbeat while it works
    kLogl = fourcc("LOGL"),  // server: one line of its log
};

// Header flags.
inline constexpr uint16_t kFlagWarning = 1;  // LOGL: the line is a warning
inline constexpr uint16_t kFlagFatal = 1;    // EROR: the server exits after sending it

struct MessageHeader {
    uint32_t type = 0;
    uint16_t version = 0;
    uint16_t flags = 0;
    uint64_t payloadBytes = 0;
    uint64_t requestId = 0;
    uint32_t marker = 0;  // kHeaderMarker when sent; not checked on receipt
    uint8_t reserved[36] = {};
};
static_assert(sizeof(MessageHeader) == kMessageHeaderBytes);
static_assert(offsetof(MessageHeader, version) == 4 && offsetof(MessageHeader, flags) == 6 &&
              offsetof(MessageHeader, payloadBytes) == 8 && offsetof(MessageHeader, requestId) == 16 &&
              offsetof(MessageHeader, marker) == 24 && offsetof(MessageHeader, reserved) == 28);

// One received message: its header as read and exactly `header.payloadBytes` bytes of payload.
struct Message {
    MessageHeader header;
    std::vector<uint8_t> payload;
};

// The printable form of a type: each of the four bytes from the lowest as itself when it lies in
// 32..126, else '?'.
std::string fourccText(uint32_t type);

// The receiving end's check of a header: four characters of '0'-'9', 'A'-'Z', '_' and a payload
// of at most kMaxPayloadBytes.
bool isValidHeader(const MessageHeader& header);

// The whole message as it goes on the wire: the header (version 1, the marker, zeros elsewhere),
// the record, then the tail. The caller has checked the payload size.
std::vector<uint8_t> encodeMessage(uint32_t type, uint64_t requestId, uint16_t flags, const void* record,
                                   size_t recordBytes, const void* tail, size_t tailBytes);

// Bytes read from the pipe and not yet taken as messages, in arrival order.
class ReceiveBuffer {
public:
    // Room for `bytes` more bytes at the end; `commit` then keeps the `filled` bytes written there.
    uint8_t* reserve(size_t bytes);
    void commit(size_t filled);
    void append(const void* data, size_t bytes);

    // Takes one whole message off the front. False when none is complete yet, or when the header
    // at the front is bad: then `badHeader` is set, `error` says why and the buffer stays as it is
    // (the stream cannot be resynchronised).
    bool parseMessage(Message& message, std::string& error, bool& badHeader);

    size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    std::vector<uint8_t> bytes_;  // the first size_ bytes are held
    size_t size_ = 0;
};

}  // namespace quorin::ipc
