/*
 * Checks how the two throwing helpers divide the exception types: a device error is also caught as
 * Error, while a plain error passes a DeviceError handler by, and each keeps its message
 * unchanged.
 */
#include <gtest/gtest.h>

#include "common/error.h"

namespace quorin {
namespace {

TEST(Error, DeviceErrorIsCaughtAsErrorAndKeepsItsMessage) {
    try {
        throwDeviceError("device lost on GPU 0");
        FAIL() << "throwDeviceError returned";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "device lost on GPU 0");
        EXPECT_NE(dynamic_cast<const DeviceError*>(&e), nullptr);
    }
}

TEST(Error, ThrowErrorIsNotADeviceError) {
    try {
        throwError("mesh 3 'box': no triangles");
    } catch (const DeviceError&) {
        // Handlers are tried in order, so this one must precede the general one.
        FAIL() << "plain error caught as a device error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "mesh 3 'box': no triangles");
    }
}

}  // namespace
}  // namespace quorin
