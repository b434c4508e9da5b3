#include "ipc/shared_memory.h"

#include <utility>

#include "ipc/names.h"
#include "ipc/system.h"
#include "platform/posix/ipc_os.h"

namespace quorin::ipc {

SharedMemory::~SharedMemory() { close(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        view_ = std::exchange(other.view_, nullptr);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        size_ = std::exchange(other.size_, 0);
        name_ = std::exchange(other.name_, std::string());
        creator_ = std::exchange(other.creator_, false);
    }
    return *this;
}

bool SharedMemory::create(const std::string& name, uint64_t size, std::string& error) {
    close();
    if (size == 0) {
        error = "empty shared memory section";
        return false;
    }
    if (const int failure = os::createSharedObject(name, size, fd_)) {
        error = "cannot create the shared memory section " + name + " (" + std::to_string(size) +
                " bytes): " + systemErrorText(failure);
        return false;
    }
    name_ = name;
    creator_ = true;
    if (const int failure = os::mapShared(fd_, size, true, view_)) {
        error = "cannot map the shared memory section " + name + ": " + systemErrorText(failure);
        close();
        return false;
    }
    mappedBytes_ = size;
    size_ = size;
    return true;
}

bool SharedMemory::open(const std::string& name, uint64_t announcedSize, bool writable, std::string& error) {
    close();
    if (!isValidSectionName(name)) {
        error = "bad shared memory section name";
        return false;
    }
    if (const int failure = os::openSharedObject(name, writable, fd_)) {
        error = "cannot open the shared memory section " + name + ": " + systemErrorText(failure);
        return false;
    }
    // The size is checked before mapping: touching pages past the end of an object raises SIGBUS.
    uint64_t actual = 0;
    if (os::sharedObjectSize(fd_, actual) != 0 || actual < announcedSize) {
        error = "shared memory section " + name + " is smaller than the " + std::to_string(announcedSize) +
                " bytes announced";
        close();
        return false;
    }
    if (const int failure = os::mapShared(fd_, actual, writable, view_)) {
        error = "cannot map the shared memory section " + name + ": " + systemErrorText(failure);
        close();
        return false;
    }
    mappedBytes_ = actual;
    size_ = announcedSize;
    name_ = name;
    return true;
}

void SharedMemory::close() {
    os::unmapShared(view_, mappedBytes_);
    os::closeFd(fd_);
    if (creator_) os::removeSharedObject(name_);
    fd_ = -1;
    view_ = nullptr;
    mappedBytes_ = 0;
    size_ = 0;
    name_.clear();
    creator_ = false;
}

}  // namespace quorin::ipc
