#pragma once
// The coin recharge page ("金币充值"): the coin packages, one card each; a tap opens the
// pay screen for the package. The balance handed on is the server's.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"

class PayController;
class PriceListReq;
class VipInfoReq;

class RechargeViewController : public BaseViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate,
                               public RequestDelegate,
                               public AsksAgainWhenSignedIn {
public:
    std::string className() const override { return "RechargeViewController"; }
    void init() override { initWithNibName("RechargeViewController"); }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Signed in again after the balance was refused: the balance of the new user.
    void askAgainWhenSignedIn() override;

    void selectRecharge(kit::Button* sender);
    void gotoPayPage(long index);

    // The pay screen for coin entry `index` of a price list: type "0", flag the index,
    // the balance of the VIP information, price, product id and "Quvela:<descript>"; the
    // analytics event of a coin recharge is counted.
    static std::shared_ptr<PayController> coinPayScreen(const nlohmann::json& entry, long index,
                                                        const std::optional<nlohmann::json>& vipInfo);

    std::shared_ptr<kit::TableView> tableView;
    std::shared_ptr<PriceListReq> priceListReq;
    std::shared_ptr<VipInfoReq> vipInfoReq;
    nlohmann::json starPriceList = nlohmann::json::array();
    std::optional<nlohmann::json> vipInfo;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& tableView, int section) override;
    kit::ViewPtr viewForHeaderInSection(kit::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type, bool fromServer);

private:
    std::shared_ptr<RechargeViewController> me();
};
