#pragma once

// Recording stand-ins of the host's command panel and material editor: the rollouts objects
// put into them.

#include <algorithm>
#include <string>
#include <vector>

#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/object.h"

namespace quorin::maxhost {

struct RollupPage {
    HINSTANCE module;
    int dialogId;
    std::wstring title;
    int rollupFlags;
    RolloutParamMap* map;  // the parameters the rollout presents
};

class RecordingObjParam final : public IObjParam {
public:
    void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags,
                       RolloutParamMap* map) override {
        pages.push_back({module, dialogId, title ? title : L"", rollupFlags, map});
    }
    void DeleteRollupPage(HINSTANCE module, int dialogId) override {
        std::erase_if(pages,
                      [&](const RollupPage& page) { return page.module == module && page.dialogId == dialogId; });
    }
    std::vector<RollupPage> pages;  // those shown now
};

class RecordingMtlParams final : public IMtlParams {
public:
    void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags,
                       RolloutParamMap* map) override {
        pages.push_back({module, dialogId, title ? title : L"", rollupFlags, map});
    }
    std::vector<RollupPage> pages;
};

}  // namespace quorin::maxhost
