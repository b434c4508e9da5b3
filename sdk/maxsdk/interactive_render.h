#pragma once

// The host's interactive rendering of a renderer: a session that renders a view of the scene
// into a bitmap until it is ended, creating the renderer's interactive session at its begin.

#include "sdk/maxsdk/bitmap.h"
#include "sdk/maxsdk/max_types.h"

class INode;
class ViewExp;
class DefaultLight;
class IIRenderMgr;

// What a render reports its progress to.
class RendProgressCallback {
public:
    virtual ~RendProgressCallback();
    virtual void SetTitle(const MCHAR* title) = 0;
    // Non-zero: go on; 0: the user cancelled.
    virtual int Progress(int done, int total) = 0;
    virtual void SetCurField(int which) = 0;
    virtual void SetSceneStats(int lights, int rayTracedShadowLights, int shadowMappedLights, int objects,
                               int faces) = 0;
    virtual void SetStep(int current, int total) = 0;
};

class IInteractiveRender {
public:
    // How an interactive render shows its progress line.
    enum LineOrientation { LO_Horizontal = 0, LO_Vertical };

    class IProgressCallback : public RendProgressCallback {
    public:
        virtual void SetProgressLineOrientation(LineOrientation orientation) = 0;
        virtual LineOrientation GetProgressLineOrientation() const = 0;
        virtual void SetProgressLineColor(const Color& colour) = 0;
        virtual const Color& GetProgressLineColor() const = 0;
        virtual void SetIRenderTitle(const MCHAR* title) = 0;
        virtual const MCHAR* GetIRenderTitle() const = 0;
    };

    virtual ~IInteractiveRender();
    // Starts the session (the renderer's interactive session is created before this returns)
    // and ends it.
    virtual void BeginSession() = 0;
    virtual void EndSession() = 0;
    virtual void SetOwnerWnd(HWND owner) = 0;
    virtual void SetIIRenderMgr(IIRenderMgr* manager) = 0;
    virtual void SetBitmap(Bitmap* destination) = 0;
    virtual void SetSceneINode(INode* root) = 0;
    virtual void SetUseViewINode(bool use) = 0;
    virtual void SetViewINode(INode* camera) = 0;
    virtual void SetViewExp(ViewExp* view) = 0;
    // The part of the bitmap to render, edges inclusive.
    virtual void SetRegion(const Box2& region) = 0;
    virtual void SetDefaultLights(DefaultLight* lights, int count) = 0;
    virtual void SetProgressCallback(IProgressCallback* callback) = 0;
};
