/*
 * Declares one controller that answers for its requests, its grid, its advert banner and its empty
 * view. The grid callbacks read videoArray and advArray, which the request callbacks fill, while
 * list carries the paging state between one request and the next. The view-related members are
 * filled in by viewDidLoad, so methods that use them need the view to be loaded.
 */
#pragma once
// The stand-alone hot grid of the older home: the hot list of the square with the advert
// banner, its own cell and sizes, random paging started with "0" on every refresh after
// the first, and no latest or following list. Made with the nib
// "HotListCollectionViewController".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/AdvBean.h"
#include "core/models/VideoBean.h"
#include "core/request/RequestBase.h"
#include "feeds/AdCollectionView.h"
#include "feeds/FeedSupport.h"
#include "feeds/GridViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

// Forward declarations are enough for the shared_ptr members; code that calls the requests needs
// their full headers.
class HotListReq;
class HotHeadAdvReq;

class HotListCollectionViewController : public GridViewController,
                                        public ServerDataDelegate,
                                        public kit::CollectionViewDataSource,
                                        public kit::CollectionViewDelegate,
                                        public AdCollectionViewDelegate,
                                        public QvEmptyViewDelegate {
public:
    std::string className() const override { return "HotListCollectionViewController"; }
    // The nib name must match the one under which the grid nib is registered, or the view cannot
    // be found.
    void init() override { initWithNibName("HotListCollectionViewController"); }

    feeds::FeedList list;  // cursors and modes of the hot list
    QvEmptyViewPtr emptyView;
    // Null until viewDidLoad, then reused for every page with a new cacheType and new arguments.
    std::shared_ptr<HotListReq> hotListReq;
    std::shared_ptr<HotHeadAdvReq> hotHeadAdvReq;
    // The index here is the row in section 1, so any change has to be followed by a reload of the
    // grid.
    std::vector<std::shared_ptr<VideoBean>> videoArray;
    // The header view handed to the grid last, replaced on each request for one.
    AdCollectionViewPtr adCv;
    // Has no value until adverts have been applied, which keeps "not known yet" apart from an
    // empty list.
    std::optional<std::vector<std::shared_ptr<AdvBean>>> advArray;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void initRefreshing();
    void headerRefresh();
    void loadVideoList();
    // Called by the observer that viewWillAppear adds and viewDidDisappear removes.
    void applicationDidBecomeActive();
    // The empty view's retry: normal order again.
    void refrechView();
    void clickEmptyView() override { refrechView(); }
    void clickAdIndex(int64_t index) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    // Two sections even without adverts, so the videos keep section index 1 that the other
    // callbacks test for.
    int numberOfSectionsInCollectionView(kit::CollectionView& cv) override { return 2; }
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;
    kit::CollectionReusableViewPtr viewForSupplementaryElementOfKind(kit::CollectionView& cv, const std::string& kind,
                                                                     const kit::IndexPath& ip) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;
    std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<kit::Size> referenceSizeForHeaderInSection(kit::CollectionView& cv, int section) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;
};
