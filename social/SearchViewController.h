#pragma once
// The search of videos and users, pushed by the mine tab and the side menu.
//
// Before a search a strip shows up to eight hot users (two rows of four) with "全部" for
// the whole hot-user list. A search sends the keyword to the video search (pages of 20)
// and to the user search (the first 4) at once; the videos show in a two-column grid
// (descriptions with the search text highlighted) under a header of the matched users
// (with "查看全部" beyond 3). Every answer belongs to the search that asked for it: an
// answer of an older search is dropped. The "搜索中" HUD ends when both halves have
// answered or failed; when both halves found nothing, the no-result image and the strip
// show. Cancel, a bar cleared of its text and a search of the empty text empty everything
// and show the strip again: the screen is never left blank.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/HotUserBean.h"
#include "core/models/VideoBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class QvRequestReply;
class RecommentHotUser;

class SearchUserViewDelegate {
public:
    virtual ~SearchUserViewDelegate() = default;
    virtual void lookAllUser() {}
    virtual void clickUserForUid(const std::string& userId) {}
};

// A row of the matched users: avatar, nickname, intro in grey, VIP mark.
class SearchUserListCell : public kit::TableViewCell {
public:
    std::string className() const override { return "SearchUserListCell"; }
    std::shared_ptr<kit::ImageView> userAvatar, userVip;
    std::shared_ptr<kit::Label> nickname, detailText;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// The grid's header: the matched users in a rounded table, with the look-all button below
// when more than 3 came. Made from the nib "SearchUserView".
class SearchUserView : public kit::CollectionReusableView,
                       public kit::TableViewDataSource,
                       public kit::TableViewDelegate {
public:
    std::string className() const override { return "SearchUserView"; }
    static kit::CollectionReusableViewPtr make();

    std::vector<std::shared_ptr<HotUserBean>> userListData;
    std::weak_ptr<SearchUserViewDelegate> searchUserViewDelegate;
    std::shared_ptr<kit::View> searchUserWrap;
    std::shared_ptr<kit::TableView> searchResUserList;
    std::shared_ptr<kit::Button> lookAllUserbtn;
    std::shared_ptr<kit::Constraint> lookUserBtnHeight;

    // The list (none: an empty one); the look-all button only beyond 3 users.
    void setResUserData(std::vector<std::shared_ptr<HotUserBean>> users);
    void lookAllUser(kit::Button* sender);

    void awakeFromNib() override;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int numberOfRowsInSection(kit::TableView& tableView, int section) override { return int(userListData.size()); }
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
};

// A video of the results: picture, description, the author's avatar, nickname and VIP mark.
class SearchResViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "SearchResViewCell"; }
    static kit::CollectionViewCellPtr make();
    std::shared_ptr<kit::View> bgView;
    std::shared_ptr<kit::ImageView> VideoImage, userAvatar, vipIcon;
    std::shared_ptr<kit::Label> videoIntro, userNick;
    void awakeFromNib() override;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // The description with the first occurrence of `search` (letters in either case) in
    // the accent colour; plain when it does not occur.
    static kit::AttributedString highlighted(const std::string& description, const std::string& search);
};

class SearchViewController : public BaseViewController,
                             public kit::SearchBarDelegate,
                             public kit::CollectionViewDataSource,
                             public kit::CollectionViewDelegate,
                             public ServerDataDelegate,
                             public SearchUserViewDelegate {
public:
    static constexpr int kHotUsers = 8;
    std::string className() const override { return "SearchViewController"; }
    void init() override { initWithNibName("SearchViewController"); }
    void viewDidLoad() override;
    // Hides the navigation bar and the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    std::shared_ptr<kit::SearchBar> mySearchBar;
    std::string keyword;
    std::string nextCursor;
    std::optional<std::vector<std::shared_ptr<HotUserBean>>> hotUsersArray;
    std::vector<std::shared_ptr<VideoBean>> searchResArray;
    std::vector<std::shared_ptr<HotUserBean>> searchResUserArray, tempSearchUserResArray;
    std::shared_ptr<SearchUserView> searchUserView;
    bool isSearchUserDone = false, isSearchVideoDone = false;
    double hotViewheight = 0;
    std::shared_ptr<RecommentHotUser> recommentHotUser;
    std::shared_ptr<QvRequestReply> searchVideoReq, searchUserReq;

    // Outlets.
    std::shared_ptr<kit::View> searchBarView, hotUserView, hotUserWrap;
    std::shared_ptr<kit::CollectionView> searchResView;
    std::shared_ptr<kit::ImageView> noResult;
    std::shared_ptr<kit::Constraint> noResultHeight;

    void loadHotUserList();
    void clearHotUserList(const std::vector<std::shared_ptr<HotUserBean>>& users);
    void hotGesture(long index);
    void updateHotViewHeight(double height);
    void toggleHotUserList(bool show);
    void showNOResultIcon();
    void hideNOResultIcon();
    void initSearchBar();
    void initRefreshing();
    // The video page for nextCursor, for the running search.
    void loadVideo();
    // Actions.
    void hotUserAllButton(kit::Button* sender);
    void backPage(kit::Button* sender);
    // The search of the bar's text (what its search key does).
    void search();

    // ---- search bar ----
    void searchBarTextDidBeginEditing(kit::SearchBar& bar) override;
    void searchBarCancelButtonClicked(kit::SearchBar& bar) override;
    // The bar cleared of its text: back to the strip.
    void textDidChange(kit::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(kit::SearchBar& bar) override { search(); }

    // ---- matched users ----
    void lookAllUser() override;
    void clickUserForUid(const std::string& userId) override;

    // ---- grid ----
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override { return int(searchResArray.size()); }
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    kit::CollectionReusableViewPtr viewForSupplementaryElementOfKind(kit::CollectionView& cv, const std::string& kind,
                                                                     const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<kit::Size> referenceSizeForHeaderInSection(kit::CollectionView& cv, int section) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

    // ---- the hot users' request ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    std::shared_ptr<SearchViewController> me();
    // The answers of the two halves, for search number `generation`.
    void videoAnswer(int generation, bool firstPage, RequestBase& request, const nlohmann::json* data,
                     const RequestError* error);
    void userAnswer(int generation, RequestBase& request, const nlohmann::json* data, const RequestError* error);
    // One half of the running search has answered or failed.
    void halfDone();
    void hideHUDs();
    // No search: answers under way dropped, results emptied, the strip shown.
    void showStart();
    int generation_ = 0;
    int halvesPending_ = 0;
    bool videoPageUnderWay_ = false;
};
