#pragma once

// Builders for the rollout controls of the plug-in's parameter-block descriptions.

#include <utility>
#include <vector>

#include "sdk/maxsdk/param_block.h"

namespace quorin::max {

// A spinner with its edit field (`edit`) and arrows (`spin`), in rollout `mapId`.
inline ParamUi spinnerUi(EditSpinnerType type, int edit, int spin, float scale, int mapId = 0) {
    ParamUi ui;
    ui.control = TYPE_SPINNER;
    ui.editType = type;
    ui.controlIds = {edit, spin};
    ui.scale = scale;
    ui.mapId = mapId;
    return ui;
}

// A control of one id: check box, edit box, colour swatch, map or file button.
inline ParamUi controlUi(ControlType2 control, int id, int mapId = 0) {
    ParamUi ui;
    ui.control = control;
    ui.controlIds = {id};
    ui.mapId = mapId;
    return ui;
}

// Radio buttons (one id a button) or a drop-down list (one id), with their items' texts and values.
inline ParamUi choiceUi(ControlType2 control, std::vector<int> ids, std::vector<ParamUiItem> items) {
    ParamUi ui;
    ui.control = control;
    ui.controlIds = std::move(ids);
    ui.items = std::move(items);
    return ui;
}

}  // namespace quorin::max
