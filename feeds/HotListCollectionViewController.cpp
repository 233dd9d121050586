/*
 * Drives a grid of two sections: section 0 carries no cells, section 1 has one cell for each entry
 * of videoArray. A header refresh or the footer leads to loadVideoList, whose answer comes back
 * through dealWithServerData or onReceiveException, where the request type string tells videos
 * from adverts. Video answers and failures first pass feeds::takeAnswer on list.flight, and an
 * accepted page is merged into videoArray before the grid reloads. Adverts travel by their own
 * request into advArray. The requests must exist before the first refresh begins, so viewDidLoad
 * makes them ahead of initRefreshing.
 */
#include "feeds/HotListCollectionViewController.h"

#include "core/requests/HotHeadAdvReq.h"
#include "core/requests/HotListReq.h"
#include "feeds/GridCells.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Screen.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(HotListCollectionViewController);

static const bool hotListGridNib = registerGridNib("HotListCollectionViewController");

void HotListCollectionViewController::viewDidLoad() {
    GridViewController::viewDidLoad();
    auto me = self<HotListCollectionViewController>();
    collectionView->showsVerticalScrollIndicator = false;
    // The identifiers registered here must stay equal to the one cellForItemAtIndexPath dequeues
    // and the one the advert header is looked up by.
    collectionView->registerClass("cell_hot", &HotCollectionViewCell::make);
    collectionView->registerSupplementaryClass<AdCollectionView>(CollectionElementKindSectionHeader, "header_hot");
    // headerRefresh and loadVideoList use both requests without a null check, so they are made
    // before initRefreshing starts a refresh.
    hotListReq = std::make_shared<HotListReq>();
    hotListReq->initWithDelegate(me);
    hotHeadAdvReq = feeds::makeAdvertRequest(me);
    hotHeadAdvReq->getHeadAdvList("1");
    emptyView = feeds::addEmptyView(view(), collectionView, me);
    list.urlStr = "top_day";
    list.randomCursor.clear();
    list.isFirstLoadHostList = true;
    initRefreshing();
    videoArray.clear();
}

void HotListCollectionViewController::viewWillAppear(bool animated) {
    GridViewController::viewWillAppear(animated);
    // The notification centre holds the closure while the screen is observed; a weak pointer keeps
    // that registration from prolonging the screen's life.
    std::weak_ptr<HotListCollectionViewController> weak = self<HotListCollectionViewController>();
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationDidBecomeActiveNotification,
                                                    [weak](const Notification&) {
                                                        if (auto me = weak.lock()) me->applicationDidBecomeActive();
                                                    });
}

void HotListCollectionViewController::viewDidDisappear(bool animated) {
    GridViewController::viewDidDisappear(animated);
    // Pairs with the registration in viewWillAppear: a return to the foreground does not refresh
    // this list while another screen covers it.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void HotListCollectionViewController::initRefreshing() {
    std::weak_ptr<HotListCollectionViewController> weak = self<HotListCollectionViewController>();
    // Pulling down starts the list over, while the footer calls loadVideoList with the cursors as
    // the last page left them.
    feeds::installRefreshControls(
        *collectionView,
        [weak] {
            if (auto me = weak.lock()) me->headerRefresh();
        },
        [weak] {
            if (auto me = weak.lock()) me->loadVideoList();
        });
    feeds::beginHeaderRefresh(collectionView);
}

void HotListCollectionViewController::headerRefresh() {
    // The footer may still be marked as ended by the previous pass, so that mark goes before the
    // new first page is asked for.
    feeds::resetNoMoreData(collectionView);
    // Every random refresh starts over with "0", whose answer replaces the grid.
    list.beginRefresh("0");
    loadVideoList();
    hotHeadAdvReq->getHeadAdvList("1");
    feeds::countPullDown();
}

void HotListCollectionViewController::loadVideoList() {
    // The server-first cache applies when both cursors are empty. A random refresh has
    // randomCursor "0", so it is sent with RequestCacheTypeNone although it still counts as a
    // first page below.
    const bool noCursor = list.nextCursor.empty();
    hotListReq->cacheType = noCursor && list.randomCursor.empty() ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
    // In random mode both "" and "0" mean a first page, and any other value a following one. In
    // normal order nextCursor alone decides.
    const bool firstPage =
        list.isRandomHotList ? list.randomCursor.empty() || list.randomCursor == "0" : noCursor;
    // On false nothing is sent now; the callback given to takeAnswer is what can call this method
    // again.
    if (!list.flight.ask(firstPage)) return;
    // Stored after the flight has agreed, so that lastRequestIsStale measures from a request that
    // was really sent.
    feeds::storeLastRequestTime();
    // One cursor is sent and the other goes as an empty string, so the two orders never mix in one
    // request.
    if (list.isRandomHotList) {
        hotListReq->getHotVideoList(list.urlStr, "", list.randomCursor, "20", "after");
    } else {
        hotListReq->getHotVideoList(list.urlStr, list.nextCursor, "", "20", "after");
    }
}

void HotListCollectionViewController::applicationDidBecomeActive() {
    // A short trip to the background leaves the grid and its cursors alone.
    if (!feeds::lastRequestIsStale()) return;
    list.nextCursor.clear();
    list.randomCursor.clear();
    feeds::beginHeaderRefresh(collectionView);
}

void HotListCollectionViewController::refrechView() {
    list.restart();
    feeds::beginHeaderRefresh(collectionView);
}

void HotListCollectionViewController::clickAdIndex(int64_t index) {
    feeds::openAdvert(advArray, index, self<ViewController>());
}

void HotListCollectionViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    std::weak_ptr<HotListCollectionViewController> weak = self<HotListCollectionViewController>();
    if (type == HotListReq::getRequestType()) {
        // When takeAnswer returns false this answer is dropped, and neither the grid nor the empty
        // view is touched. The callback reads the cursors afresh when it runs, so a repeated
        // request uses the state of that moment.
        if (!feeds::takeAnswer(list.flight, [weak] {
                if (auto me = weak.lock()) me->loadVideoList();
            }))
            return;
        // The closure takes its own copy of data, because the reference parameter need not outlive
        // this call. Whether the grid is empty is judged now, before the page is applied.
        feeds::answerPage(view(), collectionView, *hotListReq, videoArray.empty(), emptyView, [weak, data] {
            auto me = weak.lock();
            if (!me) return;
            // True from applyPage means the list has ended, which the footer then shows.
            if (feeds::applyPage(me->list, me->videoArray, data, "video_list")) feeds::noticeNoMoreData(me->collectionView);
            me->collectionView->reloadData();
            feeds::countPlazaShown();
        });
    } else if (type == HotHeadAdvReq::getRequestType()) {
        if (hotHeadAdvReq && hotHeadAdvReq->isSucess) {
            // advArray is read by the header callbacks, so it is replaced on the main queue in the
            // same step as the reload.
            dispatch::main().async([weak, data] {
                auto me = weak.lock();
                if (!me) return;
                feeds::applyAdverts(me->advArray, data);
                me->collectionView->reloadData();
            });
        } else {
            feeds::toast(collectionView, hotHeadAdvReq ? hotHeadAdvReq->failMessage : std::nullopt);
        }
    }
}

void HotListCollectionViewController::onReceiveException(const RequestError& error, const std::string& type) {
    if (type != HotListReq::getRequestType()) return;  // advert errors leave the banner as it is
    std::weak_ptr<HotListCollectionViewController> weak = self<HotListCollectionViewController>();
    // A failure passes the same gate as an answer, so a request waiting behind it gets its turn
    // too.
    if (!feeds::takeAnswer(list.flight, [weak] {
            if (auto me = weak.lock()) me->loadVideoList();
        }))
        return;
    // No answerPage runs on this path, so the refresh controls are ended by hand.
    feeds::endRefresh(collectionView);
    QvMessageUi::showListFailure(view(), error.code, !videoArray.empty(), emptyView);
}

int HotListCollectionViewController::numberOfItemsInSection(CollectionView& cv, int section) {
    if (section != 1) return 0;
    // Decided anew whenever the grid asks for its count, so the footer appears with the first
    // videos.
    if (auto footer = cv.refreshFooter()) footer->setHidden(videoArray.empty());
    return int(videoArray.size());
}

CollectionViewCellPtr HotListCollectionViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
    auto cell = cv.dequeueReusableCellAs<HotCollectionViewCell>("cell_hot", ip);
    // A row beyond videoArray gets the bare cell instead of reading past the end.
    if (!cell || ip.row < 0 || size_t(ip.row) >= videoArray.size()) return cell;
    const VideoBean& video = *videoArray[size_t(ip.row)];
    // Only the cover and its colour: the cell's texts and avatar stay as the nib has them.
    setImageWithURL(cell->girlIv.lock(), shell_text::webAddress(video.video_screenshots));
    // Without a cover the background colour is not touched.
    if (!kit::isMissing(video.video_screenshots)) {
        if (auto color = feeds::hexColor(video.color)) cell->setBackgroundColor(*color);
    }
    return cell;
}

CollectionReusableViewPtr HotListCollectionViewController::viewForSupplementaryElementOfKind(CollectionView& cv,
                                                                                              const std::string& kind,
                                                                                              const IndexPath& ip) {
    adCv = feeds::advertHeader(cv, kind, ip, advArray, self<HotListCollectionViewController>());
    return adCv;
}

std::optional<Size> HotListCollectionViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    // Two cells fit in a row: at a width of 320 each is 157 wide and about 209.3 high, and 157 +
    // 157 + 1 spacing + 4 of side insets makes 319.
    const double s = (Screen::width() - 6) * 0.5;
    return Size{s, s * 4 / 3};
}

std::optional<EdgeInsets> HotListCollectionViewController::insetForSectionAtIndex(CollectionView&, int section) {
    // Section 0 adds no top inset, so the 2 points lie between the banner and the first row of
    // videos.
    return EdgeInsets{section == 0 ? 0.0 : 2.0, 2, 0, 2};
}

std::optional<double> HotListCollectionViewController::minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) {
    return 1.0;
}

std::optional<Size> HotListCollectionViewController::referenceSizeForHeaderInSection(CollectionView&, int section) {
    return feeds::advertHeaderSize(advArray, section);
}

void HotListCollectionViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
    // Row numbers restart in each section, so the section is checked before the row is used as an
    // index into videoArray.
    if (ip.section != 1 || ip.row < 0 || size_t(ip.row) >= videoArray.size()) return;
    feeds::openVideo(*this, feeds::videoIdOf(*videoArray[size_t(ip.row)]), "hot_square");
}
