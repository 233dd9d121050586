#pragma once
// The signed-out landing screen: the root of the signed-out navigation controller made by
// start-up and by the sign-out root switch.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class LoginWay_ViewController : public BaseViewController {
public:
    std::string className() const override { return "LoginWay_ViewController"; }
    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    // After a successful sign-in: the signed-in root replaces this one.
    void loginSuccess();
};
