/*
 * Gives each TempFolder object a folder of its own, named from the process id and a counter,
 * writes files into it and deletes it at the end.
 */
#include "max/tests/temp_folder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace quorin::max::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("quorin_max_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorin::max::testing
