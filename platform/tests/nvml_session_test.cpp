/*
 * Runs NvmlSession against a missing library, the system's default one and two fake libraries from
 * FAKE_NVML_DIR. Construction does the loading and reading, so each test builds a session, checks
 * ok and error, and only then looks at devices or queries. Failure is reported through those
 * fields, and lookups on a failed session still answer with null or -1.
 */
#include "platform/nvml_session.h"

#include <gtest/gtest.h>

#include <string>

namespace quorin {
namespace {

std::string fakeLibrary(const char* name) { return std::string(FAKE_NVML_DIR) + "/" + name; }

TEST(NvmlSession, WithoutTheLibraryIsNotOkAndFindsNothing) {
    NvmlSession nvml("libquorin-no-such-nvml.so.1");
    EXPECT_FALSE(nvml.ok);
    EXPECT_EQ(nvml.error, "libquorin-no-such-nvml.so.1 not found");
    EXPECT_EQ(nvml.findByUuid("GPU-0123abcd-4567-89ab-cdef-0123456789ab"), nullptr);
    EXPECT_EQ(nvml.gpuUtilization(0), -1);
}

TEST(NvmlSession, TheDefaultLibraryIsLoadedByItsLinuxName) {
    NvmlSession nvml;
    if (!nvml.ok) {
        // Passes on machines with and without a working driver: only the wording of a failure is
        // fixed.
        EXPECT_TRUE(nvml.error == "libnvidia-ml.so.1 not found" || nvml.error == "nvmlInit_v2 failed") << nvml.error;
    }
}

TEST(NvmlSession, ALibraryWithoutTheUuidQueryCountsAsFailedInit) {
    // The temporary string lives until the constructor returns, so the name pointer is valid only
    // during construction.
    NvmlSession nvml(fakeLibrary("libfake_nvml_no_uuid.so").c_str());
    EXPECT_FALSE(nvml.ok);
    EXPECT_EQ(nvml.error, "nvmlInit_v2 failed");
    EXPECT_TRUE(nvml.devices.empty());
}

TEST(NvmlSession, ReadsDevicesAndDropsArchitecturesFromSixtyFourUp) {
    NvmlSession nvml(fakeLibrary("libfake_nvml.so").c_str());
    ASSERT_TRUE(nvml.ok) << nvml.error;
    ASSERT_EQ(nvml.devices.size(), 2u);
    const NvmlDevice& first = nvml.devices[0];
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.name, "NVIDIA GeForce RTX 4090");
    EXPECT_EQ(first.uuid, "GPU-0123ABCD-4567-89AB-CDEF-0123456789AB");
    EXPECT_EQ(first.pciBusId, "00000000:01:00.0");
    EXPECT_EQ(first.displayActive, 1);
    EXPECT_EQ(first.displayMode, -1);  // the library lacks that query
    EXPECT_EQ(first.arch, 8);
    EXPECT_EQ(nvml.devices[1].arch, -1);
    EXPECT_EQ(nvml.gpuUtilization(0), 42);
    EXPECT_EQ(nvml.gpuUtilization(1), 7);
    // Only indexes 0 and 1 exist here; an unknown index reads as -1, not as 0 percent.
    EXPECT_EQ(nvml.gpuUtilization(5), -1);
}

TEST(NvmlSession, FindByUuidIgnoresCaseButNotDashes) {
    NvmlSession nvml(fakeLibrary("libfake_nvml.so").c_str());
    ASSERT_TRUE(nvml.ok);
    const NvmlDevice* d = nvml.findByUuid("gpu-0123abcd-4567-89ab-cdef-0123456789ab");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->index, 0);
    // The same hex digits without the "GPU-" prefix and dashes do not match.
    EXPECT_EQ(nvml.findByUuid("0123abcd456789abcdef0123456789ab"), nullptr);
}

}  // namespace
}  // namespace quorin
