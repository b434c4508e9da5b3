/*
 * Appends a 32-bit value to a byte buffer by shifts, so the host's byte order has no effect:
 * 0x01020304 becomes 01 02 03 04 big-endian, 04 03 02 01 otherwise.
 */
#include "render/image/image_writers.h"

namespace quorin {

void appendU32BigEndian(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 24));
}

}  // namespace quorin
