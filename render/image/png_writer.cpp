/*
 * Turns a linear image into a PNG: each row is exposed, encoded to 8-bit sRGB and prefixed with a
 * filter byte, the raster is wrapped in an uncompressed zlib stream, and that stream is cut into
 * checksummed chunks. Intermediate write results are ignored because the output file remembers a
 * failure and its commit reports it. Raster and stream are both held in memory in full.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "common/output_file.h"
#include "render/image/image_writers.h"

namespace quorin {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A stored block gives its length in 16 bits, which sets this limit.
constexpr size_t kMaxStoredBlock = 65535;
constexpr size_t kMaxPngChunk = 0x7fffffff;

// CRC-32 of the PNG specification (ISO 3309 polynomial, reflected), table built once.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Works on the raw register, so one checksum can span several buffers; the caller supplies the
// all-ones start and the final inversion.
uint32_t crcUpdate(uint32_t crc, const uint8_t* data, size_t size) {
    const auto& table = crcTable();
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

uint32_t adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        // Reducing at every byte keeps both sums below 65521, so each fits its 16-bit half of the
        // result.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// zlib stream of stored deflate blocks (no compression: a preview is written for speed).
std::vector<uint8_t> storedZlibStream(const std::vector<uint8_t>& raw) {
    // Rounds up, and an empty raster still needs one block to carry the final flag. For 70000
    // bytes this gives 2 blocks, of 65535 and 4465 bytes, and a stream of 2 + 70000 + 10 + 4 =
    // 70016 bytes.
    const size_t blocks = raw.empty() ? 1 : (raw.size() + kMaxStoredBlock - 1) / kMaxStoredBlock;
    std::vector<uint8_t> z;
    z.reserve(2 + raw.size() + blocks * 5 + 4);
    // Read as one big-endian number, the two zlib header bytes must be a multiple of 31: 0x7801 is
    // 30721 = 31 x 991.
    z.push_back(0x78);
    z.push_back(0x01);
    size_t offset = 0;
    for (size_t i = 0; i < blocks; ++i) {
        const size_t len = std::min(kMaxStoredBlock, raw.size() - offset);
        // Only the last block sets the final bit; the zero type bits beside it mean "stored".
        z.push_back(i + 1 == blocks ? 1 : 0);
        z.push_back(uint8_t(len));
        z.push_back(uint8_t(len >> 8));
        // The length is repeated as its one's complement, which a decoder compares with the length
        // itself.
        z.push_back(uint8_t(~len));
        z.push_back(uint8_t(~len >> 8));
        z.insert(z.end(), raw.begin() + offset, raw.begin() + offset + len);
        offset += len;
    }
    appendU32BigEndian(z, adler32(raw));
    return z;
}

}  // namespace

bool writePngChunk(OutputFile& file, const char type[4], const uint8_t* data, size_t size) {
    std::vector<uint8_t> head;
    appendU32BigEndian(head, uint32_t(size));
    head.insert(head.end(), type, type + 4);
    // Starts past the 4 length bytes, which the checksum does not cover.
    uint32_t crc = crcUpdate(0xffffffffu, head.data() + 4, 4);
    crc = crcUpdate(crc, data, size) ^ 0xffffffffu;
    std::vector<uint8_t> tail;
    appendU32BigEndian(tail, crc);
    file.write(head.data(), head.size());
    file.write(data, size);
    // Also false if either earlier write failed, since the output file skips everything after a
    // failure.
    return file.write(tail.data(), tail.size());
}

namespace detail {

bool writePngFile(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& raw,
                  size_t maxIdatBytes) {
    OutputFile file(path);
    if (!file.isOpen()) return false;
    file.write(kPngSignature, sizeof kPngSignature);
    std::vector<uint8_t> ihdr;
    appendU32BigEndian(ihdr, width);
    appendU32BigEndian(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour RGB, deflate, no filter, no interlace
    writePngChunk(file, "IHDR", ihdr.data(), ihdr.size());
    const std::vector<uint8_t> z = storedZlibStream(raw);
    // maxIdatBytes must be above 0 or offset would never advance. The stream is never empty, so at
    // least one IDAT is written.
    for (size_t offset = 0; offset < z.size(); offset += maxIdatBytes)
        writePngChunk(file, "IDAT", z.data() + offset, std::min(maxIdatBytes, z.size() - offset));
    writePngChunk(file, "IEND", nullptr, 0);
    return file.commit();
}

}  // namespace detail

bool writePngFile(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& raw) {
    return detail::writePngFile(path, width, height, raw, kMaxPngChunk);
}

bool writePng(const std::string& path, const ImageF& image, float exposure) {
    if (!isWellFormed(image)) return detail::refuseImage();
    // The extra byte per row holds the filter type.
    const size_t stride = size_t(image.width) * 3 + 1;
    std::vector<uint8_t> raw(stride * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* out = &raw[y * stride];
        *out++ = 0;  // filter type: none
        const float* src = &image.pixels[size_t(y) * image.width * 4];
        for (uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) *out++ = uint8_t(linearToSrgb8(exposure * src[x * 4 + c]));
    }
    return writePngFile(path, image.width, image.height, raw);
}

}  // namespace quorin
