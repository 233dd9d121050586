#pragma once
// The page of one video: the entry point through which every screen shows a single
// video. Made with initWithVideoId: and pushed. The player on top (VideoPlayView), the
// comment table below it with its header (author, description, follow, guards), the
// comment field at the bottom. It loads the video's details and its comments itself,
// plays the clip, and carries the page's actions: comments (add, reply, delete, report),
// likes by two taps, gifts through the gift panel, following the author, the more menu
// (report or delete), sharing to outside platforms, and the sign-in popup for every
// action that needs an account. Every request of the page bypasses the response cache.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/Guard.h"
#include "core/models/VideoBean.h"
#include "core/models/VideoComment.h"
#include "core/request/RequestBase.h"
#include "feeds/CommentHeader.h"
#include "feeds/VideoPlayView.h"
#include "platform/media/Player.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/Openers.h"
#include "shell/widgets/ShareViewController.h"

class VideoDetailReq;
class CommentListReq;
class BlogCommentReq;
class LikeVideoReq;
class FollowUserReq;
class ReportReq;
class DeleteVideoReq;
class LoginReq;
class UserInfoReq;
class QvRequestReply;

// The page's rules that need no screen.
namespace video_detail {
// The received gift total as the player shows it: "%d" below 10000, else "%.1f万" of the
// total divided by 10000 in single precision.
std::string receivedTotalText(int32_t total);
// The buffer bar's value for a buffered share of the duration: 1 when less than 0.009
// is missing, else the share.
double bufferProgress(double buffered, double duration);
// The player area's new height for the table's scroll, or none when it stays: `full`
// is the full height (width × 4 / 3); at the end of the list, at 211 points or below,
// or unchanged, none; within 10 points of the full height, the full height.
std::optional<double> playerAreaHeight(double full, double offsetY, double tableHeight, double bottomInset,
                                       double contentHeight, double current);
// The player area that leaves the comment table, shown from its top, room down to
// `contentBottom` (its content's points) on a page `pageHeight` high with the comment bar
// at its foot: the full height when that fits under it, else less, but above the 211
// points the scrolling never goes to.
double playerAreaShowing(double full, double pageHeight, double barHeight, double contentBottom);
// The guard strip after the signed-in user (`me`, with avatar and VIP flag) reached
// `total` on this video; absent stays absent (the strip does not change).
void placeSender(std::optional<std::vector<std::shared_ptr<Guard>>>& guards, const std::string& me,
                 const std::optional<std::string>& avatar, const std::optional<std::string>& isVip, int32_t total);
// The share platform of a share panel tag (3001 → 23 ... 3006 → 21), 0 for others.
int platformForShareTag(long tag);
// The link's "type" of a platform, and the report's "platform" (none for QQ and copy).
std::string shareLinkType(int platform);
std::optional<std::string> shareReportName(int platform);
}  // namespace video_detail

class VideoDetailViewController : public BaseViewController,
                                  public RequestDelegate,
                                  public VideoPlayViewDelegate,
                                  public CommentHeaderDelegate,
                                  public GiftListViewDelegate,
                                  public ShareViewControllerDelegate,
                                  public LoginViewControllerDelegate,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate,
                                  public kit::TextFieldDelegate,
                                  public kit::ActionSheetDelegate,
                                  public kit::AnimationDelegate {
public:
    // Tags of the page's own buttons.
    enum : int { kShareTag = 4001, kSendTag = 4002 };

    std::string className() const override { return "VideoDetailViewController"; }
    ~VideoDetailViewController() override;

    // The video (blog) id of the page; loads the page from its nib.
    void initWithVideoId(const std::string& videoId);
    std::string videoId;
    std::weak_ptr<VideoDetailDelegate> delegate;
    void setDelegate(const std::weak_ptr<VideoDetailDelegate>& d) { delegate = d; }

    // ---- nib outlets ----
    std::shared_ptr<kit::Constraint> videoDetailHeight;  // the player area's height
    std::shared_ptr<kit::TableView> videoTableView;
    std::shared_ptr<kit::View> playView;
    std::shared_ptr<kit::TextField> contentTf;
    std::shared_ptr<kit::Button> giftBt, sendBt, shareBt;
    std::shared_ptr<kit::Button> guideBg;
    std::shared_ptr<kit::ImageView> tutorial1, tutorial2;
    std::shared_ptr<kit::Button> tutorial3, tutorial4;

    // ---- state ----
    std::shared_ptr<VideoPlayView> videoPlayView;
    std::shared_ptr<VideoBean> videoBean;
    std::vector<std::shared_ptr<VideoComment>> commentsArray;
    // Absent until a detail answer carried "defender_list".
    std::optional<std::vector<std::shared_ptr<Guard>>> guardsArray;
    std::shared_ptr<CommentHeader> headView;
    std::string commentNextCursor;
    kit::media::PlayerPtr player;
    kit::media::PlayerItemPtr playerItem;
    std::shared_ptr<kit::media::TimeObserver> playbackTimeObserver;
    std::optional<std::string> likeState, authorId;
    int32_t giftValue = 0, mySendTotal = 0;
    // The number of gifts the video received ("s_receive"), one more for every gift sent
    // from the page; the player's gift label shows it (showReceivedGiftCount), while
    // giftValue keeps their value.
    int32_t receivedGiftNum = 0;
    bool isFirst = true;
    bool isCurrentViewShow = false;
    bool shouldResumePlaying = false;
    bool isSlide = false;
    bool isLoginRefresh = false;
    // Shown once already: a later appearance asks the server for the relation to the
    // author again (refreshFollowState).
    bool hasAppeared = false;
    int32_t guideIndex = 0;
    // The comment picked last (its row's button, avatar or a tap on it), held by itself so
    // that rows moving under it do not change it.
    std::shared_ptr<VideoComment> currentComment;
    int32_t comment_type = 0;
    std::string report;  // "video" or "comment"
    std::string tempCommentText, tempCommentId;
    std::shared_ptr<kit::ImageView> currentImageView;
    std::shared_ptr<kit::AnimationGroup> groupAnnimation;
    std::shared_ptr<ShareViewController> shareVc;
    kit::ViewControllerPtr loginVc;  // the sign-in popup
    kit::ViewPtr giftListView;       // the gift panel
    bool commentPageLoading = false;

    std::shared_ptr<VideoDetailReq> videoDetailReq;
    std::shared_ptr<CommentListReq> commentListReq;
    std::shared_ptr<BlogCommentReq> blogCommentReq;
    std::shared_ptr<LikeVideoReq> likeVideoReq;
    std::shared_ptr<FollowUserReq> followUserReq;
    std::shared_ptr<ReportReq> reportReq;
    std::shared_ptr<DeleteVideoReq> deleteVideoReq;
    std::shared_ptr<LoginReq> loginReq;
    std::shared_ptr<UserInfoReq> userInfoReq;
    // The author a follow was sent for, and whether its answer is still to come.
    std::string followTarget;
    bool followPending = false;
    // The last ask for the relation to the author (the author's profile); an answer to an
    // earlier one is not heard.
    std::shared_ptr<QvRequestReply> relationReply;

    // ---- life cycle ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return true; }

    // ---- loading and playback ----
    void initVideoDetail(const nlohmann::json& data);
    void setVideoInfoWithUrl(const std::string& address);
    void monitoringPlayback();
    void moviePlayDidEnd();
    // The clip is ready and its position is past 0 (a stall there pauses it).
    bool hasPlayedPastStart() const;
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void audioSessionRouteChange();
    void play() override;
    void pause() override;
    void changeSlideStatus(bool sliding) override;
    void swipeToTop() override;
    void clickOperateBt(int32_t index) override;
    void doubleClickVideoEvent() override;
    void showGuide();
    void hideGuide();
    void clickPageBt(kit::Button* sender);

    // ---- comments ----
    void sendCommentListReq();
    void sendCommentWithContent(const std::string& text);
    void sendDeleteComment();
    void addTempComment();
    void deleteComment();
    void showCommentHandle(int row);
    void commentReadForAvatar(int row);

    // ---- likes, gifts and guards ----
    void showGiftView();
    void startGiftAnimate(const std::optional<std::string>& image, const std::optional<std::string>& price) override;
    void sendHotHeaderGift() override;
    std::string getNewReceiveGiftValue(int32_t value);
    // The player's gift label: receivedGiftNum as receivedTotalText writes it.
    void showReceivedGiftCount();
    void animateHeart(const std::shared_ptr<kit::ImageView>& view);
    void animationDidStop(kit::LayerAnimation& animation, bool finished) override;
    void skipRechargePage();
    void skipUserCenter();
    void redirectToUserCenter(const std::string& userId) override;
    void showVideoGiftView() override;

    // ---- follow, more menu, share and sign-in ----
    void followerHandle();
    // Shown again: the follow button from the relation the server holds now, asked with the
    // author's profile, not with the video's details, which count a play.
    void refreshFollowState();
    void updateUserFollowState(const std::string& state);
    void redirectAuthorUserCenter() override;
    void popOperateActionSheet();
    void reportToServerActionSheet();
    void shareWithType(long type) override;
    void shareToThirdPlatform(int platform);
    void sendShareSuccessCountToServer(int platform, const std::string& shareContent);
    // The player's share label: videoBean's "share_count" (empty while it is unknown).
    void showShareCount();
    void toLogin();
    void authSuccess(const std::string& platform) override;
    void registerSuccess() override;
    void findPasswordVC() override;

    // ---- requests ----
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    // ---- the table ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& tableView, int section) override;
    kit::ViewPtr viewForHeaderInSection(kit::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;

    // ---- the comment field ----
    bool textFieldShouldReturn(kit::TextField& field) override;
    bool shouldChangeCharactersInRange(kit::TextField& field, kit::TextRange range,
                                       const std::string& replacement) override;

    // ---- sheets ----
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

private:
    std::shared_ptr<VideoDetailViewController> me();
    void sendVideoDetail();
    void sendLike();
    void openUserPage(const std::optional<std::string>& userId, bool isMine);
    void applyCommentPage(const nlohmann::json& data);
    void applyCommentAnswer(const nlohmann::json& data, const BlogCommentReq& request);
    // The answers, one handler per request.
    void answeredComment(const nlohmann::json& data);
    void answeredLike(const nlohmann::json& data);
    void answeredFollow(const nlohmann::json& data);
    void answeredReport(const nlohmann::json& data);
    void answeredDelete(const nlohmann::json& data);
    void answeredLogin(const nlohmann::json& data);
    void answeredUserInfo(const nlohmann::json& data);
    void updateGuards();
    void layoutPage();
    // What the page's toasts show over: the player area, whose picture they may hide a
    // moment, never the comments at the page's foot (the newest one, just written, stands
    // right over the comment bar).
    kit::ViewPtr toastView();
    void hideKeyboard();
    std::shared_ptr<kit::ActionSheet> styledSheet(const std::optional<std::string>& title,
                                                  const std::vector<std::string>& items);
    bool isMyVideo() const;

    std::vector<std::shared_ptr<void>> observations_;
    std::shared_ptr<kit::ActionSheet> operateSheet_, reportSheet_, commentSheet_;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler_;
    std::shared_ptr<void> loginObservation_;
};

using VideoDetailViewControllerPtr = std::shared_ptr<VideoDetailViewController>;
