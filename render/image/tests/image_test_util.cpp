/*
 * Supplies what the image tests share: a temporary folder, whole-file reads and writes, byte
 * building, generated images and running a program. A TempDir creates its folder on construction
 * and deletes it with its contents on destruction, so paths from it are valid only while it lives.
 * runProgram collects the child's output through a pipe until it closes, and then waits for the
 * exit code.
 */
#include "render/image/tests/image_test_util.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace quorin::testing {

namespace {
// Tells apart the folders of one process; the process id in the name tells apart processes that
// run side by side.
std::atomic<int> dirCounter{0};
}

TempDir::TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("quorin_image_" + std::to_string(::getpid()) + "_" + std::to_string(dirCounter++));
    // A process id can be reused, so a folder left by an earlier run is cleared first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload does not throw on a failed removal, as a destructor must not.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test covers both opening
    // and writing.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Copies the float as it lies in memory, so this and its counterpart below rely on a little-endian
// host.
void appendFloatLe(std::vector<uint8_t>& out, float value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    out.insert(out.end(), b, b + 4);
}

void appendFloatBe(std::vector<uint8_t>& out, float value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    out.insert(out.end(), {b[3], b[2], b[1], b[0]});
}

// Goes row by row from y = 0. pixel must return exactly four values, or the pixels after it shift.
ImageF makeImage(uint32_t width, uint32_t height, const std::function<std::vector<float>(uint32_t, uint32_t)>& pixel) {
    ImageF image;
    image.width = width;
    image.height = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const std::vector<float> p = pixel(x, y);
            image.pixels.insert(image.pixels.end(), p.begin(), p.end());
        }
    return image;
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent keeps its write end open, the read loop never sees the end of the output.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    close(fds[0]);
    if (output) *output = text;
    // Checked only here so that the pipe is closed and output is set on this path too.
    if (spawned != 0) return -1;
    int status = 0;
    // A program ended by a signal has no exit code and also gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace quorin::testing
