#pragma once
// The sign-in popup, made with its nib; the caller sets the delegate, gives the view a
// clear background and presents it as a popup over itself.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class LoginViewControllerDelegate {
public:
    virtual ~LoginViewControllerDelegate() = default;
    // An outside-account sign-in succeeded ("wechat", "sina", "qq", "facebook", "blank").
    virtual void authSuccess(const std::string& platform) = 0;
    // A registration made in the popup asks for the profile set-up.
    virtual void registerSuccess() {}
    // The user asks to recover the password.
    virtual void findPasswordVC() {}
};

class LoginViewController : public BaseViewController {
public:
    std::string className() const override { return "LoginViewController"; }
    void init() override { initWithNibName("LoginViewController"); }
    void viewDidLoad() override;

    std::weak_ptr<LoginViewControllerDelegate> delegate;
};
