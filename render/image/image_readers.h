#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/image/image.h"

namespace quorin {

// Largest side readPfm accepts on its own.
inline constexpr uint32_t kPfmMaxSide = 65536;

// Reads an image file, choosing the reader by the extension (lower-cased): .pfm, .ppm/.pgm/.pnm,
// .hdr/.pic/.rgbe, .exr; anything else goes to the platform image decoder. Sizes outside
// 1..maxSide are refused before the pixels are decoded. Every failure throws Error naming the path.
LoadedImage readImage(const std::string& path, uint32_t maxSide);

// A PFM file (colour or grey) as RGBA, alpha 1. The header's size is checked against maxSide
// before any pixel is read.
ImageF readPfm(const std::string& path, uint32_t maxSide = kPfmMaxSide);

LoadedImage readPnm(const std::string& path, uint32_t maxSide);
LoadedImage readHdr(const std::string& path, uint32_t maxSide);
LoadedImage readExr(const std::string& path, uint32_t maxSide);
LoadedImage readPlatformImage(const std::string& path, uint32_t maxSide);

// The decoders behind the readers, on an open stream or on bytes in memory; `path` only names
// the source in messages.
ImageF decodePfm(const std::string& path, FILE* stream, uint32_t maxSide);
LoadedImage decodePnm(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);
LoadedImage decodeHdr(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);
LoadedImage decodeExr(const std::string& path, const uint8_t* data, size_t size, uint32_t maxSide);

// The lower-cased extension of the path's file name ("" when none), dot included.
std::string imageExtension(const std::string& path);

}  // namespace quorin
