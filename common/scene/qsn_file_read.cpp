// Reading scene files into memory.

#include <algorithm>

#include "common/input_file.h"
#include "common/scene/qsn_format.h"
#include "common/scene/qsn_reader.h"

namespace quorin {

namespace {
constexpr InputFileTexts kSceneFileTexts{"cannot open scene file ", "read error on "};
}  // namespace

FileBytes readFileBytes(const std::string& utf8Path) { return readWholeFile(utf8Path, kSceneFileTexts); }

// The header is read and checked before the rest, so a file of another kind is refused after at
// most 64 bytes.
FileBytes readSceneFileBytes(const std::string& utf8Path) {
    InputFile file(utf8Path, kSceneFileTexts);
    FileBytes bytes(file.size());
    // A 10-byte file gives head 10, and checkSceneHeader then throws before the second read.
    const size_t head = std::min<size_t>(bytes.size(), qsn::kHeaderBytes);
    file.read(bytes.data(), head);
    checkSceneHeader(bytes.data(), head, utf8Path);
    file.read(bytes.data() + head, bytes.size() - head);
    return bytes;
}

}  // namespace quorin
