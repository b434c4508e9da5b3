// Errors, the clock, processes and text conversion on POSIX.

#include <iconv.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/posix/ipc_os.h"

namespace quorin::os {

std::string errorMessage(int code) {
    char buffer[256] = {};
    return std::string(strerror_r(code, buffer, sizeof buffer));  // GNU form: returns the text
}

// Counts milliseconds on the monotonic clock, which setting the system time does not move, so only
// differences between two calls mean anything. Both parts round down: 12 s and 345678901 ns give
// 12000 + 345 = 12345.
uint64_t tickMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

std::string executablePath() {
    char buffer[4096];
    // readlink adds no NUL and cuts a long path without reporting an error, so a result that fills
    // all 4096 bytes is taken as cut and gives an empty string. The longest path returned is 4095
    // bytes.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(length));
}

void sleepMs(uint32_t ms) {
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time still to go in `left`, so the
    // next round sleeps only the rest and not the whole span again.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool isValidProcessId(uint32_t pid) { return pid > 0 && pid <= static_cast<uint32_t>(INT32_MAX); }

int openProcessHandle(uint32_t pid, int& handle) {
    handle = -1;
    if (!isValidProcessId(pid)) return ESRCH;
    handle = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    return handle < 0 ? errno : 0;
}

bool processExists(uint32_t pid) {
    if (!isValidProcessId(pid)) return false;
    // Signal 0 checks the id without sending anything. EPERM means the process is there but may
    // not be signalled, so only ESRCH counts as absent; a zombie still counts as existing.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void closeFd(int fd) {
    if (fd >= 0) ::close(fd);  // never retried on EINTR: on Linux the descriptor is gone either way
}

namespace {

// Converts with iconv; a unit the converter refuses becomes `replacement` and is skipped.
template <class Out, class In>
Out convert(const char* to, const char* from, const In* input, size_t units, const Out& replacement,
            size_t maxOutPerUnit) {
    Out out;
    if (units == 0) return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    using OutUnit = typename Out::value_type;
    std::basic_string<OutUnit> buffer(units * maxOutPerUnit, OutUnit{});
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input));
    size_t inLeft = units * sizeof(In);
    // Each round converts as far as iconv gets and keeps that part. For the UTF-8 bytes "ab",
    // 0xFF, "c" the first round yields "ab" and stops at 0xFF, the replacement takes its place,
    // and the second round yields "c" and ends the loop.
    while (inLeft > 0) {
        char* outStart = reinterpret_cast<char*>(buffer.data());
        char* outPtr = outStart;
        size_t outLeft = buffer.size() * sizeof(OutUnit);
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<size_t>(outPtr - outStart) / sizeof(OutUnit));
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut short at the end): replace one input unit and go on.
        out.append(replacement);
        in += sizeof(In);
        inLeft -= sizeof(In);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::wstring utf8ToWide(std::string_view utf8) {
    return convert<std::wstring>("WCHAR_T", "UTF-8", utf8.data(), utf8.size(), std::wstring(1, L'\uFFFD'), 1);
}

std::string wideToUtf8(std::wstring_view wide) {
    return convert<std::string>("UTF-8", "WCHAR_T", wide.data(), wide.size(), std::string("\xEF\xBF\xBD"), 4);
}

std::string utf16LeToUtf8(std::string_view bytes) {
    return convert<std::string>("UTF-8", "UTF-16LE", reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2,
                                std::string("\xEF\xBF\xBD"), 3);
}

}  // namespace quorin::os
