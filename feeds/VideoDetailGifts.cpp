/*
 * Handles likes and gifts on the video page and keeps the guard list in step with them. A like
 * goes out through sendLike and comes back in answeredLike, which flies the heart and stores the
 * new state. A gift reaches startGiftAnimate with a price, which raises the page's totals,
 * reorders the guards and then flies the gift's picture along the same path. The totals, likeState
 * and authorId are filled by initVideoDetail, so likes and the gift panel wait for the details.
 */
#include "feeds/VideoDetailViewController.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/config/QvConfigService.h"
#include "core/requests/LikeVideoReq.h"
#include "core/requests/VideoDetailReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/FeedSupport.h"
#include "feeds/VideoDetailParts.h"
#include "platform/foundation/Json.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "shell/base/Openers.h"

using namespace kit;
using nlohmann::json;
using namespace video_detail;

// ---- likes, gifts and guards ----------------------------------------------------------

bool VideoDetailViewController::isMyVideo() const {
    // False as long as videoBean is empty, so before the details come the page treats the video as
    // someone else's.
    return videoBean && QvCurrentUserInfo::isSignedInUser(videoBean->user_id);
}

// Makes a new request object for each like (the `true`), replacing the one in likeVideoReq. The
// answer is matched by request type in onReceiveResponse and ends in answeredLike.
void VideoDetailViewController::sendLike() {
    videoDetailRequest(likeVideoReq, me(), true)
        .likeVideoWithType(std::string("add"), videoId, QvCurrentUserInfo::sharedInstance().quvelaUserId, authorId);
}

void VideoDetailViewController::doubleClickVideoEvent() {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    // "1" means already liked. A missing state counts as not liked, but a missing author stops the
    // like, since the request needs the author's id.
    if (likeState.value_or("") == "1" || isMissing(authorId)) return;
    sendLike();
}

void VideoDetailViewController::sendHotHeaderGift() {
    if (likeState.value_or("") != "1" && !isMissing(authorId)) {
        sendLike();
    } else {
        feeds::toast(toastView(), std::string("亲,红心送多了会花心哦~"));
    }
}

void VideoDetailViewController::showVideoGiftView() {
    // Sending a gift needs an account, wherever the panel is opened from.
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    showGiftView();
}

void VideoDetailViewController::showGiftView() {
    // Opens nothing until the details have been answered with success, because the panel is built
    // from the video's owner.
    if (!videoDetailReq || !videoDetailReq->isSucess || !videoBean) return;
    hideKeyboard();
    if (!giftListView) {
        // The page keeps the panel in giftListView, so the panel's callbacks hold the page weakly;
        // an owning pointer could tie the two in a cycle and keep the page alive.
        std::weak_ptr<VideoDetailViewController> weak = me();
        Openers::GiftPanelHost host;
        host.delegate = std::static_pointer_cast<GiftListViewDelegate>(me());
        host.openOwnPage = [weak] {
            if (auto p = weak.lock()) p->skipUserCenter();
        };
        host.openRecharge = [weak] {
            if (auto p = weak.lock()) p->skipRechargePage();
        };
        giftListView = Openers::giftPanel(videoId, videoBean->user_id.value_or(""), std::move(host));
        if (!giftListView) return;
        giftListView->setAlpha(0);
        giftListView->setFrame({0, 0, Screen::width(), Screen::height()});
    }
    view()->addSubview(giftListView);
    std::weak_ptr<View> panel = giftListView;
    ViewAnimation::animate(0.2, 0, AnimationOption::CurveEaseIn, [panel] {
        if (auto p = panel.lock()) p->setAlpha(1);
    });
}

void VideoDetailViewController::skipUserCenter() {
    openUserPage(QvCurrentUserInfo::sharedInstance().quvelaUserId, true);
}

void VideoDetailViewController::skipRechargePage() {
    videoDetailCount("quvela_gift_skip_recharge_count", "礼物栏充值点击次数");
    QvConfigService::setReferer(std::string("gift_page"));
    auto recharge = Openers::recharge();
    if (auto nav = navigationController(); nav && recharge) nav->pushViewController(recharge, true);
}

// The player's gift label, on loading and after each gift alike.
void VideoDetailViewController::showReceivedGiftCount() {
    if (videoPlayView && videoPlayView->giftCount)
        videoPlayView->giftCount->setText(video_detail::receivedTotalText(receivedGiftNum));
}

// Adds to the summed worth of the gifts, a different total from receivedGiftNum, which counts
// them.
std::string VideoDetailViewController::getNewReceiveGiftValue(int32_t value) {
    giftValue += value;
    return video_detail::receivedTotalText(giftValue);
}

// Serves gifts and likes alike. A like passes no price and skips the totals; a gift priced "10"
// adds 10 to giftValue and mySendTotal but 1 to receivedGiftNum.
void VideoDetailViewController::startGiftAnimate(const std::optional<std::string>& image,
                                                 const std::optional<std::string>& price) {
    if (!isMissing(price)) {
        const int32_t value = videoDetailWhole(price);
        getNewReceiveGiftValue(value);
        // The label counts gifts: one more, whatever the gift cost.
        if (receivedGiftNum < INT32_MAX) ++receivedGiftNum;
        showReceivedGiftCount();
        mySendTotal += value;
        // Must follow the change of mySendTotal, which updateGuards hands to placeSender as the
        // sender's new spend.
        updateGuards();
    }
    const double w = Screen::width();
    if (!currentImageView) {
        currentImageView = ImageView::make();
        currentImageView->setFrame({w * 0.5 - 26, 150, 53, 48});
        currentImageView->setContentMode(ContentMode::ScaleAspectFit);
        currentImageView->setUserInteractionEnabled(false);
    }
    // Checked after the totals, so a gift without a picture still counts and just has no flight.
    if (isMissing(image)) return;
    const std::string text = shell_text::trimmed(*image);
    // Text starting with "http" is loaded as an address, with the avatar picture standing in
    // meanwhile; anything else, such as "heart", is the name of a bundled image.
    if (text.rfind("http", 0) == 0) {
        setImageWithURL(currentImageView, text, Image::named("avatar"));
    } else {
        currentImageView->setImage(Image::named(text));
    }
    view()->addSubview(currentImageView);
    animateHeart(currentImageView);
}

void VideoDetailViewController::updateGuards() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    // No value means the details brought no guard list, and then none is started here.
    if (!guardsArray) return;
    video_detail::placeSender(guardsArray, user.quvelaUserId.value_or(""), user.quvelaAvatar, user.isVip,
                              mySendTotal);
    if (headView) headView->setGuardData(*guardsArray);
}

void VideoDetailViewController::animateHeart(const std::shared_ptr<ImageView>& image) {
    if (!image) return;
    // animationDidStop leaves the image at alpha 0 after a finished flight, so it must be made
    // visible again before each new one.
    image->setAlpha(1);
    // Built once and reused. This works because currentImageView gets its frame a single time, so
    // the start point stored in the path stays right.
    if (!groupAnnimation) {
        const double w = Screen::width();
        auto scale = BasicAnimation::make("transform.scale");
        scale->fromValue = 0.7;
        scale->toValue = 1.5;
        scale->autoreverses = true;
        scale->repeatCount = 4;
        scale->duration = 0.5;
        scale->beginTime = 0;
        const Point start = image->center();
        const double c = start.x;
        const Point end{w - 45, 80};
        auto position = KeyframeAnimation::make("position");
        position->path = Path().moveTo(start).quadTo({(c + end.x) / 2, (c + end.y) / 2}, end);
        position->duration = 1;
        // The image pulses in place for two seconds, then moves and turns together: position runs
        // from 2 to 3, and two turns of 0.5 fill the same second. The group's duration of 3 has to
        // cover both.
        position->beginTime = 2;
        auto rotation = BasicAnimation::make("transform.rotation.z");
        rotation->fromValue = 0.0;
        rotation->toValue = 6.2831855;
        rotation->autoreverses = false;
        rotation->repeatCount = 2;
        rotation->duration = 0.5;
        rotation->beginTime = 2;
        groupAnnimation = AnimationGroup::make({scale, position, rotation});
        groupAnnimation->duration = 3;
        groupAnnimation->autoreverses = false;
        groupAnnimation->repeatCount = 1;
        groupAnnimation->fillMode = FillMode::Forwards;
        groupAnnimation->removedOnCompletion = false;
        groupAnnimation->delegate = std::static_pointer_cast<AnimationDelegate>(me());
    }
    addAnimation(*image, groupAnnimation, "groupAnnimation");
}

void VideoDetailViewController::animationDidStop(LayerAnimation&, bool finished) {
    // A flight cut off by a new one leaves the image shown.
    if (finished && currentImageView) currentImageView->setAlpha(0);
}

void VideoDetailViewController::redirectToUserCenter(const std::string&) {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    if (!videoBean || isMissing(videoBean->user_id) || videoId.empty()) return;
    auto guards = Openers::guardList(videoId, *videoBean->user_id);
    if (auto nav = navigationController(); nav && guards) nav->pushViewController(guards, true);
}

// A like answered: the heart flies and the state is kept.
void VideoDetailViewController::answeredLike(const json& data) {
    // A failed like leaves likeState as it was, so the user can try again.
    if (!likeVideoReq->isSucess) return;
    startGiftAnimate(std::string("heart"), std::nullopt);
    likeState = jsonOptText(data, "like_state");
    videoDetailCount("quvela_like_video_count", "双击喜欢视频次数");
}
