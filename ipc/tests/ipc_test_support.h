#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/message.h"
#include "ipc/pipe.h"
#include "ipc/records.h"

namespace quorin::ipc::testing {

// Bytes written as hexadecimal pairs; spaces and line breaks are ignored.
std::vector<uint8_t> hexBytes(const std::string& hex);
// Bytes as hexadecimal pairs, 8 bytes a group, for readable failure output.
std::string hexText(const std::vector<uint8_t>& bytes);

template <class Record>
std::vector<uint8_t> wireBytes(const Record& record) {
    std::vector<uint8_t> bytes(kWireBytes<Record>);
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
}

// A received message of that type, flags and payload.
Message messageOf(uint32_t type, std::vector<uint8_t> payload, uint16_t flags = 0);

// A fresh "\\.\pipe\" path.
std::string newPipePath();

// The client end created, the server end connected and taken: a working pair.
struct PipePair {
    std::string path = newPipePath();
    Pipe client;
    Pipe server;
    void connect();
};

// Shared memory objects whose names carry this process's id.
std::vector<std::string> sharedObjectsOfThisProcess();

// A section name unique to this test and process.
std::string newSectionName(const char* purpose = "frame");

}  // namespace quorin::ipc::testing
