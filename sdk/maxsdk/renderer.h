#pragma once

// Renderers as the host's render settings know them: the parameter dialog of the Render Setup
// window, the tab the renderer adds to it, and the host's questions about what it needs.

#include "sdk/maxsdk/animatable.h"

using DLGPROC = intptr_t (*)(HWND, unsigned, uintptr_t, intptr_t);

// The renderer's part of the Render Setup window; the host calls it when the user accepts or
// cancels, and ends it with DeleteThis.
class RendParamDlg {
public:
    virtual ~RendParamDlg();
    virtual void AcceptParams() = 0;
    virtual void RejectParams() {}
    virtual void DeleteThis() = 0;
};

class RolloutParamMap;

// The Render Setup window as a renderer fills it.
class IRendParams {
public:
    virtual ~IRendParams();
    // A rollout built from the module's dialog template. A page that presents a parameter block
    // comes with its map: the host gives the map the page's window and passes it the window's
    // messages. The map belongs to the renderer's dialog and lives until its DeleteThis.
    virtual void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags,
                               RolloutParamMap* map) = 0;
};

class ITabDialogPluginTab;

// A tabbed dialog of the host (Render Setup) that plug-ins add pages to.
class ITabbedDialog {
public:
    virtual ~ITabbedDialog();
    virtual bool AddRollout(const MCHAR* title, DLGPROC dialogProc, const Class_ID& page, ITabDialogPluginTab* tab,
                            int controlId, int width, int bottomMargin, DWORD helpId, int order, int image) = 0;
};

class ITabDialogObject {
public:
    virtual ~ITabDialogObject();
    virtual void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) {}
};

class Renderer : public ReferenceTarget {
public:
    // The host's questions about what a renderer needs; the codes are the host's.
    enum Requirement : int {
        kRequirement_Wants32bitFPOutput = 3,
        kRequirement_NoGBufferForToneOpPreview = 5,
        kRequirement_SupportsConcurrentRendering = 6,
    };

    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    // The parameter dialog of the Render Setup window (`progressive`: the progressive-render
    // dialog's), ended by the host with RendParamDlg::DeleteThis.
    virtual RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL progressive = FALSE) = 0;
    virtual bool HasRequirement(Requirement requirement) { return false; }
    virtual void GetVendorInformation(MSTR& info) const { info.clear(); }
    virtual void GetPlatformInformation(MSTR& info) const { info.clear(); }
};
