// QuorinDevices, as scripts call it through the host's function-publishing registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/utf8.h"
#include "max/devices/device_list_text.h"
#include "max/devices/gpu_list.h"
#include "max/tests/fake_gpu_list.h"
#include "sdk/maxsdk/function_publishing.h"
#include "standin/maxhost/fake_host.h"

namespace quorin::max {
namespace {

// The text is built from a result filled in by hand and by the parser, so this test needs neither
// a server nor a host. Lines are separated by a newline, with none after the last.
TEST(DeviceListText, OneLinePerGpuAfterTheChoiceOfAutoOrTheError) {
    GpuListResult list;
    list.ok = true;
    list.autoUuid = kRtx4080;
    // The answer starts with a log line, "[quorin] enumerating", which must not count as a GPU;
    // gpus[1] below is therefore the second GPU.
    parseGpuListAnswer(twoGpuAnswer(), list);
    // A '|' in a name reaches the script as it is: this GPU's line splits into eight fields, the
    // other one's into seven.
    list.gpus[1].name = "Soft|ware";  // not escaped
    EXPECT_EQ(deviceListText(list), "AUTO|" + std::string(kRtx4080) + "\n" + kRtx4080 +
                                        "|NVIDIA GeForce RTX 4080|12288|1|1|1|-\n" + kLlvmpipe +
                                        "|Soft|ware|8191|0|1|0|driver 0.0 is older than 528.33");

    // A good list without GPUs and without a choice for auto still gives its first line, with
    // nothing after the '|'.
    GpuListResult none;
    none.ok = true;
    EXPECT_EQ(deviceListText(none), "AUTO|");
    // The list still holds two GPUs here. Once `ok` is false they are left out and the error is
    // the whole text.
    list.ok = false;
    list.error = "quorin_server --list-gpus failed (exit code 3)";
    EXPECT_EQ(deviceListText(list), "ERROR|quorin_server --list-gpus failed (exit code 3)");
}

// Tests go through the published interface alone. The GPU list is kept outside this fixture, so a
// test that depends on it has to begin with a refresh.
class QuorinDevices : public ::testing::Test {
protected:
    // Calls the function by its name with the arguments, as the host's scripts do.
    FPValue call(const wchar_t* name, std::vector<FPValue> arguments = {}) {
        // EXPECT stands here and below because ASSERT cannot be used in a function that returns a
        // value.
        FPInterface* devices = GetCOREInterface(Interface_ID(0x6f1c2a49, 0x3d8b9e17));
        EXPECT_NE(devices, nullptr);
        const FPFunctionDef* function = devices->GetDesc()->GetFunction(MSTR(name));
        EXPECT_NE(function, nullptr) << toUtf8(name);
        FPParams params;
        params.params = std::move(arguments);
        FPValue result;
        // FPS_OK says only that the call went through. Whether setUserDefault stored anything is
        // in the returned value, which the tests check themselves.
        EXPECT_EQ(devices->Invoke(function->id, 0, result, &params), FPS_OK);
        return result;
    }
    std::string text(const wchar_t* name) { return toUtf8(call(name).s); }

    FakeGpuServer server;
    // It is declared between `server` and `settings` because it needs the folder of the one and
    // gives its path to the other. The file does not exist until something is stored.
    std::string ini = server.folder / "Quorin.ini";
    ScopedEnv settings{"QUORIN_SETTINGS_INI", ini};
    maxhost::FakeHost host;
};

TEST_F(QuorinDevices, PublishesItsFunctionsUnderTheirIds) {
    FPInterface* devices = GetCOREInterface(Interface_ID(0x6f1c2a49, 0x3d8b9e17));
    ASSERT_NE(devices, nullptr);
    const FPInterfaceDesc& desc = *devices->GetDesc();
    EXPECT_EQ(desc.internal_name, L"QuorinDevices");
    EXPECT_EQ(desc.flags, FP_CORE);
    // Ids and names are both checked, as callers may use either: call() looks a function up by
    // name and then invokes it by id.
    const std::pair<FunctionID, const wchar_t*> functions[] = {
        {0, L"list"}, {1, L"refresh"}, {2, L"getUserDefault"}, {3, L"setUserDefault"}, {4, L"settingsFile"}};
    ASSERT_EQ(desc.functions.size(), std::size(functions));
    for (const auto& [id, name] : functions) {
        const FPFunctionDef* function = desc.GetFunction(id);
        ASSERT_NE(function, nullptr) << id;
        EXPECT_EQ(function->internalName, name);
        EXPECT_EQ(function->flags, FP_NO_REDRAW);
        // Only setUserDefault, id 3, answers with a yes or no; the other four return a string by
        // value.
        EXPECT_EQ(function->resultType, id == 3 ? TYPE_BOOL : TYPE_TSTR_BV);
    }
    FPValue result;
    // Without parameters, setUserDefault has no argument 0 to read and throws. Id 5 is one past
    // the last function and gives a status instead of an exception.
    EXPECT_THROW(devices->Invoke(3, 0, result, nullptr), std::out_of_range);
    EXPECT_EQ(devices->Invoke(5, 0, result, nullptr), FPS_NO_SUCH_FUNCTION);
}

TEST_F(QuorinDevices, ListsTheCachedAnswerUntilARefresh) {
    // Starting with a refresh replaces whatever list an earlier test left behind.
    server.remove();
    EXPECT_EQ(text(L"refresh"), "ERROR|quorin_server not found (it lists the GPUs; set server_path or QUORIN_SERVER)");
    FakeGpuServer again;
    again.answerWith(twoGpuAnswer());
    // A failed query is kept like a good one: the error stays until the next refresh, even though
    // the server is there now.
    EXPECT_EQ(text(L"list"), "ERROR|quorin_server not found (it lists the GPUs; set server_path or QUORIN_SERVER)");
    const std::string listed = text(L"refresh");
    EXPECT_EQ(listed.substr(0, listed.find('\n')), "AUTO|" + std::string(kRtx4080));
    // Two newlines make three lines, the choice for auto and one for each GPU.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2);
    EXPECT_NE(listed.find(std::string(kLlvmpipe) + "|Quorin Software RTX (llvmpipe)|8191|0|1|0|driver 0.0"),
              std::string::npos);
    again.answerWith("QGPU\t1\nEND\n");
    EXPECT_EQ(text(L"list"), listed);
}

TEST_F(QuorinDevices, StoresOnlyDeviceSpecsAsTheUserDefault) {
    EXPECT_EQ(text(L"settingsFile"), ini);
    // With no settings file yet, the default is "auto".
    EXPECT_EQ(text(L"getUserDefault"), "auto");
    // The rows share one file and run in order, so the refused ones expect the UUID that the
    // second row stored. That row also shows the spelling being normalised, from "gpu-0A1B..." to
    // "GPU-0a1b...", while a UUID without hyphens is refused.
    const struct {
        const wchar_t* spec;
        bool stored;
        const char* stored_as;
    } cases[] = {
        {L"auto", true, "auto"},       {L"gpu-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", true, kRtx4080},
        {L"fastest", false, kRtx4080}, {L"GPU-0a1b2c3d4e5f60718293a4b5c6d7e8f9", false, kRtx4080},
        {L"", false, kRtx4080},
    };
    for (const auto& c : cases) {
        const std::string before = testing::readFile(ini);
        EXPECT_EQ(call(L"setUserDefault", {FPValue::String(c.spec)}).b != FALSE, c.stored) << toUtf8(c.spec);
        EXPECT_EQ(text(L"getUserDefault"), c.stored_as) << toUtf8(c.spec);
        if (!c.stored) {
            EXPECT_EQ(testing::readFile(ini), before);  // the file is left alone
        }
    }
    EXPECT_NE(testing::readFile(ini).find("[RenderDevices]"), std::string::npos);
}

// The function answers only false; the host's log says why.
TEST_F(QuorinDevices, AFailedStoreSaysWhyInTheHostsLog) {
    const std::string missingFolder = server.folder / "missing/Quorin.ini";
    const struct {
        const char* what;
        std::string settingsFile;
        const wchar_t* spec;
        std::string reason;
    } cases[] = {
        {"a settings file of 20 MB", ini, L"auto", ini + ": file larger than 16 MiB (20000000 bytes)"},
        {"no device spec", ini, L"fastest", "'fastest' is not a render device ('auto' or GPU- and a UUID)"},
        {"a missing folder", missingFolder, L"auto", "cannot write " + missingFolder + ": No such file or directory"},
    };
    { std::ofstream create(ini); }
    // The file has to exist before truncate() can stretch it to 20000000 bytes, more than the
    // 16777216 that make 16 MiB.
    ASSERT_EQ(::truncate(ini.c_str(), 20000000), 0);
    // The "fastest" row uses the oversized file too, yet its reason is the device, so the spec is
    // judged before the size of the file.
    for (const auto& c : cases) {
        ScopedEnv file("QUORIN_SETTINGS_INI", c.settingsFile);
        // Comparing with the count before the call shows that each failure writes exactly one
        // entry.
        const size_t logged = host.logRecords().size();
        EXPECT_FALSE(call(L"setUserDefault", {FPValue::String(c.spec)}).b) << c.what;
        ASSERT_EQ(host.logRecords().size(), logged + 1) << c.what;
        const maxhost::LogRecord& record = host.logRecords().back();
        EXPECT_EQ(record.type, DWORD(SYSLOG_WARN)) << c.what;
        EXPECT_EQ(toUtf8(record.text), "QuorinDevices.setUserDefault: " + c.reason) << c.what;
    }
    EXPECT_EQ(std::filesystem::file_size(ini), 20000000u) << "the file is left alone";
}

}  // namespace
}  // namespace quorin::max
