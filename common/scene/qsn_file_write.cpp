// Writing a byte buffer to a file without ever leaving a damaged file behind.

#include "common/error.h"
#include "common/output_file.h"
#include "common/scene/qsn_writer.h"

namespace quorin {

void writeFileBytes(const std::string& utf8Path, const uint8_t* data, size_t bytes) {
    OutputFile file(utf8Path);
    if (!file.isOpen()) throwError("cannot open " + utf8Path + " for writing: " + systemErrorText(file.error()));
    if (!file.write(data, bytes) || !file.commit())
        throwError("write error on " + utf8Path + ": " + systemErrorText(file.error()));
}

}  // namespace quorin
