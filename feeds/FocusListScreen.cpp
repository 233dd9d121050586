/*
 * Drives one grid that shows either a cursor-paged list of videos or a list of users to choose and
 * follow. A load sends a request, its answer returns by request type through dealWithServerData or
 * onReceiveException, and applyVideos or applyUsers merges the page, moves the cursor and reloads
 * the grid. The data source, layout and tap methods read currentPage to know which list to use.
 * setUpFocusList has to run before any load, because loadVideoList uses the video request
 * unchecked.
 */
#include "feeds/FocusListScreen.h"

#include "core/models/BeanMapper.h"
#include "core/requests/FocusListReq.h"
#include "core/requests/FollowUsersReq.h"
#include "core/requests/GetReFocusListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/GridCells.h"
#include "feeds/GridViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Screen.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/Palette.h"
#include "shell/util/QvMessageUi.h"
#include "shell/widgets/ReFocusCollectionViewCell.h"
#include "shell/widgets/ReFollowerHeaderView.h"

using namespace kit;

namespace {

// The grey-blue behind the recommended users.
constexpr Color kFocusUsersBackground = palette::background;

}  // namespace

template <class Base>
void FocusListScreen<Base>::setUpFocusList(bool whiteGrid) {
    auto cv = grid();
    auto self = me();
    if (!cv || !self) return;
    if (whiteGrid) cv->setBackgroundColor(Color::white());
    cv->showsVerticalScrollIndicator = false;
    cv->setDataSource(self);
    cv->setDelegate(self);
    currentPage = kVideosPage;
    cv->registerClass("cell_focus", &FocusCollectionViewCell::make);
    cv->registerClass("cell_rfocus", &ReFocusCollectionViewCell::make);
    cv->registerSupplementaryClass(CollectionElementKindSectionHeader, "header_view", &ReFollowerHeaderView::make);

    // A screen may have made the request before this runs, as New_AttentionViewController does in
    // initData; that one is kept.
    if (!followUserVideoListReq) {
        followUserVideoListReq = std::make_shared<FocusListReq>();
        followUserVideoListReq->initWithDelegate(self);
    }
    // The refresh closures hold the screen weakly, so they neither keep it alive nor touch it once
    // it is gone.
    std::weak_ptr<FocusListScreen> weak = self;
    feeds::installRefreshControls(
        *cv,
        [weak] {
            auto me = weak.lock();
            if (!me) return;
            // A pull-down starts over: the no-more-data mark goes and the empty cursor makes
            // loadVideoList ask for the first page. It asks for videos even while users are shown,
            // which is how the grid can turn back to them.
            feeds::resetNoMoreData(me->grid());
            me->nextCursor.clear();
            me->loadVideoList();
        },
        [weak] {
            auto me = weak.lock();
            if (!me) return;
            // The footer continues the list on screen, each with its own cursor.
            if (me->currentPage == kVideosPage) {
                me->loadVideoList();
            } else {
                me->loadUserList();
            }
        });
    if (QvCurrentUserInfo::sharedInstance().isLogined()) feeds::beginHeaderRefresh(cv);
    videoArray.clear();

    emptyView = feeds::addEmptyView(this->view(), grid(), self);

    const double w = Screen::width(), h = Screen::height();
    // One point wider than the screen on both sides, so the side borders fall outside it: at width
    // 320 the bar runs from -1 to 321.
    followerView = View::create({-1, h - 62 - 44, w + 2, 45});
    followerView->layer().borderWidth = 1;
    followerView->layer().borderColor = Color::rgb(202, 202, 202);
    followerView->setBackgroundColor(Color::white());
    followerView->setHidden(true);
    auto follow = Button::make(ButtonType::Custom, {0, 0, w, 44});
    follow->setTitle("关注");
    follow->setTitleColor(Color::rgb(53, 53, 53, 1));
    follow->addTarget(self, &FocusListScreen::sendFollowRequest, ControlEvent::TouchUpInside);
    followerView->addSubview(follow);
    this->view()->addSubview(followerView);
}

// The videos already held stay until the answer comes; applyVideos then replaces them because the
// cursor is empty.
template <class Base>
void FocusListScreen<Base>::refrechView() {
    nextCursor.clear();
    feeds::beginHeaderRefresh(grid());
}

// Also reached through askAgainWhenSignedIn, so a retry and a renewed sign-in take the same path.
template <class Base>
void FocusListScreen<Base>::clickEmptyView() {
    feeds::beginHeaderRefresh(grid());
}

template <class Base>
void FocusListScreen<Base>::loadVideoList() {
    // An empty cursor stands for the first page, the only one asked with the server-first cache
    // type.
    const bool firstPage = nextCursor.empty();
    followUserVideoListReq->cacheType = firstPage ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
    // When the flight refuses, nothing is sent. The closures given to feeds::takeAnswer call this
    // method again, so a refused load can still be made later.
    if (!videoFlight_.ask(firstPage)) return;
    // No user id: the server takes the signed-in user of the common headers.
    followUserVideoListReq->getFocusUserVideoList("after", "", nextCursor, "20");
}

template <class Base>
void FocusListScreen<Base>::loadUserList() {
    if (!reFocusArray && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
    // The request exists only after applyVideos has turned to the users once; before that there is
    // nothing to ask.
    if (!getReFocusListReq) return;
    // Users have a flight of their own, so a video page under way does not hold back a user page.
    if (!userFlight_.ask(nextReCursor.empty())) return;
    getReFocusListReq->getReFocusList(nextReCursor);
}

// Page answers pass two gates: takeAnswer says whether this answer still counts, then answerPage
// gets the closure that applies it. A follow answer belongs to no flight and skips both.
template <class Base>
void FocusListScreen<Base>::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    std::weak_ptr<FocusListScreen> weak = me();
    if (type == FocusListReq::getRequestType()) {
        if (!feeds::takeAnswer(videoFlight_, [weak] {
                if (auto me = weak.lock()) me->loadVideoList();
            }))
            return;
        // The closure takes its own copy of the data, since the reference is good only during this
        // call. The emptiness passed is that of the list before this page is merged.
        feeds::answerPage(this->view(), grid(), *followUserVideoListReq, videoArray.empty(), emptyView, [weak, data] {
            if (auto me = weak.lock()) me->applyVideos(data);
        });
    } else if (type == GetReFocusListReq::getRequestType()) {
        if (!feeds::takeAnswer(userFlight_, [weak] {
                if (auto me = weak.lock()) me->loadUserList();
            }))
            return;
        feeds::answerPage(this->view(), grid(), *getReFocusListReq, !reFocusArray || reFocusArray->empty(), emptyView,
                          [weak, data] {
                              if (auto me = weak.lock()) me->applyUsers(data);
                          });
    } else if (type == FollowUsersReq::getRequestType()) {
        // The video cursor is still empty from the turn to users, so this asks for the first page;
        // if it holds videos, applyVideos hides the bar and shows them.
        if (followUsersReq && followUsersReq->isSucess) loadVideoList();
    }
}

// A missing "video_list" counts as an empty page. With 20 videos held, an empty first page clears
// them and turns to users, while an empty later page keeps all 20 and stays on the videos.
template <class Base>
void FocusListScreen<Base>::applyVideos(const nlohmann::json& data) {
    const Json* list = kit::member(data, "video_list");
    auto page = BeanMapper::list<VideoBean>(list ? *list : Json());
    // The cursor is still the one this page was asked with, so empty means a first page, which
    // replaces the list. This has to come before the emptiness test and before the cursor moves
    // on.
    if (nextCursor.empty()) videoArray.clear();
    if (page.empty() && videoArray.empty()) {
        // Nobody followed (or nothing new): recommended users instead, from their first page.
        if (!getReFocusListReq) {
            getReFocusListReq = std::make_shared<GetReFocusListReq>();
            getReFocusListReq->initWithDelegate(me());
            getReFocusListReq->cacheType = RequestCacheTypeNone;
            reFocusArray.emplace();
        }
        currentPage = kUsersPage;
        // Emptied so that applyUsers replaces the users of an earlier turn instead of adding to
        // them.
        nextReCursor.clear();
        loadUserList();
        return;
    }
    // A missing or empty "next_cursor" marks the last page.
    nextCursor = kit::jsonOptText(data, "next_cursor").value_or("");
    videoArray.insert(videoArray.end(), page.begin(), page.end());
    if (nextCursor.empty()) feeds::noticeNoMoreData(grid());
    if (followerView) followerView->setHidden(true);
    // Set before the reload, because the data source picks its list by currentPage.
    currentPage = kVideosPage;
    if (auto cv = grid()) cv->reloadData();
}

template <class Base>
void FocusListScreen<Base>::applyUsers(const nlohmann::json& data) {
    const Json* list = kit::member(data, "user_list");
    auto page = BeanMapper::list<RecommendGirl>(list ? *list : Json());
    if (!reFocusArray) reFocusArray.emplace();
    // As with the videos, the old cursor tells a first page from a later one, so it is read before
    // it is replaced below.
    if (nextReCursor.empty()) reFocusArray->clear();
    auto cv = grid();
    if (cv) cv->setBackgroundColor(kFocusUsersBackground);
    reFocusArray->insert(reFocusArray->end(), page.begin(), page.end());
    nextReCursor = kit::jsonOptText(data, "next_cursor").value_or("");
    if (nextReCursor.empty()) feeds::noticeNoMoreData(cv);
    // The follow list is rebuilt before the reload, so that its entries line up with the longer
    // user list.
    initReFollowerUserData();
    if (followerView) followerView->setHidden(false);
    if (cv) cv->reloadData();
}

template <class Base>
void FocusListScreen<Base>::initReFollowerUserData() {
    // Every user keeps the choice the screen shows: a new user comes chosen, one taken out
    // on an earlier page stays out.
    followUsersArray.clear();
    if (!reFocusArray) return;
    for (const auto& user : *reFocusArray) {
        // Only "1" counts as chosen. Users 11 and 13 chosen and 12 not give "11", "", "13"; a null
        // user also gets "", which keeps the positions equal.
        bool chosen = user && user->is_selected.value_or("") == "1";
        followUsersArray.push_back(chosen ? user->user_id.value_or("") : std::string());
    }
}

// Flips the choice in two places that must agree: is_selected, which draws the mark and feeds
// later rebuilds, and followUsersArray, which feeds the request. The negative test comes before
// the cast, which would turn -1 into a huge index.
template <class Base>
void FocusListScreen<Base>::followUserForIndex(long index) {
    if (!reFocusArray || index < 0 || size_t(index) >= reFocusArray->size()) return;
    auto& user = (*reFocusArray)[size_t(index)];
    if (!user) return;
    // Makes the write below fall inside the list; entries added here are "", that is, not chosen.
    if (followUsersArray.size() < reFocusArray->size()) followUsersArray.resize(reFocusArray->size());
    if (user->is_selected.value_or("") == "1") {
        user->is_selected = "0";
        followUsersArray[size_t(index)].clear();
    } else {
        user->is_selected = "1";
        followUsersArray[size_t(index)] = user->user_id.value_or("");
    }
    if (auto cv = grid()) cv->reloadData();
}

// Turns the tag back into an item: 103 is user 3. A tag below 100 gives a negative index, which
// followUserForIndex ignores.
template <class Base>
void FocusListScreen<Base>::followUsers(Button* sender) {
    if (sender) followUserForIndex(sender->tag() - kFocusTagBase);
}

// Skips the empty entries: "11", "", "13" gives "11,13,", with the closing comma kept. With nobody
// chosen the text is empty.
template <class Base>
std::string FocusListScreen<Base>::followText() const {
    std::string text;
    for (const auto& id : followUsersArray)
        if (!id.empty()) text += id + ",";
    return text;
}

// The request is made once and kept, since dealWithServerData reads isSucess from it when the
// answer comes.
template <class Base>
void FocusListScreen<Base>::sendFollowRequest(Button*) {
    if (!followUsersReq) {
        followUsersReq = std::make_shared<FollowUsersReq>();
        followUsersReq->initWithDelegate(me());
    }
    followUsersReq->followUsersFor(followText());
}

// A failed page goes through the same takeAnswer as a good one, and may be dropped there. A failed
// follow matches neither branch and goes straight to the message.
template <class Base>
void FocusListScreen<Base>::onReceiveException(const RequestError& error, const std::string& type) {
    std::weak_ptr<FocusListScreen> weak = me();
    if (type == FocusListReq::getRequestType()) {
        if (!feeds::takeAnswer(videoFlight_, [weak] {
                if (auto me = weak.lock()) me->loadVideoList();
            }))
            return;
    } else if (type == GetReFocusListReq::getRequestType()) {
        if (!feeds::takeAnswer(userFlight_, [weak] {
                if (auto me = weak.lock()) me->loadUserList();
            }))
            return;
    }
    feeds::endRefresh(grid());
    QvMessageUi::showListFailure(this->view(), error.code, !videoArray.empty(), emptyView);
}

// ---- grid -------------------------------------------------------------------------------------

template <class Base>
int FocusListScreen<Base>::numberOfItemsInSection(CollectionView& cv, int) {
    if (currentPage == kVideosPage) {
        // With no videos there is no next page to pull for, so the footer is hidden; each count
        // query sets it anew.
        if (auto footer = cv.refreshFooter()) footer->setHidden(videoArray.empty());
        return int(videoArray.size());
    }
    if (auto footer = cv.refreshFooter()) footer->setHidden(false);
    return reFocusArray ? int(reFocusArray->size()) : 0;
}

template <class Base>
CollectionViewCellPtr FocusListScreen<Base>::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
    // A negative row becomes 0 before the unsigned cast.
    const size_t row = size_t(std::max(0, ip.row));
    if (currentPage == kVideosPage) {
        auto cell = cv.dequeueReusableCellAs<FocusCollectionViewCell>("cell_focus", ip);
        // A row past the end of the list gets its cell back unfilled.
        if (!cell || row >= videoArray.size()) return cell;
        const VideoBean& video = *videoArray[row];
        setImageWithURL(cell->girlIv.lock(), shell_text::webAddress(video.video_screenshots_v));
        setImageWithURL(cell->girlHeadIv.lock(), shell_text::webAddress(video.user_avatar), Image::named("avatar"));
        if (auto vip = cell->vipIv.lock()) vip->setHidden(video.is_vip.value_or("") != "1");
        if (auto color = feeds::hexColor(video.color)) cell->setBackgroundColor(*color);
        return cell;
    }
    auto cell = cv.dequeueReusableCellAs<ReFocusCollectionViewCell>("cell_rfocus", ip);
    if (!cell || !reFocusArray || row >= reFocusArray->size() || !(*reFocusArray)[row]) return cell;
    const RecommendGirl& user = *(*reFocusArray)[row];
    if (kit::isMissing(user.user_id)) return cell;
    setImageWithURL(cell->logoIv, shell_text::webAddress(user.avatar_url), Image::named("avatar"));
    if (cell->focusBt) {
        Image mark = Image::named(user.is_selected.value_or("") == "1" ? "followed" : "not_follow");
        // Both states get the same image, so the mark follows is_selected and not the button's own
        // state.
        cell->focusBt->setImage(mark, ControlState::Normal);
        cell->focusBt->setImage(mark, ControlState::Selected);
        // Cells are reused for other rows, so the tag is written at every fill.
        cell->focusBt->setTag(kFocusTagBase + int(row));
        // A reused button may still carry its target. It is removed first so that one touch calls
        // followUsers once; a second call would undo the choice.
        cell->focusBt->removeTarget(nullptr, ControlEvent::TouchUpInside);
        cell->focusBt->addTarget(me(), &FocusListScreen::followUsers, ControlEvent::TouchUpInside);
    }
    if (cell->nameLabel) cell->nameLabel->setText(user.nickname.value_or(""));
    if (cell->descLabel) cell->descLabel->setText(user.intro.value_or(""));
    if (cell->vipIv) cell->vipIv->setHidden(user.is_vip.value_or("") != "1");
    return cell;
}

template <class Base>
CollectionReusableViewPtr FocusListScreen<Base>::viewForSupplementaryElementOfKind(CollectionView& cv,
                                                                                  const std::string& kind,
                                                                                  const IndexPath& ip) {
    reFollowerHeaderView = cv.dequeueReusableSupplementaryViewAs<ReFollowerHeaderView>(kind, "header_view", ip);
    return reFollowerHeaderView;
}

template <class Base>
std::optional<Size> FocusListScreen<Base>::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    const double w = Screen::width();
    if (currentPage == kVideosPage) {
        // Insets of 2 on each side and a gap of 1 take 5 points, and 6 are set aside. At width 320
        // a cell is 157 wide and about 209 high, and two fill 319 with insets and gap.
        const double s = (w - 6) / 2;
        return Size{s, s * 4 / 3};
    }
    return Size{w, 60};
}

template <class Base>
std::optional<EdgeInsets> FocusListScreen<Base>::insetForSectionAtIndex(CollectionView&, int) {
    // The 46 points below the users leave room for the follow bar, which is 45 high.
    return currentPage == kVideosPage ? EdgeInsets{2, 2, 0, 2} : EdgeInsets{5, 0, 46, 0};
}

template <class Base>
std::optional<double> FocusListScreen<Base>::minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) {
    return 1.0;
}

template <class Base>
std::optional<double> FocusListScreen<Base>::minimumLineSpacingForSectionAtIndex(CollectionView&, int) {
    return 1.0;
}

template <class Base>
std::optional<Size> FocusListScreen<Base>::referenceSizeForHeaderInSection(CollectionView& cv, int) {
    // A zero size means the flow layout shows no header above the videos.
    if (currentPage == kVideosPage) return Size{0, 0};
    return Size{this->view()->width(), 20};
}

template <class Base>
void FocusListScreen<Base>::didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
    if (ip.row < 0) return;
    if (currentPage == kVideosPage) {
        if (size_t(ip.row) < videoArray.size())
            feeds::openVideo(*this, feeds::videoIdOf(*videoArray[size_t(ip.row)]), "my_follows");
    } else {
        // A tap anywhere on a user's row does the same as its choose mark.
        followUserForIndex(ip.row);
    }
}

// The method bodies are in this source file, so a screen with another base needs its own line
// here, or it will not link.
template class FocusListScreen<GridViewController>;
template class FocusListScreen<New_BaseViewController>;
