#pragma once
// The moderation screen: a signed-in user judges new videos on a stack of cards. A card
// thrown right or up likes its video, left or down rejects it; each judgement goes to
// the moderation server at once and is checked: a failed judgement is sent once more
// and, when that fails too, the card comes back to the stack with a toast. A card's
// video plays in place (ReviewPlayVideoView) before it is judged.
//
// Videos come in numbered pages that count down towards 0. The page numbers dealt are
// kept on the device under "QV_ReviewedData" (",12,11,10,"), so that a later visit goes
// on with pages not dealt yet; counting down to 0 wipes that history. With nothing left
// to judge the screen shows the no-data state, whose tap asks page 0 again.
//
// No live road opens it; it is made by class name with its nib ("ReviewVideoViewController").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/models/ReviewVideo.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/CardStackView.h"
#include "platform/ui/ImageView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"

class GetReviewVideoListReq;
class ReviewPlayVideoView;
class ReviewProcessReq;

// One card: the cover and a play button, white-bordered with round corners.
class ReviewVideoView : public kit::View {
public:
    std::string className() const override { return "ReviewVideoView"; }
    static std::shared_ptr<ReviewVideoView> loadFromXib();
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::Button> playBt;
    std::shared_ptr<ReviewVideo> video;  // the video the card was dealt for
};

class ReviewVideoViewController : public BaseViewController,
                                  public RequestDelegate,
                                  public QvEmptyViewDelegate,
                                  public AsksAgainWhenSignedIn,
                                  public kit::CardStackViewDataSource,
                                  public kit::CardStackViewDelegate {
public:
    static constexpr const char* kReviewedDataKey = "QV_ReviewedData";
    static constexpr const char* kLoadingText = "加载视频中...";
    static constexpr const char* kJudgementFailedText = "提交失败,请重新审核这个视频";
    static constexpr int kPlayTagBase = 4000;
    static constexpr int kLikeTag = 1001;
    static constexpr int kUnlikeTag = 1002;
    static constexpr double kInitViewDelay = 0.5;

    std::string className() const override { return "ReviewVideoViewController"; }
    void init() override { initWithNibName("ReviewVideoViewController"); }
    ~ReviewVideoViewController() override;

    // The page request, the HUD, page 0, the stack's data source; the marks, the
    // player and the swipes half a second later (initView).
    void viewDidLoad() override;
    void initView();
    // No platform bar: the nib draws the back button.
    void viewWillAppear(bool animated) override;
    // The navigation controller's swipe-back is off while the screen is on screen.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    kit::StatusBarStyle preferredStatusBarStyle() const override { return kit::StatusBarStyle::LightContent; }

    // ---- actions ----
    void clickBackBt(kit::Button* sender);
    // Tag 1001 throws the top card right, 1002 left (the player stopped first).
    void clickPageBt(int tag);
    void handleSwipeFrom(kit::GestureRecognizer& recognizer);
    void clickPlayBt(kit::Button* sender);

    // ---- the history of dealt pages ----
    static std::string reviewedData();
    static bool isReviewed(const std::string& history, int64_t page);
    static void recordPage(int64_t page);

    // ---- requests ----
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type);
    // The no-data state's tap: page 0 again.
    void clickEmptyView() override;
    // Signed in again after a page was refused: the first page again, as the retry asks.
    void askAgainWhenSignedIn() override { clickEmptyView(); }

    // ---- the card stack ----
    kit::ViewPtr nextViewForCardStack(kit::CardStackView& stack) override;
    void didSwipeView(kit::CardStackView& stack, const kit::ViewPtr& view, kit::CardDirection direction) override;
    void didStartSwipingView(kit::CardStackView& stack, const kit::ViewPtr& view, kit::Point location) override;
    void didCancelSwipe(kit::CardStackView& stack, const kit::ViewPtr& view) override;
    void didEndSwipingView(kit::CardStackView& stack, const kit::ViewPtr& view, kit::Point location) override;

    // A judgement that failed twice: the video goes back to the stack.
    void judgementFailed(const std::shared_ptr<ReviewVideo>& video);
    // The judgements sent and not answered yet.
    size_t judgementsInFlight() const { return judgements_.size(); }

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object& sender)> actionNamed(std::string_view name) override;

    std::weak_ptr<kit::View> reviewWrap;
    std::weak_ptr<kit::CardStackView> swipeView;
    std::weak_ptr<kit::Button> backBt;
    std::weak_ptr<kit::ImageView> likeIv;
    std::weak_ptr<kit::ImageView> unlikeIv;
    std::weak_ptr<kit::ImageView> bgIv;

    bool isLoading = false;
    bool isCancel = false;
    bool isFristLoad = false;
    size_t currentIndex = 0;
    int64_t currentPage = 0;
    std::shared_ptr<GetReviewVideoListReq> getReviewVideoListReq;
    std::vector<std::shared_ptr<ReviewVideo>> reviewVideoArray;
    std::shared_ptr<ReviewPlayVideoView> reviewPlayVideoView;
    std::shared_ptr<kit::KeyframeAnimation> animation;
    QvEmptyViewPtr emptyView;

    class Judgement;

private:
    void askPage(int64_t page, bool withHud);
    void chooseNextPage();
    void stopPlayer();
    void startFinishAnim(const std::shared_ptr<kit::ImageView>& mark);
    void judge(const std::shared_ptr<ReviewVideo>& video, const std::string& op);
    void judgementEnded(const Judgement* judgement);
    // The no-data state while no card is left and no page is coming.
    void updateEmptyState();
    void loadCover(const std::shared_ptr<kit::ImageView>& view, const std::shared_ptr<ReviewVideo>& video);

    std::vector<std::shared_ptr<Judgement>> judgements_;
    // Videos whose judgement failed, dealt again before the rest, and those of them dealt
    // and not judged yet (kept when a new page replaces the cards).
    std::vector<std::shared_ptr<ReviewVideo>> returned_;
    std::vector<std::shared_ptr<ReviewVideo>> redealt_;
    bool pageInFlight_ = false;
};
