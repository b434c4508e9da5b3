#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small image files of every readable format, made with the formats' own libraries (stb's
// writers, libtiff, tinyexr, zlib) or byte by byte, for the reader tests and the seed corpus.
namespace quorin::testing {

// A PFM file: token "PF" or "Pf", header text after the token, then the samples as stored.
std::vector<uint8_t> pfmFile(const std::string& header, const std::vector<float>& samples, bool bigEndian);

// A Radiance file with the given header lines (the empty line is added) and resolution line.
std::vector<uint8_t> hdrFile(const std::vector<std::string>& headerLines, const std::string& resolution,
                             const std::vector<uint8_t>& pixelData);

// An uncompressed FLOAT OpenEXR file with the named channels (planes of width x height).
std::vector<uint8_t> exrFile(uint32_t width, uint32_t height, const std::vector<std::string>& channels,
                             const std::vector<std::vector<float>>& planes, int compression);

// A 16-bit RGB PNG (big-endian samples, filter 0) compressed with zlib.
std::vector<uint8_t> png16File(uint32_t width, uint32_t height, const std::vector<uint16_t>& rgb);

// stb_image_write's encoders: format "png", "bmp", "tga" or "jpg"; comp channels a pixel.
std::vector<uint8_t> stbFile(const std::string& format, int width, int height, int comp,
                             const std::vector<uint8_t>& pixels);

// A strip TIFF written by libtiff: samples a pixel, bits a sample, float or unsigned samples,
// interleaved pixel bytes in native order.
std::vector<uint8_t> tiffFile(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, bool isFloat,
                              const std::vector<uint8_t>& pixels);

// A JPEG written by libjpeg from 4-byte samples stored as given (Adobe's inverted CMYK).
std::vector<uint8_t> cmykJpegFile(uint32_t width, uint32_t height, const std::vector<uint8_t>& cmyk);

// A 1 x 1 GIF whose only pixel is pure red.
std::vector<uint8_t> redGifFile();

}  // namespace quorin::testing
