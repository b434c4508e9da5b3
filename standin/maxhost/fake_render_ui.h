#pragma once

// Recording stand-ins of the host's render windows: the render message window, a render
// session's context (what it renders, the frame buffer it renders into), the Render Setup
// window's rollouts and its tabs.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sdk/maxsdk/rendering_api.h"
#include "standin/maxhost/fake_notifications.h"
#include "standin/maxhost/fake_scene.h"

namespace quorin::maxhost {

class RecordingLogger final : public MaxSDK::RenderingAPI::IRenderingLogger {
public:
    struct Message {
        MessageType type;
        std::wstring text;
        bool once;
    };
    void LogMessage(MessageType type, const MCHAR* message) override { messages.push_back({type, message, false}); }
    void LogMessageOnce(MessageType type, const MCHAR* message) override { messages.push_back({type, message, true}); }
    std::vector<Message> messages;
};

// The frame buffer: keeps the image of the last reader it was given, RGBA rows top to bottom.
class RecordingFrameBuffer final : public MaxSDK::RenderingAPI::IFrameBufferProcessor {
public:
    bool ProcessFrameBuffer(bool processRenderElements, TimeValue t,
                            MaxSDK::RenderingAPI::IFrameBufferReader& reader) override {
        const IPoint2 size = reader.GetResolution();
        width = size.x > 0 ? size.x : 0;
        height = size.y > 0 ? size.y : 0;
        region = reader.GetRegion();
        pixels.assign(size_t(width) * height, BMM_Color_fl());
        complete = true;
        for (int y = 0; y < height; ++y)
            complete = reader.GetPixelLine(unsigned(y), 0, unsigned(width), &pixels[size_t(y) * width]) && complete;
        ++frames;
        return accepts;
    }
    // The output bitmap: the last image.
    class OutputBitmap final : public Bitmap {
    public:
        explicit OutputBitmap(const RecordingFrameBuffer& frameBuffer) : frameBuffer_(frameBuffer) {}
        const BitmapInfo& GetBitmapInfo() const override { return info_; }
        float Gamma() const override { return 0; }
        int GetPixels(int x, int y, int count, BMM_Color_fl* out) const override {
            const RecordingFrameBuffer& f = frameBuffer_;
            if (x < 0 || y < 0 || count < 0 || y >= f.height || x + count > f.width || f.pixels.empty()) return 0;
            std::copy_n(&f.pixels[size_t(y) * f.width + x], count, out);
            return 1;
        }

    private:
        const RecordingFrameBuffer& frameBuffer_;
        BitmapInfo info_;
    };

    bool accepts = true;  // the answer to every image
    int width = 0, height = 0;
    Box2 region;
    std::vector<BMM_Color_fl> pixels;
    bool complete = false;  // every line was read
    int frames = 0;
};

// A render session's context on a scene (the host's, or an empty one of its own) that renders
// into a recording frame buffer, for the production renderer or the material editor.
class FakeSessionContext final : public MaxSDK::RenderingAPI::IRenderSessionContext,
                                 public MaxSDK::RenderingAPI::IRenderSettingsContainer {
public:
    FakeSessionContext() : FakeSessionContext(std::make_unique<FakeScene>()) {}
    explicit FakeSessionContext(FakeScene& scene) : sceneContainer_(scene), camera_(scene), pools_(scene) {}

    MaxSDK::RenderingAPI::IRenderingLogger& GetLogger() override { return logger; }
    const MaxSDK::RenderingAPI::ISceneContainer& GetScene() const override { return sceneContainer_; }
    const MaxSDK::RenderingAPI::ICameraContainer& GetCamera() const override { return camera_; }
    MaxSDK::RenderingAPI::IRenderingProcess& GetRenderingProcess() const override { return process; }
    void CallRenderBegin(ReferenceMaker& maker, TimeValue) override {
        if (auto* node = dynamic_cast<INode*>(&maker)) renderBegun.push_back(node->GetHandle());
    }
    MaxSDK::RenderingAPI::TranslationHelpers::INodeInstancingPool::IManager& GetNodeInstancingManager() override {
        return pools_;
    }
    bool GetRenderElementsEnabled() const override { return renderElementsEnabled; }
    MaxSDK::NotificationAPI::IImmediateNotificationClient* GetNotificationClient() override { return &notifications; }
    FakeSceneContainer& sceneContainer() { return sceneContainer_; }
    FakeCameraContainer& cameraContainer() { return camera_; }
    bool renderElementsEnabled = true;
    FakeNotificationClient notifications;

    const IRenderSettingsContainer& GetRenderSettings() const override { return *this; }
    RenderTargetType GetRenderTargetType() const override { return targetType; }
    ToneOperator* GetToneOperator() const override { return toneOperator; }
    Bitmap* GetRenderTargetBitmap() const override { return keepsBitmap ? &outputBitmap_ : nullptr; }
    MaxSDK::RenderingAPI::IFrameBufferProcessor* GetMainFrameBufferProcessor() override { return &frameBuffer; }
    void UpdateBitmapDisplay() override { ++displayUpdates; }

    RecordingLogger logger;
    mutable RecordingRenderingProcess process;
    std::vector<ULONG> renderBegun;  // the handles of the nodes told, in order
    RenderTargetType targetType = RenderTargetType_Production;
    RecordingFrameBuffer frameBuffer;
    int displayUpdates = 0;
    ToneOperator* toneOperator = nullptr;
    bool keepsBitmap = true;  // the frame buffer's image is the render's output bitmap

private:
    explicit FakeSessionContext(std::unique_ptr<FakeScene> own) : FakeSessionContext(*own) {
        ownScene_ = std::move(own);
    }

    mutable RecordingFrameBuffer::OutputBitmap outputBitmap_{frameBuffer};
    std::unique_ptr<FakeScene> ownScene_;
    FakeSceneContainer sceneContainer_;
    FakeCameraContainer camera_;
    FakeInstancingManager pools_;
};

class RecordingRendParams final : public IRendParams {
public:
    struct Page {
        HINSTANCE module;
        int dialogId;
        std::wstring title;
        int rollupFlags;
        RolloutParamMap* map;  // null for a page that presents no block
    };
    void AddRollupPage(HINSTANCE module, int dialogId, const MCHAR* title, int rollupFlags,
                       RolloutParamMap* map) override {
        pages.push_back({module, dialogId, title, rollupFlags, map});
    }
    std::vector<Page> pages;
};

class RecordingTabbedDialog final : public ITabbedDialog {
public:
    struct Rollout {
        std::wstring title;
        DLGPROC dialogProc;
        Class_ID page;
        ITabDialogPluginTab* tab;
        int controlId, width, bottomMargin;
        DWORD helpId;
        int order, image;
    };
    bool AddRollout(const MCHAR* title, DLGPROC dialogProc, const Class_ID& page, ITabDialogPluginTab* tab,
                    int controlId, int width, int bottomMargin, DWORD helpId, int order, int image) override {
        rollouts.push_back({title, dialogProc, page, tab, controlId, width, bottomMargin, helpId, order, image});
        return true;
    }
    std::vector<Rollout> rollouts;
};

}  // namespace quorin::maxhost
