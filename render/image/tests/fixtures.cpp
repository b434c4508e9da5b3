/*
 * Builds image files in memory as byte vectors. PFM, Radiance and PNG files are put together from
 * small byte helpers, the GIF is a fixed list, and the rest come from libraries. Those differ in
 * where the bytes land: stb calls back into a vector, tinyexr and libjpeg hand over a block that
 * is copied and freed, and libtiff writes a temporary file that is read back and deleted. Sample
 * vectors are not measured against the sizes, so callers must supply every value.
 */
#include "render/image/tests/fixtures.h"

#include <stb_image_write.h>
#include <tiffio.h>
#include <tinyexr.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

#include "render/image/tests/image_test_util.h"

namespace quorin::testing {

std::vector<uint8_t> pfmFile(const std::string& header, const std::vector<float>& samples, bool bigEndian) {
    std::vector<uint8_t> out = bytesOf(header);
    // The byte order is not written into the header here; the caller's scale line has to agree
    // with bigEndian.
    for (float v : samples) bigEndian ? appendFloatBe(out, v) : appendFloatLe(out, v);
    return out;
}

std::vector<uint8_t> hdrFile(const std::vector<std::string>& headerLines, const std::string& resolution,
                             const std::vector<uint8_t>& pixelData) {
    std::string text;
    for (const auto& line : headerLines) text += line + "\n";
    // The empty line ends the header lines, and the reader expects the resolution right after it.
    text += "\n" + resolution + "\n";
    std::vector<uint8_t> out = bytesOf(text);
    out.insert(out.end(), pixelData.begin(), pixelData.end());
    return out;
}

// planes[i] holds the samples of channels[i], width x height floats each, so both lists must have
// the same length and order.
std::vector<uint8_t> exrFile(uint32_t width, uint32_t height, const std::vector<std::string>& channels,
                             const std::vector<std::vector<float>>& planes, int compression) {
    EXRHeader header;
    InitEXRHeader(&header);
    EXRImage image;
    InitEXRImage(&image);
    const int count = int(channels.size());
    std::vector<EXRChannelInfo> infos(count);
    std::vector<int> types(count, TINYEXR_PIXELTYPE_FLOAT);
    std::vector<const float*> pointers;
    for (int i = 0; i < count; ++i) {
        // The vector zeroes each info, so stopping at 255 characters leaves the last byte of the
        // 256-byte name as its terminator.
        std::strncpy(infos[i].name, channels[i].c_str(), 255);
        pointers.push_back(planes[i].data());
    }
    header.num_channels = count;
    // The header and image only borrow the vectors' storage. They must not go to tinyexr's free
    // functions, which would release memory that the vectors own.
    header.channels = infos.data();
    header.pixel_types = types.data();
    // The type in memory and the type asked for in the file are the same, so the samples are
    // stored without conversion.
    header.requested_pixel_types = types.data();
    header.compression_type = compression;
    image.num_channels = count;
    image.images = reinterpret_cast<unsigned char**>(const_cast<float**>(pointers.data()));
    image.width = int(width);
    image.height = int(height);
    unsigned char* memory = nullptr;
    const char* error = nullptr;
    const size_t size = SaveEXRImageToMemory(&image, &header, &memory, &error);
    if (size == 0) {
        // The text is copied before tinyexr's message is freed, because the exception needs it
        // afterwards.
        const std::string message = error ? error : "unknown";
        FreeEXRErrorMessage(error);
        throw std::runtime_error("tinyexr could not write the fixture: " + message);
    }
    std::vector<uint8_t> out(memory, memory + size);
    std::free(memory);
    return out;
}

namespace {

// PNG stores its numbers with the high byte first: 258 becomes 0, 0, 1, 2.
void appendBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The length field counts the data alone, while the checksum covers type and data. An empty IEND
// chunk therefore takes 12 bytes with a length of 0.
void appendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    appendBe32(out, uint32_t(data.size()));
    // Taken after the length has been written, so that the checksum below starts at the type.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBe32(out, uint32_t(crc32(0, &out[start], uInt(out.size() - start))));
}

// stb may deliver a file in several pieces, so each call appends to the vector passed as context.
void collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

std::vector<uint8_t> png16File(uint32_t width, uint32_t height, const std::vector<uint16_t>& rgb) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter byte, 0 for unfiltered, so a row of 2 pixels takes 1 + 2
        // * 6 = 13 bytes.
        raw.push_back(0);
        for (uint32_t i = 0; i < width * 3; ++i) {
            const uint16_t v = rgb[y * width * 3 + i];
            raw.insert(raw.end(), {uint8_t(v >> 8), uint8_t(v)});
        }
    }
    // compressBound is the worst case, so compress has room enough. zSize goes in as the capacity
    // and comes back as the length used, to which the buffer is then cut.
    std::vector<uint8_t> z(compressBound(uLong(raw.size())));
    uLongf zSize = uLongf(z.size());
    compress(z.data(), &zSize, raw.data(), uLong(raw.size()));
    z.resize(zSize);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    appendBe32(ihdr, width);
    appendBe32(ihdr, height);
    // 16 bits a sample, colour type 2 (RGB), then the standard compression and filter methods and
    // no interlacing.
    ihdr.insert(ihdr.end(), {16, 2, 0, 0, 0});
    appendChunk(out, "IHDR", ihdr);
    appendChunk(out, "IDAT", z);
    appendChunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> stbFile(const std::string& format, int width, int height, int comp,
                             const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    // Stays 0 for a format that none of the lines below knows, which then throws like a failed
    // write.
    int ok = 0;
    if (format == "png") ok = stbi_write_png_to_func(collect, &out, width, height, comp, pixels.data(), width * comp);
    if (format == "bmp") ok = stbi_write_bmp_to_func(collect, &out, width, height, comp, pixels.data());
    if (format == "tga") ok = stbi_write_tga_to_func(collect, &out, width, height, comp, pixels.data());
    if (format == "jpg") ok = stbi_write_jpg_to_func(collect, &out, width, height, comp, pixels.data(), 95);
    if (!ok) throw std::runtime_error("stb could not write the " + format + " fixture");
    return out;
}

std::vector<uint8_t> tiffFile(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, bool isFloat,
                              const std::vector<uint8_t>& pixels) {
    char name[] = "/tmp/quorin_tiff_fixture_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("no temporary file for the TIFF fixture");
    // Only the unique name is needed, since libtiff opens the file by path.
    close(fd);
    TIFF* tif = TIFFOpen(name, "w");
    if (!tif) throw std::runtime_error("libtiff could not create the fixture");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All rows go into a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (samples == 2 || samples == 4) {
        // The sample beyond grey or RGB is declared as plain alpha, meaning that the colours are
        // not multiplied by it.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Whole bytes are assumed: 2 pixels of 4 samples at 16 bits give 16 bytes a row.
    const size_t rowBytes = size_t(width) * samples * bits / 8;
    for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(&pixels[y * rowBytes]), y, 0);
    // Closing writes out what libtiff still holds, so it has to come before the file is read back.
    TIFFClose(tif);
    std::vector<uint8_t> out = readBytes(name);
    unlink(name);
    return out;
}

std::vector<uint8_t> cmykJpegFile(uint32_t width, uint32_t height, const std::vector<uint8_t>& cmyk) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);  // a fixture failure may end the test program
    jpeg_create_compress(&cinfo);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the block itself, because memory starts as null, and may replace it as it
    // grows. Both variables hold their final values only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &memory, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Picks the stored colour space from in_color_space, which must be set by then. CMYK input
    // stays CMYK.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < height) {
        JSAMPROW row = const_cast<uint8_t*>(&cmyk[size_t(cinfo.next_scanline) * width * 4]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(memory, memory + size);
    std::free(memory);
    return out;
}

std::vector<uint8_t> redGifFile() {
    // Bytes 6 to 9 hold the screen size, low byte first; the decoder test enlarges the image by
    // patching bytes 7 and 9.
    return {'G',  'I', 'F',  '8',  '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // screen 1 x 1, 2-colour table
            0xff, 0,   0,    0,    0,   0,                            // red, black
            0x2c, 0,   0,    0,    0,   1,   0, 1, 0, 0,              // image descriptor
            2,    2,   0x44, 0x01, 0,                                 // LZW: clear, index 0, end
            0x3b};
}

}  // namespace quorin::testing
