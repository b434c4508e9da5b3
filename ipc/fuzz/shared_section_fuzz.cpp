// Fuzz target: shared-memory sections as a hostile peer leaves them. A section is cut to any
// size before or after the other side opened it, or the name holds no section at all (a FIFO,
// a link, a folder). Whatever the sizes: opening never waits, every access to a cut section
// fails with its text instead of raising SIGBUS, and what is read whole is what was written.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "ipc/frame_section.h"
#include "ipc/names.h"
#include "ipc/shared_memory.h"

using namespace quorin::ipc;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "shared_section_fuzz: %s\n", what.c_str());
    std::abort();
}

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// The input read front to back; zeros once it runs out.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u16() { return byte() | uint32_t(byte()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    // Everything left, repeated to fill `bytes`.
    std::vector<uint8_t> fill(size_t bytes) {
        std::vector<uint8_t> out(bytes, 0x5A);
        for (size_t i = 0; at_ < size_ && i < bytes; ++i) out[i] = data_[at_ + i % (size_ - at_)];
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::string objectPath(const std::string& name) { return "/dev/shm/" + name; }

void cut(const std::string& name, uint64_t bytes) {
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
    check(fd >= 0 && ::ftruncate(fd, off_t(bytes)) == 0, "cannot cut " + name);
    ::close(fd);
}

std::string shrankText(const std::string& name, uint64_t now, uint64_t whole) {
    return "shared memory section " + name + " shrank to " + std::to_string(now) + " of the " + std::to_string(whole) +
           " bytes it must hold";
}

// A scene section: the stream is read through the descriptor, whole or not at all.
void sceneSection(Input& in) {
    const uint64_t sectionBytes = 1 + in.u16();
    const uint64_t streamBytes = in.u16() % (sectionBytes + 1);
    const uint64_t cutTo = in.u32() % (sectionBytes + 8192);
    const bool cutFirst = in.byte() & 1;
    const std::vector<uint8_t> stream = in.fill(sectionBytes);

    SharedMemory client, server;
    std::string error;
    check(client.create(makeIpcName("scene"), sectionBytes, error), error);
    std::memcpy(client.data(), stream.data(), stream.size());
    if (cutFirst) cut(client.name(), cutTo);
    const bool opened = server.open(client.name(), sectionBytes, false, error);
    if (cutFirst && cutTo < sectionBytes) {
        check(!opened && error == "shared memory section " + client.name() + " is smaller than the " +
                                      std::to_string(sectionBytes) + " bytes announced",
              "a section cut before the open was opened: " + error);
        return;
    }
    check(opened, "a whole section was refused: " + error);
    if (!cutFirst) cut(client.name(), cutTo);
    std::vector<uint8_t> read(streamBytes);
    const bool whole = server.read(read.data(), streamBytes, error);
    if (cutTo >= streamBytes) {
        check(whole, "a stream inside the section was not read: " + error);
        check(streamBytes == 0 || std::memcmp(read.data(), stream.data(), streamBytes) == 0, "the stream read differs");
    } else {
        check(!whole && error == shrankText(client.name(), cutTo, sectionBytes), "a cut stream was read: " + error);
    }
    check(server.holds(error) == (cutTo >= sectionBytes), "holds() disagrees with the size");
}

// A frame section: every slot access of the server and every read of the client checks it.
void frameSection(Input& in) {
    const uint32_t width = 1 + in.byte() % 16, height = 1 + in.byte() % 16;
    const uint64_t whole = frameSectionBytes(width, height);
    const uint64_t cutTo = in.u32() % (whole + 4096);

    SharedMemory client, server;
    std::string error;
    check(client.create(makeIpcName("frame"), whole, error), error);
    client.initFrameHeader(width, height);
    check(server.open(client.name(), whole, true, error) && server.checkFrameHeader(width, height, error), error);
    server.beginSlotWrite(0);
    const std::vector<uint8_t> pixels = in.fill(size_t(width) * height * kBytesPerPixel);
    std::memcpy(server.framePixels(0, width, height), pixels.data(), pixels.size());
    const uint64_t sequence = server.publishSlot(0, 1);
    std::vector<float> copy;
    check(client.readFrameSlot(0, sequence, width, height, copy) &&
              std::memcmp(copy.data(), pixels.data(), pixels.size()) == 0,
          "a published frame was not read back");

    cut(client.name(), cutTo);
    const bool intact = cutTo >= whole;
    const std::string shrank = shrankText(client.name(), cutTo, whole);
    const auto refused = [&](auto&& access, const char* what) {
        try {
            access();
        } catch (const quorin::Error& e) {
            check(!intact && e.what() == shrank, std::string(what) + " refused with: " + e.what());
            return;
        }
        check(intact, std::string(what) + " went ahead in a cut section");
    };
    refused([&] { server.beginSlotWrite(1); }, "beginSlotWrite");
    refused([&] { std::memset(server.framePixels(1, width, height), 0, pixels.size()); }, "framePixels");
    refused([&] { server.publishSlot(1, 2); }, "publishSlot");
    check(client.readFrameSlot(0, sequence, width, height, copy) == intact, "readFrameSlot of a cut section");
    check(client.holds(error) == intact && (intact || error == shrank), "holds() of the client: " + error);
    check(server.checkFrameHeader(width, height, error) == intact, "the header check of a cut section");
}

// No section at all under the name: refused at once, never waited on.
void notASection(Input& in) {
    SharedMemory real;
    std::string error;
    check(real.create(makeIpcName("scene"), 4096, error), error);
    const std::string name = makeIpcName("scene");
    const std::string path = objectPath(name);
    const uint8_t kind = in.byte() % 3;
    const char* expected = kind == 0 ? "a FIFO" : kind == 1 ? "a symbolic link" : "a folder";
    const bool made = kind == 0   ? ::mkfifo(path.c_str(), 0600) == 0
                      : kind == 1 ? ::symlink(objectPath(real.name()).c_str(), path.c_str()) == 0
                                  : ::mkdir(path.c_str(), 0700) == 0;
    check(made, "cannot make " + std::string(expected) + " at " + path);
    SharedMemory opened;
    const bool open = opened.open(name, in.u16(), in.byte() & 1, error);
    if (kind == 2) ::rmdir(path.c_str());
    else ::unlink(path.c_str());
    check(!open && error == "shared memory section " + name + " is not a regular file (" + expected + ")",
          "opened " + std::string(expected) + ": " + error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    switch (in.byte() % 3) {
    case 0: sceneSection(in); break;
    case 1: frameSection(in); break;
    default: notASection(in);
    }
    return 0;
}
