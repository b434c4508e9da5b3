/*
 * Loads an image file whole and checks an image's sides against a limit; failures are thrown as
 * errors.
 */
#include "common/image/image_input.h"

#include "common/error.h"
#include "common/format.h"

namespace quorin {

FileBytes readFile(const std::string& path) { return readWholeFile(path, {"cannot open ", "cannot read "}); }

void checkImageSize(const std::string& path, uint64_t width, uint64_t height, uint32_t maxSide) {
    // Compared at 64 bits, so a side of 4294967297 is refused instead of wrapping to 1.
    if (width >= 1 && width <= maxSide && height >= 1 && height <= maxSide) return;
    throwError(format("%s: image size %llux%llu outside 1..%u", path.c_str(), static_cast<unsigned long long>(width),
                      static_cast<unsigned long long>(height), maxSide));
}

}  // namespace quorin
