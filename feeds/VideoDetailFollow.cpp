/*
 * Handles following the author, the action sheets, deleting and reporting, sharing and signing in
 * for the video page. Following and opening a user's page lead to the sign-in popup when nobody is
 * signed in. A request leaves from one method and ends in its answered method, with members such
 * as followTarget, report and currentComment carrying the context between steps. followPending and
 * relationReply keep an older answer about the follow state from replacing a newer one.
 */
#include "feeds/VideoDetailViewController.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/requests/DeleteVideoReq.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/LoginReq.h"
#include "core/requests/ReportReq.h"
#include "core/requests/UserHomeReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/FeedSupport.h"
#include "feeds/VideoDetailParts.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/QvRequestReply.h"
#include "shell/base/ShellStyle.h"
#include "shell/base/SignInSteps.h"

using namespace kit;
using nlohmann::json;
using namespace video_detail;

// ---- follow, more menu, share and sign-in -------------------------------------------

void VideoDetailViewController::followerHandle() {
    auto& user = QvCurrentUserInfo::sharedInstance();
    if (!user.isLogined()) {
        toLogin();
        return;
    }
    if (!videoBean) return;
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    if (hud) hud->setLabelText("关注中");
    // The author is remembered because the page may show another video by the time the answer
    // comes; answeredFollow compares the two.
    followTarget = videoBean->user_id.value_or("");
    // Holds off refreshFollowState until answeredFollow clears it.
    followPending = true;
    relationReply.reset();  // its answer may be older than the follow's
    videoDetailRequest(followUserReq, me()).followUserType(std::string("add"), user.quvelaUserId, followTarget);
}

// Asks quietly whether the user follows the author and corrects the button if the page had it
// wrong. It is skipped for the user's own video, while a follow is under way and during the reload
// after a sign-in.
void VideoDetailViewController::refreshFollowState() {
    if (!videoBean || isMissing(videoBean->user_id) || isMyVideo() || followPending || isLoginRefresh) return;
    const std::string author = *videoBean->user_id;
    auto request = std::make_shared<UserHomeReq>();
    std::weak_ptr<VideoDetailViewController> weak = me();
    relationReply = QvRequestReply::make(request, [weak, author](QvRequestReply& reply, const json* data,
                                                                 const RequestError* error) {
        auto p = weak.lock();
        // Only the latest ask counts. A newer one replaces relationReply and a follow resets it,
        // so an outdated answer no longer matches and is dropped.
        if (!p || p->relationReply.get() != &reply) return;
        p->relationReply.reset();
        // Nothing the user asked for: a failed ask leaves the button as it is.
        if (error || !data || !reply.request->isSucess || p->followPending) return;
        // The answer is about the author it was sent for, and the page may have moved on to
        // another one.
        if (!p->videoBean || p->videoBean->user_id.value_or("") != author) return;
        const auto relation = jsonScalarText(*data, "relation");
        if (!relation) return;
        // The button knows two states, so "0" stays "0" and any other relation, for instance "2",
        // becomes "1".
        const std::string state = *relation == "0" ? "0" : "1";
        // Stopping on an unchanged state also keeps updateUserFollowState from counting a follow
        // again.
        if (p->videoBean->follow_status.value_or("") == state) return;
        p->videoBean->follow_status = state;
        p->updateUserFollowState(state);
    });
    request->getUserHomeUserId(author, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Draws the button for a state: "1" is followed and anything else is not followed. The followed
// branch also sends two usage counts, so calling it just to redraw adds to them.
void VideoDetailViewController::updateUserFollowState(const std::string& state) {
    if (!headView || !headView->focusBt) return;
    auto& bt = *headView->focusBt;
    // Nobody follows themselves: the user's own clip has no follow button.
    bt.setHidden(isMyVideo());
    if (state == "1") {
        bt.layer().borderWidth = 1;
        bt.layer().borderColor = Color::gray();
        bt.setBackgroundColor(Color::white());
        // A followed author's button is switched off, as followerHandle only ever sends "add".
        bt.setEnabled(false);
        bt.setTitle("已关注");
        bt.setTitleColor(Color::gray());
        // The button is disabled at this point, so the colour has to be set for that state too.
        bt.setTitleColor(Color::gray(), ControlState::Disabled);
        videoDetailCount("quvela_follow_user_count", "关注用户次数");
        videoDetailCount("quvela_video_follow_user_count", "播放页关注次数");
    } else {
        // The same button may have been drawn as followed before, so its border, colours, title
        // and enabled state are all set back here.
        bt.layer().borderWidth = 0;
        bt.setBackgroundColor(shell_style::accentColor());
        bt.layer().cornerRadius = 5;
        bt.setEnabled(true);
        bt.setTitle("关注");
        bt.setTitleColor(Color::white());
    }
}

void VideoDetailViewController::redirectAuthorUserCenter() {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    if (!videoBean || isMissing(videoBean->user_id)) return;
    openUserPage(videoBean->user_id, false);
    videoDetailCount("quvela_video_redirect_hot_user_count", "播放页红人头像进入空间次数");
}

// Makes the page the delegate of each sheet, so the operate, report and comment sheets all answer
// in clickedButtonAtIndex.
std::shared_ptr<ActionSheet> VideoDetailViewController::styledSheet(const std::optional<std::string>& title,
                                                                    const std::vector<std::string>& items) {
    auto sheet = ActionSheet::make(title, std::static_pointer_cast<ActionSheetDelegate>(me()), std::string("取消"),
                                   std::nullopt, items);
    sheet->buttonFont = shell_style::textFont(14);
    sheet->buttonTitleColor = palette::darkText;
    sheet->titleColor = shell_style::accentColor();
    sheet->titleFont = shell_style::textFont(14);
    return sheet;
}

void VideoDetailViewController::popOperateActionSheet() {
    // Made once and shown again later, since its title and buttons do not change.
    if (!operateSheet_) operateSheet_ = styledSheet(std::string("请选择操作"), {"删除视频"});
    operateSheet_->showInView(view());
}

// Serves reports on videos and on comments. The report member has to be set before the sheet is
// used, because it decides which id is sent.
void VideoDetailViewController::reportToServerActionSheet() {
    if (!reportSheet_)
        reportSheet_ = styledSheet(std::string("请选择举报类型"), {"广告欺诈", "淫秽色情", "骚扰谩骂", "反动政治", "其他内容"});
    reportSheet_->showInView(view());
}

// Tells the sheets apart by address and the buttons by their place in the list given to
// styledSheet, so a change to the order of those items has to be made here as well.
void VideoDetailViewController::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    if (&sheet == operateSheet_.get()) {
        if (index == 0) videoDetailRequest(deleteVideoReq, me()).deleteVideoById(videoId);
    } else if (&sheet == reportSheet_.get()) {
        std::optional<std::string> reported;
        // A video is reported by the page's videoId, a comment by the id of the one chosen last.
        if (report == "video") {
            reported = videoId;
        } else if (currentComment) {
            reported = currentComment->comment_id;
        }
        // The title of the tapped button is itself sent as the reason for the report.
        videoDetailRequest(reportReq, me()).report(report, reported, sheet.buttonTitleAtIndex(index));
    } else if (&sheet == commentSheet_.get()) {
        if (index == 0) {
            if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
                toLogin();
            } else if (currentComment) {
                openUserPage(currentComment->user_id, false);
            }
        } else if (index == 1) {
            // Index 1 is delete only in the menu for the user's own comment (type 1); in types 2
            // and 3 it is report.
            if (comment_type == 1) {
                sendDeleteComment();
            } else {
                // Set before the second sheet opens, so that its answer is taken as being about
                // the comment.
                report = "comment";
                reportToServerActionSheet();
            }
        } else if (index == 2 && comment_type == 3) {
            sendDeleteComment();
        }
    }
}

// The popup closes whichever button was tapped. A tag that maps to platform 0 does nothing more.
void VideoDetailViewController::shareWithType(long type) {
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    const int platform = video_detail::platformForShareTag(type);
    if (platform != 0) shareToThirdPlatform(platform);
}

// Puts together the link, text and picture, hands them to the share SDK and, on success, reports
// the share to the server and raises the shown count.
void VideoDetailViewController::shareToThirdPlatform(int platform) {
    std::string link = QvConfigService::shareServer() + "/video/";
    if (!videoId.empty()) link += videoId;
    link += "?type=" + video_detail::shareLinkType(platform);
    // The screenshot is the picture of the share on each platform, so without it nothing is sent
    // and the user gets a message.
    if (!videoBean || isMissing(videoBean->video_screenshots)) {
        feeds::toast(toastView(), std::string("亲,网络异常,请检查配置"));
        return;
    }
    const std::string text = QvConfigService::getShareTextByShareType(platform) + " " +
                             videoBean->nickname.value_or("") + ":" + videoBean->video_desc.value_or("");
    link = shell_text::trimmed(link);
    sdk::ShareParams params;
    if (platform == sdk::SharePlatformTypeSinaWeibo) {
        // Sina Weibo gets an image post, so the link is also written into the text; the other
        // platforms get a web page share that carries the link by itself.
        params.setupShareParams(text + link, {*videoBean->video_screenshots}, link, text, sdk::ShareContentTypeImage);
    } else {
        params.setupShareParams(text, {*videoBean->video_screenshots}, link, text, sdk::ShareContentTypeWebPage);
    }
    // The callback holds the page weakly: a user who leaves during the share does not keep the
    // page alive, and the result is then dropped.
    std::weak_ptr<VideoDetailViewController> weak = me();
    // Repeats the text as it was posted, with the link for Weibo and without it elsewhere, since
    // this is what the server is told was shared.
    const std::string shared = platform == sdk::SharePlatformTypeSinaWeibo ? text + link : text;
    sdk::SocialShare::share(platform, params, [weak, platform, shared](int state, const json&, const auto&) {
        // The SDK may answer on another thread.
        dispatch::main().async([weak, platform, shared, state] {
            auto p = weak.lock();
            if (!p) return;
            if (state == sdk::ShareResponseStateSuccess) {
                p->sendShareSuccessCountToServer(platform, shared);
                // The report's answer carries no count: the server counts this share as one
                // more, and so does the label, without asking for the details again (which
                // would count a play).
                if (p->videoBean && p->videoBean->share_count && *p->videoBean->share_count < INT64_MAX) {
                    // A count of 9 becomes 10. The limit in the condition matters because raising
                    // a signed 64-bit number past its maximum is undefined in C++.
                    ++*p->videoBean->share_count;
                    p->showShareCount();
                }
                feeds::toast(p->toastView(), std::string("操作成功"));
            } else if (state == sdk::ShareResponseStateFail) {
                feeds::toast(p->toastView(), std::string("操作失败,请重试"));
            }
        });
    });
}

// Reports a finished share. Values that are missing, such as the user id when nobody is signed in,
// are left out of the parameters instead of being sent empty.
void VideoDetailViewController::sendShareSuccessCountToServer(int platform, const std::string& shareContent) {
    json params = json::object();
    if (!videoId.empty()) params["blog_id"] = videoId;
    if (auto name = video_detail::shareReportName(platform)) params["platform"] = *name;
    params["device"] = "ios";
    if (!shareContent.empty()) params["contents"] = shareContent;
    if (auto uid = QvCurrentUserInfo::sharedInstance().quvelaUserId; !isMissing(uid)) params["uid"] = *uid;
    // Both callbacks are empty on purpose of the flow: the share is already done, so the outcome
    // of this report changes nothing on the page.
    RequestService::get(QvConfigService::httpServer() + "/shareThird_Success", params, [](const json&) {},
                        [](const RequestError&) {});
}

void VideoDetailViewController::showShareCount() {
    if (!videoPlayView || !videoPlayView->shareTimeCountUl) return;
    const bool known = videoBean && videoBean->share_count;
    // An unknown count is shown as blank, so it cannot be mistaken for zero shares.
    videoPlayView->shareTimeCountUl->setText(known ? std::to_string(*videoBean->share_count) : "");
}

// Creates the sign-in popup on first use and keeps it for later calls.
void VideoDetailViewController::toLogin() {
    if (!loginVc) {
        loginVc = Openers::signInPopup(std::static_pointer_cast<LoginViewControllerDelegate>(me()));
        if (!loginVc) return;
        loginVc->view()->setBackgroundColor(Color::clear());
    }
    // Several actions can ask for a sign-in; if the popup is already up, it is not presented a
    // second time.
    if (popupViewController() == loginVc) return;
    presentPopupViewController(loginVc, PopupAnimation::SlideFromBottom);
}

// Called with the platform the user signed in through; it passes that sign-in on to the app's own
// server. The result arrives in answeredLogin.
void VideoDetailViewController::authSuccess(const std::string& platform) {
    auto request = std::make_shared<LoginReq>();
    request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    request->cacheType = RequestCacheTypeNone;
    // When nothing could be sent, the popup stays open and loginReq keeps its earlier value.
    if (!SignInSteps::sendOutsideLogin(*request, platform)) return;
    // The request is kept because answeredLogin reads its success flag and failure message.
    loginReq = request;
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
}

// Closes the popup before the profile page is pushed, so the popup does not remain over this page
// when the user comes back.
void VideoDetailViewController::registerSuccess() {
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    auto setUp = Openers::firstProfileSetUp();
    if (auto nav = navigationController(); nav && setUp) nav->pushViewController(setUp, true);
}

void VideoDetailViewController::findPasswordVC() {
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    auto find = Openers::findPassword();
    if (auto nav = navigationController(); nav && find) nav->pushViewController(find, true);
}

// A follow answered: the header shows the new state while it shows the same author.
void VideoDetailViewController::answeredFollow(const json& data) {
    // Cleared for failures as well; otherwise refreshFollowState would stay blocked after one
    // failed follow.
    followPending = false;
    ProgressHUD::hideHUDForView(view(), true);
    if (!followUserReq->isSucess) {
        feeds::toast(toastView(), followUserReq->failMessage);
        return;
    }
    const std::string state = jsonOptText(data, "follow_state").value_or("");
    // Copied now, because followTarget may name another author by the time the queued block runs.
    const std::string target = followTarget;
    std::weak_ptr<VideoDetailViewController> weak = me();
    dispatch::main().async([weak, state, target] {
        auto p = weak.lock();
        // Drawn only while the page still shows the author it was sent for.
        if (!p || !p->videoBean || p->videoBean->user_id.value_or("") != target) return;
        p->updateUserFollowState(state);
        p->videoBean->follow_status = state;
    });
}

// A report answered.
void VideoDetailViewController::answeredReport(const json& data) {
    if (reportReq->isSucess) {
        feeds::toast(toastView(), std::string("举报成功"));
        videoDetailCount("quvela_report_video_count", "举报视频次数");
    } else {
        feeds::toast(toastView(), std::string("举报失败"));
    }
}

// A delete answered: the page closes and the delegate hears of it.
void VideoDetailViewController::answeredDelete(const json& data) {
    if (deleteVideoReq->isSucess) {
        feeds::toast(toastView(), std::string("视频删除成功"));
        // The delegate is held weakly and may be gone, in which case only the page closes. It is
        // told before the pop, while this page is still in place.
        if (auto d = delegate.lock()) d->deleteVideo(videoId);
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    } else {
        // Only the failure branch has to hide the progress display, since after a success the
        // whole page is popped.
        ProgressHUD::hideHUDForView(view(), true);
        feeds::toast(toastView(), deleteVideoReq->failMessage);
    }
}

// A sign-in from the popup answered: the new user is stored and the page reloads as that user sees it.
void VideoDetailViewController::answeredLogin(const json& data) {
    // Without a kept request there is no failure message to show, so the toast is given an empty
    // optional.
    if (!loginReq || !loginReq->isSucess) {
        feeds::toast(toastView(), loginReq ? loginReq->failMessage : std::nullopt);
        return;
    }
    auto page = me();
    // The user is stored before the two requests below, so whatever they read from
    // QvCurrentUserInfo already belongs to the new user.
    SignInSteps::storeSignedInUser(data, page);
    videoDetailRequest(userInfoReq, page).getCurrentUserInfo();
    // Set before the details are asked for, as refreshFollowState sends nothing while this flag is
    // on.
    isLoginRefresh = true;
    sendVideoDetail();
}

// The signed-in user's profile answered.
void VideoDetailViewController::answeredUserInfo(const json& data) {
    if (userInfoReq->isSucess) {
        CurrentUserProfileCopy(data);
    } else {
        // A failed profile request is only reported; the sign-in that answeredLogin stored stays
        // as it is.
        feeds::toast(toastView(), userInfoReq->failMessage);
    }
}
