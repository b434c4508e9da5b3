// The tail of a host log from anywhere, in either encoding: the filter takes any bytes, keeps
// only lines with the marker and the product word, and a UTF-16 log comes out as valid UTF-8.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "max/report/host_log.h"

namespace {

bool validUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80             ? 1
                              : (lead & 0xE0) == 0xC0 ? 2
                              : (lead & 0xF0) == 0xE0 ? 3
                              : (lead & 0xF8) == 0xF0 ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool utf16 = data[0] & 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string kept = quorin::max::filterHostLogLines(bytes, utf16, "[42]");
    if (utf16 && !validUtf8(kept)) std::abort();
    for (std::string_view rest = kept; !rest.empty();) {
        const size_t feed = rest.find('\n');
        if (feed == std::string_view::npos) std::abort();  // every kept line ends with a feed
        const std::string line(rest.substr(0, feed));
        if (line.find("[42]") == std::string::npos) std::abort();
        bool product = false;
        for (size_t i = 0; i + 6 <= line.size() && !product; ++i)
            product = ::strncasecmp(line.c_str() + i, "quorin", 6) == 0;
        if (!product) std::abort();
        rest.remove_prefix(feed + 1);
    }
    return 0;
}
