#pragma once
// The sign-in screen.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class New_LoginViewController : public BaseViewController {
public:
    std::string className() const override { return "New_LoginViewController"; }
    void viewDidLoad() override;

    // After a successful sign-in: the signed-in root replaces the signed-out one.
    void loginSuccess();
};
