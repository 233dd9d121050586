/*
 * Shows three lists, hot, latest and following, in one grid. Each list has its own cursors and
 * flight in lists, but they share videoArray, so two indexes are kept: current is the chosen
 * title, shownList the list whose videos are in the grid. They differ between a tap on a title and
 * the first page of that list. A tap goes through chanegData and a header refresh to sendPage; the
 * answer is matched to its list by listOfType and takeAnswer before it may replace the videos. A
 * failed first choice leads back to the list still on screen.
 */
#include "feeds/New_SquareViewController.h"

#include "core/models/BeanMapper.h"
#include "core/requests/FocusListReq.h"
#include "core/requests/HotHeadAdvReq.h"
#include "core/requests/HotListReq.h"
#include "core/requests/LatestRequset.h"
#include "core/user/QvCurrentUserInfo.h"
#include "shell/base/ClassNames.h"
#include "shell/util/QvMessageUi.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"

using namespace kit;

KIT_REGISTER_CLASS(New_SquareViewController);

namespace {

// The tab bar of the signed-in home covers the grid's foot.
constexpr double kSquareTabBarHeight = 49;

}  // namespace

// The screen's nib: the grid under the 64-point bar, down to the tab bar.
static const bool squareNib = Nib::registerNib("New_SquareViewController", [](NibContext& nib) {
    const Rect screen = Screen::bounds();
    auto root = View::create(screen);
    root->setBackgroundColor(Color::white());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto layout = CollectionViewFlowLayout::make();
    // On a screen of 320 by 568 the grid starts at y 64 and is 568 - 64 - 49 = 455 high.
    auto grid = CollectionView::make(
        {0, New_BaseNavigationView::kHeight, screen.width(),
         screen.height() - New_BaseNavigationView::kHeight - kSquareTabBarHeight},
        layout);
    grid->setBackgroundColor(Color::white());
    grid->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(grid);
    // These names are the keys setOutlet receives: the grid is bound there, and "view" is passed
    // on to the base class.
    nib.outlet("view", root);
    nib.outlet("showVideoCollection", grid);
    return std::vector<ObjectPtr>{root};
});

bool New_SquareViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "showVideoCollection", showVideoCollection) ||
           New_BaseViewController::setOutlet(name, object);
}

void New_SquareViewController::init() { initWithNibName("New_SquareViewController"); }

void New_SquareViewController::loadView() {
    // A controller made without init has no nib name yet, so it is set before the base class loads
    // the view.
    if (nibName().empty()) init();
    New_BaseViewController::loadView();
}

void New_SquareViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    view()->setFrame(Screen::bounds());
    // initData comes first because initUserInterface works on currentList() and starts the first
    // refresh, which needs current and the lists' urlStr to be set.
    initData();
    initNavigation();
    initUserInterface();
}

void New_SquareViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    // The nib leaves the foot of the screen free for the tab bar, so the bar is shown again on
    // every appearance.
    HomeTabs::hiddenTabbarView(false);
    // The closure stays with the notification centre, so it holds the screen weakly and does
    // nothing once the screen is gone.
    std::weak_ptr<New_SquareViewController> weak = self<New_SquareViewController>();
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationDidBecomeActiveNotification,
                                                    [weak](const Notification&) {
                                                        if (auto me = weak.lock()) me->applicationDidBecomeActive();
                                                    });
    setNeedsStatusBarAppearanceUpdate();
}

void New_SquareViewController::viewDidDisappear(bool animated) {
    New_BaseViewController::viewDidDisappear(animated);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void New_SquareViewController::initData() {
    videoArray.clear();
    // Must stay in the order of kHot, kLatest and kAttention, because lists is indexed by those
    // constants.
    const char* kinds[] = {"top_day", "latest", "attention"};
    for (size_t i = 0; i < lists.size(); ++i) lists[i].urlStr = kinds[i];
    current = kHot;
    // urlStr repeats the kind of the current list; selectTitle keeps the two in step.
    urlStr = lists[kHot].urlStr;
    if (squareTitleButton_hot) squareTitleButton_hot->setSelected(true);
    std::weak_ptr<New_SquareViewController> weak = self<New_SquareViewController>();
    NotificationCenter::defaultCenter().addObserver(this, "menuClick", [weak](const Notification& note) {
        if (auto me = weak.lock()) me->clickMenu(note);
    });
}

void New_SquareViewController::initNavigation() {
    // The ordinary title and side buttons give way to the three list titles. Each pointer is
    // tested, as the navigation view may lack a button.
    for (const auto& bt : {titleButton, rightButton, leftButton})
        if (bt) bt->setHidden(true);
    if (chioseView) chioseView->setHidden(false);
    for (const auto& bt : {squareTitleButton_hot, squareTitleButton_nearby, squareTitleButton_attention})
        if (bt) bt->setHidden(false);
}

void New_SquareViewController::initUserInterface() {
    auto me = self<New_SquareViewController>();
    if (showVideoCollection) {
        showVideoCollection->showsVerticalScrollIndicator = false;
        showVideoCollection->registerSupplementaryClass<AdCollectionView>(CollectionElementKindSectionHeader,
                                                                          "header_hot");
        showVideoCollection->registerNib(ShoeVideoCollectionViewCell::kNibName, "cell");
        showVideoCollection->setDataSource(me);
        showVideoCollection->setDelegate(me);
    }

    // All requests exist before initRefreshing at the end of this method, since the refresh it
    // begins uses them without a null check.
    hotListReq = std::make_shared<HotListReq>();
    hotListReq->initWithDelegate(me);
    followUserVideoListReq = std::make_shared<FocusListReq>();
    followUserVideoListReq->initWithDelegate(me);
    latestVideoListReq = std::make_shared<LatestRequset>();
    latestVideoListReq->initWithDelegate(me);
    hotHeadAdvReq = feeds::makeAdvertRequest(me);
    hotHeadAdvReq->getHeadAdvList("1");

    emptyView = feeds::addEmptyView(view(), showVideoCollection, me);

    currentList().randomCursor.clear();
    currentList().isFirstLoadHostList = true;
    initRefreshing();
}

void New_SquareViewController::initRefreshing() {
    if (!showVideoCollection) return;
    std::weak_ptr<New_SquareViewController> weak = self<New_SquareViewController>();
    // Also reached from chanegData at each change of list, which gives the new list its own header
    // and footer.
    feeds::installRefreshControls(
        *showVideoCollection,
        [weak] {
            if (auto me = weak.lock()) me->headerRefresh();
        },
        [weak] {
            if (auto me = weak.lock()) me->loadVideoList();
        });
    feeds::beginHeaderRefresh(showVideoCollection);
}

void New_SquareViewController::headerRefresh() {
    feeds::resetNoMoreData(showVideoCollection);
    // The random cursor restarts as "" here, which sendPage counts as a first page; a "0" would
    // not pass its test for an empty cursor.
    currentList().beginRefresh("");
    loadVideoList();
    hotHeadAdvReq->getHeadAdvList("1");
    feeds::countPullDown();
}

void New_SquareViewController::loadVideoList() { sendPage(current); }

// Takes the list as an argument rather than reading current, so that a repeated request from
// takeAnswer names the list whose answer called for it.
void New_SquareViewController::sendPage(int index) {
    feeds::FeedList& list = lists[size_t(index)];
    const bool noCursor = list.nextCursor.empty();
    const bool noRandom = list.randomCursor.empty();
    switch (index) {
    case kHot: {
        // In random mode the cursor is the random one alone.
        const std::string cursor = list.isRandomHotList ? std::string() : list.nextCursor;
        // The cache looks at both stored cursors, the flight at the cursor really sent. In random
        // mode with nextCursor "40" and an empty randomCursor, the request uses no cache and yet
        // counts as a first page.
        hotListReq->cacheType = noCursor && noRandom ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
        if (!list.flight.ask(cursor.empty() && noRandom)) return;
        // Reached only when the flight lets the request go, so the time that lastRequestIsStale
        // relies on belongs to a sent request.
        feeds::storeLastRequestTime();
        hotListReq->getHotVideoList(list.urlStr, cursor, list.randomCursor, "20", "after");
        break;
    }
    case kLatest:
        // The cache depends on nextCursor alone, while a first page also needs an empty random
        // cursor.
        latestVideoListReq->cacheType = noCursor ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
        if (!list.flight.ask(noCursor && noRandom)) return;
        feeds::storeLastRequestTime();
        latestVideoListReq->getHotVideoList(list.urlStr, list.nextCursor, list.randomCursor, "20", "after");
        break;
    case kAttention:
        followUserVideoListReq->cacheType = noCursor ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
        // The following list sends no random cursor, so nextCursor alone marks its first page.
        if (!list.flight.ask(noCursor)) return;
        feeds::storeLastRequestTime();
        // No user id: the server takes the signed-in user of the common headers.
        followUserVideoListReq->getFocusUserVideoList("after", "", list.nextCursor, "20");
        break;
    default:
        break;
    }
}

void New_SquareViewController::endRefresh() { feeds::endRefresh(showVideoCollection); }

void New_SquareViewController::chanegData(long index) {
    // The old header may still be spinning for the list being left, so it is ended before
    // initRefreshing installs new controls.
    if (showVideoCollection && showVideoCollection->refreshHeader())
        showVideoCollection->refreshHeader()->endRefreshing();
    // An index outside lists leaves current and the titles unchanged, and the refresh below then
    // reloads the list already chosen.
    if (index >= 0 && index < long(lists.size())) selectTitle(int(index));
    else currentSelectedButton(index);
    // New controls keep the footer state of the previous list from carrying over, and the refresh
    // asks for the chosen list's first page.
    initRefreshing();
}

void New_SquareViewController::selectTitle(int index) {
    // current changes first, because currentList() on the next line depends on it.
    current = index;
    urlStr = currentList().urlStr;
    if (squareTitleButton_hot) squareTitleButton_hot->setSelected(index == kHot);
    // Despite its name, this button stands for the latest list.
    if (squareTitleButton_nearby) squareTitleButton_nearby->setSelected(index == kLatest);
    if (squareTitleButton_attention) squareTitleButton_attention->setSelected(index == kAttention);
    currentSelectedButton(index);
}

// Undoes a change of list that failed. With hot videos on screen and latest just chosen, a refusal
// of latest finds current at kLatest and shownList at kHot, so the titles return to hot and the
// result is true. It does nothing when the failed list is not the chosen one, when no page has
// been shown yet, when the videos are already the chosen list's, or when the grid is empty.
bool New_SquareViewController::backToShownList(int index) {
    if (index != current || shownList < 0 || shownList == current || videoArray.empty()) return false;
    // The failed list starts over, so choosing it again asks for its first page.
    lists[size_t(index)].restart();
    selectTitle(shownList);
    // The footer the change of list put in is the shown list's now: ended with its pages.
    if (currentList().nextCursor.empty()) feeds::noticeNoMoreData(showVideoCollection);
    return true;
}

void New_SquareViewController::clickSquare_HotButton(Button* sender) {
    // A tap on the title already selected is ignored and does not reload the list.
    if (sender && !sender->isSelected()) chanegData(kHot);
}
void New_SquareViewController::clickSquare_NearbyButton(Button* sender) {
    if (sender && !sender->isSelected()) chanegData(kLatest);
}
void New_SquareViewController::clickSquare_AttentionButton(Button* sender) {
    if (sender && !sender->isSelected()) chanegData(kAttention);
}

void New_SquareViewController::applicationDidBecomeActive() {
    // After a recent request the list stays where the user left it; otherwise the current list
    // alone loses its cursors, and the others keep theirs.
    if (!feeds::lastRequestIsStale()) return;
    currentList().nextCursor.clear();
    currentList().randomCursor.clear();
    feeds::beginHeaderRefresh(showVideoCollection);
}

void New_SquareViewController::refrechView() {
    currentList().restart();
    feeds::beginHeaderRefresh(showVideoCollection);
}

// No restart is needed first, as headerRefresh begins the list anew.
void New_SquareViewController::askAgainWhenSignedIn() { feeds::beginHeaderRefresh(showVideoCollection); }

void New_SquareViewController::clickAdIndex(int64_t index) {
    feeds::openAdvert(advArray, index, self<ViewController>());
}

void New_SquareViewController::clickMenu(const Notification& note) {
    auto nav = navigationController();
    // The notification's object text names the menu item; an unknown text falls through every
    // branch and does nothing.
    const std::string item = note.objectText();
    if (item == "editProfile") {
        auto mood = Openers::moodEditor(1, QvCurrentUserInfo::sharedInstance().intro.value_or(""));
        if (nav && mood) nav->pushViewController(mood, true);
    } else if (item == "sign") {
        sdk::Analytics::event("quvela_redirect_sign_count", "Quvela_侧边栏去翻牌子次数");
        // The screen is made by class name, and nothing opens if the registry yields none. The
        // event above has been counted by then.
        if (auto review = ClassRegistry::makeAs<ViewController>(class_name::ReviewVideoViewController)) {
            review->initWithNibName("ReviewVideoViewController");
            if (nav) nav->pushViewController(review, true);
        }
    } else if (item == "vip") {
        sdk::Analytics::event("quvela_redirect_vip_count", "Quvela_侧边栏去VIP中心次数");
        auto vip = Openers::vipCentre();
        if (nav && vip) nav->pushViewController(vip, true);
    } else if (item == "setting" || item == "bill" || item == "ranklist") {
        // These three screens share one path: each is presented in a navigation controller of its
        // own, whereas the other menu items are pushed onto the current one.
        const char* name = item == "setting" ? class_name::SettingViewController
                           : item == "bill"  ? class_name::BillCenterViewController
                                             : class_name::RankViewController;
        if (auto screen = ClassRegistry::makeAs<ViewController>(name)) {
            screen->init();
            presentViewController(NavigationController::make(screen), true);
        }
    }
}

// ---- answers ----------------------------------------------------------------------------------

int New_SquareViewController::listOfType(const std::string& type) {
    // The type string is the link from an answer to its list. Adverts and unknown types give -1,
    // which callers must test before indexing lists.
    if (type == HotListReq::getRequestType()) return kHot;
    if (type == LatestRequset::getRequestType()) return kLatest;
    if (type == FocusListReq::getRequestType()) return kAttention;
    return -1;
}

// Settles the flight of the list that was asked, even if the user has moved to another title, so
// that list can send again later. The repeat is sent only if its list is still chosen. True means
// the answer may be applied to the grid.
bool New_SquareViewController::takeAnswer(int index) {
    std::weak_ptr<New_SquareViewController> weak = self<New_SquareViewController>();
    bool apply = feeds::takeAnswer(lists[size_t(index)].flight, [weak, index] {
        if (auto me = weak.lock(); me && me->current == index) me->sendPage(index);
    });
    // An answer of a list that is no longer shown is dropped.
    return apply && index == current;
}

void New_SquareViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    std::weak_ptr<New_SquareViewController> weak = self<New_SquareViewController>();
    if (int index = listOfType(type); index >= 0) {
        if (!takeAnswer(index)) return;
        // The three request classes are brought to their common base for answerPage. takeAnswer
        // has let the index through, so the last branch can only be kAttention.
        RequestBase* request = index == kHot      ? static_cast<RequestBase*>(hotListReq.get())
                               : index == kLatest ? static_cast<RequestBase*>(latestVideoListReq.get())
                                                  : static_cast<RequestBase*>(followUserVideoListReq.get());
        // A refusal of the chosen list's first page over another list's videos: the
        // titles go back to those videos, the refusal said as a toast over them.
        if (!request->isSucess) backToShownList(index);
        // index and a copy of data travel with the closure, since both the chosen list and the
        // parameter may have changed by the time it runs.
        feeds::answerPage(view(), showVideoCollection, *request, videoArray.empty(), emptyView, [weak, index, data] {
            auto me = weak.lock();
            if (!me || index != me->current) return;  // the user switched lists in the meantime
            // Set in the same step that fills videoArray, so shownList keeps naming the owner of
            // the videos on screen.
            me->shownList = index;
            feeds::FeedList& list = me->lists[size_t(index)];
            // Read before applyPage, which may move the cursor on to the next page.
            const bool firstPage = list.nextCursor.empty();
            bool noMore = feeds::applyPage(list, me->videoArray, data, "video_list");
            if (noMore) feeds::noticeNoMoreData(me->showVideoCollection);
            if (auto grid = me->showVideoCollection) {
                // Reloading comes before scrolling, so the offset applies to the new content. With
                // a top inset of 20 the offset is -20, which puts the first row just below the
                // inset.
                grid->reloadData();
                // A list that replaced another starts at its top, wherever the other was.
                if (firstPage) grid->setContentOffset({0, -grid->contentInset().top});
            }
            feeds::countPlazaShown();
        });
    } else if (type == HotHeadAdvReq::getRequestType()) {
        if (hotHeadAdvReq && hotHeadAdvReq->isSucess) {
            // The grid reads advArray while laying out its header, so the change and the reload
            // happen together on the main queue.
            dispatch::main().async([weak, data] {
                auto me = weak.lock();
                if (!me) return;
                feeds::applyAdverts(me->advArray, data);
                if (me->showVideoCollection) me->showVideoCollection->reloadData();
            });
        } else {
            feeds::toast(showVideoCollection, hotHeadAdvReq ? hotHeadAdvReq->failMessage : std::nullopt);
        }
    }
}

void New_SquareViewController::onReceiveException(const RequestError& error, const std::string& type) {
    if (type == HotHeadAdvReq::getRequestType()) return;  // the banner simply stays as it is
    int index = listOfType(type);
    // Unknown types stop here, and so do failures of a list no longer chosen: those settle their
    // flight but show the user nothing.
    if (index < 0 || !takeAnswer(index)) return;
    endRefresh();
    // Follows endRefresh because it may mark the footer as ended, and precedes the message so that
    // the titles already match the videos under it.
    backToShownList(index);
    // Videos of the list gone back to count as content here, so the failure is reported as one
    // over a filled grid.
    QvMessageUi::showListFailure(view(), error.code, !videoArray.empty(), emptyView);
}

// ---- grid -------------------------------------------------------------------------------------

int New_SquareViewController::numberOfItemsInSection(CollectionView& cv, int section) {
    // Section 0 has no cells and leaves the footer alone; the videos' section decides whether it
    // is visible.
    if (section != 1) return 0;
    if (auto footer = cv.refreshFooter()) footer->setHidden(videoArray.empty());
    return int(videoArray.size());
}

CollectionViewCellPtr New_SquareViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
    auto cell = cv.dequeueReusableCellAs<ShoeVideoCollectionViewCell>("cell", ip);
    // The bounds test guards the dereference below if the grid asks for a row videoArray no longer
    // has.
    if (!cell || ip.row < 0 || size_t(ip.row) >= videoArray.size()) return cell;
    const VideoBean& video = *videoArray[size_t(ip.row)];
    // A reused cell never keeps the picture of the video it showed before.
    setImageWithURL(cell->videoImageView, shell_text::webAddress(video.video_screenshots));
    // Receives the whole video, not a date, and fills the rest of the cell from it.
    cell->setDate(video);
    return cell;
}

CollectionReusableViewPtr New_SquareViewController::viewForSupplementaryElementOfKind(CollectionView& cv,
                                                                                       const std::string& kind,
                                                                                       const IndexPath& ip) {
    // adCv is replaced at each call, so it refers to the header made last.
    adCv = feeds::advertHeader(cv, kind, ip, advArray, self<New_SquareViewController>());
    return adCv;
}

std::optional<Size> New_SquareViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    const double w = Screen::width();
    // At a width of 320 a cell is 159.5 by 230, and two cells with the spacing of 1 fill the row
    // exactly, which is why the insets below are zero.
    return Size{w * 0.5 - 0.5, w * 230 / 320};
}

std::optional<EdgeInsets> New_SquareViewController::insetForSectionAtIndex(CollectionView&, int) {
    return EdgeInsets{0, 0, 0, 0};
}

std::optional<double> New_SquareViewController::minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) {
    return 1.0;
}

std::optional<double> New_SquareViewController::minimumLineSpacingForSectionAtIndex(CollectionView&, int) {
    return 1.0;
}

std::optional<Size> New_SquareViewController::referenceSizeForHeaderInSection(CollectionView&, int section) {
    // Measured from the same advArray that fills the header, so a change of adverts needs a reload
    // to bring size and content back together.
    return feeds::advertHeaderSize(advArray, section);
}

void New_SquareViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
    // The section is tested as well as the row, since the row alone does not say that a video was
    // tapped.
    if (ip.section != 1 || ip.row < 0 || size_t(ip.row) >= videoArray.size()) return;
    // "hot_square" goes along whichever of the three lists is shown.
    feeds::openVideo(*this, feeds::videoIdOf(*videoArray[size_t(ip.row)]), "hot_square");
}
