#pragma once
// The recording kit's player: the media layer's player which, when it has a renderer,
// pulls every new picture of its current item on a display link and hands it with its
// time to a CIImageRenderer view (the player's own view then draws nothing of it); it
// reports play time every 1/24 s, item changes, readiness and the end of the item to a
// delegate. KtVideoPlayerView shows a KtPlayer through the media layer's player view.
// Everything runs on the main thread.

#include <memory>

#include "capture/kit/KtMediaConfiguration.h"
#include "capture/kit/KtRenderingViews.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"
#include "platform/ui/DisplayLink.h"

class KtPlayer;

class KtPlayerDelegate {
public:
    virtual ~KtPlayerDelegate() = default;
    virtual void playerDidPlay(KtPlayer& player, const kit::media::MediaTime& time, long loopsCount) {}
    virtual void playerDidChangeItem(KtPlayer& player, const kit::media::PlayerItemPtr& item) {}
    virtual void playerDidReachEndForItem(KtPlayer& player, const kit::media::PlayerItemPtr& item) {}
    virtual void playerItemReadyToPlay(KtPlayer& player, const kit::media::PlayerItemPtr& item) {}
    virtual void playerDidSetupRenderer(KtPlayer& player, CIImageRenderer& renderer) {}
};

class KtPlayer : public kit::media::Player, public kit::media::FrameOutputDelegate {
public:
    std::string className() const override { return "KtPlayer"; }
    static std::shared_ptr<KtPlayer> player();
    ~KtPlayer() override;

    // A player item of the asset (a file or a composition) becomes the current item.
    void setItemByAsset(const kit::media::AssetPtr& asset);
    void replaceCurrentItemWithPlayerItem(kit::media::PlayerItemPtr item);

    void beginSendingPlayMessages();
    void endSendingPlayMessages();
    bool isSendingPlayMessages() const { return timeObserver_ != nullptr; }

    const std::shared_ptr<CIImageRenderer>& imageRenderer() const { return renderer_; }
    // A renderer sets up the display link; none tears it down (the player's own view
    // then draws the pictures).
    void setCIImageRenderer(std::shared_ptr<CIImageRenderer> renderer);

    bool shouldSuppressPlayerRendering = true;
    std::weak_ptr<KtPlayerDelegate> delegate;

    // What tests read: the frame output on the current item and the link.
    const std::shared_ptr<kit::media::FrameOutput>& videoOutput() const { return videoOutput_; }
    const std::shared_ptr<kit::DisplayLink>& displayLink() const { return displayLink_; }
    bool rendererWasSetup() const { return rendererWasSetup_; }
    const kit::AffineTransform& rendererTransform() const { return rendererTransform_; }

    // The display link's call: hands the picture for now to the renderer.
    void willRenderFrame(double now);
    void outputMediaDataWillChange(kit::media::FrameOutput& output) override;

private:
    void itemChanged();
    void attachOutput();
    void detachOutput();
    void setupDisplayLink();
    void teardownDisplayLink();
    void suspendDisplay();

    std::shared_ptr<kit::DisplayLink> displayLink_;
    bool linkPaused_ = true;
    std::shared_ptr<kit::media::FrameOutput> videoOutput_;
    kit::media::PlayerItemPtr oldItem_;
    std::shared_ptr<void> statusToken_;
    std::shared_ptr<kit::Object> endToken_;
    std::shared_ptr<kit::media::TimeObserver> timeObserver_;
    bool rendererWasSetup_ = false;
    kit::AffineTransform rendererTransform_;
    std::shared_ptr<CIImageRenderer> renderer_;
    std::shared_ptr<KtWeakSelectorTarget> weakTarget_;
};

using KtPlayerPtr = std::shared_ptr<KtPlayer>;

// A plain view showing a KtPlayer through the media layer's player view (aspect fill).
class KtVideoPlayerView : public kit::View {
public:
    std::string className() const override { return "KtVideoPlayerView"; }
    static std::shared_ptr<KtVideoPlayerView> initWithPlayer(const KtPlayerPtr& player);
    const KtPlayerPtr& player() const { return player_; }
    // Takes the renderers of the old and the new player away, so that the layer shows
    // the new player's pictures.
    void setPlayer(const KtPlayerPtr& player);
    const std::shared_ptr<kit::media::PlayerView>& playerLayer() const { return playerLayer_; }
    void layoutSubviews() override;

private:
    KtPlayerPtr player_;
    std::shared_ptr<kit::media::PlayerView> playerLayer_;
};
