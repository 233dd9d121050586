/*
 * Fills a two-column grid with the user's liked videos and takes a like back when a video is
 * tapped in edit mode. Page requests go out through sendCompresseduserVideosReq with the cursor in
 * nextCursor; dealWithServerData takes the answer and applies it to videoList and the grid in a
 * later turn of the main loop. collectionReq names the request whose answer still counts. A
 * successful removal erases the video locally and then asks for the first page again.
 */
#include "accounts/QVMyCollectViewController.h"

#include "accounts/UnsignedFormPost.h"
#include "accounts/VideoGridCovers.h"
#include "core/models/VideoBean.h"
#include "core/requests/CancelVideoLikeReq.h"
#include "core/requests/QVCollectionReq.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/Openers.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/QvRequestReply.h"

using namespace kit;

KIT_REGISTER_CLASS(QVMyCollectViewController);

// The height follows the whole screen width, not the cell's: a screen 320 wide gives cells of
// 159.5 by 230.
Size QVMyCollectViewController::itemSize() {
    const double w = Screen::width();
    return {(w - 1) * 0.5, w * 230 / 320};
}

void QVMyCollectViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::white());
    auto me = self<QVMyCollectViewController>();
    myCollectionView = video_grid::makeScreenGrid(itemSize(), 0);
    // One point between the two columns (the item width leaves it), none around.
    if (auto layout = std::dynamic_pointer_cast<CollectionViewFlowLayout>(myCollectionView->collectionViewLayout())) {
        layout->minimumInteritemSpacing = 1;
        layout->minimumLineSpacing = 1;
    }
    myCollectionView->registerNib(ShoeVideoCollectionViewCell::kNibName, "cell");
    view()->addSubview(myCollectionView);

    // The first page is asked for before the footer and the data source are attached. That works
    // because dealWithServerData applies a page in a block on the main queue, which runs after
    // this method has returned.
    initData();
    std::weak_ptr<QVMyCollectViewController> weak = me;
    // The screen holds the grid and the grid holds this footer, so a strong capture would be a
    // cycle that keeps the screen alive.
    myCollectionView->setRefreshFooter(RefreshAutoFooter::make([weak] {
        if (auto screen = weak.lock()) screen->sendCompresseduserVideosReq();
    }));
    if (titleButton) titleButton->setTitle(std::string("我的收藏"));
    if (rightButton) {
        rightButton->setImage(Image());
        rightButton->setImage(Image(), ControlState::Selected);
        rightButton->setTitle(std::string("编辑"));
        rightButton->setTitle(std::string("完成"), ControlState::Selected);
        rightButton->setHidden(false);
    }
    myCollectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(me));
    myCollectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(me));
}

void QVMyCollectViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
    // Back from a video page (or anywhere a like may have changed): what the server holds now.
    if (hasAppeared_) reloadFromServer();
    // Set after the check, so the first appearance sends nothing: viewDidLoad has already asked
    // for the first page.
    hasAppeared_ = true;
}

// Leaves videoList and isEdit as they are, unlike initData, so the grid keeps its videos on screen
// until the answer arrives.
void QVMyCollectViewController::reloadFromServer() {
    nextCursor = std::string();
    sendCompresseduserVideosReq();
}

void QVMyCollectViewController::initData() {
    videoList.clear();
    isEdit = false;
    nextCursor = std::string();
    sendCompresseduserVideosReq();
}

void QVMyCollectViewController::sendCompresseduserVideosReq() {
    auto request = std::make_shared<QVCollectionReq>();
    // A new reply object for each page: the one it replaces hears nothing more.
    pageReply_ = video_grid::latestPageReply(request, std::weak_ptr(self<QVMyCollectViewController>()),
                                             &QVMyCollectViewController::collectionReq);
    // The server's list, never a stored one while the server answers: a like given or
    // taken back here changes it, and the stored page would not know.
    request->cacheType = RequestCacheTypeServerFirst;
    // Stored before sending, because dealWithServerData reads the outcome from this member.
    collectionReq = request;
    // A missing cursor and an empty one are sent alike, as an empty string, which is how
    // reloadFromServer gets the first page.
    request->getCollectionVideoList(std::string(), nextCursor.value_or(""), std::string("20"));
}

void QVMyCollectViewController::clickRightButton(kit::Button* sender) {
    if (!sender) return;
    sender->setSelected(!sender->isSelected());
    isEdit = sender->isSelected();
    // The delete marks are set in cellForItemAtIndexPath, so the visible cells have to be filled
    // again to show or lose them.
    if (myCollectionView) myCollectionView->reloadData();
}

void QVMyCollectViewController::setHeader(kit::HttpRequest& manager) { unsigned_form::setHeader(manager); }

void QVMyCollectViewController::cancleCollectionVideowithVideoId(const std::string& videoId, const std::string& userId) {
    // Each removal hides its own HUD: answers of several may come in any order.
    std::weak_ptr<ProgressHUD> hud = QvProgressHUD::showHUDAddedTo(view(), true);
    std::vector<MultipartPart> parts{MultipartPart::text("blog_id", videoId), MultipartPart::text("tid", userId)};
    unsigned_form::post("/cancel_like_video", std::move(parts), [hud](const HttpResponse&) {
        if (auto shown = hud.lock()) shown->hide(true);
    });
}

void QVMyCollectViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    auto footer = myCollectionView ? myCollectionView->refreshFooter() : nullptr;
    if (type == CancelVideoLikeReq::getRequestType()) {
        if (cancleVideoLikeReq && cancleVideoLikeReq->isSucess) {
            // Gone at once; then the first page again from the server (a stored page
            // would still hold the video).
            std::erase_if(videoList, [&](const auto& v) { return v->blog_id.value_or("") == removingVideoId_; });
            if (myCollectionView) myCollectionView->reloadData();
            reloadFromServer();
        }
        ProgressHUD::hideHUDForView(view(), true);
        return;
    }
    if (type != QVCollectionReq::getRequestType() || !collectionReq) return;
    // Ended before the outcome is looked at, so a refused page does not leave the footer loading.
    if (footer) footer->endRefreshing();
    if (!collectionReq->isSucess) return;
    // An answer without "videos" counts as an empty page. The check also guards the lookup:
    // reading a missing key from a const json object with [] is undefined.
    auto list = BeanMapper::list<UserVideoBean>(data.contains("videos") ? data["videos"] : nlohmann::json::array());
    auto next = video_grid::cursorIn(data, "next_cursor");
    std::weak_ptr<QVMyCollectViewController> weak = self<QVMyCollectViewController>();
    // The block carries the request it answers. Say page A has been answered and reloadFromServer
    // sends B before the block runs: collectionReq is then B, the comparison fails and A's videos
    // are dropped.
    dispatch::main().async([weak, list = std::move(list), next, answered = collectionReq] {
        auto me = weak.lock();
        // A page asked for since then answers in its place.
        if (!me || me->collectionReq != answered) return;
        video_grid::applyPage(me->videoList, me->nextCursor, list, next, me->myCollectionView);
        ProgressHUD::hideHUDForView(me->view(), true);
    });
}

void QVMyCollectViewController::onReceiveException(const RequestError& error, const std::string&) {
    if (myCollectionView && myCollectionView->refreshFooter()) myCollectionView->refreshFooter()->endRefreshing();
    ProgressHUD::hideHUDForView(view(), true);
    ExpiredSignIn::tellOn(error.code, view());
}

CollectionViewCellPtr QVMyCollectViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<ShoeVideoCollectionViewCell>("cell", indexPath);
    if (!cell) return cv.dequeueReusableCell("cell", indexPath);
    // The row is not checked here; it holds because numberOfItemsInSection returns
    // videoList.size(). Code that changes videoList must reload the grid before cells are asked
    // for again.
    const auto& liked = *videoList[size_t(indexPath.row)];
    video_grid::showCover(cell->videoImageView, liked.video_screenshots);
    VideoBean shown;
    shown.blog_id = liked.blog_id;
    shown.user_id = liked.user_id;
    shown.nickname = liked.nickname;
    shown.video_play_num = liked.video_play_num;
    shown.video_desc = liked.video_desc;
    shown.user_avatar = liked.user_avatar;
    shown.is_vip = liked.is_vip;
    cell->setVideoData(shown);
    // Set both ways, because a reused cell may still carry the state it had before edit mode
    // changed.
    if (cell->deleteImage) cell->deleteImage->setHidden(!isEdit);
    return cell;
}

std::optional<Size> QVMyCollectViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    return itemSize();
}

void QVMyCollectViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= videoList.size()) return;
    const auto& video = videoList[size_t(indexPath.row)];
    if (!isEdit) {
        auto detail = Openers::videoPage(video->blog_id.value_or(""), std::nullopt);
        if (auto nav = navigationController(); nav && detail) nav->pushViewController(detail, true);
        return;
    }
    QvProgressHUD::showHUDAddedTo(view(), true);
    if (!cancleVideoLikeReq) {
        cancleVideoLikeReq = std::make_shared<CancelVideoLikeReq>();
        cancleVideoLikeReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<QVMyCollectViewController>()));
    }
    // The id is kept rather than the row, since the list can change before the answer arrives;
    // dealWithServerData erases by this id.
    removingVideoId_ = video->blog_id.value_or("");
    cancleVideoLikeReq->cancelVideoLikeWithblogId(video->blog_id.value_or(""), video->user_id.value_or(""));
}
