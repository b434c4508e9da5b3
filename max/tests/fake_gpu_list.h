#pragma once

// The stand-in render server of the GPU-list tests, installed as the server the plug-in finds
// (QUORIN_SERVER), with the answer it prints.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"

namespace quorin::max {

inline constexpr char kRtx4080[] = "GPU-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
inline constexpr char kLlvmpipe[] = "GPU-11111111-2222-3333-4444-555555555555";
inline constexpr char kElsewhere[] = "GPU-99999999-8888-7777-6666-555555555555";

// Two GPUs (a supported display GPU that "auto" picks, and an unsupported headless one) among
// the server's log lines. `autoChoice` "-": no GPU is good enough for "auto".
inline std::string twoGpuAnswer(const std::string& autoChoice = kRtx4080) {
    return "[quorin] enumerating\n"
           "QGPU\t1\n"
           "GPU\t0\t" +
           std::string(kRtx4080) +
           "\t0102030405060708\t12288\t1\t1\tNVIDIA GeForce RTX 4080\n"
           "GPU\t1\t" +
           std::string(kLlvmpipe) +
           "\t(invalid)\t8191\t1\t0\tQuorin Software RTX (llvmpipe)\n"
           "REQ\t0\t560.94\t1.3\t1\t-\n"
           "REQ\t1\t0.0\t1.3\t0\tdriver 0.0 is older than 528.33\n"
           "MINDRIVER\t528.33\n"
           "AUTO\t" +
           autoChoice +
           "\n"
           "END\n";
}

inline constexpr char kRtx4080Label[] = "NVIDIA GeForce RTX 4080 (12 GB, display GPU)";
inline constexpr char kLlvmpipeLabel[] = "Quorin Software RTX (llvmpipe) (8 GB, headless, not supported)";

class FakeGpuServer {
public:
    FakeGpuServer() {
        std::filesystem::create_symlink(std::getenv("QUORIN_FAKE_GPU_SERVER"), folder.path() / "quorin_server");
    }
    void answerWith(const std::string& answer) const { folder.write("answer.txt", answer); }
    // The server is nowhere to be found.
    void remove() const { std::filesystem::remove(folder.path() / "quorin_server"); }

    testing::TempFolder folder;
    ScopedEnv server{"QUORIN_SERVER", folder / "quorin_server"};
    ScopedEnv answerFile{"QUORIN_FAKE_GPU_ANSWER", "answer.txt"};  // relative to its working folder
};

}  // namespace quorin::max
