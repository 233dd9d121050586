#pragma once
// The gifts the signed-in user received ("接收礼物记录"): sender, gift, gold beans earned,
// date and time, paged with a load-more footer; the sender's avatar opens their page.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/models/GiftSendListBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class getUserReceivedGiftHistoryReq;

class ReceiveGiftListTableViewCell : public kit::TableViewCell {
public:
    static constexpr double kHeight = 50;
    std::string className() const override { return "ReceiveGiftListTableViewCell"; }
    std::shared_ptr<kit::ImageView> avatar;
    std::shared_ptr<kit::Label> userName, giftName, giftCount, giftPrice, date, time;
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    // The gift's name and the date on the row's middle line like the other columns; with
    // a price or a time under them they stand centred as a pair.
    void layoutSubviews() override;
};

// The section header: the columns' captions.
class GiftTableHeaderView : public kit::View {
public:
    static constexpr double kHeight = 38;
    std::string className() const override { return "GiftTableHeaderView"; }
};

class ReceiveGiftListViewController : public BaseViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate,
                                      public QvEmptyViewDelegate,
                                      public AsksAgainWhenSignedIn,
                                      public ServerDataDelegate {
public:
    static constexpr int kAvatarTagBase = 100;

    std::string className() const override { return "ReceiveGiftListViewController"; }
    void init() override { initWithNibName("ReceiveGiftListViewController"); }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The page after nextCursor.
    void loadPage();
    // A tap on the avatar tagged 100 + row.
    void openSender(int tag);

    std::shared_ptr<kit::TableView> tableView;
    std::shared_ptr<GiftTableHeaderView> tableHeaderView;
    std::vector<std::shared_ptr<GiftSendListBean>> giftListArray;
    std::shared_ptr<getUserReceivedGiftHistoryReq> getUserGiftHistoryReq;
    std::string nextCursor;
    QvEmptyViewPtr emptyView;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& tableView, int section) override;
    kit::ViewPtr viewForHeaderInSection(kit::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void clickEmptyView() override;
    // Signed in again after a page was refused: that page again, as the retry asks.
    void askAgainWhenSignedIn() override { clickEmptyView(); }

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

private:
    std::shared_ptr<ReceiveGiftListViewController> me();
    void applyPage(const nlohmann::json& data);
};
