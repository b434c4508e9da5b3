#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/input_file.h"

namespace quorin {

// Largest file readFile accepts.
inline constexpr uint64_t kMaxImageFileBytes = kMaxInputFileBytes;  // 16 GiB

// The whole of a regular file as bytes (see InputFile); throws Error naming the path on every
// failure: "cannot open <path>[: not a regular file (...)]", "<path>: file larger than 16 GiB
// (<n> bytes)", "cannot read <path>...".
FileBytes readFile(const std::string& path);

// Throws Error "<path>: image size WxH outside 1..maxSide" unless both sides are in range.
void checkImageSize(const std::string& path, uint64_t width, uint64_t height, uint32_t maxSide);

}  // namespace quorin
