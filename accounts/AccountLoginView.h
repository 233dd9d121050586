#pragma once
// The sign-in popup's password panel (nib "AccountLoginView"): a mobile number or e-mail
// address and a password. Its buttons share clickPageBt and are told apart by tag: 1001
// back to the popup's choice panel, 1002 find password (runs findPasswordHandler), 1003
// sign in. A successful sign-in stores the user and posts "AccountLoginSuccess" with
// the panel as object; the panel and the popup stay where they are.

#include <functional>
#include <memory>
#include <string>

#include "accounts/SignInSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "shell/base/ServerDataDelegate.h"

class LoginReq;

class AccountLoginView : public kit::View, public ServerDataDelegate {
public:
    enum : int { kBackTag = 1001, kFindPasswordTag = 1002, kLoginTag = 1003 };

    std::string className() const override { return "AccountLoginView"; }
    static std::shared_ptr<AccountLoginView> loadFromXib();

    std::shared_ptr<kit::View> topView;
    std::shared_ptr<kit::View> contentView;
    std::shared_ptr<kit::TextField> phoneUtf;
    std::shared_ptr<kit::TextField> passwordUtf;
    std::shared_ptr<kit::Button> loginBt;
    std::shared_ptr<kit::Button> backPage;
    std::weak_ptr<kit::Label> errorUl;

    int32_t accountType = 0;
    std::shared_ptr<LoginReq> loginReq;
    // Set by the popup; run with the tapped button by the find-password button.
    std::function<void(kit::Button*)> findPasswordHandler;

    // Rounded corners and the fields' and buttons' looks.
    void awakeFromNib() override;
    void clickPageBt(kit::Button* sender);
    // The phone sign-in's checks, in its order; the message goes to the label.
    void validateLoginInfo();
    void sendLogin(int32_t accountType, const std::string& account, const std::string& password);
    void showErrorMessage(const std::string& text);

    void onReceiveException(const RequestError& error, const std::string& type) override;

    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// Both panels: back shows the popup's first panel again and removes `panel`.
void LoginPanel_goBack(kit::View& panel);
