/*
 * Writes a float image as an uncompressed scanline OpenEXR file with B, G and R float channels;
 * alpha is dropped. writeExr gathers the magic, the attributes and the block offset table in one
 * byte vector, writes it, then streams one block per row. The offsets are computed before any
 * block is written, so header, table and block layout must agree byte for byte.
 */
#include <cstring>

#include "common/output_file.h"
#include "render/image/image_writers.h"

namespace quorin {

namespace {

class ExrHeader {
public:
    void attribute(const char* name, const char* type, const std::vector<uint8_t>& value) {
        text(name);
        text(type);
        appendU32(bytes, uint32_t(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    // The + 1 copies the terminating NUL, which ends a name or type in the file.
    void text(const char* s) { bytes.insert(bytes.end(), s, s + std::strlen(s) + 1); }

    std::vector<uint8_t> bytes;
};

void appendI32(std::vector<uint8_t>& out, int32_t value) { appendU32(out, uint32_t(value)); }

void appendF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendU32(out, bits);
}

// Low half first, so that the eight bytes come out little-endian.
void appendU64(std::vector<uint8_t>& out, uint64_t value) {
    appendU32(out, uint32_t(value));
    appendU32(out, uint32_t(value >> 32));
}

// Corners are inclusive, hence the - 1: a 1920x1080 image gives 0, 0, 1919, 1079.
std::vector<uint8_t> box(const ImageF& image) {
    std::vector<uint8_t> v;
    appendI32(v, 0);
    appendI32(v, 0);
    appendI32(v, int32_t(image.width) - 1);
    appendI32(v, int32_t(image.height) - 1);
    return v;
}

std::vector<uint8_t> channelList() {
    std::vector<uint8_t> v;
    for (const char* name : {"B", "G", "R"}) {  // OpenEXR lists channels in name order
        // Two bytes: the letter and its NUL.
        v.insert(v.end(), name, name + 2);
        appendI32(v, 2);                  // FLOAT
        v.insert(v.end(), {0, 0, 0, 0});  // pLinear and reserved
        appendI32(v, 1);
        appendI32(v, 1);
    }
    // An empty name ends the channel list.
    v.push_back(0);
    return v;
}

}  // namespace

bool writeExr(const std::string& path, const ImageF& image, const Chromaticities* chromaticities,
              const std::string& colourSpaceName) {
    // The block's data size is an i32.
    if (!isWellFormed(image) || image.width > 0x7fffffffu / 12) return detail::refuseImage();
    OutputFile file(path);
    if (!file.isOpen()) return false;

    ExrHeader header;
    header.bytes = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};  // magic 20000630, version 2, no flags
    if (chromaticities) {
        std::vector<uint8_t> v;
        const Chromaticities& c = *chromaticities;
        for (float f : {c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY, c.whiteX, c.whiteY}) appendF32(v, f);
        header.attribute("chromaticities", "chromaticities", v);
    }
    header.attribute("channels", "chlist", channelList());
    header.attribute("compression", "compression", {0});
    header.attribute("dataWindow", "box2i", box(image));
    if (!colourSpaceName.empty())
        header.attribute("quorin:colorSpace", "string",
                         std::vector<uint8_t>(colourSpaceName.begin(), colourSpaceName.end()));
    header.attribute("displayWindow", "box2i", box(image));
    header.attribute("lineOrder", "lineOrder", {0});
    std::vector<uint8_t> one;
    appendF32(one, 1.0f);
    header.attribute("pixelAspectRatio", "float", one);
    std::vector<uint8_t> centre;
    appendF32(centre, 0.0f);
    appendF32(centre, 0.0f);
    header.attribute("screenWindowCenter", "v2f", centre);
    header.attribute("screenWindowWidth", "float", one);
    // A zero byte in place of an attribute name ends the header. It must be in before the size is
    // taken below, since the offset table starts right after it.
    header.bytes.push_back(0);

    // Every block has the same size, 8 bytes of head plus three 4-byte floats a pixel, so width
    // 100 gives 1208. Offsets count from the start of the file, which puts row y at firstBlock + y
    // * 1208.
    const uint64_t blockSize = uint64_t(image.width) * 12 + 8;
    const uint64_t firstBlock = header.bytes.size() + uint64_t(image.height) * 8;
    for (uint32_t y = 0; y < image.height; ++y) appendU64(header.bytes, firstBlock + y * blockSize);
    file.write(header.bytes.data(), header.bytes.size());

    // Each block: y, data size, then the row's B, G and R planes.
    std::vector<uint8_t> block;
    block.reserve(blockSize);
    for (uint32_t y = 0; y < image.height; ++y) {
        block.clear();
        appendI32(block, int32_t(y));
        appendI32(block, int32_t(image.width * 12));
        const float* row = &image.pixels[size_t(y) * image.width * 4];
        // Indices into the RGBA source, in the channel list's order B, G, R.
        for (int c : {2, 1, 0})
            for (uint32_t x = 0; x < image.width; ++x) appendF32(block, row[x * 4 + c]);
        if (!file.write(block.data(), block.size())) break;
    }
    return file.commit();
}

}  // namespace quorin
