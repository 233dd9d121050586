#pragma once
// The registration screen.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class New_RegisterViewController : public BaseViewController {
public:
    std::string className() const override { return "New_RegisterViewController"; }
    void viewDidLoad() override;

    // After a successful registration: the signed-in root replaces the signed-out one.
    void loginSuccess();
};
