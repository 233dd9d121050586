/*
 * Runs two screens over one user's videos: a list that leaves its paging to a TimeSortView, and an
 * edit grid that sends its own page and delete requests. The list turns the sign-in state, upload
 * notifications and navigation taps into calls on its grid; showSignInState picks between grid and
 * signed-out form and has to run before the grid gets its user id. The edit grid sends from
 * viewDidLoad, its footer and a confirmed delete, and both kinds of reply come back through
 * dealWithServerData, told apart by type. The selected id, the cursor and the reload flag are the
 * state those steps share.
 */
#include "accounts/VideoList_ViewController.h"

#include "accounts/MyVideoCell.h"
#include "accounts/VideoGridCovers.h"
#include "accounts/Video_EditViewController.h"
#include "capture/upload/QVPUploadOperation.h"
#include "core/config/QvConfigService.h"
#include "core/requests/CompresseduserVideosReq.h"
#include "core/requests/DeleteVideoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/util/ICAlert_Views.h"

using namespace kit;

KIT_REGISTER_CLASS(VideoList_ViewController);
KIT_REGISTER_CLASS(Video_EditViewController);
// The fields are filled in before the screen is handed back, because viewDidLoad reads userId,
// isMyVideo and isUpdate to choose the button and decide whether to build the signed-out form.
QV_PROVIDE_OPENER(ownVideos, [](const std::string& userId, bool justPublished) {
    auto list = std::make_shared<VideoList_ViewController>();
    list->setUserId(userId);
    list->setIsMyVideo(true);
    list->isUpdate = justPublished;
    return std::static_pointer_cast<kit::ViewController>(list);
});

// ---- the video list --------------------------------------------------------------------

void VideoList_ViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::white());
    if (titleButton) titleButton->setTitle(std::string("个人Quvela"));
    if (rightButton) {
        rightButton->setImage(Image());
        rightButton->setTitle(std::string("编辑"));
        auto me = QvCurrentUserInfo::getQvUserId();
        // The missing check comes before the dereference, so *me is read only when there is a
        // signed-in id. The button starts hidden after publishing and on any list whose userId
        // differs from that id.
        rightButton->setHidden(isUpdate || isMissing(me) || *me != userId);
    }
    timeSortView = TimeSortView::loadFromXib();
    // Without the grid there is nothing to lay the signed-out form over, so the rest of the setup
    // is skipped. The other methods test timeSortView for the same reason.
    if (!timeSortView) return;
    const double top = New_BaseNavigationView::kHeight;
    timeSortView->setFrame({0, top, Screen::width(), Screen::height() - top});
    timeSortView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    timeSortView->delegate = std::static_pointer_cast<UserCenterVideoDelegate>(self<VideoList_ViewController>());
    timeSortView->followsSignedInUser = isMyVideo;
    view()->addSubview(timeSortView);
    if (!isMyVideo) return;
    // The signed-out form over the grid's place.
    signedOut_ = QvEmptyView::loadFromXib();
    // The form copies the grid's frame and resizing mask so that either can stand in the same
    // place. It starts hidden; showSignInState, first called from viewWillAppear, decides which
    // one is seen.
    if (signedOut_) {
        signedOut_->setFrame(timeSortView->frame());
        signedOut_->setAutoresizingMask(timeSortView->autoresizingMask());
        signedOut_->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(self<VideoList_ViewController>()));
        signedOut_->setCurrentStatus(QvEmptyViewStatusNoData);
        if (auto notice = signedOut_->noticeUl.lock()) notice->setText(kRequestLoginExpiredMessage);
        if (auto button = signedOut_->refreshBt.lock()) button->setTitle(std::string(kSignInTitle));
        signedOut_->setHidden(true);
        view()->addSubview(signedOut_);
    }
    std::weak_ptr<VideoList_ViewController> weak = self<VideoList_ViewController>();
    // The grid asks for the new user's first page itself.
    signedInAgain_ = ExpiredSignIn::whenSignedInAgain([weak] {
        if (auto screen = weak.lock()) screen->showSignInState();
    });
}

// Signed out counts only when the list is the user's own, nobody is logged in and the grid is
// empty. With three videos already loaded and the session ended, the result is false and the grid
// stays visible.
bool VideoList_ViewController::showSignInState() {
    // What the grid holds from before the sign-in ended (an upload the server refused, with
    // its reason) stays on show.
    const bool out = isMyVideo && !QvCurrentUserInfo::sharedInstance().isLogined() &&
                     (!timeSortView || timeSortView->videoList.empty());
    // A different account may have signed in since the screen was opened, so the own list takes
    // the current id. If there is none, the old id is kept rather than cleared.
    if (isMyVideo && !out) userId = QvCurrentUserInfo::getQvUserId().value_or(userId);
    if (timeSortView) timeSortView->setHidden(out);
    if (signedOut_) signedOut_->setHidden(!out);
    // No comparison of ids is needed here, since userId was just brought in line with the
    // signed-in user. Lists of other users keep what viewDidLoad decided.
    if (rightButton && isMyVideo) rightButton->setHidden(isUpdate || out);
    return out;
}

void VideoList_ViewController::clickEmptyView() { ExpiredSignIn::tell(view()); }

void VideoList_ViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
    // showSignInState goes first because it may change userId, which is then passed on. When it
    // reports signed out, the grid is not given an id.
    if (timeSortView && !showSignInState()) timeSortView->setUserId(userId);
    // This method runs on every return to the screen, so the test on uploadObserver_ keeps both
    // observers from being added twice. The callbacks hold the screen weakly and do nothing once
    // it is gone.
    if (!uploadObserver_) {
        std::weak_ptr<VideoList_ViewController> weak = self<VideoList_ViewController>();
        uploadObserver_ = NotificationCenter::defaultCenter().addObserverForName(
            kNotifiUploadChangeStatus, nullptr, [weak](const Notification& note) {
                if (auto screen = weak.lock()) screen->changeTaskStatus(note);
            });
        publishedObserver_ = NotificationCenter::defaultCenter().addObserverForName(
            kNotifiUploadPublished, nullptr, [weak](const Notification& note) {
                auto screen = weak.lock();
                if (screen && screen->timeSortView) screen->timeSortView->videoPublished(jsonText(note.userInfo(), kKeyUploadVideoUUID));
            });
    }
}

void VideoList_ViewController::changeTaskStatus(const Notification& note) {
    if (timeSortView) timeSortView->changeTaskStatus(note);
}

// With isUpdate unset this is the ordinary back. Otherwise it climbs the presenting chain to the
// screen that nobody presented: if the home presents A and A presents this flow, the climb goes
// from A to the home. Dismissing from there closes the whole stack in one step.
void VideoList_ViewController::clickLeftButton(kit::Button* sender) {
    if (!isUpdate) {
        New_BaseViewController::clickLeftButton(sender);
        return;
    }
    // The publishing flow is a stack of modal screens over the home: close all of it.
    ViewControllerPtr base = presentingViewController();
    while (base && base->presentingViewController()) base = base->presentingViewController();
    // The modal screens go without animation before the tab is switched, so none of them is left
    // covering it.
    if (base) base->dismissViewControllerAnimated(false);
    HomeTabs::pushViewController(4);
}

void VideoList_ViewController::clickRightButton(kit::Button*) {
    auto edit = std::make_shared<Video_EditViewController>();
    edit->setUserId(userId);
    if (auto nav = navigationController()) nav->pushViewController(edit, true);
}

void VideoList_ViewController::clickCellWithVideoId(const std::string& videoId, const std::string& from) {
    if (videoId.empty()) return;
    // Any source other than "time" is given the "home_user_hot" referer.
    auto detail = Openers::videoPage(videoId, from == "time" ? "home_user_time" : "home_user_hot");
    if (auto nav = navigationController(); nav && detail) nav->pushViewController(detail, true);
}

// ---- the edit mode ---------------------------------------------------------------------

Size Video_EditViewController::itemSize() {
    const double w = Screen::width();
    // Two cells leave 15 points of the width free. On a 320-point screen a cell is (320 - 15) *
    // 0.5 = 152.5 wide and 320 * 230 / 320 = 230 high; the height follows the full screen width,
    // not the cell's.
    return {(w - 15) * 0.5, w * 230 / 320};
}

void Video_EditViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::white());
    auto me = self<Video_EditViewController>();
    myCollectionView = video_grid::makeScreenGrid(itemSize(), 5);
    view()->addSubview(myCollectionView);

    // The first request leaves before the footer and data source are attached. That works because
    // dealWithServerData queues the page on the main queue, so it is applied after this method has
    // finished, and because it accepts a missing footer.
    initData();
    std::weak_ptr<Video_EditViewController> weak = me;
    myCollectionView->setRefreshFooter(RefreshAutoFooter::make([weak] {
        if (auto screen = weak.lock()) screen->sendCompresseduserVideosReq();
    }));
    if (titleButton) titleButton->setTitle(std::string("编辑"));
    if (rightButton) rightButton->setHidden(true);
    MyVideoCell::registerOn(*myCollectionView);
    myCollectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(me));
    myCollectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(me));
}

void Video_EditViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

// The cursor has to be emptied before the send, which reads it to decide which page to ask for.
void Video_EditViewController::initData() {
    delectVideoId.clear();
    nextCursor = std::string();
    videoList.clear();
    sendCompresseduserVideosReq();
}

void Video_EditViewController::sendCompresseduserVideosReq() {
    // One request object serves every page, since dealWithServerData reads the outcome from its
    // isSucess. It is created on first use, when self can already be handed over as delegate.
    if (!compresseduserVideosReq) {
        compresseduserVideosReq = std::make_shared<CompresseduserVideosReq>();
        compresseduserVideosReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<Video_EditViewController>()));
        compresseduserVideosReq->cacheTime = 10;
    }
    // Until the reload after a delete is in, no page comes from the stored replies.
    compresseduserVideosReq->cacheType = reloadFromServer_ ? RequestCacheTypeServerFirst : RequestCacheTypeCacheFirst;
    compresseduserVideosReq->getVideoWithSort(std::string("time"), userId, nextCursor.value_or(""), std::string("20"),
                                              std::string("after"));
}

void Video_EditViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    auto footer = myCollectionView ? myCollectionView->refreshFooter() : nullptr;
    if (type == DeleteVideoReq::getRequestType()) {
        if (deleteVideoReq && deleteVideoReq->isSucess) {
            // The grid is rebuilt from the server, never from the stored first page.
            std::erase_if(videoList, [&](const auto& v) { return v->blog_id.value_or("") == delectVideoId; });
            // The deleted video has just been taken out of videoList, so the grid must reload at
            // once; it indexes that vector by row and would otherwise work with an outdated count.
            if (myCollectionView) myCollectionView->reloadData();
            nextCursor = std::string();
            // Set before the send, which reads it to choose the cache type. It is cleared only
            // when a page arrives successfully, so after a failed reload the next attempt still
            // goes to the server first.
            reloadFromServer_ = true;
            sendCompresseduserVideosReq();
            kit::ProgressHUD::hideHUDForView(view(), true);
        } else {
            // The progress goes before the prompt (both are HUDs over the view).
            kit::ProgressHUD::hideHUDForView(view(), true);
            ICAlert_Views::prompt("删除失败，请重试", view());
        }
        return;
    }
    if (type != CompresseduserVideosReq::getRequestType() || !compresseduserVideosReq) return;
    // Ended before the success test, so that a refused page also stops the footer. The cursor is
    // left alone in that case and the next pull asks for the same page.
    if (footer) footer->endRefreshing();
    if (!compresseduserVideosReq->isSucess) return;
    reloadFromServer_ = false;
    // A reply without the key becomes an empty list. The contains test is required, because
    // operator[] on a const json must not be used with an absent key.
    auto list = BeanMapper::list<UserVideoBean>(data.contains("user_video_list") ? data["user_video_list"]
                                                                                  : nlohmann::json::array());
    auto next = video_grid::cursorIn(data, "next_cursor");
    std::weak_ptr<Video_EditViewController> weak = self<Video_EditViewController>();
    // The list and cursor are changed on the main queue, in a later turn. The screen may have been
    // closed by then, hence the weak pointer.
    dispatch::main().async([weak, list = std::move(list), next] {
        auto me = weak.lock();
        if (!me) return;
        video_grid::applyPage(me->videoList, me->nextCursor, list, next, me->myCollectionView);
        kit::ProgressHUD::hideHUDForView(me->view(), true);
    });
}

// Serves failures of both requests, so it stops the footer and the progress whichever one was
// running. List, cursor and reloadFromServer_ stay as they were.
void Video_EditViewController::onReceiveException(const RequestError& error, const std::string&) {
    if (myCollectionView && myCollectionView->refreshFooter()) myCollectionView->refreshFooter()->endRefreshing();
    kit::ProgressHUD::hideHUDForView(view(), true);
    ExpiredSignIn::tellOn(error.code, view());
}

CollectionViewCellPtr Video_EditViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<MyVideoCell>(MyVideoCell::kReuseIdentifier, indexPath);
    if (!cell) return cv.dequeueReusableCell(MyVideoCell::kReuseIdentifier, indexPath);
    // The row is not checked here; it relies on numberOfItemsInSection reporting videoList.size().
    // Code that shortens the vector must reload the grid with it.
    const auto& video = videoList[size_t(indexPath.row)];
    video_grid::showCover(cell->videoCover.lock(), video->video_screenshot);
    if (auto bar = cell->progressView.lock()) bar->setHidden(true);
    if (auto pause = cell->pauseBt.lock()) pause->setHidden(true);
    if (auto remove = cell->deleteBt.lock()) {
        // The mark only: a tap anywhere on the cell picks the video.
        remove->setImage(Image::named("camera_uploaddelete"));
        remove->setHidden(false);
        remove->setUserInteractionEnabled(false);
    }
    // Review takes precedence: is_in_review "1" with deleted "1" shows the in-review text, while
    // "0" with "1" shows the failed one.
    cell->showStateOfVideo(integerValue(video->is_in_review.value_or("")) == 1 ? "审核中。。。"
                           : integerValue(video->deleted.value_or("")) == 1    ? "审核未通过。。。"
                                                                                : "");
    return cell;
}

std::optional<Size> Video_EditViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    return itemSize();
}

void Video_EditViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= videoList.size()) return;
    const auto& video = videoList[size_t(indexPath.row)];
    delectVideoId = video->blog_id.value_or("");
    // Any non-zero value refuses the delete, which is wider than the label's test for 1: a video
    // with deleted "2" carries no failure text but still cannot be deleted.
    if (integerValue(video->deleted.value_or("")) != 0) {
        AlertView::make("温馨提示", "该视频无法删除", {}, std::string("知道了"), {})->show();
        return;
    }
    auto alert = AlertView::make("温馨提示", "您确定要删除这条视频吗？", {}, std::string("取消"), {"确定"});
    // The alert names the video it was shown for.
    std::weak_ptr<Video_EditViewController> weak = self<Video_EditViewController>();
    // The id is copied into the callback because delectVideoId changes with each tap; it is put
    // back just before the delete reads it. Button 1 is the confirmation, and any other index ends
    // without a request.
    alert->onClick = [weak, id = delectVideoId](AlertView&, int button) {
        auto me = weak.lock();
        if (!me || button != 1) return;
        me->delectVideoId = id;
        me->deleteSelectedVideo();
    };
    alert->show();
}

void Video_EditViewController::deleteSelectedVideo() {
    // A video without a blog_id leaves this empty, and returning before the progress appears
    // matters because no reply would come to hide it. Otherwise dealWithServerData or
    // onReceiveException takes it down.
    if (delectVideoId.empty()) return;
    QvProgressHUD::showHUDAddedTo(view(), true);
    if (!deleteVideoReq) {
        deleteVideoReq = std::make_shared<DeleteVideoReq>();
        deleteVideoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<Video_EditViewController>()));
    }
    deleteVideoReq->deleteVideoById(delectVideoId);
}
