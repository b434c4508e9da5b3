/*
 * Creates, opens, maps and reads named memory sections, and gives them back. create() and open()
 * both start with close(), so one object holds at most one section, and a failure after the object
 * was opened closes it again. size_ is the length callers may use, while mappedBytes_ is what must
 * be unmapped; they differ when an opened object is larger than announced. Since the object can
 * shrink at any time, holds() asks for its present size anew on each call instead of relying on
 * these fields.
 */
#include "ipc/shared_memory.h"

#include <cerrno>
#include <utility>

#include "common/error.h"
#include "ipc/error_text.h"
#include "ipc/names.h"
#include "platform/handles.h"
#include "platform/shared_objects.h"
#include "platform/this_process.h"

namespace quorin::ipc {

SharedMemory::~SharedMemory() { close(); }

// The member initializers have already made this object empty, so the close() inside the
// assignment finds nothing to release.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    // Without this test a self-assignment would close the section and then move from the emptied
    // object.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        view_ = std::exchange(other.view_, nullptr);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        size_ = std::exchange(other.size_, 0);
        name_ = std::exchange(other.name_, std::string());
        // The moved-from object must lose the creator flag, or its destructor would remove the
        // name while this one still uses it.
        creator_ = std::exchange(other.creator_, false);
    }
    return *this;
}

bool SharedMemory::create(const std::string& name, uint64_t size, std::string& error) {
    close();
    // Checked after close(), so even a refused call gives up the section held before.
    if (size == 0) {
        error = "empty shared memory section";
        return false;
    }
    if (const int failure = os::createSharedObject(name, size, fd_)) {
        error = "cannot create the shared memory section " + name + " (" + std::to_string(size) +
                " bytes): " + systemErrorText(failure);
        return false;
    }
    // Name and creator flag are set before mapping, so that the close() after a failed mapping
    // also removes the name just created.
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
    // The name comes from the other side, so it is checked before anything is opened. creator_
    // stays false here, and close() then leaves the name alone.
    if (!isValidSectionName(name)) {
        error = "bad shared memory section name";
        return false;
    }
    if (const int failure = os::openSharedObject(name, writable, fd_)) {
        error = failure == ELOOP    ? "shared memory section " + name + " is not a regular file (a symbolic link)"
                : failure == EISDIR ? "shared memory section " + name + " is not a regular file (a folder)"
                                    : "cannot open the shared memory section " + name + ": " + systemErrorText(failure);
        return false;
    }
    os::SharedObjectInfo info;
    if (const int failure = os::sharedObjectInfo(fd_, info)) {
        error = "cannot open the shared memory section " + name + ": " + systemErrorText(failure);
        close();
        return false;
    }
    if (!info.regular) {
        error = "shared memory section " + name + " is not a regular file (" + info.kind + ")";
        close();
        return false;
    }
    if (info.uid != os::userId()) {
        error = "shared memory section " + name + " belongs to another user (uid " + std::to_string(info.uid) + ")";
        close();
        return false;
    }
    // The size is checked before mapping, and again after it: touching pages past the end of an
    // object raises SIGBUS.
    const auto tooSmall = [&] {
        error = "shared memory section " + name + " is smaller than the " + std::to_string(announcedSize) +
                " bytes announced";
        close();
        return false;
    };
    uint64_t actual = 0;
    if (os::sharedObjectSize(fd_, actual) != 0 || actual < announcedSize) return tooSmall();
    // The whole object is mapped, not just the announced part: for 5000 bytes announced and 8192
    // present, mappedBytes_ becomes 8192 and size_ 5000.
    if (const int failure = os::mapShared(fd_, actual, writable, view_)) {
        error = "cannot map the shared memory section " + name + ": " + systemErrorText(failure);
        close();
        return false;
    }
    // Set before the second size check, because the close() in tooSmall() needs the mapped length
    // to unmap.
    mappedBytes_ = actual;
    if (os::sharedObjectSize(fd_, actual) != 0 || actual < announcedSize) return tooSmall();
    size_ = announcedSize;
    name_ = name;
    return true;
}

// Compares with size_, not with the mapping: an object of 8192 bytes opened for 5000 still holds
// after a cut to 6000. A closed object fails.
bool SharedMemory::holds(std::string& error) const {
    uint64_t actual = 0;
    if (fd_ >= 0 && os::sharedObjectSize(fd_, actual) == 0 && actual >= size_) return true;
    error = "shared memory section " + name_ + " shrank to " + std::to_string(actual) + " of the " +
            std::to_string(size_) + " bytes it must hold";
    return false;
}

void SharedMemory::requireWhole() const {
    std::string error;
    if (!holds(error)) throwError(error);
}

bool SharedMemory::read(void* out, uint64_t bytes, std::string& error) const {
    // The limit is the announced size, even when the object has more bytes.
    if (bytes > size_) {
        error = "shared memory section " + name_ + " holds only " + std::to_string(size_) + " bytes";
        return false;
    }
    uint64_t done = 0;
    if (const int failure = os::readSharedObject(fd_, 0, out, bytes, done)) {
        error = "cannot read the shared memory section " + name_ + ": " + systemErrorText(failure);
        return false;
    }
    // A short copy is a failure, and `out` may already be partly filled. If the section is still
    // cut, holds() supplies the error text.
    if (done == bytes) return true;
    if (holds(error))  // cut and grown again while it was read
        error = "shared memory section " + name_ + " ended after " + std::to_string(done) + " of " +
                std::to_string(bytes) + " bytes";
    return false;
}

// Also runs on an empty object. The name is removed before name_ is cleared, and the reset fields
// keep a second call from unmapping or removing anything again.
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
