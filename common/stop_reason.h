#pragma once

// Why a render ended, and the names each place that prints a reason gives it. The engine reports
// these values and the protocol carries them unchanged (ipc::EndReason is spelled from them).

#include <algorithm>
#include <array>
#include <cstdint>

namespace quorin {

enum StopReason : uint32_t {
    kStopNone = 0,     // not ended (yet), or ended without a reason
    kStopSamples = 1,  // the samples per pixel were reached
    kStopNoise = 2,    // the noise metric fell to the threshold
    kStopTime = 3,     // the time limit passed
    kStopUser = 4,     // stopped on request
};
inline constexpr uint32_t kStopReasonCount = 5;

// quorincli's one-word names, by value.
inline constexpr std::array<const char*, kStopReasonCount> kStopReasonWords = {"none", "samples", "noise", "time",
                                                                               "user"};
// The server log's names, by value; none has no name.
inline constexpr std::array<const char*, kStopReasonCount> kStopReasonLogNames = {"", "Max samples", "noise threshold",
                                                                                  "time limit", "stopped"};
// The frame buffer's names, by value: samples read as the renderer's "Max Samples" parameter.
inline constexpr std::array<const char*, kStopReasonCount> kStopReasonDisplayNames = {"", "Max Samples",
                                                                                      "noise threshold", "time limit",
                                                                                      "stopped"};

// "none", "samples", "noise", "time", "user"; anything larger reads "user".
inline const char* stopReasonName(uint32_t reason) { return kStopReasonWords[std::min<uint32_t>(reason, kStopUser)]; }

}  // namespace quorin
