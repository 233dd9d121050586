#pragma once
// The VIP centre: a header with the user's avatar, nickname, VIP state and coins, the
// grid of the four VIP privileges, the coin packages (each opens the pay screen) and a
// button that opens or renews VIP (the VIP price list). The VIP state and coins shown
// come from the server's answers only; an answer without "is_vip" leaves the stored VIP
// state alone. An expired sign-in is said and leads to signing in (ExpiredSignIn); signed
// in again, the header shows that user and asks the server again.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/request/RequestBase.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"

class PriceListReq;
class VipInfoReq;

class VIPCenterViewController : public BaseViewController,
                                public kit::CollectionViewDataSource,
                                public kit::CollectionViewDelegate,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public RequestDelegate {
public:
    std::string className() const override { return "VIPCenterViewController"; }
    void init() override { initWithNibName("VIPCenterViewController"); }
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // Hides the tab bar of the signed-in home; no back swipe. Appearing again (back from
    // a screen it opened) it asks the server for the VIP state and coins once more.
    void viewWillAppear(bool animated) override;
    kit::StatusBarStyle preferredStatusBarStyle() const override { return kit::StatusBarStyle::LightContent; }

    // The price button of coin row `sender->tag()`.
    void selectRecharge(kit::Button* sender);
    // Opens the pay screen for coin entry `index`.
    void gotoPayPage(long index);
    // "开通会员" / "续费": the VIP price list.
    void buyVipButton();
    void backPage();

    // The VIP state of the header from a VIP flag read as an integer.
    void showVipState(int64_t isVip, const std::string& expire);
    void showCoins(const std::string& coins);

    // ---- outlets ----
    std::shared_ptr<kit::ImageView> headerWrap, userAvatar, uesrVipIcon;
    std::shared_ptr<kit::Label> nickname, vipText, vipExpire, goldNum, goldCaption;
    std::shared_ptr<kit::Button> rightButton, backButton;
    std::shared_ptr<kit::ScrollView> scrollView;
    std::shared_ptr<kit::View> privilegeWrap, rechargeWrap;
    std::shared_ptr<kit::CollectionView> privilegeView;
    std::shared_ptr<kit::Constraint> prowerHeight;
    std::shared_ptr<kit::TableView> tableView;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::shared_ptr<PriceListReq> priceListReq;
    std::shared_ptr<VipInfoReq> vipInfoReq;
    nlohmann::json starPriceList = nlohmann::json::array();
    std::optional<nlohmann::json> vipInfo;
    nlohmann::json powerList = nlohmann::json::array();

    // ---- grid ----
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(kit::CollectionView& cv, int section) override;
    // ---- coin list ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    // ---- requests ----
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type, bool fromServer);

    static double itemWidth();
    static double itemHeight();

private:
    std::shared_ptr<VIPCenterViewController> me();
    void fillHeader();
    // The header from the signed-in user as stored.
    void showStoredUser();
    void askVipInfo();
    bool appearedBefore_ = false;
    kit::NotificationCenter::Token signedInAgain_;
};
