#pragma once
// The square: the first tab of the signed-in home (made by class name, in its own
// navigation controller, afresh at every switch to the tab). A two-column grid of videos
// under an advert banner, showing one of three server lists chosen with the bar's titles:
// hot ("top_day"), latest ("latest") and the followed users' videos ("attention"). Each
// list pages by the server's cursor and keeps its own cursors; pull-down refreshes it, and
// every refresh of a list after its first asks the hot list in random order. Coming back
// after more than 900 seconds refreshes; a tap opens the video page.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/models/AdvBean.h"
#include "core/models/VideoBean.h"
#include "core/request/RequestBase.h"
#include "feeds/AdCollectionView.h"
#include "feeds/FeedSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CollectionView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class HotListReq;
class HotHeadAdvReq;
class FocusListReq;
class LatestRequset;

class New_SquareViewController : public New_BaseViewController,
                                 public ServerDataDelegate,
                                 public QvEmptyViewDelegate,
                                 public AsksAgainWhenSignedIn,
                                 public AdCollectionViewDelegate,
                                 public kit::CollectionViewDataSource,
                                 public kit::CollectionViewDelegate {
public:
    std::string className() const override { return "New_SquareViewController"; }

    static constexpr int kHot = 0, kLatest = 1, kAttention = 2;

    // ---- state ----
    std::array<feeds::FeedList, 3> lists;  // hot, latest, following
    int current = kHot;  // the list whose title is selected (asked for, or shown)
    int shownList = -1;  // the list whose videos the grid holds (-1: none yet)
    std::string urlStr = "top_day";
    std::shared_ptr<kit::CollectionView> showVideoCollection;
    QvEmptyViewPtr emptyView;
    std::shared_ptr<HotListReq> hotListReq;
    std::shared_ptr<HotHeadAdvReq> hotHeadAdvReq;
    std::shared_ptr<FocusListReq> followUserVideoListReq;
    std::shared_ptr<LatestRequset> latestVideoListReq;
    std::vector<std::shared_ptr<VideoBean>> videoArray;
    AdCollectionViewPtr adCv;
    feeds::AdvertList advArray;

    // The list shown.
    feeds::FeedList& currentList() { return lists[size_t(current)]; }

    // ---- life cycle ----
    void init() override;
    void loadView() override;
    void viewDidLoad() override;
    // Shows the home's tab bar and observes the application's return to the foreground.
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void initData();
    void initNavigation();
    void initUserInterface();
    // A new pull-down header and load-more footer; the header begins refreshing.
    void initRefreshing();
    // The header's action: a first page of the list shown (and the adverts again).
    void headerRefresh();
    // The next page of the list shown.
    void loadVideoList();
    void endRefresh();
    // Shows list 0, 1 or 2.
    void chanegData(long index);
    void clickSquare_HotButton(kit::Button* sender) override;
    void clickSquare_NearbyButton(kit::Button* sender) override;
    void clickSquare_AttentionButton(kit::Button* sender) override;
    void clickLeftButton(kit::Button* sender) override {}
    // More than 900 seconds since the last list request: a refresh.
    void applicationDidBecomeActive();
    // The empty view's retry: the list shown starts again in normal order.
    void refrechView();
    void clickEmptyView() override { refrechView(); }
    // Signed in again after a page was refused (the following list): the list shown is
    // refreshed.
    void askAgainWhenSignedIn() override;
    void clickAdIndex(int64_t index) override;
    // The side menu's "menuClick" (its object the item's type text): opens that item's
    // screen. Nothing in the application posts it.
    void clickMenu(const kit::Notification& note);
    kit::StatusBarAnimation preferredStatusBarUpdateAnimation() const override { return kit::StatusBarAnimation::Slide; }

    // ---- requests ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    // ---- grid ----
    int numberOfSectionsInCollectionView(kit::CollectionView& cv) override { return 2; }
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;
    kit::CollectionReusableViewPtr viewForSupplementaryElementOfKind(kit::CollectionView& cv, const std::string& kind,
                                                                     const kit::IndexPath& ip) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;
    std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<kit::Size> referenceSizeForHeaderInSection(kit::CollectionView& cv, int section) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& ip) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    // The list a reply type belongs to (-1: none).
    static int listOfType(const std::string& type);
    // Selects list `index`'s title and moves the indicator under it.
    void selectTitle(int index);
    // The first answer of list `index`, chosen over the grid of another list, failed:
    // the title and its indicator go back to the list the grid shows, which keeps its
    // paging, and the failed list starts afresh at the next tap on its title. False
    // when the grid shows nothing of another list (the failure is then the chosen
    // list's own to show).
    bool backToShownList(int index);
    // Sends the page of list `index` that its cursors ask for.
    void sendPage(int index);
    // The answer of list `index` came: false when it is not to be applied (dropped or stray).
    bool takeAnswer(int index);
};
