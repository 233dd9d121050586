#pragma once
// The sign-in popup that a screen shows over itself when the user, signed out, starts an
// action that needs an account. Made with its nib; the owner sets the delegate, gives
// the view a clear background and presents it as a popup sliding in from the bottom.
// It offers the outside accounts of the social-share SDK, the password panel and the
// registration panel; it sends no request of its own, never closes itself, and reports
// to its owner through the delegate.

#include <memory>
#include <string>

#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Button.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/Openers.h"
#include "shell/widgets/QvRadiusButton.h"

class AccountLoginView;
class RegisterView;

class LoginViewController : public BaseViewController, public kit::AttributedLabelDelegate {
public:
    std::string className() const override { return "LoginViewController"; }
    void init() override { initWithNibName("LoginViewController"); }
    void viewDidLoad() override;

    std::weak_ptr<LoginViewControllerDelegate> delegate;
    void setDelegate(const std::weak_ptr<LoginViewControllerDelegate>& d) { delegate = d; }

    // The outside-account buttons (tag 1001 chat app, 1002 microblog, 1003 QQ, 1004
    // Facebook), the registration button, the line "或用已有账号登录", the two parts and
    // the choice panel that holds them.
    std::weak_ptr<QvTextButton> weixinBt, weiboBt, qqView, fbBt;
    std::weak_ptr<kit::Button> registerBt;
    std::weak_ptr<kit::Button> accountBt;
    std::weak_ptr<kit::AttributedLabel> loginUl;
    std::weak_ptr<kit::View> topView, contentView, loginView;
    std::shared_ptr<AccountLoginView> accountLoginView;
    std::shared_ptr<RegisterView> registerView;

    // The choice panel on view; the chat app's button only when the app is installed.
    void initView();
    void clickThirdPlatformBt(kit::Button* sender);
    // Opens the password panel.
    void clickLoginBt(kit::Button* sender);
    // Opens the registration panel.
    void clickRegisterBt(kit::Button* sender);
    void loginThirdPlatform(long platformTag);
    void redirectToFindPwVC();
    void redirectToUpdateUserVc();

    // A tap on the link of "已有账号" does nothing.
    void didSelectLinkWithURL(kit::AttributedLabel&, const std::string&) override {}

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

private:
    std::shared_ptr<LoginViewController> me();
};
