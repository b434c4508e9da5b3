#include "max/report/host_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/utf8.h"
#include "platform/text_encoding.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

namespace {

constexpr std::string_view kProductWord = "quorin";

// The host process's command line, argument by argument.
std::vector<std::string> hostArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < all.size();) {
        const size_t end = std::min(all.find('\0', start), all.size());
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool mentionsProduct(std::string_view line) {
    for (size_t i = 0; i + kProductWord.size() <= line.size(); ++i)
        if (::strncasecmp(line.data() + i, kProductWord.data(), kProductWord.size()) == 0) return true;
    return false;
}

// Reads exactly `size` bytes at `offset`; false when the file gives fewer.
bool readAt(int fd, off_t offset, size_t size, std::string& bytes) {
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size - got, offset + off_t(got));
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return got == size;
}

}  // namespace

std::wstring logPathFromArguments(const std::vector<std::string>& arguments) {
    std::wstring path;
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (::strcasecmp(arguments[i].c_str(), "-log") == 0) path = toWide(arguments[i + 1]);
    return path;
}

std::wstring maxLogPath() {
    if (const std::wstring fromArguments = logPathFromArguments(hostArguments()); !fromArguments.empty())
        return fromArguments;
    if (!GetCOREInterface()) return {};
    const IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr();
    const MCHAR* folder = paths ? paths->GetDir(31) : nullptr;
    if (!folder || !*folder) return {};
    std::wstring path = folder;
    if (path.back() != L'/') path += L'/';
    return path + L"Network/Max.log";
}

std::string filterHostLogLines(std::string_view bytes, bool utf16, std::string_view marker) {
    const std::string converted = utf16 ? os::utf16LeToUtf8(bytes) : std::string();
    std::string_view text = utf16 ? std::string_view(converted) : bytes;
    std::string kept;
    for (;;) {
        const size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed);
        if (line.find(marker) != std::string_view::npos && mentionsProduct(line)) {
            kept += line;
            kept += '\n';
        }
        if (feed == std::string_view::npos) return kept;
        text.remove_prefix(feed + 1);
    }
}

std::string maxLogLines(const std::wstring& path) {
    const int fd = ::open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    std::string head;
    std::string tail;
    bool readable = ::fstat(fd, &info) == 0;
    // The byte-order mark is at the start of the file, not of its tail: look there, and start
    // the tail of a UTF-16 log on a character's first byte.
    const bool utf16 = readable && readAt(fd, 0, 2, head) && head == "\xFF\xFE";
    if (readable) {
        const off_t size = info.st_size;
        off_t start = size > off_t(kHostLogTailBytes) ? size - off_t(kHostLogTailBytes) : 0;
        if (utf16) start = start < 2 ? 2 : start + (start & 1);
        // A log that shrinks meanwhile gives what is still there.
        if (start < size) readAt(fd, start, size_t(size - start), tail);
    }
    ::close(fd);
    if (!readable) return {};
    return filterHostLogLines(tail, utf16, "[" + std::to_string(::getpid()) + "]");
}

}  // namespace quorin::max
