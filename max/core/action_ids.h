#pragma once

// The plug-in's action table in the host's user interface and the ids of its actions.

#include "sdk/maxsdk/actions.h"

namespace quorin::max {

inline constexpr ActionTableId kQuorinActionTableId = 0x6F1C2A4A;

enum QuorinActionId : int {
    kActionStartIpr = 1,
    kActionStopIpr = 2,
    kActionOpenVfb = 3,
    kActionRender = 4,
    kActionShowToolbar = 5,
    kActionReportBug = 6,
    kActionAbout = 7,
};

}  // namespace quorin::max
