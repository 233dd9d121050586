/*
 * Declares a controller that is its own table data source, table delegate, empty-view delegate and
 * request delegate, so replies, retries and taps all work on one vipPriceList. init() picks the
 * nib, setOutlet receives its views, and viewDidLoad then wires them and sends the request. The
 * agreement page is a separate controller, pushed by skipUserAgreement.
 */
#pragma once
// The VIP price list ("会员支付"): the VIP memberships of the price list, each opening the
// pay screen, and a link to the recharge agreement.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

// A forward declaration is enough for the shared_ptr member; the source file includes the full
// type.
class PriceListReq;

class BuyVipViewController : public BaseViewController,
                             public kit::TableViewDataSource,
                             public kit::TableViewDelegate,
                             public QvEmptyViewDelegate,
                             public ServerDataDelegate {
public:
    std::string className() const override { return "BuyVipViewController"; }
    // The name must equal the one the source file registers with Nib::registerNib.
    void init() override { initWithNibName("BuyVipViewController"); }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void goToRecharge(kit::Button* sender);
    // Takes a zero-based index into vipPriceList and does nothing when it is out of range.
    void gotoPayPage(long index);
    void skipUserAgreement();
    void clickEmptyView() override;

    std::shared_ptr<kit::TableView> vipPriceListTableview;
    std::shared_ptr<kit::Button> agreementButton;  // "《Quvela充值协议》"
    // Null until viewDidLoad, then kept so that clickEmptyView can send it again.
    std::shared_ptr<PriceListReq> priceListReq;
    // Starts as an empty array and is only ever replaced by another array, so size() is the row
    // count.
    nlohmann::json vipPriceList = nlohmann::json::array();
    QvEmptyViewPtr emptyView;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

private:
    // Shared pointer to this controller in its own type, used for the delegate casts and button
    // targets.
    std::shared_ptr<BuyVipViewController> me();
};

// The recharge agreement ("Quvela充值协议"): the page shipped with the application.
class RechargeAgreementViewController : public BaseViewController {
public:
    std::string className() const override { return "RechargeAgreementViewController"; }
    void init() override { initWithNibName("RechargeAgreementViewController"); }
    void viewDidLoad() override;
    std::shared_ptr<kit::View> webView;  // a kit::WebView
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
