#pragma once
// The stand-alone nearby grid of the older home: videos made near the user, nearest
// first, with their distance. Before listing it makes sure a recent location is known:
// one fix through the map SDK, reverse-geocoded to a city, stored as the last known
// location, and the common request headers rebuilt (their "Latitude" and "Longitude" tell
// the server where the user is). Made with the nib "NearbyListCollectionViewController".

#include <memory>
#include <string>
#include <vector>

#include "core/models/SameCityVideoBean.h"
#include "core/request/RequestBase.h"
#include "feeds/FeedSupport.h"
#include "feeds/GridViewController.h"
#include "platform/sdk/MapLocation.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class NearbyListReq;

class NearbyListCollectionViewController : public GridViewController,
                                           public ServerDataDelegate,
                                           public kit::CollectionViewDataSource,
                                           public kit::CollectionViewDelegate,
                                           public QvEmptyViewDelegate,
                                           public kit::sdk::LocationServiceDelegate,
                                           public kit::sdk::GeoCodeSearchDelegate {
public:
    std::string className() const override { return "NearbyListCollectionViewController"; }
    void init() override { initWithNibName("NearbyListCollectionViewController"); }

    std::shared_ptr<kit::sdk::LocationService> locService;  // while a fix is wanted
    std::shared_ptr<kit::sdk::GeoCodeSearch> geocodesearch;
    QvEmptyViewPtr emptyView;
    std::shared_ptr<NearbyListReq> nearbyVideoListReq;
    std::vector<std::shared_ptr<SameCityVideoBean>> videoArray;
    feeds::FeedList list;  // the cursor (no random mode)

    void viewDidLoad() override;
    // Takes a fix when no recent one is stored; observes the return to the foreground.
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void initRefreshing();
    // The older home's refresh after a sign-in: a first page.
    void refrechView();
    void loadVideoList();
    void clickEmptyView() override;

    void didUpdateBMKUserLocation(const kit::sdk::UserLocation& userLocation) override;
    void didUpdateUserHeading(const kit::sdk::UserLocation& userLocation) override {}
    void onGetReverseGeoCodeResult(kit::sdk::GeoCodeSearch& searcher, const kit::sdk::ReverseGeoCodeResult& result,
                                   int errorCode) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;
    std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;

    // "%.1fkm" of the single-precision distance in metres divided by 1000 ("0.0km" without one).
    static std::string distanceText(const std::optional<std::string>& metres);

private:
    // Steps of the fix: start one when none is recent, and be the service's delegate.
    void locateWhenNeeded();
    void dropLocation();
};
