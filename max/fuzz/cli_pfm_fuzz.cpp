// Images and extra arguments of the command-line road from anywhere: the PFM reader takes any
// bytes and fills exactly the size it accepted; the argument splitter takes any text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ipc/client_texts.h"
#include "max/render/cli_arguments.h"
#include "max/render/cli_pfm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes are the expected size (0 to 255 a side); the rest is the file.
    const int width = data[0], height = data[1];
    std::FILE* file = size > 2 ? ::fmemopen(const_cast<uint8_t*>(data + 2), size - 2, "rb") : nullptr;
    if (file) {
        quorin::max::RgbImage image;
        std::wstring error;
        const bool read = quorin::max::readCliPfm(file, L"fuzz.pfm", width, height, image, error);
        std::fclose(file);
        if (read && (int(image.width) != width || int(image.height) != height ||
                     image.rgb.size() != size_t(width) * height * 3))
            std::abort();
        if (!read && error.empty()) std::abort();
    }
    const std::wstring line(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    for (const std::wstring& argument : quorin::max::splitCommandLine(line))
        if (quorin::max::splitCommandLine(quorin::ipc::quoteCommandLineArg(argument)) !=
            std::vector<std::wstring>{argument})
            std::abort();
    return 0;
}
