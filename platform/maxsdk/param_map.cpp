/*
 * Hands a rollout's messages and updates to its user dialog procedure if it has one; the validity
 * interval passed by Update is discarded afterwards.
 */
#include "platform/maxsdk/param_map.h"

ParamMap2UserDlgProc::~ParamMap2UserDlgProc() = default;

IParamMap2::~IParamMap2() = default;

intptr_t RolloutParamMap::DialogMessage(TimeValue t, unsigned message, uintptr_t w, intptr_t l) {
    return dialogProc_ ? dialogProc_->DlgProc(t, this, window_, message, w, l) : FALSE;
}

void RolloutParamMap::Update(TimeValue t) {
    if (!dialogProc_) return;
    Interval valid = FOREVER;
    dialogProc_->Update(t, valid, this);
}
