// Main of every test program: puts the test environment in place (the build's folders and, for
// GPU tests, the software RTX device) unless the caller already set it, then runs GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

extern const char* const kQuorinTestEnvironment[];

int main(int argc, char** argv) {
    for (const char* const* entry = kQuorinTestEnvironment; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string::npos) setenv(text.substr(0, equals).c_str(), text.c_str() + equals + 1, 0);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
