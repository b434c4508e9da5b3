#include "common/utf8.h"

#include <cstdint>

namespace quorin {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one character at text[at]; sets `length` to the bytes it takes (1 for a bad byte).
char32_t decodeOne(std::string_view text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    length = 1;
    if (lead < 0x80) return lead;
    size_t need = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) need = 1, value = lead & 0x1F, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0) need = 2, value = lead & 0x0F, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0) need = 3, value = lead & 0x07, smallest = 0x10000;
    else return kReplacement;
    if (at + need >= text.size()) {
        // The text ends inside the character: what there is of it becomes one replacement.
        size_t run = 1;
        while (at + run < text.size() && isContinuation(byte(run))) ++run;
        length = run;
        return kReplacement;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (!isContinuation(byte(i))) {
            length = i;
            return kReplacement;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    length = need + 1;
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
    return value;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 1;
        wide += static_cast<wchar_t>(decodeOne(utf8, at, length));
        at += length;
    }
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (const wchar_t unit : wide) {
        const auto c = static_cast<uint32_t>(unit);
        const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        appendUtf8(out, scalar ? static_cast<char32_t>(c) : kReplacement);
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // A character is at most four bytes: look back that far for the lead byte of the character
    // the limit falls into, and cut before it when the character reaches past the limit.
    for (size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const auto lead = static_cast<unsigned char>(text[maxBytes - back]);
        if (isContinuation(lead)) continue;
        size_t length = 1;
        if ((lead & 0xE0) == 0xC0) length = 2;
        else if ((lead & 0xF0) == 0xE0) length = 3;
        else if ((lead & 0xF8) == 0xF0) length = 4;
        return text.substr(0, length > back ? maxBytes - back : maxBytes);
    }
    return text.substr(0, maxBytes);
}

}  // namespace quorin
