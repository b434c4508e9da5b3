/*
 * Hands a script to a fake server process through the environment, then turns the log it leaves in
 * the test's folder into values to compare. The log must be read under the name its configuration
 * was given.
 */
#include "ipc/tests/fake_server_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "common/testing/processes.h"
#include "common/testing/scoped_env.h"
#include "common/utf8.h"

namespace quorin::ipc::testing {

std::string fakeServerProgram() {
    const char* path = std::getenv("QUORIN_FAKE_SERVER");
    if (!path) ADD_FAILURE() << "QUORIN_FAKE_SERVER is not set";
    // ADD_FAILURE does not return, and a std::string must not be built from null.
    return path ? path : "";
}

void FakeServerTest::TearDown() {
    EXPECT_EQ(quorin::testing::childrenOf(::getpid()), std::vector<pid_t>{}) << "a server was left behind";
}

ServerConfig FakeServerTest::fakeConfig(const std::string& logName) const {
    ServerConfig config;
    config.serverPath = toWide(fakeServerProgram());
    config.logPath = toWide(folder / logName);
    return config;
}

bool FakeServerTest::startFake(ServerConnection& connection, const std::string& script, std::string& error,
                               ServerConfig config) const {
    // Named so that it lives until start returns; a temporary would end before the child inherits
    // the variable.
    const ScopedEnv scriptForTheChild("QUORIN_FAKE_SERVER_SCRIPT", script);
    return connection.start(config, error);
}

std::string FakeServerTest::log(const std::string& name) const { return quorin::testing::readFile(folder / name); }

size_t countLines(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    size_t count = 0;
    for (std::string each; std::getline(lines, each);) count += each == line;
    return count;
}

std::vector<std::string> receivedTypes(const std::string& log) {
    std::istringstream lines(log);
    std::vector<std::string> types;
    // The prefix is nine characters, so "received LOAD" yields "LOAD".
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("received ")) types.push_back(line.substr(9));
    return types;
}

std::vector<uint8_t> sceneBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Wraps modulo 256: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

}  // namespace quorin::ipc::testing
