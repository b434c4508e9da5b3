#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorin {

// XXH64 exactly as published (xxHash, 64-bit variant), over the bytes in place.
uint64_t xxh64(const void* data, size_t length, uint64_t seed);

// Lower-case hexadecimal text, two characters per byte, high nibble first.
std::string toHex(const uint8_t* data, size_t length);

}  // namespace quorin
