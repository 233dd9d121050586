/*
 * Runs two chains that meet in a header refresh. The location chain goes from locateWhenNeeded
 * through one position fix and a reverse geocoding to a stored location and rebuilt request
 * headers, then drops its services. The list chain goes from loadVideoList to dealWithServerData
 * or onReceiveException and fills videoArray, which the grid callbacks read. The first list
 * request of a signed-in user does not wait for a fix; when one arrives later the list is
 * refreshed again with the new headers.
 */
#include "feeds/NearbyListCollectionViewController.h"

#include <cstdio>

#include "core/request/RequestService.h"
#include "core/requests/NearbyListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvLocationService.h"
#include "feeds/GridCells.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Screen.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(NearbyListCollectionViewController);

static const bool nearbyListGridNib = registerGridNib("NearbyListCollectionViewController");

void NearbyListCollectionViewController::viewDidLoad() {
    GridViewController::viewDidLoad();
    auto me = self<NearbyListCollectionViewController>();
    collectionView->showsVerticalScrollIndicator = false;
    collectionView->registerClass("cell_nearby", &NearbyCollectionViewCell::make);
    // Made before initRefreshing, since the refresh begun there ends in loadVideoList, which uses
    // the request unchecked.
    nearbyVideoListReq = std::make_shared<NearbyListReq>();
    nearbyVideoListReq->initWithDelegate(me);
    emptyView = feeds::addEmptyView(view(), collectionView, me);
    initRefreshing();
    videoArray.clear();
}

void NearbyListCollectionViewController::initRefreshing() {
    std::weak_ptr<NearbyListCollectionViewController> weak = self<NearbyListCollectionViewController>();
    feeds::installRefreshControls(
        *collectionView,
        [weak] {
            auto me = weak.lock();
            if (!me) return;
            // loadVideoList takes an empty cursor as the sign of a first page, so the cursor is
            // cleared before the call; otherwise a pull down would ask for the next page.
            me->list.nextCursor.clear();
            feeds::resetNoMoreData(me->collectionView);
            me->loadVideoList();
        },
        [weak] {
            // The cursor stays as the last page left it, so this asks for the page after it.
            if (auto me = weak.lock()) me->loadVideoList();
        });
    // Nobody signed in: nothing is asked until the user pulls down.
    if (QvCurrentUserInfo::sharedInstance().isLogined()) feeds::beginHeaderRefresh(collectionView);
}

void NearbyListCollectionViewController::locateWhenNeeded() {
    // A valid stored location starts no new fix, yet services left from an earlier one still get
    // their delegates back below.
    if (!QvLocationService::isValidLocationData()) {
        // Both services are made together and released together in dropLocation, so testing one of
        // them is enough.
        if (!locService) {
            locService = std::make_shared<sdk::LocationService>();
            geocodesearch = std::make_shared<sdk::GeoCodeSearch>();
        }
        // A fix already under way goes on.
        if (!locService->isRunning()) locService->start();
    }
    // viewDidDisappear clears the delegates but keeps the services. On return they must be set
    // again, or a fix still under way would have nobody to report to. The services hold the screen
    // weakly.
    if (locService) {
        auto me = self<NearbyListCollectionViewController>();
        if (!locService->delegate.lock()) locService->delegate = me;
        if (geocodesearch && !geocodesearch->delegate.lock()) geocodesearch->delegate = me;
    }
}

void NearbyListCollectionViewController::viewWillAppear(bool animated) {
    GridViewController::viewWillAppear(animated);
    // Checked at each appearance, because the stored location may have become invalid since the
    // last one.
    locateWhenNeeded();
    std::weak_ptr<NearbyListCollectionViewController> weak = self<NearbyListCollectionViewController>();
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationDidBecomeActiveNotification,
                                                    [weak](const Notification&) {
                                                        if (auto me = weak.lock()) me->applicationDidBecomeActive();
                                                    });
}

void NearbyListCollectionViewController::applicationDidBecomeActive() { locateWhenNeeded(); }

void NearbyListCollectionViewController::applicationWillResignActive() { locateWhenNeeded(); }

void NearbyListCollectionViewController::viewDidDisappear(bool animated) {
    GridViewController::viewDidDisappear(animated);
    // Just the delegates are cleared: results that come in while the screen is away do not reach
    // it, and locateWhenNeeded can take up the same services later.
    if (locService) {
        locService->delegate.reset();
        if (geocodesearch) geocodesearch->delegate.reset();
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

void NearbyListCollectionViewController::didUpdateBMKUserLocation(const sdk::UserLocation& userLocation) {
    // One position is enough: it is passed on for its address and the service is stopped. The
    // service object stays until dropLocation, which runs when the geocoding result arrives.
    if (geocodesearch) geocodesearch->reverseGeoCode({userLocation.location});
    if (locService) locService->stop();
}

void NearbyListCollectionViewController::onGetReverseGeoCodeResult(sdk::GeoCodeSearch&,
                                                                   const sdk::ReverseGeoCodeResult& result,
                                                                   int errorCode) {
    // On an error nothing is stored and no refresh begins. As the services are dropped below all
    // the same, the next locateWhenNeeded starts from new ones if the location is still not valid.
    if (errorCode == 0) {
        QvLocationService::updateLocationData(float(result.location.latitude), float(result.location.longitude),
                                              result.addressDetail.city);
        // The order matters: the headers are rebuilt from the location stored just above, and the
        // refresh comes last so that its request carries them.
        RequestService::reInitHeader();
        // Signed out, the location is still stored for later, but no list is asked for.
        if (QvCurrentUserInfo::sharedInstance().isLogined()) feeds::beginHeaderRefresh(collectionView);
    }
    dropLocation();
}

void NearbyListCollectionViewController::dropLocation() {
    // The delegates go first, so that nothing is reported to the screen while the services are
    // being stopped and released.
    if (geocodesearch) geocodesearch->delegate.reset();
    if (locService) {
        locService->delegate.reset();
        locService->stop();
    }
    geocodesearch.reset();
    locService.reset();
}

void NearbyListCollectionViewController::refrechView() {
    list.nextCursor.clear();
    feeds::beginHeaderRefresh(collectionView);
}

// The cursor needs no clearing here, since the header's handler does that.
void NearbyListCollectionViewController::clickEmptyView() { feeds::beginHeaderRefresh(collectionView); }

void NearbyListCollectionViewController::loadVideoList() {
    const bool firstPage = list.nextCursor.empty();
    nearbyVideoListReq->cacheType = firstPage ? RequestCacheTypeServerFirst : RequestCacheTypeNone;
    // On false no request goes out now; takeAnswer's callback can bring the load back.
    if (!list.flight.ask(firstPage)) return;
    nearbyVideoListReq->getNearbyVideoList("after", list.nextCursor, "20");
}

void NearbyListCollectionViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type != NearbyListReq::getRequestType()) return;
    std::weak_ptr<NearbyListCollectionViewController> weak = self<NearbyListCollectionViewController>();
    // A dropped answer leaves the grid, the footer and the empty view as they are. The callback
    // holds the screen weakly, so a closed screen asks for nothing more.
    if (!feeds::takeAnswer(list.flight, [weak] {
            if (auto me = weak.lock()) me->loadVideoList();
        }))
        return;
    feeds::answerPage(view(), collectionView, *nearbyVideoListReq, videoArray.empty(), emptyView, [weak, data] {
        auto me = weak.lock();
        if (!me) return;
        // The key is spelt with a capital B and must match the answer exactly.
        if (feeds::applyPage(me->list, me->videoArray, data, "nearByVideoList")) feeds::noticeNoMoreData(me->collectionView);
        me->collectionView->reloadData();
    });
}

void NearbyListCollectionViewController::onReceiveException(const RequestError& error, const std::string& type) {
    if (type != NearbyListReq::getRequestType()) return;
    std::weak_ptr<NearbyListCollectionViewController> weak = self<NearbyListCollectionViewController>();
    // A failed request settles the flight just as an answer does, before anything is shown to the
    // user.
    if (!feeds::takeAnswer(list.flight, [weak] {
            if (auto me = weak.lock()) me->loadVideoList();
        }))
        return;
    feeds::endRefresh(collectionView);
    // Whether videos are on screen is passed along, because a failure over a filled grid is a
    // different case from one over an empty grid.
    QvMessageUi::showListFailure(view(), error.code, !videoArray.empty(), emptyView);
}

std::string NearbyListCollectionViewController::distanceText(const std::optional<std::string>& metres) {
    // Single precision shows in the rounding: "850" gives 0.85 as a float, slightly above the
    // decimal value, hence "0.9km", where a double would give "0.8km". "1234" gives "1.2km".
    float value = float(kit::doubleValue(std::string_view(metres.value_or(""))));
    // Even the largest float divided by 1000 has 36 digits before the point, so with sign, decimal
    // and unit the text fits.
    char text[48];
    std::snprintf(text, sizeof text, "%.1fkm", double(value / 1000));
    return text;
}

int NearbyListCollectionViewController::numberOfItemsInSection(CollectionView& cv, int) {
    // Hidden while there are no videos, so an empty grid offers no further page.
    if (auto footer = cv.refreshFooter()) footer->setHidden(videoArray.empty());
    return int(videoArray.size());
}

CollectionViewCellPtr NearbyListCollectionViewController::cellForItemAtIndexPath(CollectionView& cv,
                                                                                const IndexPath& ip) {
    auto cell = cv.dequeueReusableCellAs<NearbyCollectionViewCell>("cell_nearby", ip);
    if (!cell || ip.row < 0 || size_t(ip.row) >= videoArray.size()) return cell;
    const SameCityVideoBean& video = *videoArray[size_t(ip.row)];
    auto cover = cell->girlIv.lock();
    setImageWithURL(cover, shell_text::webAddress(video.videoImage));
    if (!kit::isMissing(video.videoImage)) {
        // The corner radius rounds the picture itself only together with clipping, so the two are
        // set as a pair.
        if (cover) {
            cover->layer().cornerRadius = 3;
            cover->setClipsToBounds(true);
        }
        if (auto color = feeds::hexColor(video.color)) cell->setBackgroundColor(*color);
    }
    // Set for a missing distance as well, so a reused cell does not keep the text of another
    // video.
    if (auto distance = cell->distanceUl.lock()) distance->setText(distanceText(video.distance));
    return cell;
}

std::optional<Size> NearbyListCollectionViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    // At a width of 375 a cell is 184.5 by 246. Two cells, the spacing of 1 and the side insets of
    // 4 take 374, so a row holds two.
    const double s = (Screen::width() - 6) * 0.5;
    return Size{s, s * 4 / 3};
}

std::optional<EdgeInsets> NearbyListCollectionViewController::insetForSectionAtIndex(CollectionView&, int) {
    return EdgeInsets{2, 2, 0, 2};
}

std::optional<double> NearbyListCollectionViewController::minimumInteritemSpacingForSectionAtIndex(CollectionView&,
                                                                                                  int) {
    return 1.0;
}

void NearbyListCollectionViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
    if (ip.row < 0 || size_t(ip.row) >= videoArray.size()) return;
    const SameCityVideoBean& video = *videoArray[size_t(ip.row)];
    // A video without an id is passed on with an empty string.
    feeds::openVideo(*this, video.video_id.value_or(""), "same_city");
}
