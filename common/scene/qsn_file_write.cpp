// Writing a byte buffer to a file without ever leaving a damaged file behind.

#include <future>
#include <system_error>

#include "common/error.h"
#include "common/output_file.h"
#include "common/scene/qsn_writer.h"
#include "platform/file_writing.h"
#include "platform/handles.h"

namespace quorin {

FileBytesWriter::FileBytesWriter(const std::string& utf8Path) : file_(utf8Path), path_(utf8Path) {
    if (!file_.isOpen()) throwError("cannot open " + path_ + " for writing: " + systemErrorText(file_.error()));
}

FileBytesWriter::~FileBytesWriter() {
    if (committer_.joinable()) committer_.join();
}

void FileBytesWriter::append(const uint8_t* data, size_t bytes) {
    if (!file_.write(data, bytes)) throwWriteError();
    // Every few MiB go to the disk while the rest is still being made.
    appended_ += bytes;
    if (appended_ - handedOver_ >= kWriteBehind) {
        if (!file_.startWriteBack()) throwWriteError();
        handedOver_ = appended_;
    }
}

void FileBytesWriter::commitInBackground() {
    if (committer_.joinable()) return;  // the commit is under way already
    std::promise<bool> committed;
    std::future<bool> outcome = committed.get_future();
    try {
        committer_ = std::thread([this, committed = std::move(committed)]() mutable {
            // The file this one replaces stays referenced (a path handle opens nothing)
            // until the new file is in place: freeing its blocks, tens of milliseconds for a
            // large file, then happens here after finish() was released, not inside the rename.
            int replaced = -1;
            os::holdFile(path_, replaced);
            committed.set_value(file_.commit());
            os::closeFd(replaced);
        });
    } catch (const std::system_error&) {
        return;  // no thread to be had: finish() commits
    }
    committed_ = std::move(outcome);
}

void FileBytesWriter::finish() {
    const bool committed = committed_.valid() ? committed_.get() : file_.commit();
    if (!committed) throwWriteError();
}

void FileBytesWriter::throwWriteError() const {
    throwError("write error on " + path_ + ": " + systemErrorText(file_.error()));
}

void writeFileBytes(const std::string& utf8Path, const uint8_t* data, size_t bytes) {
    FileBytesWriter file(utf8Path);
    file.append(data, bytes);
    file.finish();
}

}  // namespace quorin
