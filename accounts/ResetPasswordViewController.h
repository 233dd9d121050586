#pragma once
// Password recovery, step two, pushed by the find-password screen with the account: the
// user asks for a code texted (or mailed) for that account, types it and a new password
// of at least 6 characters, and the server sets it. On success the screen says so and
// returns to the root of its navigation stack 2 seconds later; nothing is signed in.

#include <memory>
#include <string>

#include "accounts/SignInSupport.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class GetVerifiedCodeReq;
class ResetPasswordReq;

class ResetPasswordViewController : public BaseViewController, public kit::TextFieldDelegate, public ServerDataDelegate {
public:
    std::string className() const override { return "ResetPasswordViewController"; }
    void init() override { initWithNibName("ResetPasswordViewController"); }
    void viewDidLoad() override;

    // The account of step one, set before the view loads.
    std::string account;

    void sendValidateCode(kit::Button* sender);
    // "输入有误!" without a code or a password, "密码输入至少6位" for a shorter password;
    // otherwise the reset goes out.
    void nextPage();
    void backPage();
    // YES when the code and the new password are both given.
    bool isValidate();
    void sendResetPassword();
    // The get-code button's countdown (its colours stay; keeps this screen until it ends).
    void timingStart();
    void redirectRootVC();
    void showErrorMessage(const std::string& text);
    void hideErrorMessage();

    bool textFieldShouldReturn(kit::TextField& field) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    std::shared_ptr<kit::TextField> accountTextField;
    std::shared_ptr<kit::TextField> validateCodeText;
    std::shared_ptr<kit::TextField> passwordText;
    std::shared_ptr<kit::Button> validateCodeBt;
    std::shared_ptr<kit::Label> errorLable;
    std::shared_ptr<kit::View> bgView;
    std::shared_ptr<GetVerifiedCodeReq> getVerifiedCodeReq;
    std::shared_ptr<ResetPasswordReq> resetPasswordReq;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;

    static constexpr double kReturnDelay = 2.0;

private:
    // nextPage's checks; the message of the first broken one.
    bool checkInput();
    std::shared_ptr<ResetPasswordViewController> me();
};
