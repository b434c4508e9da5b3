#pragma once

// Parameter maps: the rollout that presents a parameter block. The host builds the rollout's
// window from the module's dialog template and hands the window's messages to the map, which
// passes them to the user dialog procedure the block's description names: the plug-in's own
// code for the controls the block does not map.

#include <cstdint>

#include "sdk/maxsdk/max_types.h"

class IParamBlock2;
class IParamMap2;
class ParamBlockDesc2;
class ReferenceTarget;

// The plug-in's part of a rollout's dialog procedure.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc();
    // A message of the rollout's window (WM_INITDIALOG when it opens, WM_COMMAND from its
    // controls, ...); TRUE when it was handled.
    virtual intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, unsigned message, uintptr_t w, intptr_t l) = 0;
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
// owner keeps the block; the map only points at it). It binds the parameters of its rollout
// (the map id of their user interface) to the controls of the rollout's window by their control
// ids: when the window opens and whenever it is asked to, each control shows its parameter's
// value (spinner and edit field, check box, radio buttons, drop-down list, colour swatch, map
// and file buttons), and what a person does to a check box, a radio button or a drop-down list
// writes the parameter. A rollout of class parameters has no block: it shows and writes the
// description's own values.
class RolloutParamMap final : public IParamMap2 {
public:
    RolloutParamMap(IParamBlock2* block, ParamBlockDesc2* desc, int mapId, ParamMap2UserDlgProc* dialogProc);
    ~RolloutParamMap() override;
    RolloutParamMap(const RolloutParamMap&) = delete;
    RolloutParamMap& operator=(const RolloutParamMap&) = delete;

    IParamBlock2* GetParamBlock() override { return block_; }
    HWND GetHWnd() override { return window_; }
    ParamMap2UserDlgProc* GetUserDlgProc() override { return dialogProc_; }
    ParamBlockDesc2* GetDesc() const { return desc_; }
    int GetMapId() const { return mapId_; }

    // For the host: the window it built for the rollout (null once it is gone), a message of
    // that window (the user procedure's answer; FALSE without one) and the request to update.
    void SetHWnd(HWND window);
    intptr_t DialogMessage(TimeValue t, unsigned message, uintptr_t w, intptr_t l);
    void Update(TimeValue t);

    // The open rollouts of the description show the parameter (every one for -1) again, at the
    // host's current time. On the main thread only; elsewhere nothing happens.
    static void Invalidate(ParamBlockDesc2* desc, ParamID id);

private:
    void show(TimeValue t, ParamID only);
    // A person's use of the control `controlId`; true when it wrote a parameter.
    bool write(TimeValue t, int controlId, unsigned notification);

    IParamBlock2* block_;
    ParamBlockDesc2* desc_;
    int mapId_;
    ParamMap2UserDlgProc* dialogProc_;
    HWND window_ = nullptr;
};
