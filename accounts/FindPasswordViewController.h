#pragma once
// Password recovery, step one: the user types the account (a mobile number or an e-mail
// address), the server says whether it can be reset, and on yes the reset screen is
// pushed with that account. Made with its nib and pushed (by the video page when the
// sign-in popup's find-password button is tapped).

#include <memory>
#include <string>

#include "accounts/SignInSupport.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class ForgetPwdReq;

class FindPasswordViewController : public BaseViewController, public kit::TextFieldDelegate, public ServerDataDelegate {
public:
    std::string className() const override { return "FindPasswordViewController"; }
    void init() override { initWithNibName("FindPasswordViewController"); }
    void viewDidLoad() override;

    // Back to the root of the navigation stack.
    void backPage();
    // Checks the account, then asks the server; "帐号输入有误!" otherwise.
    void nextPage();
    bool isValidate();
    void sendValidateAccountReq();
    void redirectResetPW();
    void showErrorMessage(const std::string& text);
    void hideErrorMessage();

    bool textFieldShouldReturn(kit::TextField& field) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    std::shared_ptr<kit::TextField> userNameInput;
    std::shared_ptr<kit::Label> errorMsg;
    std::shared_ptr<kit::View> bgView;
    std::shared_ptr<ForgetPwdReq> forgetPwdReq;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;

private:
    void initStyle();
    std::shared_ptr<FindPasswordViewController> me();
};
