#pragma once
// The cover page: between the edit screen and the publish screen. The user picks the
// cover frame from a strip of thumbnails and dresses it with up to five decorations: the
// time-and-city label, a card with their avatar, nickname and intro, image stickers and
// one-line text labels from the marks the server offers (two built-in marks first). The
// finish button draws the composition into a 480 × 640 JPEG in the image folder and
// pushes the publish screen with the clip and the cover; back offers to throw the clip
// away. When the stored location is stale the page takes one location fix of its own.
//
// The upload task travels along: setVideoUUID names it, and the publish screen gets it.

#include <memory>
#include <string>
#include <vector>

#include "capture/screens/QvThumbButton.h"
#include "core/models/WaterMask.h"
#include "core/request/RequestBase.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaTime.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/MapLocation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StickerView.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"

class GetWaterMarkListReq;

// What a mark does when its tile is tapped.
enum WaterMaskType : int32_t {
    WaterMaskTypeLocation = 1001,  // shows or hides the time-and-city label
    WaterMaskTypeUserCard = 1002,  // shows or hides the user card
    WaterMaskTypeServer = 1003,    // places an image sticker or a text label
};

class EditVideoCoverViewController : public BaseViewController,
                                     public RequestDelegate,
                                     public kit::ScrollViewDelegate,
                                     public kit::StickerViewDelegate,
                                     public kit::TextLabelViewDelegate,
                                     public kit::TextFieldDelegate,
                                     public kit::AlertViewDelegate,
                                     public kit::sdk::LocationServiceDelegate,
                                     public kit::sdk::GeoCodeSearchDelegate {
public:
    static constexpr int kBackTag = 4001;
    static constexpr int kFinishTag = 4002;
    static constexpr int kMarkTagBase = 50005;
    static constexpr int kMaxDecorations = 5;
    static constexpr size_t kLabelMaxLength = 5;  // characters of a text label (UTF-16)
    static constexpr int kCoverWidth = 480, kCoverHeight = 640;

    std::string className() const override { return "EditVideoCoverViewController"; }
    ~EditVideoCoverViewController() override;

    // The exported clip (a file URL or path) and the edit screen's thumbnails. Those handed
    // over without a picture (the edit screen had not made them yet) are made from the
    // exported clip once the page is on screen, so the strip is drawn whole.
    void initWithVideoUrl(const std::string& videoUrl, std::vector<QvThumbImage> thumbArray);
    // The edit screen's last picture of the clip (its preview's, unfiltered) and the time it
    // shows. Until the page's own picture of the cover comes (made on a worker), the cover
    // shows, scaled, whichever of that picture and the strip's thumbnails is nearest in time
    // to the frame asked for (the edit screen's on a tie), never black. Set before the page
    // loads.
    void setLastPicture(kit::Image picture, const kit::media::MediaTime& time) {
        lastPicture_ = {std::move(picture), time};
    }
    // Whether the cover shows the picture asked for last (or it could not be taken).
    bool coverPictureShown() const { return framesShown_ == framesAsked_; }
    // The upload task the clip belongs to; handed on to the publish screen.
    void setVideoUUID(const std::string& uuid) { videoUUID_ = uuid; }
    const std::string& videoUUID() const { return videoUUID_; }
    const std::string& videoUrl() const { return mVideoUrl; }
    const std::vector<QvThumbImage>& thumbArray() const { return mThumbImageArray; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

    // The composition drawn at 480 × 640, opaque; null when it cannot be drawn.
    std::shared_ptr<kit::render::Frame> visibleImage();
    // True while another decoration may be placed; otherwise the toast and false.
    bool canAddMoreMoveViews();

    // ---- actions ----
    void clickPageBt(kit::Button* sender);
    void didButtonSelect(QvThumbButton* sender);
    void clickWaterMaskBt(kit::Button* sender);
    // A tap on the cover outside the decorations: a selected text label lets go.
    void touchOutside();
    // The mark pages, from the whole of waterMaskArray.
    void createMaskPage();

    // ---- delegates ----
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    void stickerViewDidEndEditing(kit::StickerView& sticker) override;
    void stickerViewDidClose(kit::StickerView& sticker) override;
    void labelViewDidClose(kit::TextLabelView& label) override;
    void labelViewDidShowEditingHandles(kit::TextLabelView& label) override;
    void labelViewDidStartEditing(kit::TextLabelView& label) override;
    bool textFieldShouldBeginEditing(kit::TextField& field) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, kit::TextRange range,
                                       const std::string& replacement) override;
    void textFieldDidEndEditing(kit::TextField& field) override;
    bool textFieldShouldReturn(kit::TextField& field) override;
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;
    void didUpdateBMKUserLocation(const kit::sdk::UserLocation& userLocation) override;
    void onGetReverseGeoCodeResult(kit::sdk::GeoCodeSearch& searcher, const kit::sdk::ReverseGeoCodeResult& result,
                                   int errorCode) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    // ---- state ----
    std::string mVideoUrl;
    std::vector<QvThumbImage> mThumbImageArray;
    std::vector<std::shared_ptr<WaterMask>> waterMaskArray;
    std::vector<kit::ViewPtr> moveViews;
    std::weak_ptr<kit::View> currentlyMoveViews;
    std::shared_ptr<GetWaterMarkListReq> getWaterMarkListReq;
    std::shared_ptr<kit::sdk::LocationService> locService;
    std::shared_ptr<kit::sdk::GeoCodeSearch> geocodesearch;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;
    // The cover file written by the last finish (empty before).
    std::string coverPath;

    // ---- outlets ----
    std::weak_ptr<kit::View> topView, bottomView, middleView;
    std::weak_ptr<kit::Button> backBt, finishBt;
    std::weak_ptr<kit::View> coverView;
    std::weak_ptr<kit::ImageView> coverIv;
    std::weak_ptr<kit::View> addressView;
    std::weak_ptr<kit::Label> timeLabel, addressLabel;
    std::weak_ptr<kit::View> headImageView;
    std::weak_ptr<kit::ImageView> headIv;
    std::weak_ptr<kit::Label> nameLabel, descLabel;
    std::weak_ptr<kit::ScrollView> coverThumbScrollView, markScrollView;
    std::weak_ptr<kit::PageControl> pageControl;

private:
    std::shared_ptr<EditVideoCoverViewController> me();
    void buildThumbStrip();
    // The thumbnails without a picture, made from the clip in their turn of the large
    // decoders (after the edit screen's player's, under this page, has closed).
    void makeMissingThumbnails();
    void dealWithMarks(const nlohmann::json& data, const std::string& type);
    // Hides the handles of the selected decoration.
    void hideCurrentHandles();
    void select(const kit::ViewPtr& decoration);
    void removeDecoration(const kit::View& decoration);
    void addSticker(const WaterMask& mark);
    void addTextLabel();
    void finish();
    void writeCover(const kit::ProgressHUDPtr& hud);
    // The cover's picture: the clip's exact frame at `time`, turned upright, at most
    // `bound`, made off the main thread in its turn of the large decoders (after the edit
    // screen's player's, under this page, has closed and the batches of pictures asked for
    // before, the strip's and the cover's last, are over); the one asked for last is shown,
    // the cover keeping
    // what it shows meanwhile and when the frame cannot be taken.
    void showFrameAt(const kit::media::MediaTime& time, kit::Size bound);
    // What the cover shows until its first picture comes: the picture nearest to `time` of
    // the edit screen's last one and the strip's (see setLastPicture); nothing without one.
    void showStandInAt(const kit::media::MediaTime& time);
    const kit::media::AssetPtr& clip();  // the clip, probed once
    void releaseLocation();
    std::string videoFilePath() const;

    std::string videoUUID_;
    bool finishing_ = false;
    std::vector<std::weak_ptr<QvThumbButton>> thumbButtons_;
    bool thumbsAsked_ = false;
    std::shared_ptr<kit::media::ImageGenerator> thumbGenerator_;
    kit::media::AssetPtr clip_;
    std::shared_ptr<kit::media::ImageGenerator> frameGenerator_;
    uint64_t framesAsked_ = 0, framesShown_ = 0;
    kit::ProgressHUDPtr coverWaits_;  // 下一步 waits for the cover's picture
    QvThumbImage lastPicture_;        // the edit screen's, with its time
};
