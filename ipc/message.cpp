/*
 * Turns messages into bytes for the pipe and bytes from the pipe back into messages. A sender gets
 * one contiguous block from encodeMessage. A receiver adds bytes to a ReceiveBuffer, through
 * append or through reserve and commit, and takes messages off its front with parseMessage. A
 * header that fails isValidHeader stays at the front, so parsing keeps failing until clear is
 * called.
 */
#include "ipc/message.h"

#include <cstring>

#include "common/format.h"

namespace quorin::ipc {

std::string fourccText(uint32_t type) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<uint8_t>(type >> (8 * i));
        if (byte >= 32 && byte <= 126) text[static_cast<size_t>(i)] = static_cast<char>(byte);
    }
    return text;
}

bool isValidHeader(const MessageHeader& header) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>(header.type >> (8 * i));
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
    }
    return header.payloadBytes <= kMaxPayloadBytes;
}

std::vector<uint8_t> encodeMessage(uint32_t type, uint64_t requestId, uint16_t flags, const void* record,
                                   size_t recordBytes, const void* tail, size_t tailBytes) {
    MessageHeader header;
    header.type = type;
    header.version = kHeaderVersion;
    header.flags = flags;
    header.payloadBytes = recordBytes + tailBytes;
    header.requestId = requestId;
    header.marker = kHeaderMarker;
    std::vector<uint8_t> bytes(kMessageHeaderBytes + recordBytes + tailBytes);
    std::memcpy(bytes.data(), &header, kMessageHeaderBytes);
    // An empty part may come with a null pointer, which memcpy must not get even for zero bytes.
    if (recordBytes) std::memcpy(bytes.data() + kMessageHeaderBytes, record, recordBytes);
    if (tailBytes) std::memcpy(bytes.data() + kMessageHeaderBytes + recordBytes, tail, tailBytes);
    return bytes;
}

uint8_t* ReceiveBuffer::reserve(size_t bytes) {
    // Growing can move the storage, so a pointer from an earlier reserve must not be used after
    // the next one.
    if (bytes_.size() < size_ + bytes) bytes_.resize(size_ + bytes);
    return bytes_.data() + size_;
}

void ReceiveBuffer::commit(size_t filled) { size_ += filled; }

void ReceiveBuffer::append(const void* data, size_t bytes) {
    if (bytes == 0) return;
    std::memcpy(reserve(bytes), data, bytes);
    commit(bytes);
}

bool ReceiveBuffer::parseMessage(Message& message, std::string& error, bool& badHeader) {
    badHeader = false;
    if (size_ < kMessageHeaderBytes) return false;
    MessageHeader header;
    std::memcpy(&header, bytes_.data(), kMessageHeaderBytes);
    if (!isValidHeader(header)) {
        badHeader = true;
        error = format("protocol error: bad message header (type '%s', payload %llu bytes)",
                       fourccText(header.type).c_str(), static_cast<unsigned long long>(header.payloadBytes));
        return false;
    }
    // The header check has capped payloadBytes at 1 MiB, so this sum cannot overflow.
    const size_t total = kMessageHeaderBytes + static_cast<size_t>(header.payloadBytes);
    if (size_ < total) return false;
    message.header = header;
    message.payload.assign(bytes_.data() + kMessageHeaderBytes, bytes_.data() + total);
    // Parsing starts at offset 0, so the rest moves to the front; the ranges can overlap, hence
    // memmove. With 200 bytes held and a total of 80, 120 bytes move.
    std::memmove(bytes_.data(), bytes_.data() + total, size_ - total);
    size_ -= total;
    return true;
}

}  // namespace quorin::ipc
