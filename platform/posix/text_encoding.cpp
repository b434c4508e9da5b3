// Text conversion with glibc's iconv.

#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "platform/text_encoding.h"

namespace quorin::os {

namespace {

// Converts with iconv; a unit the converter refuses becomes `replacement` and is skipped.
template <class Out, class In>
Out convert(const char* to, const char* from, const In* input, size_t units, const Out& replacement,
            size_t maxOutPerUnit) {
    // An empty result can mean empty input or a conversion that iconv_open does not offer; callers
    // cannot tell the two apart.
    Out out;
    if (units == 0) return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    using OutUnit = typename Out::value_type;
    // Sized for the worst case, so one round can hold the whole result: 10 bytes of UTF-8 give at
    // most 10 wide characters, and 10 wide characters at most 40 bytes of UTF-8.
    std::basic_string<OutUnit> buffer(units * maxOutPerUnit, OutUnit{});
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input));
    size_t inLeft = units * sizeof(In);
    while (inLeft > 0) {
        char* outStart = reinterpret_cast<char*>(buffer.data());
        char* outPtr = outStart;
        size_t outLeft = buffer.size() * sizeof(OutUnit);
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<size_t>(outPtr - outStart) / sizeof(OutUnit));
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut short at the end): replace one input unit and go on.
        out.append(replacement);
        in += sizeof(In);
        inLeft -= sizeof(In);
        // Puts the converter back into its initial state, so nothing of the refused sequence
        // affects the units after it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::wstring utf8ToWide(std::string_view utf8) {
    return convert<std::wstring>("WCHAR_T", "UTF-8", utf8.data(), utf8.size(), std::wstring(1, L'\uFFFD'), 1);
}

std::string wideToUtf8(std::wstring_view wide) {
    return convert<std::string>("UTF-8", "WCHAR_T", wide.data(), wide.size(), std::string("\xEF\xBF\xBD"), 4);
}

std::string utf16LeToUtf8(std::string_view bytes) {
    // Halving the size leaves out an odd last byte: 5 bytes are read as 2 units. Three bytes per
    // unit are enough, since a surrogate pair takes 2 units and becomes 4 bytes, within the 6
    // reserved.
    return convert<std::string>("UTF-8", "UTF-16LE", reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2,
                                std::string("\xEF\xBF\xBD"), 3);
}

}  // namespace quorin::os
