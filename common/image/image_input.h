#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

// Largest file readFile accepts.
inline constexpr uint64_t kMaxImageFileBytes = 17179869184ull;  // 16 GiB

// The whole file as bytes; throws Error naming the path on every failure.
std::vector<uint8_t> readFile(const std::string& path);

// Throws Error "<path>: image size WxH outside 1..maxSide" unless both sides are in range.
void checkImageSize(const std::string& path, uint64_t width, uint64_t height, uint32_t maxSide);

}  // namespace quorin
