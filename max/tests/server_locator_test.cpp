/*
 * Builds small folder trees of dummy files and checks which one locateServer picks, what source it
 * reports and which paths it lists as tried. The renderer parameter is asked first, then the
 * QUORIN_SERVER variable, then the places beside the module. A parameter or variable that is set
 * ends the search even when it leads to no file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/server/server_locator.h"

namespace quorin::max {
namespace {

namespace fs = std::filesystem;

class LocateServer : public ::testing::Test {
protected:
    // The module lies in <root>/install/plugins: "next to" it, its bin folder, and the build
    // tree two folders up are the places to look.
    void SetUp() override { fs::create_directories(root.path() / "install/plugins/bin"); }
    // Only names a path, whether or not it exists; it is normalised because the tests compare
    // paths as text.
    std::wstring at(const std::string& relative) {
        return toWide((root.path() / relative).lexically_normal().string());
    }
    // Creates the file as well. Its content does not matter, since these tests never start it.
    std::wstring place(const std::string& relative) { return toWide(root.write(relative, "#")); }
    ServerLocation locate(const std::wstring& parameter = L"") {
        return locateServer(parameter, at("install/plugins"));
    }
    testing::TempFolder root;
    // Keeps a QUORIN_SERVER set on the machine from deciding the tests.
    ScopedEnv noServer{"QUORIN_SERVER", nullptr};
};

TEST_F(LocateServer, TheParameterDecidesEvenWhenItsFileIsMissing) {
    place("install/plugins/quorin_server");
    // Both lower-ranking candidates exist, so the empty path below proves that there is no
    // fallback.
    ScopedEnv server("QUORIN_SERVER", toUtf8(place("elsewhere/quorin_server")));
    const ServerLocation missing = locate(at("missing/quorin_server"));
    EXPECT_EQ(missing.path, L"");
    EXPECT_EQ(missing.tried, std::vector<std::wstring>{at("missing/quorin_server")});

    EXPECT_EQ(locate(at("install")).path, L"");  // a folder is no server

    const std::wstring chosen = place("chosen/quorin_server");
    const ServerLocation found = locate(chosen);
    EXPECT_EQ(found.path, chosen);
    EXPECT_EQ(found.source, L"renderer parameter server_path");
}

TEST_F(LocateServer, TheEnvironmentComesNext) {
    place("install/plugins/quorin_server");
    {
        ScopedEnv server("QUORIN_SERVER", toUtf8(at("missing")));
        const ServerLocation missing = locate();
        EXPECT_EQ(missing.path, L"");
        EXPECT_EQ(missing.tried, std::vector<std::wstring>{at("missing")});
    }
    ScopedEnv server("QUORIN_SERVER", toUtf8(place("env/quorin_server")));
    EXPECT_EQ(locate().source, L"environment variable QUORIN_SERVER");
}

TEST_F(LocateServer, ThenThePlacesBesideTheModuleInOrder) {
    // In search order. The files are then created from the last place to the first, so each new
    // one has to win over those already there.
    const std::vector<std::wstring> all = {at("install/plugins") + L"/quorin_server",
                                           at("install/plugins") + L"/bin/quorin_server", at("Release/quorin_server")};
    ServerLocation none = locate();
    EXPECT_EQ(none.path, L"");
    EXPECT_EQ(none.tried, all);  // the build tree's candidate as a full path without ".."

    place("Release/quorin_server");
    EXPECT_EQ(locate().source, L"build tree");
    EXPECT_EQ(locate().path, all[2]);
    place("install/plugins/bin/quorin_server");
    EXPECT_EQ(locate().source, L"installed bundle (<dlr>/bin)");
    place("install/plugins/quorin_server");
    const ServerLocation next = locate();
    EXPECT_EQ(next.source, L"next to quorin.dlr");
    EXPECT_EQ(next.path, all[0]);
    // The search stops at the first hit, so the later places are not listed.
    EXPECT_EQ(next.tried, std::vector<std::wstring>{all[0]});
}

TEST_F(LocateServer, WithoutTheModulesFolderNothingBesideItIsTried) {
    // Called directly, because locate() would pass the module's folder.
    const ServerLocation none = locateServer(L"", L"");
    EXPECT_EQ(none.path, L"");
    EXPECT_TRUE(none.tried.empty());
}

}  // namespace
}  // namespace quorin::max
