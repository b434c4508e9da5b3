#pragma once

#include <string>

#include <OpenColorIO/OpenColorIO.h>

#include "render/colour/builtin_spaces.h"
#include "render/colour/texture_colour.h"

namespace quorin {

using OcioConfig = OCIO_NAMESPACE::ConstConfigRcPtr;

// The config at `path`, parsed once per file version (size and modification time) and kept in a
// process-wide cache. Throws what OCIO throws when the file cannot be read or parsed; failures are
// not cached. "ocio://" names are refused: this OCIO has no built-in configurations. Anything
// but a regular file of at most 64 MiB is refused before OCIO reads it.
OcioConfig loadConfig(const std::string& path);

// The cache stamp of a file: "size:mtime" (mtime in nanoseconds), "0:0" when it cannot be read.
std::string configFileStamp(const std::string& path);

// The default CPU processor from `source` to `destination`, or null when the conversion is a no-op.
OcioCpuProcessor getCpuProcessor(const OcioConfig& config, const std::string& source, const std::string& destination);

// What a CPU processor amounts to, found by probing it: a pure 3x3 matrix, the sRGB curve then
// a 3x3 matrix, or neither. `m` receives the probed matrix in every case.
enum MatrixFit : int { kFitMatrix = 0, kFitSrgbThenMatrix = 1, kFitNone = 2 };
int matrixFromProcessor(const OCIO_NAMESPACE::CPUProcessor& cpu, Matrix3& m);

// Copy with every byte lowered (byte-wise, no locale tricks).
std::string toLower(const std::string& text);

// OCIO's log messages, as "OCIO: %s" lines without trailing line breaks.
void ocioLogCallback(const char* message);

}  // namespace quorin
