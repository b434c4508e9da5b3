#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/error.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/input_file.h"
#include "common/scene/qsn_fields.h"
#include "common/scene/qsn_format.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/tests/qsn_test_scenes.h"
#include "common/scene/validate.h"
#include "common/test_fault.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

class QsnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qsn_file_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    size_t entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }
    fs::path dir_;
};

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

std::vector<uint8_t> bytesOf(const FileBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A sparse file of the given size: costs no disk.
void makeSparseFile(const std::string& path, uint64_t bytes) {
    { std::ofstream create(path); }
    fs::resize_file(path, bytes);
}

TEST_F(QsnFiles, WriteAndLoad) {
    Scene s = testing::triangleScene();
    writeSceneFile(path("a.qsn"), s);
    SceneFileInfo info;
    Scene back = loadSceneFile(path("a.qsn"), &info);
    EXPECT_EQ(back.meshes.size(), 1u);
    EXPECT_EQ(info.byteSize, fs::file_size(path("a.qsn")));
    EXPECT_EQ(bytesOf(readFileBytes(path("a.qsn"))), serializeScene(s, kWholeScene));
    EXPECT_EQ(entries(), 1u);  // no temporary file left

    writeFileBytes(path("empty.bin"), nullptr, 0);
    EXPECT_EQ(fs::file_size(path("empty.bin")), 0u);
    EXPECT_TRUE(readFileBytes(path("empty.bin")).empty());
}

// Only regular files are read, and the type is taken from the opened descriptor: a FIFO
// nobody writes would block an ordinary open for ever, a device would be read without end.
TEST_F(QsnFiles, ReadRequiresARegularFile) {
    const std::string fifo = path("pipe.qsn");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string prefix = "cannot open scene file ";
    const struct {
        std::string path, message;
    } cases[] = {
        {path("missing.qsn"), prefix + path("missing.qsn")},
        {dir_.string(), prefix + dir_.string() + ": not a regular file (a folder)"},
        {"/dev/zero", prefix + "/dev/zero: not a regular file (a character device)"},
        {fifo, prefix + fifo + ": not a regular file (a FIFO)"},
    };
    ::alarm(60);  // a blocking open ends the test instead of hanging it
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { readFileBytes(c.path); }), c.message);
        EXPECT_EQ(errorOf([&] { loadSceneFile(c.path); }), c.message);
    }
    ::alarm(0);
}

TEST_F(QsnFiles, FilesAboveTheLimitAreRefusedUnread) {
    const std::string huge = path("huge.qsn");
    makeSparseFile(huge, kMaxInputFileBytes + 1);
    EXPECT_EQ(errorOf([&] { loadSceneFile(huge); }), huge + ": file larger than 16 GiB (17179869185 bytes)");
}

// The header is read first: a large file that is no scene fails before the rest is read.
TEST_F(QsnFiles, AFileThatIsNoSceneFailsAtItsHeader) {
    const std::string zeros = path("zeros.qsn");
    makeSparseFile(zeros, 8ull << 30);
    EXPECT_EQ(errorOf([&] { loadSceneFile(zeros); }),
              zeros + ": not a .qsn file (shorter than the 64-byte header or bad magic)");
}

// What loadSceneFile makes of a file, or its error: the file is read chunk by chunk through
// a moving window, and must come out exactly as the stream parsed in memory.
std::string outcomeOfFile(const std::string& path) {
    try {
        SceneFileInfo info;
        const Scene scene = loadSceneFile(path, &info);
        const std::vector<uint8_t> bytes = serializeScene(scene, kWholeScene);
        return format("%u.%u %u chunks %u skipped %u commits %llu bytes, scene %016llx", info.major, info.minor,
                      info.chunkCount, info.skippedCount, info.commitCount,
                      static_cast<unsigned long long>(info.byteSize),
                      static_cast<unsigned long long>(xxh64(bytes.data(), bytes.size(), 0)));
    } catch (const Error& e) {
        return e.what();
    }
}

std::string outcomeOfBytes(const std::vector<uint8_t>& stream, const std::string& name) {
    try {
        SceneFileInfo info;
        const Scene scene = parseSceneBytes(stream.data(), stream.size(), name, &info);
        const std::vector<uint8_t> bytes = serializeScene(scene, kWholeScene);
        return format("%u.%u %u chunks %u skipped %u commits %llu bytes, scene %016llx", info.major, info.minor,
                      info.chunkCount, info.skippedCount, info.commitCount,
                      static_cast<unsigned long long>(info.byteSize),
                      static_cast<unsigned long long>(xxh64(bytes.data(), bytes.size(), 0)));
    } catch (const Error& e) {
        return e.what();
    }
}

// Meshes of 1.5, 5 and 0.1 MiB and more, so that chunks start, end and straddle the edges of
// the file reader's 4 MiB window and make it move and grow.
Scene largeScene() {
    Scene s = testing::richScene();
    const Mesh base = s.meshes[0];
    uint64_t id = 100;
    for (size_t triangles : {131072u, 436907u, 8000u, 300000u}) {
        Mesh m = base;
        m.id = id++;
        m.name = "large_" + std::to_string(triangles);
        m.positions.assign(9, 0.5f);
        m.indices.assign(triangles * 3, 0);
        for (size_t i = 0; i < m.indices.size(); ++i) m.indices[i] = uint32_t(i % 3);
        m.normals.assign(3, 7u);
        for (auto& uv : m.uvs) uv.clear();
        m.tangents.clear();
        m.triSlots.assign(triangles, 0);
        s.meshes.push_back(std::move(m));
    }
    return s;
}

TEST_F(QsnFiles, FilesReadAsTheirStreamsDo) {
    const std::vector<uint8_t> large = serializeScene(largeScene(), kWholeScene);
    ASSERT_GT(large.size(), 9u << 20);
    const std::vector<uint8_t> rich = serializeScene(testing::richScene(), kWholeScene);
    std::vector<uint8_t> wideHeader = testing::StreamBuilder(0, 7, 100).strings({""}).commit().bytes;
    // The chunk after STRT claims 2^40 more bytes than it has.
    std::vector<uint8_t> overlongPayload = rich;
    const uint64_t second = qsn::alignUp(128 + qsn::load<uint64_t>(&rich[64 + qsn::kChkPayload]));
    overlongPayload[second + qsn::kChkPayload + 5] += 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"large.qsn", large},
        {"large_cut_in_a_chunk.qsn", std::vector<uint8_t>(large.begin(), large.begin() + (6 << 20) + 17)},
        {"large_cut_before_commit.qsn", std::vector<uint8_t>(large.begin(), large.end() - 128)},
        {"rich.qsn", rich},
        {"rich_half_chunk_header.qsn", std::vector<uint8_t>(rich.begin(), rich.end() - 100)},
        {"overlong_payload.qsn", overlongPayload},
        {"wide_header.qsn", wideHeader},
        {"header_only.qsn", std::vector<uint8_t>(rich.begin(), rich.begin() + 64)},
        {"short.qsn", std::vector<uint8_t>(rich.begin(), rich.begin() + 63)},
        {"empty.qsn", {}},
    };
    for (const auto& c : cases) {
        writeFileBytes(path(c.name), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(outcomeOfFile(path(c.name)), outcomeOfBytes(c.bytes, path(c.name))) << c.name;
    }
}

// Where the first chunk with the tag starts in a stream.
uint64_t chunkAt(const std::vector<uint8_t>& stream, const char* tag) {
    uint64_t c = qsn::kHeaderBytes;
    while (std::memcmp(&stream[c + qsn::kChkTag], tag, 4) != 0)
        c = qsn::alignUp(c + qsn::kChunkHeaderBytes + qsn::load<uint64_t>(&stream[c + qsn::kChkPayload]));
    return c;
}

// The reader checks positions and indices while it copies them, piece by piece; it must find
// what validating the same scene in memory finds, wherever in the arrays the fault lies, and
// check afresh a mesh whose vertex count is not the one its indices were read against.
TEST_F(QsnFiles, ReadScenesAreValidatedAsTheSameScenesInMemory) {
    Scene base = largeScene();
    Mesh& wide = base.meshes.back();  // 300000 triangles
    wide.positions.assign(3 * 200000, 0.25f);
    wide.normals.clear();
    for (size_t i = 0; i < wide.indices.size(); ++i) wide.indices[i] = uint32_t(i % 200000);
    const struct {
        const char* what;
        std::function<void(Scene&)> edit;
        bool skipPositions;  // the wide mesh's positions get an array kind the reader skips
        const char* problem;
    } cases[] = {
        {"valid", [](Scene&) {}, false, nullptr},
        {"NaN in the last piece", [](Scene& s) { s.meshes.back().positions[3 * 200000 - 2] = NAN; }, false,
         "non-finite position"},
        {"index past the end in a middle piece", [](Scene& s) { s.meshes.back().indices[450000] = 200000; }, false,
         "index 200000 out of range (200000 vertices)"},
        {"positions not read", [](Scene&) {}, true, "out of range (0 vertices)"},
    };
    for (const auto& c : cases) {
        Scene s = base;
        c.edit(s);
        std::vector<uint8_t> bytes = serializeScene(s, kWholeScene);
        if (c.skipPositions) {
            uint64_t at = chunkAt(bytes, "MESH");
            for (size_t m = 1; m < s.meshes.size(); ++m)
                at = qsn::alignUp(at + qsn::kChunkHeaderBytes + qsn::load<uint64_t>(&bytes[at + qsn::kChkPayload]));
            qsn::store<uint32_t>(&bytes[at + qsn::kChunkHeaderBytes + qsn::kMeshHeadBytes + qsn::mesh_array::kKind],
                                 100);
        }
        Scene unvalidated;
        parseScene(unvalidated, bytes.data(), bytes.size(), "x");
        const std::string expected = errorOf([&] { validateScene(unvalidated); });
        if (c.problem) EXPECT_NE(expected.find(c.problem), std::string::npos) << c.what << ": " << expected;
        else EXPECT_EQ(expected, "") << c.what;
        writeFileBytes(path("v.qsn"), bytes.data(), bytes.size());
        EXPECT_EQ(errorOf([&] { parseSceneBytes(bytes.data(), bytes.size(), "x"); }), expected) << c.what;
        EXPECT_EQ(errorOf([&] { loadSceneFile(path("v.qsn")); }), expected) << c.what;
    }
}

// The large arrays are read from the file straight into their storage; a read that returns
// less than asked for is continued where it stopped.
TEST_F(QsnFiles, ArraysReadStraightIntoTheirStorageSurviveShortReads) {
    const std::vector<uint8_t> large = serializeScene(largeScene(), kWholeScene);
    writeFileBytes(path("large.qsn"), large.data(), large.size());
    armTestFault("input_file_short_read_at");
    const std::string outcome = outcomeOfFile(path("large.qsn"));
    EXPECT_FALSE(consumeTestFault("input_file_short_read_at")) << "no array was read from the file";
    armTestFault(nullptr);
    EXPECT_EQ(outcome, outcomeOfBytes(large, path("large.qsn")));
}

// A file that shrinks after it was opened ends the read with a message, never a crash.
TEST_F(QsnFiles, AFileThatShrinksWhileReadFailsCleanly) {
    const std::vector<uint8_t> bytes(100000, 7);
    writeFileBytes(path("shrinks.bin"), bytes.data(), bytes.size());
    InputFile file(path("shrinks.bin"), {"cannot open ", "read error on "});
    fs::resize_file(path("shrinks.bin"), 60000);
    std::vector<uint8_t> out(50000);
    file.readAt(out.data(), 50000, 0);
    EXPECT_EQ(errorOf([&] { file.readAt(out.data(), 50000, 40000); }),
              "read error on " + path("shrinks.bin") +
                  ": the file ended after 60000 of 100000 bytes (changed while read?)");
    EXPECT_EQ(errorOf([&] {
                  file.read(out.data(), 50000);
                  file.read(out.data(), 50000);
              }),
              "read error on " + path("shrinks.bin") +
                  ": the file ended after 60000 of 100000 bytes (changed while read?)");
}

TEST_F(QsnFiles, LoadNamesTheFileInParseErrors) {
    std::ofstream(path("junk.qsn")) << "not a scene";
    EXPECT_EQ(errorOf([&] { loadSceneFile(path("junk.qsn")); }),
              path("junk.qsn") + ": not a .qsn file (shorter than the 64-byte header or bad magic)");
}

TEST_F(QsnFiles, WriteErrorsSayWhy) {
    std::vector<uint8_t> bytes(10, 1);
    std::string inMissingFolder = path("no/such/folder/x.qsn");
    EXPECT_EQ(errorOf([&] { writeFileBytes(inMissingFolder, bytes.data(), bytes.size()); }),
              "cannot open " + inMissingFolder + " for writing: No such file or directory");
    EXPECT_EQ(errorOf([&] { writeFileBytes(dir_.string(), bytes.data(), bytes.size()); }),
              "cannot open " + dir_.string() + " for writing: Is a directory");
    EXPECT_TRUE(fs::is_directory(dir_));
    EXPECT_EQ(errorOf([&] { writeFileBytes(dir_.string() + "/", bytes.data(), bytes.size()); }),
              "cannot open " + dir_.string() + "/ for writing: Is a directory");
}

TEST_F(QsnFiles, RewriteKeepsPermissions) {
    std::vector<uint8_t> one(3, 1), two(5, 2);
    writeFileBytes(path("private.bin"), one.data(), one.size());
    fs::permissions(path("private.bin"), fs::perms::owner_read | fs::perms::owner_write);
    writeFileBytes(path("private.bin"), two.data(), two.size());
    EXPECT_EQ(fs::status(path("private.bin")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(bytesOf(readFileBytes(path("private.bin"))), two);
}

// Whatever carries the output name is replaced by the new file, never opened: a planted link
// does not lead the write out of the folder (nor into a device), a FIFO does not block it.
TEST_F(QsnFiles, WritesReplaceLinksAndSpecialFilesAtTheName) {
    fs::create_directories(path("elsewhere"));
    const std::string outside = path("elsewhere/victim.bin");
    std::vector<uint8_t> old(3, 1), fresh(5, 2);
    writeFileBytes(outside, old.data(), old.size());

    // The writer of pieces too, whose commit holds on to what it replaces until it is done.
    const std::function<void(const std::string&)> writers[] = {
        [&](const std::string& p) { writeFileBytes(p, fresh.data(), fresh.size()); },
        [&](const std::string& p) {
            FileBytesWriter writer(p);
            writer.append(fresh.data(), fresh.size());
            writer.commitInBackground();
            writer.finish();
        },
    };
    ::alarm(60);  // an open of the FIFO would block for ever
    for (const auto& write : writers) {
        fs::remove(path("link.bin"));
        fs::remove(path("device.bin"));
        fs::remove(path("fifo.bin"));
        fs::create_symlink(outside, path("link.bin"));
        fs::create_symlink("/dev/null", path("device.bin"));
        ASSERT_EQ(::mkfifo(path("fifo.bin").c_str(), 0600), 0);
        for (const char* name : {"link.bin", "device.bin", "fifo.bin"}) {
            write(path(name));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path(name)))) << name;
            EXPECT_EQ(bytesOf(readFileBytes(path(name))), fresh) << name;
        }
        EXPECT_EQ(bytesOf(readFileBytes(outside)), old);
        EXPECT_EQ(entries(), 4u);  // the three names and the folder: no temporary left
    }
    ::alarm(0);
}

TEST_F(QsnFiles, FailedRewriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string target = path("scene.qsn");
    std::vector<uint8_t> good = serializeScene(testing::richScene(), kWholeScene);
    writeFileBytes(target, good.data(), good.size());

    // The rewrite runs in a child whose file-size limit is far below the new content, once
    // with each writer.
    std::vector<uint8_t> big(1 << 20, 0xAB);
    const std::function<void()> rewrites[] = {
        [&] { writeFileBytes(target, big.data(), big.size()); },
        [&] {
            FileBytesWriter writer(target);
            writer.append(big.data(), 1000);
            writer.append(big.data() + 1000, big.size() - 1000);
            writer.finish();
        },
    };
    for (const auto& rewrite : rewrites) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string e = errorOf(rewrite);
            ::_exit(e == "write error on " + target + ": File too large" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not see the write error";
        EXPECT_EQ(bytesOf(readFileBytes(target)), good);
        EXPECT_EQ(entries(), 1u);
    }
}

// The writer that takes its bytes piece by piece and can leave the wait for the disk to a
// thread: the file is in place once finish() returns, or once a writer whose commit started
// ends without it; nothing appears before the commit, and a file that cannot be made fails
// at once.
TEST_F(QsnFiles, AWriterOfPiecesPutsTheFileInPlaceWhenCommitted) {
    const std::vector<uint8_t> bytes = serializeScene(testing::richScene(), kWholeScene);
    const auto writePieces = [&](FileBytesWriter& writer) {
        for (size_t at = 0; at < bytes.size(); at += 1000)
            writer.append(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
    };
    const std::vector<uint8_t> older(5000, 9);
    writeFileBytes(path("background.qsn"), older.data(), older.size());
    {
        FileBytesWriter writer(path("background.qsn"));  // replaces the older file
        writePieces(writer);
        writer.commitInBackground();
        writer.finish();
    }
    {
        FileBytesWriter writer(path("here.qsn"));
        writePieces(writer);
        writer.finish();
    }
    {
        FileBytesWriter writer(path("unfinished.qsn"));
        writePieces(writer);
        writer.commitInBackground();
    }
    {
        FileBytesWriter writer(path("abandoned.qsn"));
        writePieces(writer);
    }
    for (const char* name : {"background.qsn", "here.qsn", "unfinished.qsn"})
        EXPECT_EQ(bytesOf(readFileBytes(path(name))), bytes) << name;
    EXPECT_EQ(entries(), 3u);  // no temporary left, nothing for the abandoned one
    const std::string inMissingFolder = path("no/such/folder/x.qsn");
    EXPECT_EQ(errorOf([&] { FileBytesWriter writer(inMissingFolder); }),
              "cannot open " + inMissingFolder + " for writing: No such file or directory");
}

}  // namespace
}  // namespace quorin
