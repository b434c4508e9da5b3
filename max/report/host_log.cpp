/*
 * Finds the host's log and extracts the lines this process wrote about the product. The path comes
 * from the command line first and from the host's configured folder second. Reading takes a
 * bounded tail, works out the encoding from the start of the file, and passes the bytes to a
 * filter that touches no files.
 */
#include "max/report/host_log.h"

#include "common/utf8.h"
#include "max/report/ascii_case.h"
#include "platform/file_reading.h"
#include "platform/text_encoding.h"
#include "platform/this_process.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

namespace {

constexpr std::string_view kProductWord = "quorin";

bool mentionsProduct(std::string_view line) {
    // The sum is on the left because subtracting from the size of a line shorter than the word
    // would wrap around.
    for (size_t i = 0; i + kProductWord.size() <= line.size(); ++i)
        if (equalsIgnoringAsciiCase(line.substr(i, kProductWord.size()), kProductWord)) return true;
    return false;
}

// Reads exactly `size` bytes at `offset`; false when the file gives fewer.
bool readAt(int fd, uint64_t offset, size_t size, std::string& bytes) {
    bytes.resize(size);
    size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the range is full,
    // the file ends or an error occurs. What was read by then stays in `bytes` even when the
    // result is false.
    while (got < size) {
        const os::Transfer piece = os::readSomeAt(fd, bytes.data() + got, size - got, offset + got);
        if (piece.error != 0 || piece.bytes == 0) break;
        got += piece.bytes;
    }
    bytes.resize(got);
    return got == size;
}

}  // namespace

std::wstring logPathFromArguments(const std::vector<std::string>& arguments) {
    std::wstring path;
    // Stops one short of the end, so a closing "-log" with nothing after it is ignored. With "-log
    // a -log b" the later value, b, wins.
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (equalsIgnoringAsciiCase(arguments[i], "-log")) path = toWide(arguments[i + 1]);
    return path;
}

std::wstring maxLogPath() {
    if (const std::wstring fromArguments = logPathFromArguments(os::commandLine()); !fromArguments.empty())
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
    // A view into `converted` or into the caller's bytes, so `converted` has to live as long as
    // the loop; kept lines are copied.
    std::string_view text = utf16 ? std::string_view(converted) : bytes;
    std::string kept;
    for (;;) {
        const size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed);
        if (line.find(marker) != std::string_view::npos && mentionsProduct(line)) {
            kept += line;
            kept += '\n';
        }
        // Checked after the line is tested, so a last line without a line feed is kept as well,
        // and gains one.
        if (feed == std::string_view::npos) return kept;
        text.remove_prefix(feed + 1);
    }
}

std::string maxLogLines(const std::wstring& path) {
    const os::ReadOpening opening = os::openForReading(toUtf8(path));
    if (opening.result != os::ReadOpening::Result::Opened) return {};
    const uint64_t size = opening.status.size;
    std::string head;
    std::string tail;
    // The byte-order mark is at the start of the file, not of its tail: look there, and start
    // the tail of a UTF-16 log on a character's first byte.
    const bool utf16 = readAt(opening.fd, 0, 2, head) && head == "\xFF\xFE";
    uint64_t start = size > kHostLogTailBytes ? size - kHostLogTailBytes : 0;
    // Characters start at even offsets. A 5,000,001-byte log gives 2,902,849, which is moved to
    // 2,902,850; a short log starts at 2, just past the mark.
    if (utf16) start = start < 2 ? 2 : start + (start & 1);
    // A log that shrinks meanwhile gives what is still there.
    if (start < size) readAt(opening.fd, start, size_t(size - start), tail);
    os::closeFd(opening.fd);
    // The brackets keep process 42 from matching the lines of process 4242. A first line cut by
    // the tail survives only if the remaining part still holds both the marker and the word.
    return filterHostLogLines(tail, utf16, "[" + std::to_string(os::processId()) + "]");
}

}  // namespace quorin::max
