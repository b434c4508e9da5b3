/*
 * Applies a texture's colour record to single values or whole images, and builds records for the
 * built-in spaces. A processor, when present, replaces the curve and matrix; built-in records have
 * none, so image texels pass through unchanged.
 */
#include "render/colour/texture_colour.h"

#include <algorithm>

#include <OpenColorIO/OpenColorIO.h>

namespace quorin {

namespace OCIO = OCIO_NAMESPACE;

// Works on a local copy, so `in` and `out` may be the same array.
void TextureColour::apply(const float in[3], float out[3]) const {
    if (processor) {
        float v[3] = {in[0], in[1], in[2]};
        processor->applyRGB(v);
        std::copy(v, v + 3, out);
        return;
    }
    float v[3] = {in[0], in[1], in[2]};
    // The curve must come first, because the matrix expects linear values.
    if (srgbDecode)
        for (float& c : v) c = srgbToLinear(c);
    if (matrixKind != kMatrixNone) applyMatrix(matrix, v, out);
    else std::copy(v, v + 3, out);
}

void applyProcessorToTexels(const TextureColour& record, float* rgba, uint64_t pixelCount) {
    const OcioCpuProcessor processor = record.processor;  // held for the whole walk
    if (!processor) return;
    for (uint64_t done = 0; done < pixelCount;) {
        // The last chunk may be short: 2097189 pixels give 1048576, 1048576 and 37.
        const uint64_t chunk = std::min(kTexelChunkPixels, pixelCount - done);
        // Describes the chunk as an image one row high, starting four floats per finished pixel
        // into the buffer.
        OCIO::PackedImageDesc image(rgba + done * 4, static_cast<long>(chunk), 1, 4);
        processor->apply(image);
        done += chunk;
    }
}

TextureColour builtinTextureColour(uint32_t textureCode, uint32_t renderingCode) {
    TextureColour record;
    record.srgbDecode = textureCode == 1;
    record.matrixKind = builtinPrimariesConversion(textureCode, renderingCode);
    record.matrix = builtinMatrix(record.matrixKind);
    record.description = builtinTextureCodeName(textureCode);
    if (record.matrixKind != kMatrixNone) record.description += " (+ built-in primaries matrix)";
    return record;
}

}  // namespace quorin
