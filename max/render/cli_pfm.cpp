#include "max/render/cli_pfm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/utf8.h"

namespace quorin::max {

namespace {

constexpr uint32_t kLargestSide = 32768;
constexpr size_t kLongestToken = 32;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool isSeparator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next token (skipping separators), at most 32 characters; false at the end of the file or
// for a longer token. `last` receives the character that ended it (EOF at the end).
bool readToken(std::FILE* f, std::string& token, int& last) {
    token.clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && isSeparator(c)) {}
    while (c != EOF && !isSeparator(c)) {
        if (token.size() == kLongestToken) return false;
        token += char(c);
        c = std::fgetc(f);
    }
    last = c;
    return !token.empty();
}

// A side of 1 to 32768, all decimal digits.
bool parseSide(const std::string& token, uint32_t& side) {
    if (token.empty() || token.size() > 5) return false;
    side = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return false;
        side = side * 10 + uint32_t(c - '0');
    }
    return side >= 1 && side <= kLargestSide;
}

}  // namespace

bool readCliPfm(const std::wstring& path, int width, int height, RgbImage& image, std::wstring& error) {
    File f(std::fopen(toUtf8(path).c_str(), "rb"));
    if (!f) {
        error = L"cannot open " + path;
        return false;
    }
    return readCliPfm(f.get(), path, width, height, image, error);
}

bool readCliPfm(std::FILE* file, const std::wstring& path, int width, int height, RgbImage& image,
                std::wstring& error) {
    struct Unowned {
        std::FILE* f;
        std::FILE* get() const { return f; }
    } f{file};
    std::string tokens[4];
    int last = EOF;
    bool read = true;
    for (std::string& token : tokens) read = read && readToken(f.get(), token, last);
    uint32_t w = 0, h = 0;
    if (!read || tokens[0] != "PF" || !parseSide(tokens[1], w) || !parseSide(tokens[2], h) || tokens[3][0] != '-') {
        error = L"not a little-endian colour PFM (or a bad size): " + path;
        return false;
    }
    // One separator ends the header; a carriage return takes the line feed after it along.
    if (last == '\r') std::fgetc(f.get());
    if (int64_t(w) != int64_t(width) || int64_t(h) != int64_t(height)) {
        error = L"the PFM is " + std::to_wstring(w) + L"x" + std::to_wstring(h) + L", expected " +
                std::to_wstring(width) + L"x" + std::to_wstring(height) + L": " + path;
        return false;
    }
    // Sizes in 64 bits: 32768 x 32768 x 12 bytes does not fit in 32.
    const long dataStart = std::ftell(f.get());
    if (dataStart < 0 || std::fseek(f.get(), 0, SEEK_END) != 0) {
        error = L"truncated PFM: " + path;
        return false;
    }
    const int64_t available = int64_t(std::ftell(f.get())) - dataStart;
    const uint64_t rowBytes = uint64_t(w) * 3 * sizeof(float);
    if (available < 0 || uint64_t(available) < rowBytes * h || std::fseek(f.get(), dataStart, SEEK_SET) != 0) {
        error = L"truncated PFM: " + path;
        return false;
    }
    image.width = w;
    image.height = h;
    image.rgb.assign(size_t(w) * h * 3, 0.0f);
    for (uint32_t i = 0; i < h; ++i) {
        float* row = image.pixel(0, h - 1 - i);
        if (std::fread(row, 1, rowBytes, f.get()) != rowBytes) {
            error = L"truncated PFM: " + path;
            return false;
        }
    }
    return true;
}

}  // namespace quorin::max
