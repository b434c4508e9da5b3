#pragma once

// A clean stand-in for one host session: an empty output folder, reports going into a fresh
// folder, no settings file, no render server (so no GPU report program) and no host log unless
// a test makes them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/core/output_folder.h"
#include "standin/maxhost/fake_host.h"

namespace quorin::max {

using quorin::testing::TempFolder;

class BugReportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(outputFolderPath(), ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        std::filesystem::create_directories(outputFolderPath());
    }

    static std::filesystem::path outputFolderPath() { return toUtf8(outputFolder()); }
    static std::string pid() { return std::to_string(::getpid()); }
    std::string reportsFolder() const { return temp / "reports"; }

    // A file in the output folder, last written `ageSeconds` ago.
    std::string outputFile(const std::string& name, const std::string& bytes, int ageSeconds = 0) const {
        const std::filesystem::path path = outputFolderPath() / name;
        std::filesystem::create_directories(path.parent_path());
        { std::ofstream(path, std::ios::binary) << bytes; }
        age(path, ageSeconds);
        return path.string();
    }
    static void age(const std::filesystem::path& path, int seconds) {
        std::filesystem::last_write_time(path,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
    }

    TempFolder temp;
    maxhost::FakeHost host;
    ScopedEnv reports{"QUORIN_BUGREPORT_DIR", temp / "reports"};
    ScopedEnv settings{"QUORIN_SETTINGS_INI", temp / "no_settings.ini"};
    ScopedEnv server{"QUORIN_SERVER", temp / "no_server"};
};

}  // namespace quorin::max
