#pragma once
// Registration with a mobile number, a password and a texted code, pushed by the phone
// sign-in in one of two modes chosen before the screen loads:
// - registration (isRegisterView YES): a code of type "reg", then the registration,
//   which signs the new account in and replaces the signed-out stack by the home;
// - find password (NO): the main button reads "确 认" and the agreement is hidden; a code
//   of type "forget", then a new password for the number's account (at least 6
//   characters, as for a registration); on success the screen says so and, 2 seconds
//   later, returns to the sign-in screen, where the user signs in anew.
// A newer word of the screen (a prompt, a failure) replaces the toast that the code was
// sent: the two are never shown together.

#include <memory>
#include <string>

#include "accounts/SignInSupport.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toast.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class GetVerifiedCodeReq;
class RegistReq;
class ResetPasswordReq;
class UserInfoReq;

class New_RegisterViewController : public New_BaseViewController,
                                   public kit::TextFieldDelegate,
                                   public ServerDataDelegate {
public:
    std::string className() const override { return "New_RegisterViewController"; }
    void loadView() override;
    void viewDidLoad() override;

    bool isRegisterView = false;

    void clickSendCodeButton(kit::Button* sender) { sendValidateCode(); }
    // Validates, then sends the registration (or the new password).
    void clickRegisterButton(kit::Button* sender);
    // The agreement button does nothing.
    void clickDelegateButton(kit::Button* sender) {}
    // The first broken rule's message ("请输入完整", "密码输入至少6位", "请输入正确手机号码").
    bool validateRegistInfo();
    void sendValidateCode();
    void sendRegistReq();
    // The get-code button's countdown (recoloured; keeps this screen until it ends).
    void timingStart();
    void showErrorMessage(const std::string& text);
    void hideErrorMessage() {}
    void getUserInfo();
    void loginSuccess();

    bool textFieldShouldReturn(kit::TextField& field) override;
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
    std::shared_ptr<kit::TextField> codeTextfield;
    std::shared_ptr<kit::Button> sendCodeButton;
    std::shared_ptr<kit::Button> registerButton;
    std::shared_ptr<kit::Button> delegateButton;
    std::shared_ptr<kit::Constraint> delegateButtonWidth;
    // The place of the prompts (showErrorMessage): between the main button and the
    // agreement line, so that a prompt lies over neither.
    std::shared_ptr<kit::View> promptView;

    std::shared_ptr<GetVerifiedCodeReq> getVerifiedCodeReq;
    std::shared_ptr<RegistReq> registReq;
    std::shared_ptr<ResetPasswordReq> resetPasswordReq;
    std::shared_ptr<UserInfoReq> userInfoReq;

    // Seconds the find-password mode waits after its success message before going back.
    static constexpr double kReturnDelay = 2.0;

private:
    std::shared_ptr<New_RegisterViewController> me();
    // A newer word replaces the one that the code was sent.
    void replaceCodeSent();
    std::weak_ptr<kit::Toast> codeSent_;
};
