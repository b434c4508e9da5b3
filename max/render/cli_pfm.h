#pragma once

#include <cstdio>
#include <string>

#include "max/render/rgb_image.h"

namespace quorin::max {

// Reads the little-endian colour PFM quorincli wrote for a frame of width x height: "PF", the
// size (1 to 32768 a side, equal to the expected one), a negative scale, then the rows bottom row
// first. False with the reason and the path in `error` for a missing file, another kind of PFM,
// another size or too few bytes.
bool readCliPfm(const std::wstring& path, int width, int height, RgbImage& image, std::wstring& error);
// The same from an open file; `path` only names it in the messages.
bool readCliPfm(std::FILE* file, const std::wstring& path, int width, int height, RgbImage& image, std::wstring& error);

}  // namespace quorin::max
