#pragma once
// Binds a mobile number to the signed-in account with a texted code. The account page
// pushes it from the phone row of its bound accounts, with itself as delegate; on
// success the screen tells the delegate, which marks the phone as bound, and closes.
// BindingListViewCell is the row of that list of bound accounts.

#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"

class BindThirdAccountReq;
class GetVerifiedCodeReq;

class BindPhoneViewControllerDelegate {
public:
    virtual ~BindPhoneViewControllerDelegate() = default;
    // YES after a successful binding.
    virtual void updatePhoneBindStatus(bool bound) = 0;
};

class BindPhoneViewController : public BaseViewController, public RequestDelegate {
public:
    std::string className() const override { return "BindPhoneViewController"; }
    void init() override { initWithNibName("BindPhoneViewController"); }
    void viewDidLoad() override;

    std::weak_ptr<kit::TextField> phoneTextField;
    std::weak_ptr<kit::TextField> validateCodeTextField;
    std::weak_ptr<kit::TextField> pwdTextField;  // its text is not used
    std::weak_ptr<kit::Button> getValidateCodeBt;
    std::weak_ptr<BindPhoneViewControllerDelegate> delegate;
    std::shared_ptr<kit::KeyboardReturnKeyHandler> returnKeyHandler;
    std::shared_ptr<GetVerifiedCodeReq> getVerifiedCodeReq;
    std::shared_ptr<BindThirdAccountReq> bindThirdAccountReq;

    // YES when the phone field holds a mobile number; otherwise the matching toast.
    bool validateData();
    // The get-code button: a code of type "bind" for the phone.
    void clickValidateBt(kit::Button* sender);
    // "完成": binds the phone with the code.
    void clickFinishBt();
    // The get-code button's countdown (holds this screen weakly).
    void timingStart();

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

private:
    void toast(const std::string& text);
    std::shared_ptr<BindPhoneViewController> me();
};

// A row of the account page's bound accounts (nib "BindingListViewCell"): the kind's
// name and icon and the row's button, which the account page titles, tags and wires.
class BindingListViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "BindingListViewCell"; }
    std::weak_ptr<kit::Label> title;
    std::weak_ptr<kit::ImageView> bindIcon;
    std::weak_ptr<kit::Button> bindButton;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
