#pragma once

// Parameter maps: the rollout that presents a parameter block. The host builds the rollout's
// window from the module's dialog template and hands the window's messages to the map, which
// passes them to the user dialog procedure the block's description names: the plug-in's own
// code for the controls the block does not map.

#include <cstdint>

#include "platform/maxsdk/max_types.h"

class IParamBlock2;
class IParamMap2;
class ReferenceTarget;

// The plug-in's part of a rollout's dialog procedure.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc();
    // A message of the rollout's window (WM_INITDIALOG when it opens, WM_COMMAND from its
    // controls, ...); TRUE when it was handled.
    virtual intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, unsigned message, uintptr_t w,
                             intptr_t l) = 0;
    // The host is done with the procedure.
    virtual void DeleteThis() = 0;
    virtual void SetThing(ReferenceTarget*) {}
    // The host asks the rollout to show the block's values again (after a time change, or a
    // change made elsewhere).
    virtual void Update(TimeValue t, Interval& valid, IParamMap2* map) {}
    virtual void SetParamBlock(IParamBlock2*) {}
};

class IParamMap2 {
public:
    virtual ~IParamMap2();
    virtual IParamBlock2* GetParamBlock() = 0;
    // The rollout's window; null while the host shows none.
    virtual HWND GetHWnd() = 0;
    virtual ParamMap2UserDlgProc* GetUserDlgProc() = 0;
};

// The map of one rollout, made by the SDK for the block's automatic user interface (the block's
// owner keeps the block; the map only points at it).
class RolloutParamMap final : public IParamMap2 {
public:
    RolloutParamMap(IParamBlock2* block, ParamMap2UserDlgProc* dialogProc) : block_(block), dialogProc_(dialogProc) {}
    IParamBlock2* GetParamBlock() override { return block_; }
    HWND GetHWnd() override { return window_; }
    ParamMap2UserDlgProc* GetUserDlgProc() override { return dialogProc_; }

    // For the host: the window it built for the rollout (null once it is gone), a message of
    // that window (the user procedure's answer; FALSE without one) and the request to update.
    void SetHWnd(HWND window) { window_ = window; }
    intptr_t DialogMessage(TimeValue t, unsigned message, uintptr_t w, intptr_t l);
    void Update(TimeValue t);

private:
    IParamBlock2* block_;
    ParamMap2UserDlgProc* dialogProc_;
    HWND window_ = nullptr;
};
