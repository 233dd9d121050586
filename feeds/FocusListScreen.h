#pragma once
// What the following grid and the following feed share: a two-column grid of the newest
// videos of the users the signed-in user follows, paged by the server's cursor. When that
// list comes back empty the grid turns to recommended users, all chosen at first, with a
// bar whose button "关注" follows every chosen user in one request; after a successful
// follow the videos are asked again. A tapped video opens the video page (referer
// "my_follows").
//
// `Base` is the screen's base class; the screen gives the grid (`grid()`) and calls
// setUpFocusList from its viewDidLoad.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/RecommendGirl.h"
#include "core/models/VideoBean.h"
#include "core/request/RequestBase.h"
#include "feeds/FeedSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class FocusListReq;
class GetReFocusListReq;
class FollowUsersReq;
class ReFollowerHeaderView;

template <class Base>
class FocusListScreen : public Base,
                        public ServerDataDelegate,
                        public QvEmptyViewDelegate,
                        public AsksAgainWhenSignedIn,
                        public kit::CollectionViewDataSource,
                        public kit::CollectionViewDelegate {
public:
    static constexpr int kVideosPage = 1, kUsersPage = 2;
    // The choose marks' tags: 100 + the item.
    static constexpr int kFocusTagBase = 100;

    int32_t currentPage = kVideosPage;  // 1 the followed users' videos, 2 the recommended users
    QvEmptyViewPtr emptyView;
    std::shared_ptr<FocusListReq> followUserVideoListReq;
    std::shared_ptr<GetReFocusListReq> getReFocusListReq;  // made when the grid first turns to users
    std::shared_ptr<FollowUsersReq> followUsersReq;        // made at the first follow
    std::vector<std::shared_ptr<VideoBean>> videoArray;
    std::optional<std::vector<std::shared_ptr<RecommendGirl>>> reFocusArray;  // none before the first turn
    std::string nextCursor;    // of the videos; "" for the first page
    std::string nextReCursor;  // of the recommended users
    // One entry per recommended user, in their order: the id while chosen, "" while not.
    std::vector<std::string> followUsersArray;
    std::shared_ptr<kit::View> followerView;  // the follow bar, shown with the users only
    std::shared_ptr<ReFollowerHeaderView> reFollowerHeaderView;

    // The grid the screen shows.
    virtual std::shared_ptr<kit::CollectionView> grid() const = 0;

    // The loading steps, after the base's viewDidLoad: registrations, the video request,
    // the refresh controls (the first refresh begins when someone is signed in), the empty
    // view and the hidden follow bar. `whiteGrid`: the grid's background becomes white.
    void setUpFocusList(bool whiteGrid);

    // A first page of videos: the pull-down of the older home.
    void refrechView();
    void loadVideoList();
    void loadUserList();
    // Chooses or unchooses the recommended user at `index`.
    void followUserForIndex(long index);
    // The choose mark of a cell (index = tag − 100).
    void followUsers(kit::Button* sender);
    // The bar's "关注": follows every chosen user ("id," each, in order).
    void sendFollowRequest(kit::Button* sender);
    // The follow text of the chosen users.
    std::string followText() const;
    void clickEmptyView() override;
    // Signed in again after a page was refused: refreshed, as by the empty view's retry.
    void askAgainWhenSignedIn() override { clickEmptyView(); }
    // A page of videos, of recommended users, is under way.
    bool loadingVideos() const { return videoFlight_.isLoading(); }
    bool loadingUsers() const { return userFlight_.isLoading(); }

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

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

private:
    std::shared_ptr<FocusListScreen> me() { return this->template self<FocusListScreen>(); }
    void applyVideos(const nlohmann::json& data);
    void applyUsers(const nlohmann::json& data);
    // The follow list from the users' choices.
    void initReFollowerUserData();

    feeds::PageFlight videoFlight_, userFlight_;
};
