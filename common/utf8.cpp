#include "common/utf8.h"

#include "platform/text_encoding.h"

namespace quorin {

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // A character is at most four bytes: look back that far for the lead byte of the character
    // the limit falls into, and cut before it when the character reaches past the limit.
    for (size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const auto lead = static_cast<unsigned char>(text[maxBytes - back]);
        if ((lead & 0xC0) == 0x80) continue;  // a continuation byte
        size_t length = 1;
        if ((lead & 0xE0) == 0xC0) length = 2;
        else if ((lead & 0xF0) == 0xE0) length = 3;
        else if ((lead & 0xF8) == 0xF0) length = 4;
        return text.substr(0, length > back ? maxBytes - back : maxBytes);
    }
    return text.substr(0, maxBytes);
}

std::wstring toWide(const std::string& utf8) { return os::utf8ToWide(utf8); }

std::string toUtf8(const std::wstring& wide) { return os::wideToUtf8(wide); }

}  // namespace quorin
