#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/core/device_spec.h"
#include "max/devices/gpu_list.h"
#include "max/render/quorin_renderer.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::max {
namespace {

// Both constants are in normal form, with GPU- in capitals and the digits in small letters, so
// they can serve as the expected result of normalising.
constexpr char kA[] = "GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
constexpr char kB[] = "GPU-11111111-2222-3333-4444-555555555555";

TEST(DeviceSpec, NormalisesThePrefixAndTheDigitsOnly) {
    // Normalising does not validate: "gPu-XYZ" gets its prefix and small letters although it is no
    // UUID. Text that is neither auto nor starts with the prefix comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"AUTO", "auto"},
        {"Auto", "auto"},
        {"gpu-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", kA},
        {"GPU-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", kA},
        {"gPu-XYZ", "GPU-xyz"},
        {"Device 0", "Device 0"},
        {"", ""},
    };
    for (const auto& [spec, normal] : cases) EXPECT_EQ(normalizeDeviceSpec(spec), normal) << spec;
}

TEST(DeviceSpec, AcceptsAutoAndDashedUuidsOnly) {
    // A valid UUID spec has 40 characters, the prefix of 4 and 36 for the digits and their dashes.
    // Letter case does not count, so a spec can be checked before it is normalised.
    const std::pair<const char*, bool> cases[] = {
        {"auto", true},
        {"AuTo", true},
        {kA, true},
        {"gpu-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", true},
        {"GPU-0a1b2c3d4e5f607182 93a4b5c6d7e8f9", false},
        {"GPU-0a1b2c3d4e5f60718293a4b5c6d7e8f9", false},       // no dashes
        {"GPU-0a1b2c3-d4e5f-6071-8293-a4b5c6d7e8f9", false},   // a dash moved
        {"GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f", false},    // 39 characters
        {"GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f90", false},  // 41 characters
        {"GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg", false},   // not hexadecimal
        {"0", false},
        {"", false},
    };
    for (const auto& [spec, valid] : cases) EXPECT_EQ(isDeviceSpec(spec), valid) << spec;
}

// An answer in the server's format: header, two GPUs with a log line among them, their
// requirement lines, the minimum driver, the choice of "auto", and the end.
std::string goodAnswer(const char* lineEnd = "\n") {
    // The REQ lines refer to their GPU by its index, the second field. The two GPUs differ in
    // every field, so a value stored in the wrong entry or the wrong member shows up.
    const std::vector<std::string> lines = {
        "[quorin] enumerating",
        "QGPU\t1",
        "GPU\t0\t" + std::string(kA) + "\t0102030405060708\t12288\t1\t1\tNVIDIA GeForce RTX 4080",
        "[quorin] NVML not loaded",
        "GPU\t1\tGPU-11111111-2222-3333-4444-555555555555\t(invalid)\t8191\t0\t0\tQuorin Software RTX (llvmpipe)",
        "REQ\t0\t560.94\t1.3\t1\t-",
        "REQ\t1\t0x00800001\t1.3\t0\tdriver 0.0 is older than 528.33",
        "MINDRIVER\t528.33",
        "AUTO\t" + std::string(kA),
        "END"};
    std::string answer;
    for (const std::string& line : lines) answer += line + lineEnd;
    return answer;
}

TEST(GpuListAnswer, ReadsGpusTheirVerdictsAndTheChoiceOfAuto) {
    // With CR LF the return must not stay on the last field, or the name, the reason and the END
    // line would no longer match.
    for (const char* lineEnd : {"\n", "\r\n"}) {
        GpuListResult result;
        EXPECT_TRUE(parseGpuListAnswer(goodAnswer(lineEnd), result));
        ASSERT_EQ(result.gpus.size(), 2u);
        const GpuEntry& a = result.gpus[0];
        EXPECT_EQ(a.index, 0u);
        EXPECT_EQ(a.uuid, kA);
        EXPECT_EQ(a.luidText, "0102030405060708");
        EXPECT_EQ(a.name, "NVIDIA GeForce RTX 4080");
        EXPECT_EQ(a.memoryMiB, 12288u);
        EXPECT_TRUE(a.rayTracing && a.displayAttached && a.supported);
        EXPECT_EQ(a.driverVersion, "560.94");
        // The "-" in the requirement line stands for no reason and is stored as an empty text.
        EXPECT_EQ(a.reason, "");
        const GpuEntry& b = result.gpus[1];
        EXPECT_EQ(b.name, "Quorin Software RTX (llvmpipe)");
        EXPECT_FALSE(b.rayTracing || b.displayAttached || b.supported);
        // The driver version stays text, so a form such as 0x00800001 passes through unchanged.
        EXPECT_EQ(b.driverVersion, "0x00800001");
        EXPECT_EQ(b.reason, "driver 0.0 is older than 528.33");
        EXPECT_EQ(result.minDriver, "528.33");
        EXPECT_EQ(result.autoUuid, kA);
    }
}

TEST(GpuListAnswer, SkipsWhatIsNotItsOwn) {
    // The line has no line feed, so that a case can put another tab behind it.
    const std::string gpu = "GPU\t0\t" + std::string(kA) + "\tx\t1024\t1\t0\tRTX";
    struct Case {
        std::string answer;
        bool complete;
        size_t gpus;
        std::string autoUuid;
        std::string minDriver;
    };
    // END completes an answer only under a header of version 1, and it also counts without a line
    // feed at the end of the text. A complete answer may still hold no GPU. In the third case the
    // GPU line stands under version 2 and is lost, though the later version 1 header lets END
    // count again.
    const Case cases[] = {
        // GPU lines before the header, or under a header of another version, do not count;
        // MINDRIVER and AUTO count without one.
        {gpu + "\nMINDRIVER\t528.33\nAUTO\t-\nQGPU\t1\nEND\n", true, 0, "", "528.33"},
        {"QGPU\t2\n" + gpu + "\nEND\n", false, 0, "", ""},
        {"QGPU\t1\nQGPU\t2\n" + gpu + "\nQGPU\t1\nEND\n", true, 0, "", ""},
        // A trailing tab is one more (empty) field: neither line is what it seems.
        {"QGPU\t1\n" + gpu + "\t\nEND\t\n", false, 0, "", ""},
        // A GPU whose UUID is no device spec is dropped; its requirement line changes nothing.
        {"QGPU\t1\nGPU\t0\tGPU-1234\tx\t1\t1\t1\tBad\nREQ\t0\t1.0\t1.3\t0\tno\nEND", true, 0, "", ""},
        // No GPU at all: the four-line answer.
        {"QGPU\t1\nMINDRIVER\t528.33\nAUTO\t-\nEND\n", true, 0, "", "528.33"},
        {"AUTO\tgpu-11111111-2222-3333-4444-555555555555\nQGPU\t1\nEND", true, 0, kB, ""},
        {"", false, 0, "", ""},
        {"\n\n\t\t\n", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        GpuListResult result;
        EXPECT_EQ(parseGpuListAnswer(c.answer, result), c.complete) << c.answer;
        EXPECT_EQ(result.gpus.size(), c.gpus) << c.answer;
        EXPECT_EQ(result.autoUuid, c.autoUuid) << c.answer;
        EXPECT_EQ(result.minDriver, c.minDriver) << c.answer;
    }
}

TEST(GpuListAnswer, ARequirementLineForNoKnownGpuChangesNothing) {
    GpuListResult result;
    parseGpuListAnswer("QGPU\t1\nGPU\t0\t" + std::string(kA) + "\tx\t1\t1\t1\tA\nREQ\t7\t1.0\t1.3\t0\tno\nEND\n",
                       result);
    ASSERT_EQ(result.gpus.size(), 1u);
    // An entry counts as supported until a requirement line for its index says otherwise. The line
    // for index 7 finds no entry, so neither the verdict nor the driver of GPU 0 changes.
    EXPECT_TRUE(result.gpus[0].supported);
    EXPECT_EQ(result.gpus[0].driverVersion, "");
}

TEST(GpuLabels, DescribeEachGpuAndEachSpec) {
    GpuEntry display;
    display.uuid = kA;
    display.name = "RTX 4080";
    display.memoryMiB = 12288;
    display.rayTracing = display.displayAttached = true;
    GpuEntry headless;
    headless.index = 1;
    headless.uuid = kB;
    headless.name = "Old";
    headless.memoryMiB = 1536;
    headless.supported = false;
    // The size is rounded to the nearest GB: 12288 MiB are exactly 12, 1536 are 1.5 and become 2,
    // and 8191 further down become 8, where cutting off would give 7.
    EXPECT_EQ(formatGpuLabel(display), "RTX 4080 (12 GB, display GPU)");
    EXPECT_EQ(formatGpuLabel(headless), "Old (2 GB, headless, no ray tracing, not supported)");
    display.memoryMiB = 8191;
    EXPECT_EQ(formatGpuLabel(display), "RTX 4080 (8 GB, display GPU)");
    GpuEntry longName = display;
    // The name alone has 256 bytes, one more than a label may have. A cut at 255 would leave two
    // of the three bytes of the euro sign, so the whole sign goes and 253 bytes remain, without
    // the details that would follow.
    longName.name = std::string(253, 'n') + "\xE2\x82\xAC";  // byte 255 falls inside the euro sign
    EXPECT_EQ(formatGpuLabel(longName), std::string(253, 'n'));

    const auto list = [](bool ok, std::vector<GpuEntry> gpus, const char* autoUuid) {
        GpuListResult result;
        result.ok = ok;
        result.gpus = std::move(gpus);
        result.autoUuid = autoUuid;
        return result;
    };
    const GpuListResult good = list(true, {display, headless}, kA);
    const GpuListResult noAuto = list(true, {display}, "");
    const GpuListResult failed = list(false, {display}, kA);
    const std::string missing = "GPU-99999999-2222-3333-4444-555555555555";
    struct Case {
        std::string spec;
        // A reference is enough even for the GpuListResult{} written inside a case: brace
        // initialisation of the aggregate extends the life of that temporary to the life of the
        // array.
        const GpuListResult& list;
        std::string label;
    };
    // A spec is called missing only if the list was read successfully, because its absence from a
    // failed list proves nothing. In the same way "no supported GPU found" needs a good list, and
    // an empty failed one gives plain "Auto". A GPU that is in the list is named even if the query
    // failed.
    const Case cases[] = {
        {"AUTO", good, "Auto: RTX 4080 (8 GB, display GPU)"},
        {"auto", noAuto, "Auto (no supported NVIDIA RTX GPU found)"},
        {"auto", GpuListResult{}, "Auto"},
        {"auto", failed, "Auto: RTX 4080 (8 GB, display GPU)"},
        {"gpu-11111111-2222-3333-4444-555555555555", good, "Old (2 GB, headless, no ray tracing, not supported)"},
        {missing, good, "Missing: " + missing},
        {missing, failed, missing},
    };
    for (const Case& c : cases) EXPECT_EQ(deviceLabel(c.spec, c.list), c.label) << c.spec;
}

// Runs the stand-in server as "<folder>/quorin_server --list-gpus" in its folder.
class GpuListQuery : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_symlink(std::getenv("QUORIN_FAKE_GPU_SERVER"), folder.path() / "quorin_server");
        server = toWide(folder / "quorin_server");
    }
    void answerWith(const std::string& answer) { folder.write("answer.txt", answer); }
    testing::TempFolder folder;
    std::wstring server;
    ScopedEnv answerFile{"QUORIN_FAKE_GPU_ANSWER", "answer.txt"};  // relative to its working folder
};

TEST_F(GpuListQuery, AnAnswerCountsWhenCompleteAndTheExitCodeIsZero) {
    struct Case {
        std::string answer;
        const char* exitCode;
        bool ok;
        std::string error;
        size_t gpus;
    };
    // Success needs both the END line and exit code 0, which is why an answer cut short fails with
    // "exit code 0" in its message. The GPUs read up to then stay in the result even if it failed.
    const Case cases[] = {
        {goodAnswer(), "0", true, "", 2},
        {goodAnswer("\r\n"), "0", true, "", 2},
        {goodAnswer(), "3", false, "quorin_server --list-gpus failed (exit code 3)", 2},
        {"QGPU\t1\nGPU\t0\t" + std::string(kA) + "\tx\t1\t1\t1\tA\n", "0", false,
         "quorin_server --list-gpus failed (exit code 0)", 1},
        {"[quorin] ERROR: no Vulkan\n", "7", false, "quorin_server --list-gpus failed (exit code 7)", 0},
    };
    for (const Case& c : cases) {
        answerWith(c.answer);
        // The child takes its exit code from the environment, so the variable has to be set during
        // the query; it is restored at the end of each round.
        ScopedEnv exitCode("QUORIN_FAKE_GPU_EXIT", c.exitCode);
        const GpuListResult result = runGpuListQuery(server, kGpuListTimeLimit);
        EXPECT_EQ(result.ok, c.ok) << c.answer;
        EXPECT_EQ(result.error, c.error) << c.answer;
        EXPECT_EQ(result.gpus.size(), c.gpus) << c.answer;
        EXPECT_EQ(result.serverPath, server);
    }
}

TEST_F(GpuListQuery, AServerThatDoesNotAnswerIsKilledAfterTheLimit) {
    answerWith(goodAnswer());
    ScopedEnv hang("QUORIN_FAKE_GPU_HANG", "1");
    const auto start = std::chrono::steady_clock::now();
    const GpuListResult result = runGpuListQuery(server, std::chrono::milliseconds(300));
    // The bound is far above the limit of 300 ms to leave room for a busy machine, but it still
    // shows that the query does not wait for the child to end by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "quorin_server --list-gpus did not answer within 0.3 s");
    EXPECT_TRUE(result.gpus.empty());  // what it printed before is dropped
}

TEST_F(GpuListQuery, AProgramThatCannotRunIsNamed) {
    // The message gives the full path, unlike the one for a bad exit code, because here the path
    // itself is what the user has to look at.
    const GpuListResult result = runGpuListQuery(toWide(folder / "missing_server"), kGpuListTimeLimit);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cannot run " + (folder / "missing_server") + " --list-gpus");
}

TEST_F(GpuListQuery, OnlyARegularExecutableFileRunsAndARelativePathMeansFromHere) {
    // The child starts in the program's folder: a relative path must still name the file it
    // names here, not one below that folder.
    answerWith(goodAnswer());
    std::filesystem::create_directory(folder.path() / "bin");
    std::filesystem::rename(folder.path() / "quorin_server", folder.path() / "bin/quorin_server");
    // The child will run in bin, so it looks for its relative answer.txt there. The copy one level
    // up serves below as a file that cannot be run.
    folder.write("bin/answer.txt", goodAnswer());
    const std::filesystem::path here = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back straight after the query,
    // before any check, so that later tests start from the usual place.
    std::filesystem::current_path(folder.path());
    const GpuListResult fromHere = runGpuListQuery(L"bin/quorin_server", kGpuListTimeLimit);
    std::filesystem::current_path(here);
    EXPECT_TRUE(fromHere.ok) << fromHere.error;
    EXPECT_EQ(fromHere.gpus.size(), 2u);
    // The result reports the path as it was given, even though the program has to be found by its
    // full path: from within bin the relative one would mean bin/bin/quorin_server.
    EXPECT_EQ(fromHere.serverPath, L"bin/quorin_server");

    const std::string fifo = folder / "fifo";
    // A pipe can carry the executable bits and still be no program. Opening one that nobody writes
    // to can block, so it has to be refused by its file type first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0755), 0);
    for (const std::string& path : {folder / "answer.txt", folder.path().string(), fifo}) {
        const GpuListResult result = runGpuListQuery(toWide(path), std::chrono::milliseconds(2000));
        EXPECT_FALSE(result.ok) << path;
        // All three are refused with the message for a program that cannot run, not with the one
        // for a time limit.
        EXPECT_EQ(result.error, "cannot run " + path + " --list-gpus");
    }
}

TEST_F(GpuListQuery, TheProductionRenderersServerComesFirstAndTheAnswerIsKeptUntilARefresh) {
    maxhost::FakeHost host;
    host.registerClass(&QuorinRenderer::Descriptor::instance());
    // The variable names a missing file throughout this test. The first query therefore finds no
    // server, and the later ones can succeed only through the renderer's server_path.
    ScopedEnv env("QUORIN_SERVER", folder / "missing_server");
    EXPECT_EQ(queryGpuList().error, "quorin_server not found (it lists the GPUs; set server_path or QUORIN_SERVER)");

    // The script makes a renderer with server_path set in the host, where the query looks for it
    // before it turns to QUORIN_SERVER.
    maxhost::runSceneScript("renderer Quorin server_path=\"" + toUtf8(server) + "\"", "s", host);
    answerWith(goodAnswer());
    const GpuListResult& first = gpuList(false);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.serverPath, server);
    answerWith("QGPU\t1\nEND\n");
    // The file now lists no GPU, so two entries can only come from the answer kept before.
    EXPECT_EQ(gpuList(false).gpus.size(), 2u);  // no new query
    EXPECT_EQ(&gpuList(false), &first);
    // Only the refresh runs the server again and reads the new file. That answer is complete
    // although it has no GPU, so it replaces the old one and still counts as a success.
    EXPECT_EQ(gpuList(true).gpus.size(), 0u);
    EXPECT_TRUE(gpuList(false).ok);
}

}  // namespace
}  // namespace quorin::max
