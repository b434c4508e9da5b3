/*
 * Checks that a function's address resolves to the running program's own file and a non-null
 * module base, while a null address yields an empty name and a null base.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/loaded_module.h"
#include "platform/this_process.h"

namespace quorin::os {
namespace {

namespace fs = std::filesystem;

void insideTheTestProgram() {}

TEST(LoadedModule, AnAddressNamesTheFileOfItsModule) {
    const std::string file = moduleFile(reinterpret_cast<const void*>(&insideTheTestProgram));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.front(), '/');
    // Compares the files on disk rather than the text, so two spellings of one path still match.
    EXPECT_TRUE(fs::equivalent(file, executablePath()));
    EXPECT_NE(moduleBase(reinterpret_cast<const void*>(&insideTheTestProgram)), nullptr);
    EXPECT_EQ(moduleFile(nullptr), "");
    EXPECT_EQ(moduleBase(nullptr), nullptr);
}

}  // namespace
}  // namespace quorin::os
