/*
 * Turns bytes into hexadecimal text and back, builds received messages without a pipe, and joins
 * two pipe ends inside one process. Tests write expected bytes with hexBytes and compare through
 * hexText, so a mismatch prints as readable groups. PipePair picks its path when it is made, but
 * its ends are usable only after connect has run.
 */
#include "ipc/tests/ipc_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "ipc/names.h"

namespace quorin::ipc::testing {

std::vector<uint8_t> hexBytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (const char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    // A failed EXPECT does not return, and the loop below then drops the odd last digit: "abc"
    // gives the single byte AB.
    EXPECT_EQ(digits.size() % 2, 0u) << "odd number of hexadecimal digits";
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string hexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 8 == 0) text += ' ';
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

Message messageOf(uint32_t type, std::vector<uint8_t> payload, uint16_t flags) {
    Message message;
    message.header.type = type;
    message.header.flags = flags;
    // The size has to be read before the payload is moved away on the next line.
    message.header.payloadBytes = payload.size();
    message.payload = std::move(payload);
    return message;
}

std::string newPipePath() { return std::string(kPipePathPrefix) + makeIpcName("pipe"); }

void PipePair::connect() {
    std::string error;
    // The order matters: the path must exist before the server end can open it, and the client end
    // takes the connection last. A failed ASSERT leaves this method only, so the calling test runs
    // on.
    ASSERT_TRUE(client.createServer(path, error)) << error;
    ASSERT_TRUE(server.connect(path, error)) << error;
    ASSERT_EQ(client.waitForClient(1000, -1, error), kWaitConnected) << error;
}

std::vector<std::string> sharedObjectsOfThisProcess() {
    // The closing dash keeps process 12 from matching the objects of process 123.
    const std::string prefix = "quorin-" + std::to_string(::getpid()) + "-";
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) found.push_back(name);
    }
    return found;
}

std::string newSectionName(const char* purpose) { return makeIpcName(purpose); }

}  // namespace quorin::ipc::testing
