/*
 * Keeps a rollout's controls and its parameters in step. SetHWnd must come first: it stores the
 * window and enters the map in the open list, and without a window both show and write do nothing.
 * From then on DialogMessage fills the controls when the dialog opens and turns commands into
 * parameter writes. Values come from the block when there is one, otherwise from the description.
 * Invalidate walks the open list, so rollouts sharing a description are refreshed together.
 */
#include "sdk/maxsdk/param_map.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/custom_controls.h"
#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/param_block.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

namespace {

namespace ui = quorin::ui;

// The maps whose rollouts are open now (main thread only). Never destroyed: maps of static
// class descriptors may end after it would have.
std::vector<RolloutParamMap*>& openMaps() {
    static auto* const maps = new std::vector<RolloutParamMap*>;
    return *maps;
}

// The value a radio button or list item stands for: its item's value, or its index.
int itemValue(const ParamUi& ui, size_t index) { return index < ui.items.size() ? ui.items[index].value : int(index); }

// Integers drop the fraction, so 2.9 shows as "2"; other values get three decimals, so an angle of
// 0.5 shows as "28.648". Even the largest float needs fewer than 50 characters here, which the
// buffer holds.
MSTR numberText(const ParamDef& def, float value) {
    wchar_t text[64];
    if (def.type == TYPE_INT || def.ui.editType == EDITTYPE_INT) {
        std::swprintf(text, 64, L"%d", int(value));
    } else {
        // Angles are kept in radians and shown in degrees.
        const double shown = def.type == TYPE_ANGLE ? double(value) * 180.0 / 3.14159265358979323846 : double(value);
        std::swprintf(text, 64, L"%.3f", shown);
    }
    return text;
}

// The last part of a file path: what a file button shows.
MSTR fileNameOf(const MSTR& path) {
    // Either separator counts, whichever comes last: "maps\wood/oak.png" gives "oak.png". A path
    // without one is returned whole.
    const size_t slash = path.find_last_of(L"/\\");
    return slash == MSTR::npos ? path : path.substr(slash + 1);
}

// Pairs each get with its release. When get returns null, neither use nor release is called, so a
// control absent from the dialog is skipped.
template <typename Interface, typename Get, typename Release, typename Use>
void withControl(HWND control, Get get, Release release, Use use) {
    if (Interface* i = get(control)) {
        use(*i);
        release(i);
    }
}

}  // namespace

ParamMap2UserDlgProc::~ParamMap2UserDlgProc() = default;

IParamMap2::~IParamMap2() = default;

// A null description is taken from the block. With neither, desc_ stays null, and show and write
// return at once.
RolloutParamMap::RolloutParamMap(IParamBlock2* block, ParamBlockDesc2* desc, int mapId,
                                 ParamMap2UserDlgProc* dialogProc)
    : block_(block), desc_(desc    ? desc
                           : block ? block->GetDesc()
                                   : nullptr),
      mapId_(mapId), dialogProc_(dialogProc) {}

// Leaving the list here keeps Invalidate from reaching a destroyed map whose window was never
// reset to null.
RolloutParamMap::~RolloutParamMap() { std::erase(openMaps(), this); }

void RolloutParamMap::SetHWnd(HWND window) {
    window_ = window;
    // Erasing before adding keeps one entry a map, even when a second window replaces the first; a
    // null window only removes it.
    std::erase(openMaps(), this);
    if (window) openMaps().push_back(this);
}

// The map acts before the user procedure, which therefore finds the controls filled at
// WM_INITDIALOG and the parameter already written at WM_COMMAND. A nonzero answer from the
// procedure wins; otherwise the result is 1 if write stored a value, else 0.
intptr_t RolloutParamMap::DialogMessage(TimeValue t, unsigned message, uintptr_t w, intptr_t l) {
    bool handled = false;
    if (message == ui::WM_INITDIALOG) show(t, -1);
    if (message == ui::WM_COMMAND) handled = write(t, ui::loWord(w), ui::hiWord(w));
    const intptr_t answer = dialogProc_ ? dialogProc_->DlgProc(t, this, window_, message, w, l) : FALSE;
    return answer ? answer : intptr_t(handled);
}

void RolloutParamMap::Update(TimeValue t) {
    show(t, -1);
    if (!dialogProc_) return;
    Interval valid = FOREVER;
    dialogProc_->Update(t, valid, this);
}

void RolloutParamMap::Invalidate(ParamBlockDesc2* desc, ParamID id) {
    // The open list has no lock, so other threads must leave before touching it.
    if (!ui::isMainThread()) return;
    Interface* core = GetCOREInterface();
    const TimeValue t = core ? core->GetTime() : 0;
    const std::vector<RolloutParamMap*> maps = openMaps();  // showing may open or close none, but be safe
    // Maps are matched by description, not by block: rollouts of other blocks with the same
    // description also refresh, each from its own block.
    for (RolloutParamMap* map : maps)
        if (map->desc_ == desc) map->show(t, id);
}

void RolloutParamMap::show(TimeValue t, ParamID only) {
    if (!window_ || !desc_) return;
    for (int i = 0; i < desc_->Count(); ++i) {
        const ParamDef& def = desc_->GetParamDefByIndex(i);
        // The test for empty ids must precede the use of ids[0] below.
        if (def.ui.control == CONTROL_NONE || def.ui.mapId != mapId_ || def.ui.controlIds.empty()) continue;
        if (only >= 0 && def.id != only) continue;
        const std::vector<int>& ids = def.ui.controlIds;
        const HWND first = ui::dlgItem(window_, ids[0]);
        Interval valid = FOREVER;
        // Integers serve booleans, radio buttons and lists; floats the number parameters.
        int intValue = 0;
        float floatValue = 0;
        // Both reads are tried whatever the type; the block refuses the one that does not fit, and
        // the switch below picks the variable that matters.
        if (block_) {
            block_->GetValue(def.id, t, intValue, valid);
            block_->GetValue(def.id, t, floatValue, valid);
        } else {
            intValue = desc_->GetInt(def.id, t);
            floatValue = desc_->GetFloat(def.id, t);
        }
        switch (def.ui.control) {
        case TYPE_SPINNER: {
            const float value = def.type == TYPE_INT ? float(intValue) : floatValue;
            const MSTR text = numberText(def, value);
            withControl<ICustEdit>(first, GetICustEdit, ReleaseICustEdit,
                                   [&](ICustEdit& e) { e.SetText(text.c_str()); });
            // The first id is the edit field and the optional second one the spinner.
            if (ids.size() > 1)
                withControl<ISpinnerControl>(ui::dlgItem(window_, ids[1]), GetISpinner, ReleaseISpinner,
                                             [&](ISpinnerControl& s) { s.SetValue(value, FALSE); });
            break;
        }
        case TYPE_SINGLECHECKBOX: ui::setCheck(first, intValue != 0); break;
        case TYPE_RADIO:
            // Every button is set, so the previously checked one is cleared. Without items, three
            // buttons stand for 0, 1 and 2.
            for (size_t r = 0; r < ids.size(); ++r)
                ui::setCheck(ui::dlgItem(window_, ids[r]), itemValue(def.ui, r) == intValue);
            break;
        case TYPE_INT_COMBOBOX: {
            ui::comboReset(first);
            // The list is rebuilt on each show. With item values 0, 5 and 7, a parameter of 5
            // selects index 1; a value no item has leaves -1, and among duplicates the last is
            // selected.
            int selection = -1;
            for (size_t item = 0; item < def.ui.items.size(); ++item) {
                ui::comboAdd(first, def.ui.items[item].text);
                if (def.ui.items[item].value == intValue) selection = int(item);
            }
            ui::comboSetSelection(first, selection);
            break;
        }
        case TYPE_COLORSWATCH: {
            Color colour;
            // The description offers only integer and float reads, so without a block the swatch
            // shows a default Color.
            if (block_) block_->GetValue(def.id, t, colour, valid);
            withControl<IColorSwatch>(first, GetIColorSwatch, ReleaseIColorSwatch,
                                      [&](IColorSwatch& s) { s.SetColor(colour, FALSE); });
            break;
        }
        case TYPE_TEXMAPBUTTON: {
            Texmap* map = nullptr;
            if (block_) block_->GetValue(def.id, t, map, valid);
            const MSTR text = !map ? MSTR(L"None") : map->GetName().empty() ? MSTR(L"Map") : map->GetName();
            withControl<ICustButton>(first, GetICustButton, ReleaseICustButton,
                                     [&](ICustButton& b) { b.SetText(text.c_str()); });
            break;
        }
        case TYPE_FILEOPENBUTTON:
        case TYPE_EDITBOX: {
            const MCHAR* value = nullptr;
            if (block_) block_->GetValue(def.id, t, value, valid);
            // Copied because the block's text pointer lasts only until the next write.
            const MSTR text = value ? MSTR(value) : MSTR();
            if (def.ui.control == TYPE_EDITBOX) {
                withControl<ICustEdit>(first, GetICustEdit, ReleaseICustEdit,
                                       [&](ICustEdit& e) { e.SetText(text.c_str()); });
            } else {
                const MSTR shown = text.empty() ? MSTR(L"None") : fileNameOf(text);
                withControl<ICustButton>(first, GetICustButton, ReleaseICustButton,
                                         [&](ICustButton& b) { b.SetText(shown.c_str()); });
            }
            break;
        }
        case CONTROL_NONE: break;
        }
    }
}

// The first parameter of this rollout that lists the control decides the outcome. Notifications
// other than a check box or radio click or a list selection change return false, leaving them to
// the user procedure.
bool RolloutParamMap::write(TimeValue t, int controlId, unsigned notification) {
    if (!window_ || !desc_) return false;
    for (int i = 0; i < desc_->Count(); ++i) {
        const ParamDef& def = desc_->GetParamDefByIndex(i);
        if (def.ui.mapId != mapId_) continue;
        const std::vector<int>& ids = def.ui.controlIds;
        const auto at = std::find(ids.begin(), ids.end(), controlId);
        if (at == ids.end()) continue;
        const HWND control = ui::dlgItem(window_, controlId);
        int value;
        if (def.ui.control == TYPE_SINGLECHECKBOX && notification == ui::BN_CLICKED) {
            value = ui::isChecked(control) ? 1 : 0;
        } else if (def.ui.control == TYPE_RADIO && notification == ui::BN_CLICKED) {
            // The id's position picks the item: with ids 11, 12 and 13, a click on 12 gives index
            // 1 and so the second item's value.
            value = itemValue(def.ui, size_t(at - ids.begin()));
        } else if (def.ui.control == TYPE_INT_COMBOBOX && notification == ui::CBN_SELCHANGE) {
            const int selection = ui::comboSelection(control);
            // A negative selection means no item is chosen; converted to size_t it would become a
            // huge index.
            if (selection < 0) return false;
            value = itemValue(def.ui, size_t(selection));
        } else {
            return false;
        }
        if (block_) {
            block_->SetValue(def.id, t, value);
        } else {
            // Class parameters tell nobody: the rollouts that show them are updated here.
            desc_->SetValue(def.id, t, value);
            Invalidate(desc_, def.id);
        }
        return true;
    }
    return false;
}
