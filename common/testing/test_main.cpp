// Main of every test program: puts the test environment in place (the build's folders and, for
// GPU tests, the software RTX device) unless the caller already set it, then runs GoogleTest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern const char* const kQuorinTestEnvironment[];

// GPU test programs take one machine-wide lock while they run, so test runs from several build
// trees never share the software device (CTest's resource lock covers only one ctest run). The
// descriptor stays open, and the lock held, until the process ends.
static void holdGpuTestLock(int argc, char** argv) {
    const char* path = std::getenv("QUORIN_GPU_TEST_LOCK");
    if (!path || !*path) return;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;  // no lock file, no lock: the test still runs
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
}

int main(int argc, char** argv) {
    for (const char* const* entry = kQuorinTestEnvironment; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string::npos) setenv(text.substr(0, equals).c_str(), text.c_str() + equals + 1, 0);
    }
    holdGpuTestLock(argc, argv);  // before GoogleTest takes its flags out of argv
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
