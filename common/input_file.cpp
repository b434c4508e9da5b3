/*
 * Opens a regular file, checks its size once, and reads it in sequence or at given offsets. The
 * constructor either ends owning a descriptor or throws. Sequential reads and skips advance one
 * shared position, from which the rest of the file is sized; reads at an offset go through the
 * same loop but leave it alone. Handing the descriptor to stdio ends the object's use for reading.
 */
#include "common/input_file.h"

#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "common/test_fault.h"
#include "platform/file_reading.h"

namespace quorin {

namespace {

// "16 GiB", "16 MiB" or "1000 bytes".
std::string sizeText(uint64_t bytes) {
    using ull = unsigned long long;
    // Picks the largest unit that divides evenly: 1.5 GiB reads "1536 MiB". Zero divides by
    // everything, so it is kept out and reads "0 bytes".
    if (bytes != 0 && bytes % (1ull << 30) == 0) return format("%llu GiB", ull(bytes >> 30));
    if (bytes != 0 && bytes % (1ull << 20) == 0) return format("%llu MiB", ull(bytes >> 20));
    return format("%llu bytes", ull(bytes));
}

}  // namespace

// Only the pointers in `texts` are kept, so its strings must outlive the object, as literals do. A
// file of exactly maxBytes is accepted.
InputFile::InputFile(const std::string& path, const InputFileTexts& texts, uint64_t maxBytes)
    : path_(path), texts_(texts) {
    using Result = os::ReadOpening::Result;
    const os::ReadOpening opening = os::openForReading(path);
    switch (opening.result) {
    case Result::Opened: break;
    case Result::OpenFailed: throwError(texts.cannotOpen + path);
    case Result::StatusFailed: throwError(texts.cannotOpen + path + ": " + std::strerror(opening.error));
    case Result::NotRegular:
        throwError(texts.cannotOpen + path + ": not a regular file (" + os::kindName(opening.status.kind) + ")");
    }
    size_ = opening.status.size;
    if (size_ > maxBytes) {
        // The descriptor must be closed by hand: a constructor that throws runs no destructor, and
        // fd_ does not hold it yet.
        os::closeFd(opening.fd);
        throwError(format("%s: file larger than %s (%llu bytes)", path.c_str(), sizeText(maxBytes).c_str(),
                          static_cast<unsigned long long>(size_)));
    }
    fd_ = opening.fd;
}

InputFile::~InputFile() { os::closeFd(fd_); }

void InputFile::read(void* out, size_t bytes) {
    readFrom(out, bytes, position_, false);
    position_ += bytes;
}

void InputFile::readAt(void* out, size_t bytes, uint64_t offset) { readFrom(out, bytes, offset, true); }

// Short reads are taken as they come (a read() returns at most 2 GiB less a page, and a file
// system may return less); a read that finds the end of the file first fails: the file
// shrank after it was opened.
void InputFile::readFrom(void* out, size_t bytes, uint64_t offset, bool atOffset) {
    auto* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < bytes) {
        size_t ask = bytes - done;
        // The test fault shortens a request, 100 bytes to 51, so that the loop has to go round
        // again. The + 1 keeps a 1-byte request at 1, since a read of 0 bytes would look like the
        // end of the file.
        if (atOffset && consumeTestFault("input_file_short_read_at")) ask = ask / 2 + 1;
        const os::Transfer got =
            atOffset ? os::readSomeAt(fd_, p + done, ask, offset + done) : os::readSome(fd_, p + done, ask);
        if (got.error != 0) throwError(texts_.cannotRead + path_ + ": " + std::strerror(got.error));
        if (got.bytes == 0)
            throwError(format("%s%s: the file ended after %llu of %llu bytes (changed while read?)", texts_.cannotRead,
                              path_.c_str(), static_cast<unsigned long long>(offset + done),
                              static_cast<unsigned long long>(size_)));
        done += got.bytes;
    }
}

void InputFile::skip(uint64_t bytes) {
    const int error = os::skipAhead(fd_, bytes);
    if (error != 0) throwError(texts_.cannotRead + path_ + ": " + std::strerror(error));
    position_ += bytes;
}

FileBytes InputFile::readRest() {
    // A skip may have gone past the end; the subtraction would then wrap to a huge size, so the
    // result is empty instead. Bytes added to the file after the open are not read.
    FileBytes bytes(size_ > position_ ? size_ - position_ : 0);
    read(bytes.data(), bytes.size());
    return bytes;
}

FILE* InputFile::releaseToStdio() {
    FILE* stream = nullptr;
    const int error = os::streamFromDescriptor(fd_, stream);
    if (error != 0) throwError(texts_.cannotRead + path_ + ": " + std::strerror(error));
    // The stream owns the descriptor from here on; without this the destructor would close it
    // under the stream.
    fd_ = -1;
    return stream;
}

FileBytes readWholeFile(const std::string& path, const InputFileTexts& texts) {
    InputFile file(path, texts);
    return file.readRest();
}

}  // namespace quorin
