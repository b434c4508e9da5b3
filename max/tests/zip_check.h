#pragma once

// Archives the tests write, read back by two independent zip readers: Info-ZIP's `unzip -t`
// (every entry's CRC) and Python's zipfile module (its testzip and its view of each entry).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_program.h"

namespace quorin::testing {

struct ZipEntryInfo {
    std::string name;
    int method = -1;
    int flags = -1;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    std::string dateTime;  // "YYYY-MM-DD hh:mm:ss" as the entry stores it
};

// A program of that name on PATH; empty after a test failure when there is none.
inline std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    ADD_FAILURE() << name << " is not installed (scripts/setup installs it)";
    return {};
}

inline constexpr char kZipfileScript[] = R"(
import sys, zipfile
out = sys.stdout.buffer
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        when = '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time
        fields = [i.filename, str(i.compress_type), str(i.flag_bits), str(i.CRC), str(i.file_size), str(i.compress_size), when]
        out.write('\t'.join(fields).encode('utf-8') + b'\n')
    bad = z.testzip()
    out.write(b'testzip ' + (b'ok' if bad is None else b'bad ' + bad.encode('utf-8')) + b'\n')
)";

// The archive's entries as Python reads them, after both readers have tested it; a test failure
// names the reader that refused it.
inline std::vector<ZipEntryInfo> checkedZipEntries(const std::string& archive) {
    const ProgramRun python = runProgram(programOnPath("python3"), {"-c", kZipfileScript, archive});
    std::vector<ZipEntryInfo> entries;
    std::stringstream lines(python.out);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        last = line;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() != 7) continue;
        entries.push_back({f[0], std::stoi(f[1]), std::stoi(f[2]), uint32_t(std::stoul(f[3])), std::stoull(f[4]),
                           std::stoull(f[5]), f[6]});
    }
    EXPECT_EQ(python.exitCode, 0) << "Python's zipfile refuses " << archive << ":\n" << python.err;
    EXPECT_EQ(last, "testzip ok") << archive;

    const ProgramRun unzip = runProgram(programOnPath("unzip"), {"-tqq", archive});
    // unzip warns (status 1) about an archive without entries, and only about that.
    const bool empty =
        entries.empty() && unzip.exitCode == 1 && (unzip.out + unzip.err).find("zipfile is empty") != std::string::npos;
    EXPECT_TRUE(unzip.exitCode == 0 || empty)
        << "unzip -t refuses " << archive << " (status " << unzip.exitCode << "):\n"
        << unzip.out << unzip.err;
    return entries;
}

inline std::vector<std::string> entryNames(const std::vector<ZipEntryInfo>& entries) {
    std::vector<std::string> names;
    for (const ZipEntryInfo& entry : entries) names.push_back(entry.name);
    return names;
}

// One entry's bytes, as Python's zipfile extracts them.
inline std::string zipEntryBytes(const std::string& archive, const std::string& name) {
    return runProgram(programOnPath("python3"),
                      {"-c",
                       "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                       archive, name})
        .out;
}

}  // namespace quorin::testing
