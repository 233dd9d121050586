#pragma once
// The account page "我的账号" of the signed-in user (nib "MyAccountViewController"): the
// header with avatar, nickname, coins and VIP state (its button opens the VIP price
// list), the list of sign-in accounts bound to the user (microblog, QQ, chat app, phone)
// with bind, unbind and phone-rebind, and sign-out from the bar. The bill centre pushes
// it from its account entry.
//
// Binding an outside account runs the share SDK's sign-in for that platform and then
// tells the account server; the phone is bound on BindPhoneViewController. Unbinding
// keeps at least two bound outside accounts (the phone never counts and is never
// unbound). Row states change locally after each answer; the list is not asked again
// until the user signed in again after the sign-in expired (ExpiredSignIn): then the
// header shows that user and the server's balance, and the list is asked again.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/BindPhoneViewController.h"
#include "core/models/SocialBean.h"
#include "core/request/RequestBase.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"

class VipInfoReq;
class BindDataReq;
class BindThirdAccountReq;
class UnBindAccountReq;

// The argument of loginThirdPlatform.
enum BindPlatformCode {
    BindPlatformCodeWeChat = 3001,
    BindPlatformCodeSina = 3002,
    BindPlatformCodeQQ = 3003,
    BindPlatformCodePhone = 3004,
};

class MyAccountViewController : public BaseViewController,
                                public RequestDelegate,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public BindPhoneViewControllerDelegate {
public:
    // The row buttons' tags; the unbind sheet's tag is the button's plus kSheetTagOffset.
    static constexpr long kSinaTag = 8007, kQQTag = 8009, kWeChatTag = 8011, kPhoneTag = 8013;
    static constexpr long kSheetTagOffset = 9995;
    static constexpr double kRowHeight = 53;
    static constexpr const char* kLastBindingText = "不能删除最后一个绑定";

    std::string className() const override { return "MyAccountViewController"; }
    void init() override { initWithNibName("MyAccountViewController"); }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // ---- actions ----
    // The bar's "退出登录": asks, then signs out.
    void clickPageBt();
    // The header's button: the VIP price list (referer "settings_account").
    void skipBuyVIP();
    // A row's button, by its title: "已绑定" the unbind sheet, "换绑" the phone screen,
    // anything else a binding.
    void clickBindBt(kit::Button* sender);
    void loginThirdPlatform(int code);
    // The unbind sheet's "解绑" for the sheet's tag.
    void unbindSheetConfirmed(long sheetTag);
    // `unbindName` as the server knows it ("sina", "qq", "weixin").
    void unbindAccount(const std::string& unbindName);
    // The first row of `platform` marked bound ("1") or unbound ("0"); the table reloads.
    void refreshSocialView(const std::optional<std::string>& platform, bool isBind);
    void updatePhoneBindStatus(bool bound) override;
    // A VIP answer into the header; `store` also writes it into the signed-in user.
    void setVipInfo(const nlohmann::json& data, bool store);
    // Sign-out's end: the signed-out root replaces the home.
    void disLoginSuccess();

    // The row's look by its kind and state (title, icon, tag; the button's style).
    static void configureCell(class BindingListViewCell& cell, const SocialBean& bean);
    // The social-share platform's name for a binding code ("sina", "wechat", "qq", "blank").
    static std::string platformNameFor(int code);
    // A row button's tag as a binding code (0 for an unknown tag).
    static int bindCodeForTag(long tag);

    // ---- requests ----
    void dealWithServerData(const nlohmann::json& data, const std::string& type, bool fromCache);
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override {
        dealWithServerData(data, type, false);
    }
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override {
        dealWithServerData(data, type, true);
    }
    void onReceiveException(const RequestError& error, const std::string& type) override;

    // ---- table ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    kit::ViewPtr viewForFooterInSection(kit::TableView& tableView, int section) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // ---- state ----
    std::vector<std::shared_ptr<SocialBean>> bindDataArray;
    std::optional<std::string> platformName;
    std::shared_ptr<VipInfoReq> vipInfoReq;
    std::shared_ptr<BindDataReq> bindDataReq;
    std::shared_ptr<BindThirdAccountReq> bindThirdAccountReq;
    std::shared_ptr<UnBindAccountReq> unBindAccountReq;
    std::shared_ptr<kit::ActionSheet> unBindActionSheet;

    // Nib outlets.
    std::weak_ptr<kit::View> avatarView;
    std::weak_ptr<kit::View> accoutHeader;
    std::weak_ptr<kit::Label> userName;
    std::weak_ptr<kit::ImageView> vipIcon;
    std::weak_ptr<kit::Label> glodNumber;
    std::weak_ptr<kit::Label> vipTime;
    std::weak_ptr<kit::Button> buyGoldButton;
    std::weak_ptr<kit::TableView> myAccountTable;

private:
    std::shared_ptr<MyAccountViewController> me();
    void toast(const std::string& text);
    void setAvatarViewInfo();
    void loadAvatar();
    // The signed-in user as stored (avatar, nickname, balance, VIP state), then the bound
    // accounts and the balance and VIP state asked of the server.
    void showUser();
    std::shared_ptr<kit::ImageView> avatarImage_;
    kit::NotificationCenter::Token signedInAgain_;
    void showVipState(bool vip, const std::string& expiry);
    template <class Req>
    std::shared_ptr<Req>& request(std::shared_ptr<Req>& slot);
};
