#pragma once
// The phone or e-mail sign-in with a password, pushed by the signed-out landing. Its
// right button "注册" opens the registration and its find-password button the same screen
// in its find-password mode. A successful sign-in replaces the whole signed-out stack by
// the signed-in home.

#include <memory>
#include <string>

#include "accounts/SignInSupport.h"
#include "platform/ui/TextField.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class LoginReq;
class UserInfoReq;

class New_LoginViewController : public New_BaseViewController,
                                public kit::TextFieldDelegate,
                                public ServerDataDelegate {
public:
    std::string className() const override { return "New_LoginViewController"; }
    void loadView() override;
    // The bar and the form.
    void viewDidLoad() override;

    // "注册": pushes the registration.
    void clickRightButton(kit::Button* sender) override;
    // Pushes the same screen in its find-password mode.
    void clickFindPasswordButton(kit::Button* sender);
    void clickLoginButton(kit::Button* sender) { validateLoginInfo(); }
    // The checks of the two fields, then the sign-in; the first broken rule's message.
    void validateLoginInfo();
    void sendLogin(int32_t accountType, const std::string& account, const std::string& password);
    // A one-second prompt over the screen.
    void showErrorMessage(const std::string& text);
    // The profile request, then loginSuccess without waiting for its answer.
    void getUserInfo();
    // The signed-in home replaces the signed-out root.
    void loginSuccess();

    // Return moves to the password field, whichever field returned.
    bool textFieldShouldReturn(kit::TextField& field) override;
    // Recolours the sign-in button; every edit is allowed.
    bool shouldChangeCharactersInRange(kit::TextField& field, kit::TextRange range,
                                       const std::string& replacement) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    std::shared_ptr<kit::View> contentView;
    std::shared_ptr<kit::View> inputBackView;
    std::shared_ptr<kit::TextField> phoneNumberTextfield;
    std::shared_ptr<kit::TextField> passwordTextfield;
    std::shared_ptr<kit::Button> loginButton;
    std::shared_ptr<kit::Button> findPasswordButton;

    int32_t accountType = 0;
    std::shared_ptr<LoginReq> loginReq;
    std::shared_ptr<UserInfoReq> userInfoReq;

private:
    void pushRegister(bool isRegisterView);
    std::shared_ptr<New_LoginViewController> me();
};
