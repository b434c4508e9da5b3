/*
 * Defines the virtual destructors that the renderer interfaces declare.
 */
#include "sdk/maxsdk/renderer.h"

RendParamDlg::~RendParamDlg() = default;
IRendParams::~IRendParams() = default;
ITabbedDialog::~ITabbedDialog() = default;
ITabDialogObject::~ITabDialogObject() = default;
