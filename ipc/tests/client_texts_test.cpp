/*
 * Checks, against exact expected values, the quoting of command-line arguments, the text form of a
 * GPU UUID and the recognition of test fault names; no server is started.
 */
#include <gtest/gtest.h>

#include "ipc/client_texts.h"

namespace quorin::ipc {
namespace {

// Backslashes change only where a quote follows: n before an inner quote become 2n+1, and n at the
// end of a quoted argument become 2n. An empty argument turns into a pair of quotes, as it would
// otherwise vanish from the command line.
TEST(QuoteCommandLineArg, QuotesOnlyWhatNeedsItAndKeepsBackslashesLiteral) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"plain", L"plain"},
        {LR"(\\server\share\quorin_server)", LR"(\\server\share\quorin_server)"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {LR"(say "hi")", LR"("say \"hi\"")"},
        {LR"(a\\"b)", LR"("a\\\\\"b")"},                                      // 2 backslashes before a quote: 5
        {LR"(C:\Program Files\Quorin\)", LR"("C:\Program Files\Quorin\\")"},  // the closing quote follows
        {LR"(C:\dir with space\file)", LR"("C:\dir with space\file")"},
    };
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(quoteCommandLineArg(argument), quoted);
}

TEST(FormatGpuUuid, GroupsTheBytesInLowerCaseHexadecimal) {
    // Bytes below 0x10 show that each one keeps its leading zero: 0, 1 gives "0001".
    const uint8_t uuid[16] = {0xDE, 0xAD, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xa, 0xb};
    EXPECT_EQ(formatGpuUuid(uuid), "GPU-deadbeef-0001-0203-0405-060708090a0b");
}

TEST(TestFaults, TenNamesExactlyOfWhichSevenActInTheServer) {
    for (const char* name :
         {"device_lost", "oom", "garbage_reply", "truncated_reply", "pipe_close_load", "old_minor", "refuse_load"}) {
        EXPECT_TRUE(isTestFault(name)) << name;
        EXPECT_TRUE(isServerTestFault(name)) << name;
    }
    for (const char* name : {"client_garbage", "client_truncated", "client_close_load"}) {
        EXPECT_TRUE(isTestFault(name)) << name;
        EXPECT_FALSE(isServerTestFault(name)) << name;
    }
    // Near misses: the match is exact in case, spaces and length, and a mere prefix is no name.
    for (const char* name : {"", "DEVICE_LOST", "device_lost ", "oom2", "client"})
        EXPECT_FALSE(isTestFault(name)) << name;
}

}  // namespace
}  // namespace quorin::ipc
