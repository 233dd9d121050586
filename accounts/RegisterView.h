#pragma once
// The sign-in popup's registration panel (nib "RegisterView"): a mobile number, a texted
// code and a password. Its buttons share clickPageBt and are told apart by tag: 1001
// back to the popup's choice panel, 1002 register, 1003 get the code. A successful
// registration stores the new user, posts "AccountLoginSuccess" with the panel as
// object and then runs registerHandler once, so that the popup can tell its owner.
// A newer word of the panel (a message in its line, a failure) replaces the toast that
// the code was sent: the two are never shown together.

#include <functional>
#include <memory>
#include <string>

#include "accounts/SignInSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toast.h"
#include "platform/ui/View.h"
#include "shell/base/ServerDataDelegate.h"

class GetVerifiedCodeReq;
class RegistReq;

class RegisterView : public kit::View, public kit::TextFieldDelegate, public ServerDataDelegate {
public:
    enum : int { kBackTag = 1001, kRegisterTag = 1002, kCodeTag = 1003 };

    std::string className() const override { return "RegisterView"; }
    static std::shared_ptr<RegisterView> loadFromXib();

    std::shared_ptr<kit::View> topView;
    std::shared_ptr<kit::View> contentView;
    std::shared_ptr<kit::Button> registerBt;
    std::weak_ptr<kit::Button> getValidateCodeBt;
    std::shared_ptr<kit::TextField> phoneUtf;
    std::shared_ptr<kit::TextField> validateCodeUtf;
    std::shared_ptr<kit::TextField> passwordUtf;
    std::shared_ptr<kit::Button> loginBt;
    std::shared_ptr<kit::Label> errorUl;

    std::shared_ptr<GetVerifiedCodeReq> getVerifiedCodeReq;
    std::shared_ptr<RegistReq> registReq;
    // Set by the popup; run once after a successful registration.
    std::function<void()> registerHandler;

    void awakeFromNib() override;
    void clickPageBt(kit::Button* sender);
    void sendValidateCode();
    // The registration screen's checks, in its order; the message goes to the label.
    bool validateRegistInfo();
    void sendRegistReq();
    // The get-code button's countdown (its colours stay; keeps the panel until it ends).
    void timingStart();
    void showErrorMessage(const std::string& text);
    void hideErrorMessage();

    // The password field: validates and registers.
    bool textFieldShouldReturn(kit::TextField& field) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;

    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    // A newer word replaces the one that the code was sent.
    void replaceCodeSent();
    std::weak_ptr<kit::Toast> codeSent_;
};
