/*
 * Checks where the settings file is looked up and how the default render device is read from it
 * and stored in it. The path comes from an environment variable or else from a host folder.
 * Reading answers "auto" when the file is absent or its value is not accepted, while storing
 * reports success as a bool. The device tests point the variable into a temporary folder and work
 * on real files there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "max/core/user_settings.h"
#include "standin/maxhost/fake_host.h"

namespace quorin::max {
namespace {

constexpr char kGpu[] = "GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

TEST(SettingsIniPath, TheEnvironmentThenTheHostsSettingsFolder) {
    maxhost::FakeHost host;
    {
        ScopedEnv ini("QUORIN_SETTINGS_INI", "relative/My Settings.ini");
        host.setDir(9, L"/cfg");
        EXPECT_EQ(settingsIniPath(), L"relative/My Settings.ini");  // taken as it is
    }
    ScopedEnv ini("QUORIN_SETTINGS_INI", "");
    EXPECT_EQ(settingsIniPath(), L"/cfg/Quorin.ini");
    // /cfg and /cfg/ must give the same path, so the separator is added only when it is absent.
    host.setDir(9, L"/cfg/");
    EXPECT_EQ(settingsIniPath(), L"/cfg/Quorin.ini");
    host.setDir(9, L"");
    EXPECT_EQ(settingsIniPath(), L"");
    EXPECT_EQ(userDefaultDevice(), "auto");
    EXPECT_FALSE(setUserDefaultDevice(kGpu));
}

TEST(UserDefaultDevice, OnlyADeviceSpecCounts) {
    testing::TempFolder folder;
    // The overlong value begins with a complete identifier, so it must be judged whole: accepting
    // a valid prefix would return a device here instead of "auto".
    const std::pair<const char*, std::string> cases[] = {
        {"[RenderDevices]\ndefault=AUTO\n", "auto"},
        {"[renderdevices]\r\nDEFAULT = \"gpu-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"\r\n", kGpu},
        {"[RenderDevices]\ndefault=0\n", "auto"},
        {"[RenderDevices]\ndefault=GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9-and-more-beyond-128-characters-"
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n",
         "auto"},
        {"", "auto"},
    };
    ScopedEnv ini("QUORIN_SETTINGS_INI", folder / "Quorin.ini");
    EXPECT_EQ(userDefaultDevice(), "auto");  // no file
    for (const auto& [file, device] : cases) {
        // The same path is rewritten within one process, so a value remembered from an earlier
        // call would fail the next case.
        folder.write("Quorin.ini", file);
        EXPECT_EQ(userDefaultDevice(), device) << file;
    }
}

TEST(UserDefaultDevice, IsStoredNormalisedAndOnlyWhenValid) {
    testing::TempFolder folder;
    const std::string path = folder.write("Quorin.ini", "; mine\n");
    ScopedEnv ini("QUORIN_SETTINGS_INI", path);
    EXPECT_FALSE(setUserDefaultDevice("GPU-1234"));
    EXPECT_FALSE(setUserDefaultDevice("0"));
    EXPECT_EQ(testing::readFile(path), "; mine\n");
    EXPECT_TRUE(setUserDefaultDevice("gpu-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    // The new section goes after the user's own line, which stays untouched.
    EXPECT_EQ(testing::readFile(path), std::string("; mine\n[RenderDevices]\ndefault=") + kGpu + "\n");
    EXPECT_EQ(userDefaultDevice(), kGpu);
    EXPECT_TRUE(setUserDefaultDevice("Auto"));
    EXPECT_EQ(userDefaultDevice(), "auto");

    ScopedEnv missing("QUORIN_SETTINGS_INI", folder / "missing/Quorin.ini");
    EXPECT_FALSE(setUserDefaultDevice("auto"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace quorin::max
