#pragma once

// Writing files: opening one in place (a log, an archive), or, so that no reader ever sees one
// half-written, making it under a temporary name beside its final one and renaming it over that
// once complete; and removing one. Writes stay within the process's file-size limit (ulimit -f)
// instead of reaching it. A descriptor opened here is closed with closeFd, which reports what
// the close reveals (a write the system failed to finish).
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::os {

// How openForWriting treats the name.
struct WriteMode {
    enum class Existing {
        Truncate,  // an existing file is emptied; a missing one is created
        Append,    // writes go to the end; a missing file is created
        Refuse,    // the file must be new: an existing name (a link included) fails with EEXIST
    };
    Existing existing = Existing::Truncate;
    // False: a symbolic link at the name fails with ELOOP instead of being followed (a link
    // someone planted at a predictable name must not send the writes elsewhere).
    bool followLinks = true;
    // True: a file created here is readable and writable by its owner only; else anybody may
    // read it. The process's file-creation mask applies as well.
    bool ownerOnly = true;
};

// Opens the file for writing; the descriptor is not inherited by started programs.
int openForWriting(const std::string& path, const WriteMode& mode, int& fd);

// Removes the name of a file (never a folder: EISDIR); a missing name fails with ENOENT.
int removeFile(const std::string& path);

// Creates a new file in the folder of `path`, named ".<name>.tmp-<pid>-<n>" (the name cut to 200
// bytes, so the temporary stays within the usual name limit), with `mode` (less the umask),
// open for writing and close-on-exec. The open is exclusive and follows no link: two writers
// never share a temporary, and a name planted by someone else (a link included) is never opened;
// a taken name is tried again with the next number, 100 times at most.
int createTemporaryBeside(const std::string& path, uint32_t mode, int& fd, std::string& temporary);
// Syncs the file to the disk, closes it and renames it over `path`. The descriptor is closed
// whatever happens; on a failure the temporary is removed.
int commitTemporary(int fd, const std::string& temporary, const std::string& path);
// Renames the temporary over `path` at once, without waiting for the disk (for a file that is
// still to be written, such as a log). On a failure the temporary is removed and the descriptor
// is left open.
int placeTemporary(const std::string& temporary, const std::string& path);
// Closes the descriptor (unless negative) and removes the temporary (unless empty).
void discardTemporary(int fd, const std::string& temporary);

// Replaces the contents of the file at `path` with `contents` and gives it `permissions`: the
// new contents are written to a temporary beside the file, synced and renamed over it, so
// readers see the old file or the new one, never a mix. A symbolic link at the path stays a
// link: the file it points at is replaced. Nothing is left behind on a failure.
int replaceFileContents(const std::string& path, std::string_view contents, uint32_t permissions);

// Sets the permission bits of an open file.
int setPermissions(int fd, uint32_t permissions);
// Starts writing what was handed over so far to the disk without waiting for it: a head start
// for a later sync, which still waits for every byte.
void startWriteBack(int fd);

// A handle that keeps the file at `path` (a link itself, never followed) from being freed while
// it is held, without opening it for reading or writing: when a rename replaces the file, its
// blocks are freed at closeFd, not inside the rename.
int holdFile(const std::string& path, int& handle);

// Writes all `size` bytes to the descriptor at `offset`, or, with a negative offset, where the
// descriptor stands (the end of a file opened for appending), in pieces of at most 1 MiB,
// retrying short writes and EINTR. Bytes that would end beyond the file-size limit are not
// written: the call fails with EFBIG before it reaches the limit, so the system never sends the
// signal that kills a process at the limit (SIGXFSZ). The bytes before a failed piece may have
// been written.
int writeWithinFileSizeLimit(int fd, const void* data, size_t size, int64_t offset = -1);
// True when `size` bytes written at `offset` would end beyond the file-size limit.
bool beyondFileSizeLimit(uint64_t offset, uint64_t size);

}  // namespace quorin::os
