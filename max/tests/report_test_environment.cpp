// Each test process gets an output folder of its own below QUORIN_OUT_DIR (tests run as
// separate processes at once, and every test starts by emptying the folder), set before the
// plug-in first asks for it and removed at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class ProcessOutputFolder : public ::testing::Environment {
public:
    void SetUp() override {
        const char* base = std::getenv("QUORIN_OUT_DIR");
        folder_ = std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
                  ("process_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::setenv("QUORIN_OUT_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ProcessOutputFolder);

}  // namespace
