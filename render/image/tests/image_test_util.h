#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/image/image.h"

namespace quorin::testing {

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);
std::vector<uint8_t> bytesOf(const std::string& text);
void appendFloatLe(std::vector<uint8_t>& out, float value);
void appendFloatBe(std::vector<uint8_t>& out, float value);

// An image whose pixel (x, y) is pixel(x, y) (RGBA).
ImageF makeImage(uint32_t width, uint32_t height, const std::function<std::vector<float>(uint32_t, uint32_t)>& pixel);

// Runs a program through the shell-free exec path and returns its exit code (-1 when it could
// not run); standard output and error go to `output`.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace quorin::testing
