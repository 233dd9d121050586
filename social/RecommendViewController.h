#pragma once
// "热门推荐": recommended users, every one chosen at first; a tap on a user's mark takes the
// user out of the choice and back in, and the follow button follows every chosen user
// with one request (ids each followed by ","; nothing is sent while no one is chosen).
// A pull-down reloads the first page (new users start chosen); a pull-up brings the
// next page of 15 until a reply brings no cursor. Made with its nib; the bill centre
// opens it.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/models/RecommendGirl.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class GetReFocusListReq;
class QvRequestReply;

class RecommendTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "RecommendTableViewCell"; }
    std::shared_ptr<kit::View> bgView;
    std::shared_ptr<kit::ImageView> logoIv, vipIv;
    std::shared_ptr<kit::Label> nameLabel, descLabel;
    std::shared_ptr<kit::Button> focusBt;
    // The avatar a clipped circle of 40; the card's white border and corners of 10.
    void awakeFromNib() override;
    void clickFocusBt(kit::Button* sender) {}
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class RecommendViewController : public BaseViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public ServerDataDelegate,
                                public QvEmptyViewDelegate,
                                public AsksAgainWhenSignedIn {
public:
    std::string className() const override { return "RecommendViewController"; }
    void init() override { initWithNibName("RecommendViewController"); }
    void viewDidLoad() override;

    std::vector<std::shared_ptr<RecommendGirl>> dataArray;
    std::string nextCursor;
    std::shared_ptr<GetReFocusListReq> getReFocusListReq;
    std::shared_ptr<QvRequestReply> followUsersReq;
    std::shared_ptr<kit::TableView> dataTableView;
    std::shared_ptr<kit::Button> focusBt;
    std::shared_ptr<QvEmptyView> emptyView;

    void loadDataList();
    // A row's mark: the user in or out of the choice.
    void followUsers(kit::Button* sender);
    // The follow button: every chosen user.
    void clickPageBt(kit::Button* sender);
    // The ids of the chosen users, each followed by ",".
    std::string chosenIds() const;
    void endRefresh();

    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    void clickEmptyView() override;
    // Signed in again after a page was refused: refreshed, as by the empty view's retry.
    void askAgainWhenSignedIn() override { clickEmptyView(); }

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    std::shared_ptr<RecommendViewController> me();
    bool ended_ = false;
};
