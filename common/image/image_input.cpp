#include "common/image/image_input.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "common/error.h"
#include "common/format.h"

namespace quorin {

namespace {
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
}  // namespace

std::vector<uint8_t> readFile(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throwError("cannot open " + path);
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) throwError("cannot read " + path);

    std::vector<uint8_t> bytes;
    if (S_ISREG(info.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        if (size > kMaxImageFileBytes) throwError(path + ": file larger than 16 GiB");
        bytes.resize(size);
        if (size > 0 && std::fread(bytes.data(), 1, size, file.get()) != size) throwError("cannot read " + path);
        return bytes;
    }
    // A pipe or device has no size up front: read it in chunks under the same cap.
    uint8_t chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got == 0) break;
        if (bytes.size() + got > kMaxImageFileBytes) throwError(path + ": file larger than 16 GiB");
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file.get())) throwError("cannot read " + path);
    return bytes;
}

void checkImageSize(const std::string& path, uint64_t width, uint64_t height, uint32_t maxSide) {
    if (width >= 1 && width <= maxSide && height >= 1 && height <= maxSide) return;
    throwError(format("%s: image size %llux%llu outside 1..%u", path.c_str(), static_cast<unsigned long long>(width),
                      static_cast<unsigned long long>(height), maxSide));
}

}  // namespace quorin
