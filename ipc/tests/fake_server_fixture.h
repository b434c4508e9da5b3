#pragma once

// Tests of ServerConnection against the scripted fake server (quorin_fake_server): each test
// starts the fake with a script, and afterwards no child of the test may be left, running or
// unreaped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/temp_folder.h"
#include "ipc/server_connection.h"

namespace quorin::ipc::testing {

// build/tests/quorin_fake_server.
std::string fakeServerProgram();

class FakeServerTest : public ::testing::Test {
protected:
    void TearDown() override;

    // A configuration that starts the fake with its log in this test's folder.
    ServerConfig fakeConfig(const std::string& logName = "server.log") const;
    // Starts the fake with `script` (see fake_server.cpp) on the connection.
    bool startFake(ServerConnection& connection, const std::string& script, std::string& error,
                   ServerConfig config) const;
    bool startFake(ServerConnection& connection, const std::string& script, std::string& error) const {
        return startFake(connection, script, error, fakeConfig());
    }
    std::string log(const std::string& name = "server.log") const;

    quorin::testing::TempFolder folder;
};

// Counts the lines of `text` that are exactly `line`.
size_t countLines(const std::string& text, const std::string& line);

// The types of the messages the fake received, from its log, in order.
std::vector<std::string> receivedTypes(const std::string& log);

// A few bytes that stand for a scene (the fake does not parse them).
std::vector<uint8_t> sceneBytes(size_t size = 256);

}  // namespace quorin::ipc::testing
