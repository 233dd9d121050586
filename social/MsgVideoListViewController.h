#pragma once
// The video messages: notices kept on the main server about the user's videos (likes,
// comments, gifts), each naming a user, a text and usually the video's picture. Pages
// through the server with a cursor (pull down: again from the start; at the end: the
// next page), opens the video's page or the user's, and deletes one notice or all of
// them on the server. A deleted notice leaves the list at once and comes back, with a
// toast, when the server refuses the delete or the request fails. A successful page sets
// the video badge count to "0".

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/MsgVideo.h"
#include "core/request/RequestBase.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeableTableViewCell.h"
#include "platform/ui/TableView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class MsgVideoListReq;
class DelegateVideoMessageReq;
class QvRequestReply;

class MsgVideoListTableViewCell : public kit::SwipeableTableViewCell {
public:
    std::string className() const override { return "MsgVideoListTableViewCell"; }
    std::shared_ptr<kit::View> bgView;
    std::shared_ptr<kit::ImageView> logoView;
    std::shared_ptr<kit::ImageView> vipIv;
    std::shared_ptr<kit::ImageView> videoIv;
    std::shared_ptr<kit::ImageView> arrowIv;
    std::shared_ptr<kit::Label> nameLabel;
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::Label> descLabel;
    std::shared_ptr<kit::Constraint> videoImgWidth;  // 45 with a picture, 0 without

    // Card 8, picture 4, avatar 20 with a border of 1 in "#dadaed"; all clipped.
    void awakeFromNib() override;
    // The picture at the right as wide as videoImgWidth; the texts take the rest.
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class MsgVideoListViewController : public BaseViewController,
                                   public kit::TableViewDataSource,
                                   public kit::TableViewDelegate,
                                   public kit::SwipeableTableViewCellDelegate,
                                   public kit::AlertViewDelegate,
                                   public QvEmptyViewDelegate,
                                   public AsksAgainWhenSignedIn,
                                   public ServerDataDelegate {
public:
    static constexpr int kDeleteAllTag = 3333;
    static constexpr int kRowTag = 6000;
    static constexpr int kAvatarTag = 20000;

    std::string className() const override { return "MsgVideoListViewController"; }
    void init() override { initWithNibName("MsgVideoListViewController"); }

    // Top bar, the refresh header (which starts the first load) and footer, the empty view.
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    // "全部删除": asks first.
    void delegateAllMessage();
    // The page after nextCursor (the first page when it is empty).
    void loadVideoList();
    // Deletes `messageId` ("all": every notice) on the server; `removed` are the notices
    // taken off the list for it, with their places, put back when the delete fails.
    void sendDelegateMessage(const std::string& messageId,
                             std::vector<std::pair<size_t, std::shared_ptr<MsgVideo>>> removed = {});
    // A tap on a row's avatar (its tag is 20000 + the row).
    void redirectToUserCenter(const kit::View& avatar);

    // ---- table ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didTriggerRightUtilityButtonWithIndex(kit::SwipeableTableViewCell& cell, int index) override;
    bool shouldHideUtilityButtonsOnSwipe(kit::SwipeableTableViewCell& cell) override { return true; }
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;
    void clickEmptyView() override;
    // Signed in again after a page was refused: the first page again, as the retry asks.
    void askAgainWhenSignedIn() override { clickEmptyView(); }

    // ---- the list request ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // Absent until the first successful page.
    std::optional<std::vector<std::shared_ptr<MsgVideo>>> videoArray;
    std::string nextCursor;
    std::shared_ptr<MsgVideoListReq> msgVideoListReq;
    std::shared_ptr<DelegateVideoMessageReq> delegateVideoMessageReq;  // the latest delete
    QvEmptyViewPtr emptyView;
    std::shared_ptr<kit::TableView> videoListTableView;

private:
    std::shared_ptr<MsgVideoListViewController> me();
    void applyPage(const nlohmann::json& data);
    void deleteAnswered(const RequestBase& request, const RequestError* error,
                        const std::vector<std::pair<size_t, std::shared_ptr<MsgVideo>>>& removed);
    void reloadTable();
    void openUserPage(const std::optional<std::string>& userId);
    std::vector<std::shared_ptr<QvRequestReply>> pending_;
};
