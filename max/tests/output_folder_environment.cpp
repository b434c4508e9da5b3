// The tests' output folder (QUORIN_OUT_DIR) exists before any test runs, so the process's
// trace log can open whichever test traces first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class OutputFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* folder = std::getenv("QUORIN_OUT_DIR")) std::filesystem::create_directories(folder);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new OutputFolderEnvironment);

}  // namespace
